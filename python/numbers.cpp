/*
 * Converts numbers between Python objects and 80-bit values without passing through a double. Text
 * goes to the exact parser, while other input becomes a numpy array whose kind is checked before
 * an element is read as longdouble.
 */
#include "numbers.h"

#include <string>

#include "errors.h"
#include "text/number_text.h"

namespace pond::python {

py::dtype LongDouble() { return py::dtype::of<long double>(); }

// Indexing a one-element array yields a numpy.longdouble scalar; a Python float would round to 53
// bits.
py::object Scalar(Extended v) {
  py::array_t<long double> a(1);
  Store(a.mutable_data(), v);
  return a[py::int_(0)];
}

namespace {

Extended FromText(const std::string& text, const char* what) {
  Extended v = 0;
  if (!ParseExactText(text, v))
    throw ArgumentError(std::string(what) + ": '" + text + "' is not a number");
  return v;
}

py::array AsLongDouble(py::handle value, const char* what) {
  // Only numbers: numpy would read a bytes object or a str array as text, and None as NaN.
  py::array a = py::array::ensure(value);
  if (!a) throw ArgumentError(std::string(what) + " needs a number, not " +
                               std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  const char kind = a.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b' && kind != 'U')
    throw ArgumentError(std::string(what) + " needs numbers, not " +
                         std::string(py::str(a.dtype())));
  return a;
}

Extended Element(const py::array& a, py::ssize_t i, const char* what) {
  // An array of text is parsed element by element, so ["0.01", "0", "1"] gets the nearest 80-bit
  // values.
  if (a.dtype().kind() == 'U')
    return FromText(py::str(a.attr("ravel")()[py::int_(i)]), what);
  // The cast gives contiguous longdoubles, so data() + i is element i even when the input was
  // strided or of another dtype.
  py::array_t<long double> ld = py::array_t<long double, py::array::c_style | py::array::forcecast>::ensure(a.attr("ravel")());
  return Load(ld.data() + i);
}

}  // namespace

Extended ToExtended(py::handle value, const char* what) {
  if (py::isinstance<py::str>(value)) return FromText(py::str(value), what);
  py::array a = AsLongDouble(value, what);
  // A list such as [1.0] has size 1 but one dimension, and is refused too.
  if (a.size() != 1 || a.ndim() != 0)
    throw ArgumentError(std::string(what) + " needs one number, not an array");
  return Element(a, 0, what);
}

void ToTriple(py::handle value, const char* what, Extended out[3]) {
  if (py::isinstance<py::str>(value))
    throw ArgumentError(std::string(what) + " needs three numbers");
  py::array a = AsLongDouble(value, what);
  if (a.ndim() != 1 || a.size() != 3)
    throw ArgumentError(std::string(what) + " needs three numbers (x, y, z)");
  for (int c = 0; c < 3; ++c) out[c] = Element(a, c, what);
}

py::array Triple(Extended x, Extended y, Extended z) {
  py::array_t<long double> a(3);
  long double* d = a.mutable_data();
  Store(d, x);
  Store(d + 1, y);
  Store(d + 2, z);
  return a;
}

}  // namespace pond::python
