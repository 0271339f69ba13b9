#pragma once
// 80-bit values across the border with Python: numpy.longdouble is the same x87 format on this
// platform, so values travel through longdouble arrays and scalars, never a Python float.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>

#include "model/extended.h"

namespace pond::python {

namespace py = pybind11;

// Writes the 10 significant bytes and zeroes the 6 bytes of padding, so that equal values are
// equal bytes in an array's buffer too.
inline void Store(void* dst, Extended v) {
  auto* d = static_cast<unsigned char*>(dst);
  std::memcpy(d, &v, 10);
  std::memset(d + 10, 0, sizeof(Extended) - 10);
}

inline Extended Load(const void* src) {
  Extended v = 0;
  std::memcpy(&v, src, 10);
  return v;
}

// A numpy.longdouble scalar holding exactly v.
py::object Scalar(Extended v);

// One number from Python: a numpy.longdouble (exact), a str in decimal or the exact text of the
// data files ("0.01", "-0", "inf", "#7fff:c000000000000000"; the nearest 80-bit value), or
// anything numpy turns into a longdouble (Python int and float, numpy scalars). `what` names
// the value in the error.
Extended ToExtended(py::handle value, const char* what);

// Three numbers, as a position or velocity: a sequence or array of three.
void ToTriple(py::handle value, const char* what, Extended out[3]);

// A (3,) longdouble array.
py::array Triple(Extended x, Extended y, Extended z);

// numpy's longdouble dtype.
py::dtype LongDouble();

}  // namespace pond::python
