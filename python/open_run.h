#pragma once
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

namespace pond::python {

// ponderalis.open_run(path) and ponderalis.Run: a run kept by `ponderalis-run --h5`;
// ponderalis.open_sweep(path) and ponderalis.Sweep: a sweep gathered by `ponderalis-sweep --h5`.
void BindOpenRun(pybind11::module_& m);

}  // namespace pond::python
