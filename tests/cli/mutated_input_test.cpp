// Mutated taon files through the batch runner as its own process: every run ends by itself in
// time, with one of its exit codes, and without a sanitizer report. Seeded, so a failure repeats.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "../support/systems.h"
#include "../support/temp_dir.h"
#include "storage/taon_file.h"

extern char** environ;

namespace pond {
namespace {

using namespace std::chrono_literals;

class MutatedInput : public testing::TempDirTest {
 protected:
  // The exit status of the runner with `args`, or -1 when it had to be killed after `limit`.
  int RunTool(std::vector<std::string> args, std::chrono::milliseconds limit) {
    args.insert(args.begin(), PONDERALIS_RUN_EXE);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &io, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&io);
    if (spawned != 0) return -2;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(1ms);
    }
    return status;
  }
};

// Bit patterns that an 80-bit field can hold and arithmetic rarely makes.
Extended Special(std::mt19937_64& rng) {
  static const std::pair<std::uint16_t, std::uint64_t> patterns[] = {
      {0x7FFF, 0xC000000000000000ULL},  // quiet NaN
      {0xFFFF, 0x8000000000000001ULL},  // signalling NaN, negative
      {0x7FFF, 0x8000000000000000ULL},  // infinity
      {0x7FFF, 0x0000000000000000ULL},  // pseudo-infinity
      {0x0000, 0x0000000000000001ULL},  // smallest denormal
      {0x0000, 0x8000000000000000ULL},  // pseudo-denormal
      {0x3FFF, 0x4000000000000000ULL},  // unnormal
      {0x7FFE, 0xFFFFFFFFFFFFFFFFULL},  // largest finite
      {0x8000, 0x0000000000000000ULL},  // negative zero
  };
  const auto& p = patterns[rng() % std::size(patterns)];
  unsigned char bytes[sizeof(Extended)] = {};
  std::memcpy(bytes, &p.second, 8);
  std::memcpy(bytes + 8, &p.first, 2);
  Extended v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

std::string Mutate(std::string bytes, std::mt19937_64& rng) {
  auto at = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  switch (rng() % 6) {
    case 0:  // a few flipped bits
      for (int i = 1 + at(8); i > 0; --i) bytes[at(bytes.size())] ^= static_cast<char>(1 << at(8));
      break;
    case 1:  // special values in the number fields (all of them lie at multiples of ten below 3864)
      for (int i = 1 + at(6); i > 0; --i) {
        const Extended v = Special(rng);
        std::memcpy(bytes.data() + (at(3864 / 10) * 10 + (at(2) ? 0 : 4)) / 10 * 10, &v, 10);
      }
      break;
    case 2:  // a run of random bytes
      for (std::size_t from = at(bytes.size()), n = 1 + at(64); n > 0 && from < bytes.size(); --n)
        bytes[from++] = static_cast<char>(rng());
      break;
    case 3:  // cut short
      bytes.resize(at(bytes.size()));
      break;
    case 4:  // longer than a record
      for (std::size_t n = 1 + at(100); n > 0; --n) bytes += static_cast<char>(rng());
      break;
    default:  // flag bytes other than 0 and 1
      bytes[20] = static_cast<char>(rng());
      for (int i = 1 + at(8); i > 0; --i) bytes[3864 + at(48)] = static_cast<char>(rng());
  }
  return bytes;
}

TEST_F(MutatedInput, EveryRunEndsInTimeWithItsOwnExitCode) {
  TaonSystem base = testing::DenseSystem(5);
  base.AnnihilationOn = 1;
  base.AnnihilationDistance = 0.05L;
  TaonFileRecord record;
  FillTaonRecord(base, record);
  const std::string original(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());

  std::mt19937_64 rng(20261215);
  const char* const laws[] = {"e", "pe", "pes"};
  std::map<int, int> codes;
  const auto start = std::chrono::steady_clock::now();
  // 300 files, or as many as 30 seconds allow (a slow, sanitized build), but never under 100:
  // always a prefix of the same seeded sequence.
  int files = 0;
  for (int i = 0; i < 300; ++i, ++files) {
    if (i >= 100 && std::chrono::steady_clock::now() - start > 30s) break;
    const std::string bytes = Mutate(original, rng);
    {
      std::FILE* f = std::fopen(Path("in.tnf").c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    std::vector<std::string> args = {Path("in.tnf"), "--steps", std::to_string(1 + rng() % 60),
                                     "--law", laws[rng() % 3], "--out", Path("out.tnf")};
    if (rng() % 2) args.push_back("--cool");
    if (rng() % 2) args.push_back("--no-blockade");
    if (rng() % 2) args.push_back("--velocities");
    const int status = RunTool(args, 20s);
    const std::string err = FileBytes(Path("stderr"));
    ASSERT_NE(status, -1) << "run " << i << " hung";
    ASSERT_TRUE(WIFEXITED(status)) << "run " << i << " ended by signal " << WTERMSIG(status) << "\n" << err;
    const int code = WEXITSTATUS(status);
    ++codes[code];
    ASSERT_TRUE(code == 0 || code == 2 || code == 3) << "run " << i << " exit " << code << "\n" << err;
    for (const char* report : {"Sanitizer", "runtime error"})
      ASSERT_EQ(err.find(report), std::string::npos) << "run " << i << "\n" << err;
    if (bytes.size() < TaonRecordSize) {
      EXPECT_EQ(code, 2) << "run " << i;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d mutated files in %.1f s; exit codes:", files, seconds);
  for (const auto& [code, n] : codes) std::printf(" %d x%d", code, n);
  std::printf("\n");
}

}  // namespace
}  // namespace pond
