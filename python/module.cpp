/*
 * Assembles the Python extension module: sets its documentation, version, constants and the
 * provenance function, then lets each part of the binding add its own classes and functions. The
 * Bind calls share the one module object, and their order matters because later parts use names
 * that earlier ones put there.
 */
#include <pybind11/pybind11.h>

#include "arguments.h"
#include "errors.h"
#include "extras.h"
#include "model/provenance.h"
#include "open_run.h"
#include "system.h"

PYBIND11_MODULE(_core, m) {
  m.doc() = R"(Ponderalis from Python: the taon engine, bit for bit the batch runner's.

A System holds 48 taon slots (A, B, position, velocity, presence), the time step and the pair
rule, and the settings of its runs (law, cool, blockade, velocities, threads):

    import ponderalis
    s = ponderalis.System.load("e-binary.tnf", law="e")
    readouts = s.run(20000, every=20)      # step, time, cm_distance
    state = s.state()                      # 48 rows: present, a, b, x, y, z, v, u, w
    s.save("after.tnf")

Every number is an 80-bit extended value; numpy.longdouble is that format on this platform, so
values cross into numpy without losing a bit. A Python float is a double: give exact values as
numpy.longdouble or as text ("0.01"). Units are the system's own (lengths as positions and B,
times as dt).

The physics (the three laws' formulas, the integration step, units, axes and what the readout
measures: the A-weighted centre of taons 1, 3, 5 and 7) is in physics.md, installed with the
documents (/usr/share/doc/ponderalis/physics.md; docs/physics.md in the sources).

Exceptions: all are ponderalis.Error, and each is also the built-in one older code catches:
ArgumentError (a wrong argument, named with the reason; a ValueError and a TypeError),
FileError (a file that cannot be read or written; an OSError), FileFormatError (a damaged,
short or foreign file; a FileError), FloatFault (a floating point fault in a step, with its
step and kind; an ArithmeticError) and BusyError (the system is running in another thread).)";
  m.attr("__version__") = pond::BuildVersion();
  m.def(
      "provenance",
      [] {
        // Gathered anew at each call, so importing this module does not ask for the processor
        // model; platform and numpy come from Python's import cache if already loaded.
        pybind11::dict d;
        d["version"] = pond::BuildVersion();
        d["processor"] = pond::ProcessorModel();
        d["python"] = pybind11::module_::import("platform").attr("python_version")();
        d["numpy"] = pybind11::module_::import("numpy").attr("__version__");
        return d;
      },
      "Where the bits come from: {'version': the program's version, 'processor': the processor's\n"
      "model (the x87 instructions are the engine's arithmetic), 'python', 'numpy'}. The same\n"
      "version and processor as `ponderalis-run --version` and the files runs write.");
  // Plain literals that have to agree with the engine's MaxTaons and TaonRecordSize; the Python
  // source of BindExtras reads TAONS for its limits.
  m.attr("TAONS") = 48;
  m.attr("RECORD_SIZE") = 3912;
  // First, so that the exception classes and their translation exist before the functions that
  // raise them.
  pond::python::BindErrors(m);
  pond::python::BindSettings(m);
  pond::python::BindSystem(m);
  // After BindSystem, since its Python source assigns attributes to the System class as it runs.
  pond::python::BindExtras(m);
  pond::python::BindOpenRun(m);
}
