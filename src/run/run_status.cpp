/*
 * Turns a RunStatus into its key=value text and back, and tells which step a saved state belongs
 * to. Writing formats the whole text first and then hands it to an atomic file write. Reading
 * opens the file, takes it in whole and passes the text to the parser, which accepts the keys in
 * any order, lets the last of a repeated key win, and insists on a format and a state line.
 * StepOfState hashes a record and compares the result with the two hashes a status carries.
 */
#include "run/run_status.h"

#include <cstdint>
#include <cstdio>

#include <unistd.h>

#include <charconv>

#include "model/provenance.h"
#include "storage/atomic_file.h"
#include "storage/taon_file.h"
#include "storage/text_files.h"

namespace pond {

namespace {

// The names ParseRunStatus can recognise: a state left out here would still be written, but its
// file would be refused on reading.
constexpr RunStatus::State States[] = {RunStatus::State::Done, RunStatus::State::Interrupted,
                                       RunStatus::State::Fault, RunStatus::State::Running,
                                       RunStatus::State::Refused};

std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// No value becomes empty text, which optionalNumber in ParseRunStatus turns back into an empty
// optional.
template <typename T>
std::string Optional(const std::optional<T>& v) {
  return v ? std::to_string(*v) : std::string();
}

// True only when the entire text is one number that fits T: "12" passes, while "", " 12", "+12",
// "12x" and an out-of-range number fail. After "12x" `v` already holds 12, so callers must go by
// the result.
template <typename T>
bool Whole(std::string_view s, T& v) {
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && ptr == s.data() + s.size();
}

}  // namespace

const char* RunStateName(RunStatus::State state) {
  switch (state) {
    case RunStatus::State::Done: return "done";
    case RunStatus::State::Interrupted: return "interrupted";
    case RunStatus::State::Fault: return "fault";
    case RunStatus::State::Running: return "running";
    case RunStatus::State::Refused: return "refused";
  }
  return "";
}

// Numbers need no cleaning, but each text field goes through OneLine, since a newline inside one
// would start a false key line. An empty version or processor is filled in here, so such a status
// may differ from the original after a round trip.
std::string FormatRunStatus(const RunStatus& s) {
  return "format=1\nstate=" + std::string(RunStateName(s.state)) + "\nexit=" + Optional(s.exit) +
         "\nfirst_step=" + std::to_string(s.firstStep) +
         "\nsteps_asked=" + std::to_string(s.stepsAsked) +
         "\nsteps_done=" + std::to_string(s.stepsDone) + "\nstep=" + std::to_string(s.step) +
         "\nfault=" + OneLine(s.fault) + "\nfault_step=" + Optional(s.faultStep) +
         "\nreadout_kind=" + OneLine(s.readoutKind) + "\nreadout=" + OneLine(s.readout) +
         "\noutput=" + OneLine(s.output) + "\ncheckpoint_step=" + Optional(s.checkpointStep) +
         "\noutput_step=" + Optional(s.outputStep) + "\noutput_hash=" + OneLine(s.outputHash) +
         "\npending_step=" + Optional(s.pendingStep) + "\npending_hash=" + OneLine(s.pendingHash) +
         "\nversion=" + OneLine(s.version.empty() ? BuildVersion() : s.version) +
         "\nprocessor=" + OneLine(s.processor.empty() ? ProcessorModel() : s.processor) + "\n";
}

std::optional<RunStatus> ParseRunStatus(std::string_view text, std::string* problem) {
  RunStatus s;
  bool format = false, state = false;
  int lineNo = 0;
  // Captures lineNo by reference, so the message names the line being parsed when it is called.
  const auto fail = [&](const std::string& why) -> std::optional<RunStatus> {
    if (problem) *problem = "line " + std::to_string(lineNo) + ": " + why;
    return std::nullopt;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    // A last line without a newline still counts; `pos` then moves past the size and ends the
    // loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a file that went through Windows
    pos = end + 1;
    ++lineNo;
    if (line.empty()) continue;
    // Only the first '=' splits the line, so "output=a=b" gives the value "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("no '=' in the line");
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    const auto number = [&](auto& v) { return Whole(value, v); };
    const auto optionalNumber = [&](auto& v) {
      if (value.empty()) {
        v.reset();
        return true;
      }
      // `v` is a reference to an optional, so the reference is stripped before its value type can
      // be named. Parsing into `n` leaves the optional untouched when the number is bad.
      typename std::remove_reference_t<decltype(v)>::value_type n{};
      if (!Whole(value, n)) return false;
      v = n;
      return true;
    };
    // Stays true for a key that no branch below matches, which is how unknown keys pass.
    bool ok = true;
    if (key == "format") {
      ok = value == "1";
      format = true;
    } else if (key == "state") {
      // Assumed bad until one of the names matches.
      ok = false;
      for (const auto st : States)
        if (value == RunStateName(st)) {
          s.state = st;
          ok = state = true;
        }
    } else if (key == "exit") {
      ok = optionalNumber(s.exit);
    } else if (key == "first_step") {
      ok = number(s.firstStep);
    } else if (key == "steps_asked") {
      ok = number(s.stepsAsked);
    } else if (key == "steps_done") {
      ok = number(s.stepsDone);
    } else if (key == "step") {
      ok = number(s.step);
    } else if (key == "fault") {
      s.fault = value;
    } else if (key == "fault_step") {
      ok = optionalNumber(s.faultStep);
    } else if (key == "readout_kind") {
      s.readoutKind = value;
    } else if (key == "readout") {
      s.readout = value;
    } else if (key == "output") {
      s.output = value;
    } else if (key == "checkpoint_step") {
      ok = optionalNumber(s.checkpointStep);
    } else if (key == "output_step") {
      ok = optionalNumber(s.outputStep);
    } else if (key == "output_hash") {
      s.outputHash = value;
    } else if (key == "pending_step") {
      ok = optionalNumber(s.pendingStep);
    } else if (key == "pending_hash") {
      s.pendingHash = value;
    } else if (key == "version") {
      s.version = value;
    } else if (key == "processor") {
      s.processor = value;
    }
    if (!ok) {
      // Quoted only in part: the message goes to a terminal or a log, the value may be huge.
      constexpr std::size_t Shown = 60;
      // A value of 100 bytes is shown as its first 60 followed by "...' (100 bytes)"; the opening
      // quote comes from the message below.
      const std::string shown = value.size() > Shown
                                    ? std::string(value.substr(0, Shown)) + "...' (" +
                                          std::to_string(value.size()) + " bytes)"
                                    : std::string(value) + "'";
      return fail("bad value for " + std::string(key.substr(0, Shown)) + ": '" + shown);
    }
  }
  lineNo = 0;
  if (!format) return fail("no format=1 line");
  if (!state) return fail("no state line");
  return s;
}

std::optional<RunStatus> ReadRunStatus(const std::string& path, std::string* problem) {
  std::string error;
  const int fd = OpenFileForReading(path, error);
  if (fd < 0) {
    if (problem) *problem = error;
    return std::nullopt;
  }
  std::string text;
  try {
    // ReadToEnd can throw, so the descriptor is closed both in the handler and on the normal path.
    text = ReadToEnd(fd, path);
  } catch (const FileError& e) {
    ::close(fd);
    if (problem) *problem = e.what();
    return std::nullopt;
  }
  ::close(fd);
  std::string why;
  auto status = ParseRunStatus(text, &why);
  // The parser knows only line numbers, so the path is put in front here.
  if (!status && problem) *problem = path + ": " + why;
  return status;
}

std::string StateHash(const TaonFileRecord& record) {
  // The 64-bit FNV-1a start value; the byte is mixed in before the multiplication, and the product
  // wraps modulo 2^64.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const std::uint8_t b : record.bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  // Sixteen digits and the terminating zero. The padding keeps leading zeros, which matters
  // because hashes are compared as text.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

std::optional<long long> StepOfState(const RunStatus& status, const TaonFileRecord& record) {
  // Spares hashing the record when there is nothing to compare it with.
  if (status.outputHash.empty() && status.pendingHash.empty()) return std::nullopt;
  const std::string hash = StateHash(record);
  // OUTPUT's own hash is tried first, so if both hashes are equal the step last written wins over
  // the pending one.
  if (status.outputStep && hash == status.outputHash) return status.outputStep;
  if (status.pendingStep && hash == status.pendingHash) return status.pendingStep;
  return std::nullopt;
}

void WriteRunStatus(const std::string& path, const RunStatus& status) {
  WriteFileAtomically(path, FormatRunStatus(status));
}

}  // namespace pond
