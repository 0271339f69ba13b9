#pragma once
#include <pybind11/pybind11.h>

namespace pond::python {

// Adds System and Taon to the module (after BindErrors).
void BindSystem(pybind11::module_& m);

}  // namespace pond::python
