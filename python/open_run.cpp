#include "open_run.h"

namespace pond::python {

// Written in Python over h5py, which is imported only when a file is opened: the module itself
// needs no HDF5.
static const char* const OpenRunSource = R"PY(
class _File:
    """An HDF5 file of ours open for reading, its root attributes as `attrs`; a context manager."""

    def __init__(self, path):
        import h5py
        import numpy
        self.file = h5py.File(path, "r")
        # Whole numbers as int; long doubles stay numpy.longdouble.
        self.attrs = {k: int(v) if isinstance(v, numpy.integer) else v
                      for k, v in self.file.attrs.items()}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.file.close()


class Run(_File):
    """A run kept by `ponderalis-run --h5 FILE`, open for reading (a context manager).

    attrs       the settings and the end: law, cool, blockade, dt, readout_kind, first_step,
                steps_asked, steps_done, step, every, snapshot_every, state, exit, fault, ...
    readout     step, time and cm_distance (or cm_speed) as a structured array
    frame_step  the step of each frame
    positions, velocities   (frames, 48, 3) numpy.longdouble; present (frames, 48) uint8
    snapshot_steps          the steps a System can be had at: run.system(step)
    """

    def _whole(name):  # a dataset read whole, as a property
        return property(lambda self: self.file[name][:])

    readout = _whole("readout")
    frame_step = _whole("frame_step")
    positions = _whole("positions")
    velocities = _whole("velocities")
    present = _whole("present")

    @property
    def snapshot_steps(self):
        return [int(s) for s in self.file["snapshots"]["step"]]

    def system(self, step, **settings):
        """The System of the snapshot taken at `step`, at that step (runs number on from it),
        with the run's law, cool, blockade and readout unless given (a SettingWarning says
        where a given one differs): running it on gives the same bits as the run that wrote
        the file."""
        snaps = self.file["snapshots"][:]
        hits = [i for i, s in enumerate(snaps["step"]) if s == step]
        if not hits:
            raise KeyError(f"no snapshot of step {step} (steps {self.snapshot_steps})")
        a = self.attrs
        recorded = dict(law=a["law"], cool=bool(a["cool"]), blockade=bool(a["blockade"]),
                        velocities=a["readout_kind"] == "cm_speed")
        return _from_file(snaps["record"][hits[0]].tobytes(), int(step), recorded, settings,
                          self.file.filename)

    def __repr__(self):
        a = self.attrs
        return (f"<Run {self.file.filename!r}: law {a['law']}, steps {a['first_step']} to "
                f"{a['step']}, {a['state']}, {len(self.file['frame_step'])} frames, "
                f"snapshots at {self.snapshot_steps}>")


def open_run(path):
    """Opens a run kept by `ponderalis-run --h5` (needs h5py): arrays, settings, and a System
    at any of its snapshots. Use as `with ponderalis.open_run("run.h5") as run: ...`."""
    return Run(path)


class Sweep(_File):
    """A sweep gathered by `ponderalis-sweep --h5` (results.h5), open for reading (a context
    manager). Cases are numbered from 1, as in results.csv.

    attrs       program, sweep (the sweep file), format
    swept       the names of the swept settings' columns
    cases       the table as a structured array: case, <swept>, exit, steps_done, fault,
                readout (numpy.longdouble, NaN where none), output
    column(n)   one column; texts as str
    settings(k) case k's settings as a dict of str ({"law": "pe", "taon 2 B": "0.5", ...})
    readout(k)  case k's readout rows: step, time, value
    system(k)   a System of case k's final state, with its law, cool, blockade and readout
    """

    def __init__(self, path):
        super().__init__(path)
        names = self.file["cases"].dtype.names
        self.swept = list(names[1:names.index("exit")])

    def __len__(self):
        return len(self.file["cases"])

    cases = property(lambda self: self.file["cases"][:])

    def column(self, name):
        c = self.file["cases"][name]
        return [v.decode() for v in c] if c.dtype.kind == "O" else c

    def _case(self, k):
        if not 1 <= k <= len(self):
            raise KeyError(f"no case {k} (cases 1 to {len(self)})")
        return k - 1

    def settings(self, k):
        text = self.file["settings"][self._case(k)]
        text = text.decode() if isinstance(text, bytes) else text
        return dict(item.split(" = ", 1) for item in text.split("; "))

    def readout(self, k):
        i = self._case(k)
        start, end = self.file["readout_start"][i:i + 2]
        return self.file["readout"][start:end][["step", "time", "value"]]

    def system(self, k, **settings):
        """Case k's final state (its OUTPUT) at its last step, with the case's law, cool,
        blockade and readout unless given; KeyError when the case has none."""
        row = self.file["final"][self._case(k)]
        if row["step"] < 0:
            raise KeyError(f"case {k} has no final state")
        s = self.settings(k)
        recorded = dict(law=s["law"], cool=s["cool"] == "on", blockade=s["blockade"] == "on",
                        velocities=s["readout"] == "speed")
        return _from_file(row["record"].tobytes(), int(row["step"]), recorded, settings,
                          f"{self.file.filename} case {k}")

    def __repr__(self):
        return (f"<Sweep {self.file.filename!r}: {len(self)} cases, swept {self.swept}>")


def open_sweep(path):
    """Opens the results.h5 of `ponderalis-sweep --h5` (needs h5py): the table, each case's
    settings, readout series and final state as a System.
    Use as `with ponderalis.open_sweep("b-scan-results/results.h5") as sweep: ...`."""
    return Sweep(path)
)PY";

void BindOpenRun(pybind11::module_& m) {
  pybind11::exec(OpenRunSource, m.attr("__dict__"));
  m.attr("Run").attr("__module__") = "ponderalis";
  m.attr("open_run").attr("__module__") = "ponderalis";
  m.attr("Sweep").attr("__module__") = "ponderalis";
  m.attr("open_sweep").attr("__module__") = "ponderalis";
}

}  // namespace pond::python
