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
};

// clang-format off
constexpr Pin Pins[] = {
    {"e-annihilation", Law::E, false, true, 0x2db845a55e7aeffbull},
    {"e-annihilation", Law::E, true, false, 0x205d682f83dbf44eull},
    {"e-annihilation", Law::PE, false, true, 0x6ced9c7684bc792dull},
    {"e-annihilation", Law::PE, true, false, 0x231f8062474f7c08ull},
    {"e-annihilation", Law::PES, false, true, 0x5a098bb4f5ac3b0eull},
    {"e-annihilation", Law::PES, true, false, 0x5a098bb4f5ac3b0eull},
    {"e-binary", Law::E, false, true, 0xd7fa5edbe96a6779ull},
    {"e-binary", Law::E, true, false, 0x0c2e15ab8d5850e4ull},
    {"e-binary", Law::PE, false, true, 0x4352b665d61283e3ull},
    {"e-binary", Law::PE, true, false, 0xab992d4f3b76f627ull},
    {"e-binary", Law::PES, false, true, 0xc9a27ed05959ee28ull},
    {"e-binary", Law::PES, true, false, 0x6e3ba084fde5220bull},
    {"pe-cluster", Law::E, false, true, 0x9a966dd38ca367a8ull},
    {"pe-cluster", Law::E, true, false, 0xea82ae7cc5835dc2ull},
    {"pe-cluster", Law::PE, false, true, 0x92d79446efc12e72ull},
    {"pe-cluster", Law::PE, true, false, 0xa1dd261cab208b12ull},
    {"pe-cluster", Law::PES, false, true, 0x95a69215ded8b7f7ull},
    {"pe-cluster", Law::PES, true, false, 0x95a69215ded8b7f7ull},
    {"pe-pair", Law::E, false, true, 0x3c2f41691ac5737eull},
    {"pe-pair", Law::E, true, false, 0x49cbd6b456ef9b18ull},
    {"pe-pair", Law::PE, false, true, 0xff3462f4e619b5aeull},
    {"pe-pair", Law::PE, true, false, 0x09225c53968ecdfeull},
    {"pe-pair", Law::PES, false, true, 0x11c5400b01aff67dull},
    {"pe-pair", Law::PES, true, false, 0x11c5400b01aff67dull},
    {"pes-tetrahedron", Law::E, false, true, 0xce3b3cec12268806ull},
    {"pes-tetrahedron", Law::E, true, false, 0xa6bc32305f169a80ull},
    {"pes-tetrahedron", Law::PE, false, true, 0x1b2fa923c9e51717ull},
    {"pes-tetrahedron", Law::PE, true, false, 0x1b3e8a15e35cbba7ull},
    {"pes-tetrahedron", Law::PES, false, true, 0xcde656768341f02dull},
    {"pes-tetrahedron", Law::PES, true, false, 0xcc0b223bfe652486ull},
};
// clang-format on

TaonSystem LoadExample(const std::string& name) {
  std::ifstream in(std::string(PONDERALIS_EXAMPLES) + "/" + name + ".tnf.txt");
  std::stringstream text;
  text << in.rdbuf();
  TaonSystem sys;
  sys.TaonCount = MaxTaons;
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
