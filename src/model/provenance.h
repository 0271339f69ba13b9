#pragma once
// Where a run's bits came from: the program's version and the processor that stepped it (the
// x87 instructions are the engine's arithmetic, so a difference between two machines must be
// traceable). Recorded in run, results and status files; shown by --version and by Python.
#include <string>

namespace pond {

// The program's version, as the packages and the window's about box give it ("0.1").
std::string BuildVersion();

// The processor's model name as the system reports it ("Intel(R) Xeon(R) ..."), or "unknown".
const std::string& ProcessorModel();

// "version 0.1, processor <model>": one line for --version and the files' notes.
std::string ProvenanceText();

}  // namespace pond
