#include "model/fpu.h"

namespace pond {

const char* FaultText(FaultKind kind) {
  switch (kind) {
    case FaultKind::DivideByZero: return "Floating point division by zero";
    case FaultKind::Invalid: return "Invalid floating point operation";
    case FaultKind::Overflow: return "Floating point overflow";
  }
  return "Invalid floating point operation";
}

FloatFault::FloatFault(FaultKind kind) : std::runtime_error(FaultText(kind)), kind_(kind) {}

namespace fpu {
void Raise(std::uint16_t status) {
  ClearFlags();
  if (status & Invalid) throw FloatFault(FaultKind::Invalid);
  if (status & ZeroDivide) throw FloatFault(FaultKind::DivideByZero);
  throw FloatFault(FaultKind::Overflow);
}
}  // namespace fpu

}  // namespace pond
