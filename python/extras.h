#pragma once
#include <pybind11/pybind11.h>

namespace pond::python {

// System.from_arrays, System.lattice, System.ring, System._repr_html_, to_float64 and render,
// written in Python over numpy (after BindSystem).
void BindExtras(pybind11::module_& m);

}  // namespace pond::python
