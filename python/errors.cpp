/*
 * Creates the module's Python exception types and maps C++ exceptions onto them. BindErrors builds
 * the types, keeps them in the file-wide `types` that Errors() hands out, publishes them on the
 * module and registers a translator that turns a C++ exception leaving a bound function into the
 * matching Python one. Errors() is therefore of use only after BindErrors has run.
 */
#include "errors.h"

#include "storage/taon_file.h"

namespace pond::python {

namespace py = pybind11;

namespace {

ErrorTypes types;

// `name` needs its dotted form, as Python takes the part before the last dot for the type's
// __module__. The result is a new reference that the caller owns.
PyObject* Make(const char* name, const char* doc, std::initializer_list<PyObject*> bases) {
  py::tuple t(bases.size());
  std::size_t i = 0;
  for (PyObject* b : bases) t[i++] = py::handle(b);
  PyObject* type = PyErr_NewExceptionWithDoc(name, doc, t.ptr(), nullptr);
  if (!type) throw py::error_already_set();
  return type;
}

}  // namespace

const ErrorTypes& Errors() { return types; }

void BindErrors(py::module_& m) {
  // The base comes first because the other types name it among their bases; in the same way `file`
  // must exist before `fileFormat`.
  types.error = Make("ponderalis.Error",
                     "The base of every exception the module raises itself: catch it to catch them\n"
                     "all. Each one is also the built-in exception older code may catch\n"
                     "(ValueError, TypeError, OSError, ArithmeticError, RuntimeError).",
                     {PyExc_Exception});
  types.argument = Make(
      "ponderalis.ArgumentError",
      "A wrong argument: its message names the argument and says what it takes. Also a\n"
      "ValueError and a TypeError, so either except clause catches it.",
      {types.error, PyExc_ValueError, PyExc_TypeError});
  types.file = Make(
      "ponderalis.FileError",
      "A file could not be read or written: the system's text with the file's name. An OSError.",
      {types.error, PyExc_OSError});
  types.fileFormat = Make(
      "ponderalis.FileFormatError",
      "A file that is not what it should be: shorter than a taon record, damaged, or a file of\n"
      "another kind (an HDF5 run given as a taon file). The message names the file. A FileError.",
      {types.file});
  types.floatFault = Make(
      "ponderalis.FloatFault",
      "A floating point fault in a step: division by zero, an invalid operation or an overflow.\n\n"
      "Attributes:\n"
      "    step      the number of the step that faulted (counted as System.step counts)\n"
      "    kind      'division_by_zero', 'invalid' or 'overflow'\n"
      "    text      the fault's text, as the runner and the window give it\n"
      "    readouts  the readout rows of the steps made before it (as run() returns them)\n"
      "    frames    the recorded frames of those steps, or None\n\n"
      "The System is left holding exactly what ponderalis-run writes as OUTPUT when it exits\n"
      "with code 3 (the committed state as the faulting step left it); System.step counts the\n"
      "steps completed. An ArithmeticError.",
      {types.error, PyExc_ArithmeticError});
  types.busy = Make("ponderalis.BusyError",
                    "The system is being stepped by a run in another thread; wait for the run to\n"
                    "end. A RuntimeError.",
                    {types.error, PyExc_RuntimeError});
  // The module takes references of its own, so deleting or rebinding an attribute leaves the
  // pointers in `types` valid.
  m.attr("Error") = py::handle(types.error);
  m.attr("ArgumentError") = py::handle(types.argument);
  m.attr("FileError") = py::handle(types.file);
  m.attr("FileFormatError") = py::handle(types.fileFormat);
  m.attr("FloatFault") = py::handle(types.floatFault);
  m.attr("BusyError") = py::handle(types.busy);

  // An exception without a clause here passes out of the lambda, and pybind11 offers it to the
  // next translator. Clauses are tried in order, so the FileFormatError one must stay ahead of
  // FileError in case the C++ classes are related as the Python types are.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const ArgumentError& e) {
      PyErr_SetString(types.argument, e.what());
    } catch (const FileFormatError& e) {
      PyErr_SetString(types.fileFormat, e.what());
    } catch (const BusyError& e) {
      PyErr_SetString(types.busy, e.what());
    } catch (const FileError& e) {
      PyErr_SetString(types.file, e.what());
    }
  });
}

}  // namespace pond::python
