#pragma once
// Small systems for engine tests.
#include <cstring>
#include <random>

#include "model/taon_system.h"

namespace pond::testing {

// The taons with the points a picture shows, as a window keeps them side by side.
struct ShownSystem : TaonSystem, DisplayPoints {};

inline TaonSystem EmptySystem() {
  TaonSystem s;
  s.TimeStep = 0.01L;
  return s;
}

// Places taon k present with the given values; Next follows, as a load does.
inline void Put(TaonSystem& s, int k, Extended a, Extended b, Extended x, Extended y, Extended z,
                Extended v = 0, Extended u = 0, Extended w = 0) {
  s.TaonPresent[k] = 1;
  s.TaonA[k] = a;
  s.TaonB[k] = b;
  s.TaonX[k] = x;
  s.TaonY[k] = y;
  s.TaonZ[k] = z;
  s.TaonV[k] = v;
  s.TaonU[k] = u;
  s.TaonW[k] = w;
  SyncFromCommitted(s, k);
}

// 48 present taons spread in a ball, A and B in moderate ranges, small velocities.
inline TaonSystem DenseSystem(unsigned seed, Extended spread = 3) {
  TaonSystem s = EmptySystem();
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> pos(-1, 1), ab(0.5, 3), vel(-0.1, 0.1);
  for (int k = 1; k <= MaxTaons; ++k)
    Put(s, k, ab(rng), ab(rng), spread * pos(rng), spread * pos(rng), spread * pos(rng),
        vel(rng), vel(rng), vel(rng));
  return s;
}

// 48 taons on a jittered 4 x 4 x 3 lattice of spacing about 1 with B near 1: under PES-Gravons
// (whose force lives where 1.029 r / B is near 1) every taon feels its neighbours.
inline TaonSystem DenseLattice(unsigned seed) {
  TaonSystem s = EmptySystem();
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> jitter(-0.08, 0.08), a(0.5, 3), b(0.95, 1.1),
      vel(-0.1, 0.1);
  for (int k = 1; k <= MaxTaons; ++k) {
    const int i = (k - 1) % 4, j = ((k - 1) / 4) % 4, l = (k - 1) / 16;
    Put(s, k, a(rng), b(rng), i + jitter(rng), j + jitter(rng), l + jitter(rng), vel(rng),
        vel(rng), vel(rng));
  }
  return s;
}

// An 80-bit value from its sign-and-exponent word and its 64-bit significand.
inline Extended Bits(std::uint16_t signExp, std::uint64_t significand) {
  Extended v = 0;
  std::memcpy(&v, &significand, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &signExp, 2);
  return v;
}

inline bool SameBits(Extended a, Extended b) { return std::memcmp(&a, &b, 10) == 0; }

template <typename A>
bool SameArray(const A& x, const A& y) {
  for (int k = 1; k <= MaxTaons; ++k)
    if (!SameBits(x[k], y[k])) return false;
  return true;
}

// Every number of the model, compared bit for bit.
inline bool SameState(const TaonSystem& p, const TaonSystem& q) {
  return SameArray(p.TaonA, q.TaonA) && SameArray(p.TaonB, q.TaonB) &&
         SameArray(p.TaonX, q.TaonX) && SameArray(p.TaonY, q.TaonY) &&
         SameArray(p.TaonZ, q.TaonZ) && SameArray(p.TaonV, q.TaonV) &&
         SameArray(p.TaonU, q.TaonU) && SameArray(p.TaonW, q.TaonW) &&
         SameArray(p.NextX, q.NextX) && SameArray(p.NextY, q.NextY) &&
         SameArray(p.NextZ, q.NextZ) && SameArray(p.NextV, q.NextV) &&
         SameArray(p.NextU, q.NextU) && SameArray(p.NextW, q.NextW) &&
         p.TaonPresent == q.TaonPresent &&
         SameBits(p.CmDistance, q.CmDistance) && SameBits(p.CmSpeed, q.CmSpeed);
}

}  // namespace pond::testing
