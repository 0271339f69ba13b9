#include "open_run.h"

#include <pybind11/stl.h>

#include "errors.h"
#include "h5/checked.h"
#include "h5/child_read.h"
#include "h5/results_file.h"
#include "h5/run_file.h"

namespace pond::python {

namespace py = pybind11;

namespace {

// The file's readers read in a child process; the GIL is let go meanwhile, and a Ctrl+C stops
// the read (the child is killed) with KeyboardInterrupt.
template <typename F>
auto Reading(F&& f) {
  try {
    py::gil_scoped_release free;
    return f();
  } catch (const h5::ReadStopped&) {
    throw py::error_already_set();
  } catch (const h5::FormatError& e) {
    PyErr_SetString(Errors().fileFormat, e.what());
    throw py::error_already_set();
  }
}

py::bytes Bytes(const void* p, std::size_t n) { return py::bytes(static_cast<const char*>(p), n); }

template <typename T>
py::bytes Bytes(const std::vector<T>& v) { return Bytes(v.data(), v.size() * sizeof(T)); }

}  // namespace

void BindOpenRun(py::module_& m) {
  h5::SetReadStop([] {
    py::gil_scoped_acquire hold;
    return PyErr_CheckSignals() != 0;
  });

  py::class_<RunFileReader>(m, "_RunFile")
      .def(py::init([](const std::string& path) {
        return Reading([&] { return std::make_unique<RunFileReader>(path); });
      }))
      // name, kind ('int', 'text' or 'number'), value (a number as its 16 bytes)
      .def("attributes", [](const RunFileReader& r) {
        py::list out;
        for (const auto& [name, a] : r.Attributes()) {
          if (a.kind == RunFileAttribute::Int)
            out.append(py::make_tuple(name, "int", a.integer));
          else if (a.kind == RunFileAttribute::Text)
            out.append(py::make_tuple(name, "text", a.text));
          else
            out.append(py::make_tuple(name, "number", Bytes(&a.number, sizeof a.number)));
        }
        return out;
      })
      .def("snapshot_steps", &RunFileReader::SnapshotSteps)
      .def("frames", &RunFileReader::Frames)
      .def("readout_rows", &RunFileReader::ReadoutRows)
      // `count` rows of a part from `first` every `step`, as their bytes (rows past the file's
      // last one left out): the lazy datasets' reads
      .def("rows", [](const RunFileReader& r, const std::string& part, long long first, long long count,
                      long long step) {
        static const std::pair<const char*, RunFilePart> parts[] = {
            {"readout", RunFilePart::Readout}, {"frame_step", RunFilePart::FrameStep},
            {"positions", RunFilePart::Positions}, {"velocities", RunFilePart::Velocities},
            {"present", RunFilePart::Present}};
        for (const auto& [name, p] : parts)
          if (part == name) {
            const std::string got = Reading([&] { return r.PartRows(p, first, count, step); });
            return py::bytes(got);
          }
        throw py::value_error("no part '" + part + "'");
      })
      // step, time, value: 48-byte rows (the step padded to 16 bytes)
      .def("readout", [](const RunFileReader& r) {
        const auto rows = Reading([&] { return r.Readout(); });
        static_assert(sizeof(ReadoutSample) == 48);
        return Bytes(rows);
      })
      .def("frame_step", [](const RunFileReader& r) { return Bytes(Reading([&] { return r.FrameSteps(); })); })
      .def("positions", [](const RunFileReader& r) { return Bytes(Reading([&] { return r.Positions(); })); })
      .def("velocities", [](const RunFileReader& r) { return Bytes(Reading([&] { return r.Velocities(); })); })
      .def("present", [](const RunFileReader& r) { return Bytes(Reading([&] { return r.Present(); })); })
      .def("snapshot", [](const RunFileReader& r, long long step) {
        const TaonFileRecord record = Reading([&] { return r.SnapshotAt(step); });
        return Bytes(record.bytes.data(), record.bytes.size());
      });

  py::class_<ResultsFileReader>(m, "_SweepFile")
      .def(py::init([](const std::string& path) {
        return Reading([&] { return std::make_unique<ResultsFileReader>(path); });
      }))
      .def("info", [](const ResultsFileReader& r) {
        const SweepFileInfo i = r.Info();
        return py::make_tuple(i.program, i.sweep, i.swept, i.version, i.processor);
      })
      // (case, [swept], exit, steps_done, fault, readout, output, settings, readout_min,
      // readout_max, readout_mean, version, processor), the numbers as exact texts or None
      .def("table", [](const ResultsFileReader& r) {
        const auto number = [](const std::string& text) {
          return text.empty() ? py::object(py::none()) : py::str(text);
        };
        py::list out;
        for (const SweepCaseResult& c : r.Table())
          out.append(py::make_tuple(c.number, c.swept, c.exit, c.stepsDone, c.fault, number(c.readout),
                                    c.output, c.settings, number(c.readoutMin), number(c.readoutMax),
                                    number(c.readoutMean), c.version, c.processor));
        return out;
      })
      // (final step, record bytes, readout rows as 48-byte step, time, value)
      .def("data", [](const ResultsFileReader& r, long long k) {
        SweepCaseResult c;
        Reading([&] {
          r.ReadData(k, c);
          return 0;
        });
        return py::make_tuple(c.finalStep, Bytes(c.final.bytes.data(), c.final.bytes.size()),
                              Bytes(c.series));
      });
}

}  // namespace pond::python
