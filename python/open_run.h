#pragma once
#include <pybind11/pybind11.h>

namespace pond::python {

// The checked readers of run files and results.h5 as ponderalis._RunFile and
// ponderalis._SweepFile, under the classes of files.py (open_run, open_sweep, Run, Sweep).
void BindOpenRun(pybind11::module_& m);

}  // namespace pond::python
