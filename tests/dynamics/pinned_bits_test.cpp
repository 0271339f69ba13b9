// Results pinned to fixed bits. Every other dynamics test compares two ways of stepping that
// share the formulas (fast against literal, one thread against two), so a change of the order
// of evaluation made in both passes them all while changing every result and every resumed
// checkpoint. Here each example system runs a fixed number of steps under each law and both
// control settings, on one thread and on two, and the record (with the readout) it ends in is
// compared with a hash taken from the code as it was when the table was written.
//
// A constant changes only in a commit that says why the bits of a step had to change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "dynamics/step.h"
#include "model/fpu.h"
#include "storage/taon_file.h"
#include "storage/taon_text.h"

namespace pond {
namespace {

constexpr int Steps = 1500;

struct Pin {
  const char* example;  // examples/NAME.tnf.txt
  Law law;
  bool cool, blockade;
  std::uint64_t hash;  // of the record and the readout after Steps steps (or the fault)
  // Every taon's B multiplied by this: PES-Gravons acts only where 1.029 r / B is near 1, and
  // an example laid out for another law would otherwise stand still under it, pinning nothing.
  Extended bScale = 1;
};

// clang-format off
constexpr Pin Pins[] = {
    {"e-annihilation", Law::E, false, true, 0x28f7036b22ad70c6ull},
    {"e-annihilation", Law::E, true, false, 0x3e5742172e067e2full},
    {"e-annihilation", Law::PE, false, true, 0xd35fd4063b74f784ull},
    {"e-annihilation", Law::PE, true, false, 0x919b96bd5e1f0f38ull},
    {"e-annihilation", Law::PES, false, true, 0x9e783997350f3b6bull, 6.2L},
    {"e-annihilation", Law::PES, true, false, 0xaa7b53e66e2df795ull, 6.2L},
    {"e-binary", Law::E, false, true, 0x25258273908eae88ull},
    {"e-binary", Law::E, true, false, 0x15905ade469b6dd0ull},
    {"e-binary", Law::PE, false, true, 0x2447515bacc8df8aull},
    {"e-binary", Law::PE, true, false, 0x5e5747f4b82f669eull},
    {"e-binary", Law::PES, false, true, 0x7801c277b18dc972ull},
    {"e-binary", Law::PES, true, false, 0xd2534ea8e7e5e9d0ull},
    {"pe-cluster", Law::E, false, true, 0x1c965253721d265full},
    {"pe-cluster", Law::E, true, false, 0xbf84b1b05501f22bull},
    {"pe-cluster", Law::PE, false, true, 0x6e0add2d9f065dccull},
    {"pe-cluster", Law::PE, true, false, 0x288b90bc6f7bc497ull},
    {"pe-cluster", Law::PES, false, true, 0xd90438ba159f16f4ull, 3},
    {"pe-cluster", Law::PES, true, false, 0xdf56f7fb2d858774ull, 3},
    {"pe-pair", Law::E, false, true, 0x69e9ce4dfb23621full},
    {"pe-pair", Law::E, true, false, 0xb61298d58290a07cull},
    {"pe-pair", Law::PE, false, true, 0x201570fc51b7fa0aull},
    {"pe-pair", Law::PE, true, false, 0x85bd78ba2348b83cull},
    {"pe-pair", Law::PES, false, true, 0xa9594cd512bd2001ull, 2},
    {"pe-pair", Law::PES, true, false, 0x58c445c861cbbcc5ull, 2},
    {"pes-tetrahedron", Law::E, false, true, 0x9f47f8942cc486c6ull},
    {"pes-tetrahedron", Law::E, true, false, 0x3bd6af2102748b5cull},
    {"pes-tetrahedron", Law::PE, false, true, 0x6ae186ff9f8f9e09ull},
    {"pes-tetrahedron", Law::PE, true, false, 0xfa470b3919d3e275ull},
    {"pes-tetrahedron", Law::PES, false, true, 0xa93b449e0d757d61ull},
    {"pes-tetrahedron", Law::PES, true, false, 0x6d9445163c039a10ull},
};
// clang-format on

TaonSystem LoadExample(const std::string& name) {
  std::ifstream in(std::string(PONDERALIS_EXAMPLES) + "/" + name + ".tnf.txt");
  std::stringstream text;
  text << in.rdbuf();
  TaonSystem sys;
  ApplyTaonRecord(ParseTaonRecordText(text.str()), sys);
  return sys;
}

// FNV-1a over the record's 3912 bytes, both readouts' 10 bytes and the step of a fault.
std::uint64_t Hash(const TaonSystem& sys, int faultStep) {
  TaonFileRecord rec;
  FillTaonRecord(sys, rec);
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&h](const void* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      h ^= static_cast<const unsigned char*>(p)[i];
      h *= 0x100000001b3ull;
    }
  };
  add(rec.bytes.data(), rec.bytes.size());
  add(&sys.CmDistance, 10);
  add(&sys.CmSpeed, 10);
  add(&faultStep, sizeof faultStep);
  return h;
}

std::uint64_t RunPinned(const Pin& p, StepThreads threads) {
  StepThread second(threads);
  TaonSystem sys = LoadExample(p.example);
  for (int k = 1; k <= MaxTaons; ++k) sys.TaonB[k] *= p.bScale;
  StepControls c;
  c.law = p.law;
  c.cool = p.cool;
  c.blockade = p.blockade;
  int fault = -1;
  for (int step = 0; step < Steps && fault < 0; ++step) {
    try {
      StepSystem(sys, c, &second);
    } catch (const FloatFault&) {
      fault = step;
    }
  }
  return Hash(sys, fault);
}

TEST(PinnedBits, EveryExampleUnderEveryLawEndsInItsPinnedBits) {
  for (const Pin& p : Pins) {
    for (StepThreads threads : {StepThreads::Off, StepThreads::Always}) {
      const std::uint64_t h = RunPinned(p, threads);
      EXPECT_EQ(h, p.hash) << p.example << ", law " << int(p.law) << (p.cool ? ", cool" : "")
                           << (p.blockade ? ", blockade" : "")
                           << (threads == StepThreads::Off ? ", one thread" : ", two threads");
    }
  }
}

// A row pins something only if the controls show in its bits: an example that stands still
// (or faults at once) ends in the same hash under both settings.
TEST(PinnedBits, BothSettingsOfEveryRowEndApart) {
  for (const Pin& p : Pins)
    for (const Pin& q : Pins)
      if (&p != &q && std::string(p.example) == q.example && p.law == q.law) {
        EXPECT_NE(p.hash, q.hash) << p.example << ", law " << int(p.law);
      }
}

// A new example needs its rows: the table covers every example there is.
TEST(PinnedBits, TheTableCoversEveryExample) {
  std::set<std::string> pinned, present;
  for (const Pin& p : Pins) pinned.insert(p.example);
  for (const auto& e : std::filesystem::directory_iterator(PONDERALIS_EXAMPLES)) {
    const std::string name = e.path().filename().string();
    const std::string suffix = ".tnf.txt";
    if (name.size() > suffix.size() && name.ends_with(suffix))
      present.insert(name.substr(0, name.size() - suffix.size()));
  }
  EXPECT_EQ(pinned, present);
}

}  // namespace
}  // namespace pond
