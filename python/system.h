#pragma once
#include <pybind11/pybind11.h>

namespace pond::python {

// Adds System, Taon and the exceptions FloatFault and FileError to the module.
void BindSystem(pybind11::module_& m);

}  // namespace pond::python
