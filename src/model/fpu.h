#pragma once
// Checked 80-bit arithmetic. Every operation that can fault is one x87 instruction sequence in
// its own asm block, followed by a look at the status word: asm blocks keep their order, so the
// first fault in evaluation order is the one reported, and the faulting result is never stored.
// All x87 exceptions stay masked; flags are sticky, so a region clears them once on entry
// (FpuRegion) and every raise clears them again.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "model/extended.h"

namespace pond {

enum class FaultKind { DivideByZero, Invalid, Overflow };

class FloatFault : public std::runtime_error {
 public:
  explicit FloatFault(FaultKind kind);
  FaultKind kind() const { return kind_; }

 private:
  FaultKind kind_;
};

const char* FaultText(FaultKind kind);

namespace fpu {
constexpr std::uint16_t Invalid = 0x01, ZeroDivide = 0x04, Overflow = 0x08;
constexpr std::uint16_t FaultMask = Invalid | ZeroDivide | Overflow;

[[noreturn]] void Raise(std::uint16_t status);

inline void ClearFlags() { asm volatile("fnclex" ::: "memory"); }

inline void Check(std::uint16_t status) {
  if (__builtin_expect((status & FaultMask) != 0, 0)) Raise(status);
}
}  // namespace fpu

// A stretch of checked arithmetic: 64-bit precision, round to nearest, every exception
// masked (whatever a library may have left in the control word), and no sticky flags.
struct FpuRegion {
  FpuRegion() {
    static const std::uint16_t control = 0x037F;
    asm volatile("fldcw %0" : : "m"(control) : "memory");
    fpu::ClearFlags();
  }
};

inline Extended Add(Extended a, Extended b) {
  Extended r;
  std::uint16_t sw;
  asm volatile("faddp\n\tfnstsw %%ax" : "=t"(r), "=a"(sw) : "0"(a), "u"(b) : "st(1)");
  fpu::Check(sw);
  return r;
}

// a - b
inline Extended Sub(Extended a, Extended b) {
  Extended r;
  std::uint16_t sw;
  asm volatile("fsubp\n\tfnstsw %%ax" : "=t"(r), "=a"(sw) : "0"(a), "u"(b) : "st(1)");
  fpu::Check(sw);
  return r;
}

inline Extended Mul(Extended a, Extended b) {
  Extended r;
  std::uint16_t sw;
  asm volatile("fmulp\n\tfnstsw %%ax" : "=t"(r), "=a"(sw) : "0"(a), "u"(b) : "st(1)");
  fpu::Check(sw);
  return r;
}

// a / b
inline Extended Div(Extended a, Extended b) {
  Extended r;
  std::uint16_t sw;
  asm volatile("fdivp\n\tfnstsw %%ax" : "=t"(r), "=a"(sw) : "0"(a), "u"(b) : "st(1)");
  fpu::Check(sw);
  return r;
}

inline Extended Sqrt(Extended a) {
  Extended r;
  std::uint16_t sw;
  asm volatile("fsqrt\n\tfnstsw %%ax" : "=t"(r), "=a"(sw) : "0"(a));
  fpu::Check(sw);
  return r;
}

// Natural logarithm: (ln 2) * log2 x by FYL2X.
inline Extended Ln(Extended x) {
  Extended r;
  std::uint16_t sw;
  asm volatile("fldln2\n\tfxch %%st(1)\n\tfyl2x\n\tfnstsw %%ax"
               : "=t"(r), "=a"(sw)
               : "0"(x)
               : "st(7)");
  fpu::Check(sw);
  return r;
}

// e^x: x*log2 e split into a rounded integer and a remainder; 2^remainder scaled by 2^integer.
inline Extended Exp(Extended x) {
  Extended r;
  std::uint16_t sw;
  asm volatile(
      "fldl2e\n\t"
      "fmulp\n\t"
      "fld %%st(0)\n\t"
      "frndint\n\t"
      "fsubr %%st, %%st(1)\n\t"  // st(1) := st(1) - st(0), the remainder
      "fxch %%st(1)\n\t"
      "f2xm1\n\t"
      "fld1\n\t"
      "faddp\n\t"
      "fscale\n\t"
      "fstp %%st(1)\n\t"
      "fnstsw %%ax"
      : "=t"(r), "=a"(sw)
      : "0"(x)
      : "st(6)", "st(7)");  // room for the two values pushed on the way
  // An overflow in the first multiplication comes before the invalid inf - inf it leads to.
  if (__builtin_expect((sw & fpu::FaultMask) != 0, 0)) fpu::Raise(sw & fpu::Overflow ? fpu::Overflow : sw);
  return r;
}

// Base raised to Exponent as exp(Exponent * ln Base); no special cases.
inline Extended Power(Extended exponent, Extended base) { return Exp(Mul(exponent, Ln(base))); }

// Unchecked forms for a stretch of work whose faults are looked at once, at its end
// (FaultPending); the values are the same bits as those of the checked forms.
namespace raw {
// a * b as the instruction itself: the compiler turns a product by -1 into a sign flip, which
// flips a NaN's sign where the multiplication keeps it.
inline Extended Mul(Extended a, Extended b) {
  Extended r;
  asm("fmulp" : "=t"(r) : "0"(a), "u"(b) : "st(1)");
  return r;
}
inline Extended Sqrt(Extended a) {
  Extended r;
  asm("fsqrt" : "=t"(r) : "0"(a));
  return r;
}
inline Extended Ln(Extended x) {
  Extended r;
  asm("fldln2\n\tfxch %%st(1)\n\tfyl2x" : "=t"(r) : "0"(x) : "st(7)");
  return r;
}
// The same bits and the same invalid, division-by-zero and overflow flags as Exp, with one
// exact shortcut: a finite x*log2 e below -16448 gives +0 at once (2^remainder * 2^integer is
// then below half the smallest denormal, and FSCALE would take a slow assist to get there);
// only rounding and underflow flags, which nothing reads, can differ there. The test is quiet:
// FUCOMI raises nothing on a quiet NaN, and x*log2 e never is a signalling one. -inf takes the
// long way, whose inf - inf is an invalid operation. The common way reads no status word: a
// status read waits for every x87 instruction before it, and kept the exponentials of
// neighbouring pairs from overlapping (E: 1.5 status reads per ordered pair before).
inline Extended Exp(Extended x) {
  static constexpr float kUnderflowBelow = -16448.0f;
  Extended r;
  asm("fldl2e\n\t"
      "fmulp\n\t"
      "flds %[limit]\n\t"
      "fucomip %%st(1), %%st\n\t"  // limit > y, ordered: below the limit
      "jbe 1f\n\t"
      "fxam\n\t"
      "fnstsw %%ax\n\t"
      "andb $0x45, %%ah\n\t"
      "cmpb $0x05, %%ah\n\t"  // -inf
      "je 1f\n\t"
      "fstp %%st(0)\n\t"
      "fldz\n\t"
      "jmp 3f\n"
      "1:\n\t"
      "fld %%st(0)\n\t"
      "frndint\n\t"
      "fsubr %%st, %%st(1)\n\t"
      "fxch %%st(1)\n\t"
      "f2xm1\n\t"
      "fld1\n\t"
      "faddp\n\t"
      "fscale\n\t"
      "fstp %%st(1)\n"
      "3:"
      : "=t"(r)
      : "0"(x), [limit] "m"(kUnderflowBelow)
      : "eax", "cc", "st(6)", "st(7)");
  return r;
}
}  // namespace raw

// The status word once the arithmetic whose results reach `barrier` is done. Volatile, so it
// stays after that arithmetic (and the compiler cannot sink the arithmetic below it).
template <typename T>
inline std::uint16_t StatusAfter(const T& barrier) {
  std::uint16_t sw;
  asm volatile("fnstsw %%ax" : "=a"(sw) : "m"(barrier) : "memory");
  return sw;
}

// Whether an invalid operation, division by zero or overflow happened since the flags were
// last cleared.
template <typename T>
inline bool FaultPending(const T& barrier) {
  return (StatusAfter(barrier) & fpu::FaultMask) != 0;
}

// a < b as an ordered comparison: a NaN operand is an invalid operation.
inline bool Less(Extended a, Extended b) {
  std::uint16_t sw;
  unsigned char below;
  asm volatile("fcomip %%st(1), %%st\n\tsetb %1\n\tfnstsw %%ax"
               : "=a"(sw), "=q"(below)
               : "t"(a), "u"(b)
               : "st", "cc");
  fpu::Check(sw);
  return below != 0;
}

}  // namespace pond
