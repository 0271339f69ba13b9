#include "sweep/readout_summary.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace pond {

namespace {

// Every finite Extended is a 64-bit significand times 2^(e - 16445), e from 0 to 32765 (the
// exponent field, 1 for subnormals): so a fixed-point number of 516 64-bit limbs, bit 0 worth
// 2^-16445, holds any sum of up to 2^63 of them exactly, in two's complement.
class ExactSum {
 public:
  void Add(Extended x) {
    unsigned char b[10];
    std::memcpy(b, &x, 10);
    std::uint64_t mant = 0;
    std::memcpy(&mant, b, 8);
    const unsigned exp = (b[8] | (b[9] << 8)) & 0x7fff;
    const bool negative = b[9] & 0x80;
    if (mant == 0) return;
    const unsigned shift = (exp == 0 ? 1 : exp) - 1;  // the significand's bit 0 goes to this bit
    const std::size_t limb = shift / 64, bit = shift % 64;
    const std::uint64_t lo = mant << bit, hi = bit ? mant >> (64 - bit) : 0;
    if (negative) Subtract(limb, lo, hi);
    else AddAt(limb, lo, hi);
  }

  // The sum divided by n, rounded to nearest, ties to even.
  Extended Mean(std::uint64_t n) const {
    std::array<std::uint64_t, Limbs> q = limbs_;
    const bool negative = q[Limbs - 1] >> 63;
    if (negative) {  // the magnitude
      unsigned carry = 1;
      for (auto& l : q) {
        l = ~l + carry;
        carry = carry && l == 0;
      }
    }
    std::uint64_t rem = 0;
    for (std::size_t i = Limbs; i-- > 0;) {
      const unsigned __int128 cur = (static_cast<unsigned __int128>(rem) << 64) | q[i];
      q[i] = static_cast<std::uint64_t>(cur / n);
      rem = static_cast<std::uint64_t>(cur % n);
    }
    // The top bit of the quotient; the result keeps 64 bits from it, or from bit 0 (subnormal).
    long top = -1;
    for (std::size_t i = Limbs; i-- > 0;)
      if (q[i]) {
        top = static_cast<long>(i * 64 + 63 - __builtin_clzll(q[i]));
        break;
      }
    const long low = top > 63 ? top - 63 : 0;
    const auto bitAt = [&](long k) { return (q[static_cast<std::size_t>(k) / 64] >> (k % 64)) & 1; };
    std::uint64_t m = 0;
    for (long k = top; k >= low; --k) m = (m << 1) | bitAt(k);
    // Round by what lies below bit `low`: the quotient's lower bits and the remainder.
    bool up = false;
    if (low == 0) {
      const unsigned __int128 twice = static_cast<unsigned __int128>(rem) * 2;
      up = twice > n || (twice == n && (m & 1));
    } else {
      bool sticky = rem != 0;
      for (long k = 0; k < low - 1 && !sticky; ++k) sticky = bitAt(k);
      up = bitAt(low - 1) && (sticky || (m & 1));
    }
    long scale = low;
    if (up && ++m == 0) {
      m = std::uint64_t{1} << 63;
      ++scale;
    }
    const Extended mean = std::ldexp(static_cast<Extended>(m), static_cast<int>(scale - 16445));
    return negative ? -mean : mean;
  }

 private:
  static constexpr std::size_t Limbs = 516;

  void AddAt(std::size_t i, std::uint64_t lo, std::uint64_t hi) {
    unsigned __int128 s = static_cast<unsigned __int128>(limbs_[i]) + lo;
    limbs_[i] = static_cast<std::uint64_t>(s);
    s = static_cast<unsigned __int128>(limbs_[i + 1]) + hi + static_cast<std::uint64_t>(s >> 64);
    limbs_[i + 1] = static_cast<std::uint64_t>(s);
    bool carry = (s >> 64) != 0;
    for (std::size_t k = i + 2; carry && k < Limbs; ++k) carry = ++limbs_[k] == 0;
  }
  void Subtract(std::size_t i, std::uint64_t lo, std::uint64_t hi) {
    const std::uint64_t a = limbs_[i];
    limbs_[i] = a - lo;
    std::uint64_t borrow = a < lo;
    const std::uint64_t b = limbs_[i + 1];
    limbs_[i + 1] = b - hi - borrow;
    borrow = b < hi || (b - hi) < borrow;
    for (std::size_t k = i + 2; borrow && k < Limbs; ++k) borrow = limbs_[k]-- == 0;
  }

  std::array<std::uint64_t, Limbs> limbs_{};
};

}  // namespace

std::optional<ReadoutSummary> Summarize(const std::vector<ReadoutSample>& rows) {
  if (rows.empty()) return std::nullopt;
  ReadoutSummary s;
  s.min = s.max = rows.front().value;
  ExactSum sum;
  Extended infinite = 0;  // a NaN, or the sum of the infinities, when there are any
  for (const ReadoutSample& r : rows) {
    if (r.value < s.min) s.min = r.value;
    if (r.value > s.max) s.max = r.value;
    if (std::isfinite(r.value)) sum.Add(r.value);
    else infinite += r.value;
  }
  s.mean = infinite != 0 || std::isnan(infinite) ? infinite : sum.Mean(rows.size());
  return s;
}

}  // namespace pond
