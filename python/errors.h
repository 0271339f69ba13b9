#pragma once
// The module's own exceptions, one family under ponderalis.Error, each also a subclass of the
// built-in exception older code caught (ValueError, TypeError, OSError, ArithmeticError).
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

namespace pond::python {

// A wrong argument: its name and why. ponderalis.ArgumentError (a ValueError and a TypeError).
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that is not what it should be: damaged, of another kind, or short.
// ponderalis.FileFormatError, a ponderalis.FileError (an OSError).
class FileFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The system is being stepped by a run in another thread. ponderalis.BusyError (a RuntimeError).
class BusyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The Python classes, made by BindErrors.
struct ErrorTypes {
  PyObject* error = nullptr;
  PyObject* argument = nullptr;
  PyObject* file = nullptr;
  PyObject* fileFormat = nullptr;
  PyObject* floatFault = nullptr;
  PyObject* busy = nullptr;
};
const ErrorTypes& Errors();

// Adds Error, ArgumentError, FileError, FileFormatError, FloatFault and BusyError to the module
// and translates the C++ exceptions above (and the core's FileError) into them.
void BindErrors(pybind11::module_& m);

}  // namespace pond::python
