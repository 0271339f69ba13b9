/*
 * Checks the step of the simulation, from the Blockade ranges and Cool to annihilation, the
 * readout, the display points and the state a fault leaves. Some tests work out the expected
 * numbers by hand; the others run StepSystem and StepSystemLiteral from copies of one system and
 * demand the same bits and the same fault. A step writes the Next arrays first and then commits
 * them to the Taon arrays, so a fault may leave the first changed and the second not. The
 * comparisons at the end repeat everything on one thread and on two through the shared pointer
 * second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "../support/systems.h"
#include "dynamics/step.h"
#include "model/fpu.h"

namespace pond {
namespace {

using testing::DenseSystem;
using testing::EmptySystem;
using testing::Put;
using testing::SameBits;
using testing::SameState;

constexpr Law AllLaws[] = {Law::E, Law::PE, Law::PES};

// Cool is off and the Blockade on unless a test asks otherwise. The readout stays at the
// StepControls default, which computes the distance.
StepControls Controls(Law law, bool cool = false, bool blockade = true) {
  StepControls c;
  c.law = law;
  c.cool = cool;
  c.blockade = blockade;
  return c;
}

// The second thread FastStep hands to the step: none, or the one OnOneAndTwoThreads sets.
StepThread* second = nullptr;

// Reads second at the moment of the call, so the same test body steps on one thread or two without
// being told which.
void FastStep(TaonSystem& s, const StepControls& c) { StepSystem(s, c, second); }
void LiteralStep(TaonSystem& s, const StepControls& c) { StepSystemLiteral(s, c); }

// Runs `body` with the full-update pass on one thread, then forced onto two.
template <typename Body>
void OnOneAndTwoThreads(Body&& body) {
  for (StepThreads mode : {StepThreads::Off, StepThreads::Always}) {
    StepThread thread(mode);
    second = &thread;
    SCOPED_TRACE(mode == StepThreads::Off ? "one thread" : "two threads");
    body();
    // An ASSERT that fails inside body returns only from body, so this line still runs and the
    // pointer never outlives the thread object of this pass.
    second = nullptr;
  }
}

// The rule after a completed commit: in every slot the working and the committed values agree bit
// for bit. Absent and held taons are checked too, so a test's starting system must already have
// both copies equal there.
void ExpectCommitted(const TaonSystem& s) {
  for (int k = 1; k <= MaxTaons; ++k) {
    EXPECT_TRUE(SameBits(s.NextX[k], s.TaonX[k]) && SameBits(s.NextY[k], s.TaonY[k]) &&
                SameBits(s.NextZ[k], s.TaonZ[k]) && SameBits(s.NextV[k], s.TaonV[k]) &&
                SameBits(s.NextU[k], s.TaonU[k]) && SameBits(s.NextW[k], s.TaonW[k]))
        << "taon " << k;
  }
}

TEST(Step, BlockadeRanges) {
  for (Law law : AllLaws) {
    TaonSystem s = testing::DenseLattice(7);
    const TaonSystem before = s;
    StepSystem(s, Controls(law));
    // Taons 45 to 48 are held completely. V, U and W are the velocities along x, y and z.
    for (int k = 45; k <= 48; ++k) {
      EXPECT_TRUE(SameBits(s.TaonX[k], before.TaonX[k]) && SameBits(s.TaonV[k], before.TaonV[k]) &&
                  SameBits(s.TaonY[k], before.TaonY[k]) && SameBits(s.TaonW[k], before.TaonW[k]));
    }
    // Taons 41 to 44 move along x alone, so position X and velocity V change while the other two
    // axes keep their bits.
    for (int k = 41; k <= 44; ++k) {
      EXPECT_FALSE(SameBits(s.TaonX[k], before.TaonX[k])) << k;
      EXPECT_FALSE(SameBits(s.TaonV[k], before.TaonV[k])) << k;
      EXPECT_TRUE(SameBits(s.TaonY[k], before.TaonY[k]) && SameBits(s.TaonZ[k], before.TaonZ[k]) &&
                  SameBits(s.TaonU[k], before.TaonU[k]) && SameBits(s.TaonW[k], before.TaonW[k]));
    }
    ExpectCommitted(s);

    // Held taons still act: moving taon 48 changes what taon 1 feels.
    TaonSystem moved = before;
    // Taon 48 is held, so its new place, 0.9 from taon 1 along x, can show only through the force
    // it exerts. The run is compared with s, which began from the same system with taon 48 in its
    // old place.
    Put(moved, 48, moved.TaonA[48], moved.TaonB[48], moved.TaonX[1] + 0.9L, moved.TaonY[1],
        moved.TaonZ[1]);
    StepSystem(moved, Controls(law));
    EXPECT_FALSE(SameBits(moved.TaonV[1], s.TaonV[1]));

    // Without the Blockade every taon moves in every coordinate.
    TaonSystem free = before;
    StepSystem(free, Controls(law, false, false));
    // Z is the telling coordinate, since under the Blockade none of these eight taons changes it.
    for (int k = 41; k <= 48; ++k)
      EXPECT_FALSE(SameBits(free.TaonZ[k], before.TaonZ[k])) << k;
  }
}

TEST(Step, XOnlyTaonsFeelThisStepsPositions) {
  // Taon 41 is updated after taons 1..40 are committed, so it sees their new positions.
  TaonSystem s = EmptySystem();
  // The velocity of 5 along x moves taon 1 during the step, so its old and new positions give taon
  // 41 different forces.
  Put(s, 1, 2, 1.5, 0, 0, 0, 5, 0, 0);
  Put(s, 41, 2, 1.5, 1, 0, 0);
  TaonSystem expected = s;
  StepSystem(s, Controls(Law::PE));
  StepControls c = Controls(Law::PE);
  StepSystemLiteral(expected, c);
  EXPECT_TRUE(SameState(s, expected));
  // The start is built again because s has already been stepped. Below, only taon 1 goes to its
  // new position; taon 41 stays at its old one, where its own acceleration is evaluated.
  TaonSystem stale = EmptySystem();
  Put(stale, 1, 2, 1.5, 0, 0, 0, 5, 0, 0);
  Put(stale, 41, 2, 1.5, 1, 0, 0);
  FpuRegion region;
  const Extended atOld = AccelerationX(stale, c, 41);
  stale.TaonX[1] = s.TaonX[1];
  const Extended atNew = AccelerationX(stale, c, 41);
  // If both accelerations were equal, the check below could not tell which positions the step had
  // used.
  EXPECT_NE(atOld, atNew);
  // Taon 41 began at rest and Cool is off, so its new velocity is exactly the acceleration times
  // the time step.
  EXPECT_TRUE(SameBits(s.TaonV[41], atNew * s.TimeStep));
}

TEST(Step, CoolShrinksVelocityOfALoneTaon) {
  TaonSystem s = EmptySystem();
  Put(s, 3, 1, 1, 0, 0, 0, 1, -2, 0.5);
  Extended v = 1, x = 0;
  for (int i = 0; i < 5; ++i) {
    StepSystem(s, Controls(Law::PES, true));
    // A lone taon feels no force, which leaves only the damping. The velocity is updated first and
    // the position then uses the new velocity: after one step v is 0.99 and x is 0.99 times the
    // time step, not 1 times it.
    v = 0.99L * v + 0 * s.TimeStep;
    x = x + v * s.TimeStep;
    EXPECT_TRUE(SameBits(s.TaonV[3], v));
    EXPECT_TRUE(SameBits(s.TaonX[3], x));
  }
  // The product is taken from the left, one factor of 0.99 at a time (-1.98, -1.9602, ...), so it
  // rounds as the five steps do and can be compared exactly.
  EXPECT_EQ(s.TaonU[3], -2 * 0.99L * 0.99L * 0.99L * 0.99L * 0.99L);
}

TEST(Step, ZeroTimeStepKeepsPositionsWhileCoolStillDamps) {
  TaonSystem s = DenseSystem(3);
  s.TimeStep = 0;
  const TaonSystem before = s;
  // The Blockade is off so that every slot takes the full update. A zero time step removes the
  // force term and the displacement but not the factor 0.99.
  StepSystem(s, Controls(Law::E, true, false));
  for (int k = 1; k <= MaxTaons; ++k) {
    EXPECT_TRUE(SameBits(s.TaonX[k], before.TaonX[k]));
    EXPECT_TRUE(SameBits(s.TaonV[k], 0.99L * before.TaonV[k]));
  }
}

TEST(Step, Annihilation) {
  struct Case {
    const char* what;
    int j, k;
    Extended bOfK, dz;
    bool vanish;
  };
  // Taon numbers decide the parity: 1 and 2 differ, 1 and 3 do not. Each axis is compared on its
  // own and has to be below 0.1, so offsets of 0.01, 0.02 and 0.05 qualify, while 0.1 on one axis
  // keeps the pair.
  const Case cases[] = {
      {"different parity, equal A and B, close", 1, 2, 1.5, 0.05, true},
      {"same parity never", 1, 3, 1.5, 0.05, false},
      {"B differs", 1, 2, 1.6, 0.05, false},
      {"one axis not strictly closer", 1, 2, 1.5, 0.1, false},
  };
  for (const Case& c : cases) {
    TaonSystem s = EmptySystem();
    s.TimeStep = 0;  // nothing moves: only the rule acts
    s.AnnihilationOn = 1;
    s.AnnihilationDistance = 0.1L;
    Put(s, c.j, 2, 1.5, 0, 0, 0);
    Put(s, c.k, 2, c.bOfK, 0.01, 0.02, c.dz);
    StepSystem(s, Controls(Law::PE));
    EXPECT_EQ(s.Present(c.j), !c.vanish) << c.what;
    EXPECT_EQ(s.Present(c.k), !c.vanish) << c.what;
  }

  // At most once per step: taon 1 goes with its first partner (2); 4 stays.
  TaonSystem s = EmptySystem();
  s.TimeStep = 0;
  s.AnnihilationOn = 2;  // any non-zero byte switches the rule on
  s.AnnihilationDistance = 0.1L;
  // Taon 4 is also within reach of taon 1 and of the other parity, but taon 2 comes first. Taons 2
  // and 4 share a parity, so no partner is left for 4.
  Put(s, 1, 2, 1.5, 0, 0, 0);
  Put(s, 2, 2, 1.5, 0.01L, 0, 0);
  Put(s, 4, 2, 1.5, 0.02, 0, 0);
  StepSystem(s, Controls(Law::PE));
  EXPECT_FALSE(s.Present(1));
  EXPECT_FALSE(s.Present(2));
  EXPECT_TRUE(s.Present(4));
  EXPECT_EQ(s.TaonX[2], 0.01L);  // a vanished taon keeps its numbers
}

TEST(Step, ReadoutModesAndFreeze) {
  TaonSystem s = DenseSystem(11);
  StepSystem(s, Controls(Law::PE));
  EXPECT_GT(s.CmDistance, 0);
  EXPECT_EQ(s.CmSpeed, 0.0L);  // never computed in position mode
  const Extended distance = s.CmDistance;
  StepControls speed = Controls(Law::PE);
  // A step computes only the readout asked for. The distance therefore keeps the value of the step
  // before, although the taons have moved since.
  speed.readout = ReadoutKind::Speed;
  StepSystem(s, speed);
  EXPECT_TRUE(SameBits(s.CmDistance, distance));
  EXPECT_GT(s.CmSpeed, 0);
  // Taon 1 absent: both values freeze.
  s.TaonPresent[1] = 0;
  // The frozen values are the last ones computed, not zero, so the speed is saved before the step
  // without taon 1.
  const Extended lastSpeed = s.CmSpeed;
  StepSystem(s, speed);
  EXPECT_TRUE(SameBits(s.CmSpeed, lastSpeed));
  EXPECT_TRUE(SameBits(s.CmDistance, distance));
}

TEST(Step, ReadoutOfTheFourWeightedTaons) {
  // The weights are the A values 1, 1, 2 and 0, with sum 4. The weighted x and y sums are 2 each,
  // so the mean lies at (0.5, 0.5, 0) and its distance from the origin is the root of 0.25 + 0.25.
  // The zero time step keeps the taons where they were put.
  TaonSystem s = EmptySystem();
  s.TimeStep = 0;
  Put(s, 1, 1, 1, 2, 0, 0);
  Put(s, 3, 1, 1, 0, 2, 0);
  Put(s, 5, 2, 1, 0, 0, 0);
  Put(s, 7, 0, 1, 0, 0, 100);  // weight 0: does not count
  StepSystem(s, Controls(Law::PE));
  EXPECT_TRUE(SameBits(s.CmDistance, std::sqrt(0.25L + 0.25L)));
}

// A window's display points follow every commit (41..44 along x only) and feed the distance
// readout, where an absent taon's point may differ from its committed position.
TEST(Step, DisplayPointsFollowTheCommitAndFeedTheDistance) {
  TaonSystem s = testing::DenseLattice(7);
  s.TaonPresent[3] = 0;
  // Taon 3 is one of the four weighted taons and counts even while absent. Its weight of 2 makes
  // the point moved to x = 50 visible in the distance.
  s.TaonA[3] = 2;
  DisplayPoints shown;
  ShowAllCommitted(shown, s);
  shown.PointX[3] = 50;  // as after an edit of the absent taon
  // Stepped without display points, this copy shows what the step does on its own. Both systems
  // and the points carry over from the Blockade pass to the one without.
  TaonSystem plain = s;
  for (bool blockade : {true, false}) {
    SCOPED_TRACE(blockade ? "blockade" : "no blockade");
    const DisplayPoints before = shown;
    StepSystem(s, Controls(Law::PE, false, blockade), nullptr, &shown);
    StepSystem(plain, Controls(Law::PE, false, blockade));
    EXPECT_FALSE(SameBits(s.CmDistance, plain.CmDistance));
    for (int k = 1; k <= MaxTaons; ++k) {
      // A present taon's point follows on all axes or on x alone, as its range allows. An absent
      // or held taon keeps the point it had before the step.
      const bool full = s.Present(k) && (!blockade || k <= 40);
      const bool xOnly = s.Present(k) && blockade && k >= 41 && k <= 44;
      EXPECT_TRUE(SameBits(shown.PointX[k], full || xOnly ? s.TaonX[k] : before.PointX[k]) &&
                  SameBits(shown.PointY[k], full ? s.TaonY[k] : before.PointY[k]) &&
                  SameBits(shown.PointZ[k], full ? s.TaonZ[k] : before.PointZ[k]))
          << "taon " << k;
    }
    // The distances differ on purpose, so they are made equal here. SameState can then compare all
    // the rest, and the next pass starts from equal systems.
    plain.CmDistance = s.CmDistance;
    EXPECT_TRUE(SameState(s, plain));  // the points change nothing else
  }
}

// The kind means something only when faulted is true, so the tests compare faulted first.
struct FaultOutcome {
  bool faulted = false;
  FaultKind kind{};
};

FaultOutcome RunOnce(std::function<void(TaonSystem&, const StepControls&)> step, TaonSystem& s,
                 const StepControls& c) {
  FaultOutcome o;
  // Only FloatFault is caught. The system is passed by reference and keeps whatever the step had
  // written before the throw, which is what the callers compare.
  try {
    step(s, c);
  } catch (const FloatFault& f) {
    o.faulted = true;
    o.kind = f.kind();
  }
  return o;
}

// Each fault case: the kind, and the fast step leaves exactly the literal step's state.
TEST(Step, FaultsMatchTheLiteralEvaluation) {
  struct Case {
    const char* what;
    Law law;
    FaultKind kind;
    std::function<void(TaonSystem&)> make;
  };
  const Case cases[] = {
      {"coincident taons, E", Law::E, FaultKind::DivideByZero,
       [](TaonSystem& s) { Put(s, 20, 1, 1, s.TaonX[9], s.TaonY[9], s.TaonZ[9]); }},
      {"coincident taons, PE", Law::PE, FaultKind::DivideByZero,
       [](TaonSystem& s) { Put(s, 20, 1, 1, s.TaonX[9], s.TaonY[9], s.TaonZ[9]); }},
      {"coincident taons, PES", Law::PES, FaultKind::DivideByZero,
       [](TaonSystem& s) { Put(s, 20, 1, 1, s.TaonX[9], s.TaonY[9], s.TaonZ[9]); }},
      {"PES with B = 0", Law::PES, FaultKind::DivideByZero,
       [](TaonSystem& s) { s.TaonB[30] = 0; }},
      {"PES with B < 0", Law::PES, FaultKind::Invalid, [](TaonSystem& s) { s.TaonB[30] = -1; }},
      {"PES with B < 0 before a coincident pair", Law::PES, FaultKind::Invalid,
       [](TaonSystem& s) {
         // Two faults wait in this system. Taon 1 acts on taon 2 before the step reaches the
         // coincident pair 9 and 20, so the logarithm of a negative number is met first and
         // decides the kind.
         s.TaonB[1] = -1;
         Put(s, 20, 1, 1, s.TaonX[9], s.TaonY[9], s.TaonZ[9]);
       }},
      {"E overflow: B < 0 at small r", Law::E, FaultKind::Overflow,
       [](TaonSystem& s) {
         // At distance 0.001 the exponent -B/r is 1e6 / 1e-3 = 1e9, while an 80-bit value
         // overflows above about exp(11356).
         s.TaonB[25] = -1e6L;
         Put(s, 26, 1, 1, s.TaonX[25] + 1e-3L, s.TaonY[25], s.TaonZ[25]);
       }},
      {"overflow in the y update after the x update", Law::E, FaultKind::Overflow,
       [](TaonSystem& s) {
         // Taon 2 lies straight along y, so taon 1 feels nothing along x, and its x of about
         // 0.99e4930 still fits. Along y the acceleration is about 50 * exp(-10) / 0.01 = 0.23.
         // One factor of the time step gives a velocity near 2e4929, and the second, for the
         // position, overflows. The fault thus comes with the x values already stored.
         s = EmptySystem();
         s.TimeStep = 1e4930L;
         Put(s, 1, 1, 1, 0, 0, 0, 1);
         Put(s, 2, 50, 1, 0, 0.1L, 0);
       }},
      {"zero weight sum after the commit", Law::PE, FaultKind::DivideByZero,
       [](TaonSystem& s) {
         // The readout divides by the sum of these four weights, 1 - 1 + 2 - 2 = 0. That happens
         // after the taons have moved, so the comparison covers a committed state as well.
         s.TaonA[1] = 1;
         s.TaonA[3] = -1;
         s.TaonA[5] = 2;
         s.TaonA[7] = -2;
         s.AnnihilationOn = 1;
         s.AnnihilationDistance = 100;
       }},
  };
  for (const Case& c : cases) {
    for (bool blockade : {true, false}) {
      // PES acts only where 1.029 r / B is near 1, so its cases start from the lattice and the
      // other laws from the dense system.
      TaonSystem fast = c.law == Law::PES ? testing::DenseLattice(5) : DenseSystem(5);
      c.make(fast);
      // Copied after the case has made its change, so both steps begin with the same bits.
      TaonSystem literal = fast;
      const StepControls controls = Controls(c.law, true, blockade);
      const FaultOutcome f = RunOnce(FastStep, fast, controls);
      const FaultOutcome l = RunOnce(LiteralStep, literal, controls);
      // The literal step is the reference. If it did not fault, agreement between the two would
      // say nothing about this case.
      ASSERT_TRUE(l.faulted) << c.what;
      EXPECT_EQ(l.kind, c.kind) << c.what;
      EXPECT_TRUE(f.faulted && f.kind == l.kind) << c.what;
      EXPECT_TRUE(SameState(fast, literal)) << c.what << (blockade ? " blockade" : "");
      EXPECT_TRUE(SameBits(fast.TimeStep, literal.TimeStep));
    }
  }
}

TEST(Step, FaultStoresNothingOfTheFaultingExpression) {
  // Taon 3 coincides with taon 4: taons 1 and 2 are done, taon 3's working values untouched.
  TaonSystem s = EmptySystem();
  Put(s, 1, 1, 1, -2, 0, 0, 0.5);
  Put(s, 2, 1, 1, 2, 0, 0, 0.5);
  Put(s, 3, 1, 1, 0, 1, 0, 0.5);
  Put(s, 4, 1, 1, 0, 1, 0, 0.5);
  const TaonSystem before = s;
  EXPECT_THROW(StepSystem(s, Controls(Law::PE)), FloatFault);
  // Taons are worked through in order of number. The first two already have new working values
  // when taon 3 divides by its zero distance to taon 4.
  EXPECT_FALSE(SameBits(s.NextV[1], before.NextV[1]));
  EXPECT_FALSE(SameBits(s.NextV[2], before.NextV[2]));
  EXPECT_TRUE(SameBits(s.NextV[3], before.NextV[3]));
  EXPECT_TRUE(SameBits(s.NextX[3], before.NextX[3]));
  // Nothing was committed.
  EXPECT_TRUE(SameBits(s.TaonX[1], before.TaonX[1]));

  // The zero weight sum: the taons moved and were committed, the readout kept its value.
  TaonSystem w = DenseSystem(2);
  // Summed in the order 1, 3, 5, 7 the weights cancel exactly, whatever numbers the system was
  // given.
  w.TaonA[3] = -w.TaonA[1];
  w.TaonA[7] = -w.TaonA[5];
  // A recognisable value: a readout stored before or despite the fault would overwrite it.
  w.CmDistance = 42;
  const TaonSystem start = w;
  EXPECT_THROW(StepSystem(w, Controls(Law::PE)), FloatFault);
  EXPECT_FALSE(SameBits(w.TaonX[1], start.TaonX[1]));
  ExpectCommitted(w);
  EXPECT_EQ(w.CmDistance, 42);
}

TEST(Step, FastStepIsBitIdenticalToTheLiteralOne) {
  OnOneAndTwoThreads([&] {
    for (Law law : AllLaws) {
      for (bool blockade : {true, false}) {
        TaonSystem fast = law == Law::PES ? testing::DenseLattice(100)
                                          : DenseSystem(100 + static_cast<unsigned>(law), 2);
        fast.TaonPresent[17] = 0;  // a gap in the middle
        fast.AnnihilationOn = 1;
        fast.AnnihilationDistance = 0.05L;
        TaonSystem literal = fast;
        const TaonSystem start = fast;
        // Cool is on for PE alone, so the damped and the undamped update are both compared.
        const StepControls c = Controls(law, law == Law::PE, blockade);
        for (int step = 0; step < 40; ++step) {
          const FaultOutcome f = RunOnce(FastStep, fast, c);
          const FaultOutcome l = RunOnce(LiteralStep, literal, c);
          ASSERT_EQ(f.faulted, l.faulted);
          // Comparing after every step names the first one that differs. After step 40 alone, the
          // cause would be buried under all that followed from it.
          ASSERT_TRUE(SameState(fast, literal)) << "law " << int(law) << " step " << step;
          if (l.faulted) break;
        }
        ExpectCommitted(fast);
        // The forces were real: velocities changed well beyond rounding.
        Extended change = 0;
        // Only taons 1 to 40 are searched, the ones that take the full update with or without the
        // Blockade. The absent taon 17 adds a change of zero.
        for (int k = 1; k <= 40; ++k) change = std::max(change, std::fabs(fast.TaonV[k] - start.TaonV[k]));
        EXPECT_GT(change, 1e-3L) << "law " << int(law);
      }
    }
  });
}

// Random small systems, many of them faulting somewhere (coincident taons, B of 0 or below,
// huge values): the fast step must fault with the same kind and leave the same state.
TEST(Step, RandomFaultingSystemsMatchTheLiteralEvaluation) {
  OnOneAndTwoThreads([&] {
    // The generator is seeded anew inside the body, so the passes on one thread and on two meet
    // the same systems.
    std::mt19937_64 rng(2024);
    std::uniform_int_distribution<int> slot(1, MaxTaons), pick(0, 9);
    std::uniform_real_distribution<double> u(-1, 1);
    int faults = 0;
    for (int round = 0; round < 300; ++round) {
      TaonSystem s = EmptySystem();
      s.TimeStep = pick(rng) == 0 ? 1e4000L : 0.01L;
      for (int n = 0; n < 10; ++n) {
        // Slots may repeat, in which case the later taon replaces the earlier one. They can also
        // fall among 41 to 48, so the Blockade ranges take part.
        const int k = slot(rng);
        const int kind = pick(rng);
        // Kind 0 gives B = 0 and kind 1 a negative B. Otherwise B lies between 0.7 and 1.1, close
        // to the distances drawn here, so that PES has something to act on.
        const Extended b = kind == 0 ? 0 : kind == 1 ? -0.5L : 0.9L + 0.2L * u(rng);
        const Extended a = kind == 2 ? 1e4000L : 2 * u(rng);
        Put(s, k, a, b, u(rng), u(rng), u(rng), u(rng), u(rng), u(rng));
        // Puts a second taon exactly on the first, for a division by zero distance. If the draw
        // hits slot k itself, the taon is merely replaced and nothing coincides.
        if (kind == 3) Put(s, slot(rng), 1, 1, s.TaonX[k], s.TaonY[k], s.TaonZ[k]);
      }
      s.AnnihilationOn = round % 2;
      s.AnnihilationDistance = 0.3L;
      for (Law law : AllLaws) {
        for (bool blockade : {true, false}) {
          TaonSystem fast = s, literal = s;
          const StepControls c = Controls(law, round % 3 == 0, blockade);
          for (int step = 0; step < 3; ++step) {
            const FaultOutcome f = RunOnce(FastStep, fast, c);
            const FaultOutcome l = RunOnce(LiteralStep, literal, c);
            ASSERT_EQ(f.faulted, l.faulted) << round;
            if (l.faulted) {
              ASSERT_EQ(f.kind, l.kind) << round;
            }
            ASSERT_TRUE(SameState(fast, literal)) << "round " << round << " law " << int(law);
            if (l.faulted) {
              ++faults;
              // Leaves only the loop over steps, so each run adds one fault at most.
              break;
            }
          }
        }
      }
    }
    // The 300 rounds make 1800 runs for each thread setting, from three laws with and without the
    // Blockade. More than 300 of them have to fault.
    EXPECT_GT(faults, 300);  // the table really exercises the fault paths
  });
}

using testing::Bits;

// Every special 80-bit value in A, B, a position or dt must go through the fast step exactly
// as through the literal one: same bits (NaN signs and payloads included), same fault.
TEST(Step, SpecialValuesMatchTheLiteralEvaluation) {
  OnOneAndTwoThreads([&] {
    struct Special {
      const char* what;
      Extended v;
    };
    // The first number holds the sign and exponent, the second the 64-bit significand with its
    // explicit integer bit on top. In the unnormal and the pseudo-infinity that bit is clear under
    // a non-zero exponent, and x87 arithmetic treats such operands as invalid.
    const Special specials[] = {
        {"+NaN", Bits(0x7FFF, 0xC000000000000000)},
        {"-NaN", Bits(0xFFFF, 0xC000000000000000)},
        {"-NaN with payload", Bits(0xFFFF, 0xC000000000000123)},
        {"signalling NaN", Bits(0x7FFF, 0xA000000000000000)},
        {"+inf", Bits(0x7FFF, 0x8000000000000000)},
        {"-inf", Bits(0xFFFF, 0x8000000000000000)},
        {"-0", Bits(0x8000, 0)},
        {"smallest denormal", Bits(0x0000, 1)},
        {"-denormal", Bits(0x8000, 0x4000000000000000)},
        {"pseudo-denormal", Bits(0x0000, 0x8000000000000001)},
        {"unnormal", Bits(0x3FFF, 0x4000000000000000)},
        {"pseudo-infinity", Bits(0x7FFF, 0)},
    };
    enum class Where { A, B, X, Dt };
    struct Spot {
      const char* what;
      Where where;
      int taon;
    };
    // Taon 7 takes the full update and is one of the weighted taons of the readout, 42 moves along
    // x only, and 46 is held under the Blockade and merely acts. The time step belongs to no taon,
    // so its 0 is not used.
    const Spot spots[] = {{"A of 7", Where::A, 7},   {"B of 7", Where::B, 7},
                          {"X of 7", Where::X, 7},   {"B of 42", Where::B, 42},
                          {"X of 46", Where::X, 46}, {"dt", Where::Dt, 0}};
    // Taons 1..8 and the eight held slots: every pass and the readout take part.
    TaonSystem base = testing::DenseLattice(9);
    for (int k = 9; k <= 40; ++k) base.TaonPresent[k] = 0;
    int faults = 0, nans = 0;
    for (const Special& sp : specials) {
      for (const Spot& at : spots) {
        TaonSystem s = base;
        switch (at.where) {
          case Where::A: s.TaonA[at.taon] = sp.v; break;
          case Where::B: s.TaonB[at.taon] = sp.v; break;
          // Both copies are set because the step does not write a held taon such as 46. Its
          // working value would otherwise stay different from the committed one.
          case Where::X: s.TaonX[at.taon] = s.NextX[at.taon] = sp.v; break;
          case Where::Dt: s.TimeStep = sp.v; break;
        }
        for (Law law : AllLaws) {
          for (bool blockade : {true, false}) {
            TaonSystem fast = s, literal = s;
            const StepControls c = Controls(law, false, blockade);
            // The second step starts from what the special value left behind in the first, so its
            // spread to other taons is compared as well.
            for (int step = 0; step < 2; ++step) {
              const FaultOutcome f = RunOnce(FastStep, fast, c);
              const FaultOutcome l = RunOnce(LiteralStep, literal, c);
              const std::string where = std::string(sp.what) + " in " + at.what + ", law " +
                                        std::to_string(int(law)) + (blockade ? ", blockade" : "");
              ASSERT_EQ(f.faulted, l.faulted) << where;
              if (l.faulted) {
                ASSERT_EQ(f.kind, l.kind) << where;
              }
              ASSERT_TRUE(SameState(fast, literal)) << where << ", step " << step;
              if (l.faulted) {
                ++faults;
                break;
              }
              // No special value is ever put into taon 1 itself, so a NaN in its velocity has come
              // through a force or the time step without raising a fault.
              nans += std::isnan(literal.TaonV[1]);
            }
          }
        }
      }
    }
    // Both outcomes are exercised: faults, and NaNs that travel through the step silently.
    EXPECT_GT(faults, 50);
    // Each thread setting makes 432 runs: 12 values in 6 places under 3 laws, with and without the
    // Blockade. Both counts start at zero for each setting, so each has to reach its limits alone.
    EXPECT_GT(nans, 50);
  });
}

}  // namespace
}  // namespace pond
