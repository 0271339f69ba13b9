"""Run files (`ponderalis-run --h5`) and results.h5 (`ponderalis-sweep --h5`) read through the
module's own checked reader: each read happens in a child process after the file has been checked,
so a damaged file raises FileFormatError naming the file and the fault (never a crash), and Ctrl+C
stops a long read."""
import numpy

from . import _core

# Rows as the reader hands them over: the step padded to 16 bytes before each long double.
def _readout_dtype(value):
    return numpy.dtype({"names": ["step", "time", value],
                        "formats": ["<i8", numpy.longdouble, numpy.longdouble],
                        "offsets": [0, 16, 32], "itemsize": 48})


def _packed_readout_dtype(value):  # as the file's reader reads the rows: 8 + 16 + 16 bytes
    return numpy.dtype({"names": ["step", "time", value],
                        "formats": ["<i8", numpy.longdouble, numpy.longdouble],
                        "offsets": [0, 8, 24], "itemsize": 40})


def _longdouble(raw):
    return numpy.frombuffer(raw, numpy.longdouble)[0]


class Dataset:
    """A table of a run file, read when indexed, as h5py's datasets are: `shape`, `dtype`,
    `len()`, and `d[i]`, `d[a:b:k]`, `d[-1]`, `d[a:b, 3, 0]` or `d["time"]` (a field of the rows)
    read only the rows asked for, through the module's checked reader; `d[()]`, `d[...]` or
    `numpy.asarray(d)` read it whole. Rows are numbered from 0, negative ones from the end."""

    def __init__(self, file, part, rows, tail, dtype, packed=None):
        self._file, self._part = file, part
        self.shape = (rows,) + tail
        self.dtype = numpy.dtype(dtype)
        self._packed = packed  # the rows' dtype as read, when it is not `dtype`

    ndim = property(lambda self: len(self.shape))
    size = property(lambda self: int(numpy.prod(self.shape)))

    def __len__(self):
        return self.shape[0]

    def _rows(self, first, count, step=1):
        raw = self._file.rows(self._part, first, count, step) if count > 0 else b""
        if self._packed is None:
            return numpy.frombuffer(raw, self.dtype).reshape((-1,) + self.shape[1:]).copy()
        packed = numpy.frombuffer(raw, self._packed)
        rows = numpy.zeros(len(packed), self.dtype)
        for name in self.dtype.names:
            rows[name] = packed[name]
        return rows

    def __getitem__(self, key):
        if isinstance(key, str):  # a field of every row
            return self[()][key]
        key = key if isinstance(key, tuple) else (key,)
        if not key or key[0] is Ellipsis:
            return self._rows(0, len(self))[key]
        first, rest = key[0], key[1:]
        n = len(self)
        if isinstance(first, (int, numpy.integer)):
            i = int(first) + n if first < 0 else int(first)
            if not 0 <= i < n:
                raise IndexError(f"row {int(first)} of {n}")
            return self._rows(i, 1)[0][rest]
        if isinstance(first, slice):
            start, stop, step = first.indices(n)
            count = len(range(start, stop, step))
            if step > 0:
                return self._rows(start, count, step)[(slice(None),) + rest]
            # Backwards: the same rows read forwards, then turned round.
            low = start + (count - 1) * step
            return self._rows(low, count, -step)[::-1][(slice(None),) + rest] if count else \
                self._rows(0, 0)[(slice(None),) + rest]
        # A list or array of rows: those from the least to the greatest asked for are read.
        index = numpy.asarray(first)
        if index.dtype == bool:
            index = numpy.flatnonzero(index)
        index = numpy.where(index < 0, index + n, index).astype(numpy.int64)
        if index.size and (index.min() < 0 or index.max() >= n):
            raise IndexError(f"rows out of 0 to {n - 1}")
        low = int(index.min()) if index.size else 0
        span = int(index.max()) - low + 1 if index.size else 0
        return self._rows(low, span)[index - low][(slice(None),) + rest]

    def __array__(self, dtype=None):
        a = self[()]
        return a if dtype is None else a.astype(dtype)

    def __iter__(self):
        for i in range(len(self)):
            yield self[i]

    def __repr__(self):
        return f"<Dataset {self._part!r}: shape {self.shape}, {self.dtype}>"


class _File:
    """A file of ours open for reading; a context manager. Its data is read when asked for."""

    def __init__(self, path):
        self.filename = str(path)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Nothing stays open between reads; kept for `with` and for code written for h5py."""


class Run(_File):
    """A run kept by `ponderalis-run --h5 FILE`, open for reading (a context manager).

    attrs       the settings and the end: law, cool, blockade, dt, readout_kind, first_step,
                steps_asked, steps_done, step, every, snapshot_every, state, exit, fault, ...,
                and where the bits came from: version (of the program that wrote the file) and
                processor (the one that stepped the run); files from before them lack these two
    readout     step, time and cm_distance (or cm_speed): rows of a structured dtype
    frame_step  the step of each frame
    positions, velocities   (frames, 48, 3) numpy.longdouble; present (frames, 48) uint8
                These are Datasets: nothing is read at opening; indexing one reads the rows
                asked for (run.positions[-1], run.positions[::100, 0], run.readout["time"]),
                and numpy.asarray(run.positions) or run.positions[()] reads it whole.
    snapshot_steps          the steps a System can be had at: run.system(step)

    Only what the file's last completed flush holds is shown: rows a killed run left past it are
    not. A damaged file raises FileFormatError.
    """

    def __init__(self, path):
        super().__init__(path)
        self._file = _core._RunFile(self.filename)
        self.attrs = {name: _longdouble(value) if kind == "number" else value
                      for name, kind, value in self._file.attributes()}

    @property
    def readout(self):
        kind = self.attrs["readout_kind"]
        return Dataset(self._file, "readout", self._file.readout_rows(), (), _readout_dtype(kind),
                       _packed_readout_dtype(kind))

    @property
    def frame_step(self):
        return Dataset(self._file, "frame_step", self._file.frames(), (), "<i8")

    @property
    def positions(self):
        return Dataset(self._file, "positions", self._file.frames(), (48, 3), numpy.longdouble)

    @property
    def velocities(self):
        return Dataset(self._file, "velocities", self._file.frames(), (48, 3), numpy.longdouble)

    @property
    def present(self):
        return Dataset(self._file, "present", self._file.frames(), (48,), numpy.uint8)

    @property
    def snapshot_steps(self):
        return list(self._file.snapshot_steps())

    def system(self, step, **settings):
        """The System of the snapshot taken at `step`, at that step (runs number on from it),
        with the run's law, cool, blockade and readout unless given (a SettingWarning says
        where a given one differs): running it on gives the same bits as the run that wrote
        the file."""
        if step not in self._file.snapshot_steps():
            raise KeyError(f"no snapshot of step {step} (steps {self.snapshot_steps})")
        a = self.attrs
        recorded = dict(law=a["law"], cool=bool(a["cool"]), blockade=bool(a["blockade"]),
                        velocities=a["readout_kind"] == "cm_speed")
        return _core._from_file(self._file.snapshot(step), int(step), recorded, settings,
                                self.filename)

    def __repr__(self):
        a = self.attrs
        return (f"<Run {self.filename!r}: law {a['law']}, steps {a['first_step']} to "
                f"{a['step']}, {a['state']}, {self._file.frames()} frames, "
                f"snapshots at {self.snapshot_steps}>")


def open_run(path):
    """Opens a run kept by `ponderalis-run --h5`: arrays, settings, and a System at any of its
    snapshots. Use as `with ponderalis.open_run("run.h5") as run: ...`.
    Raises FileError for a file that cannot be read and FileFormatError for a damaged one."""
    return Run(path)


class Sweep(_File):
    """A sweep gathered by `ponderalis-sweep --h5` (results.h5), open for reading (a context
    manager). Cases are numbered from 1, as in results.csv.

    attrs       program, sweep (the sweep file), version and processor (of the program that
                wrote the file; "" in files from before them)
    swept       the names of the swept settings' columns
    cases       the table as a structured array: case, <swept>, exit, steps_done, fault,
                readout (numpy.longdouble, NaN where none), output, and the least, greatest and
                mean readout of the case's readout rows: readout_min, readout_max, readout_mean
                (numpy.longdouble, NaN where none; the mean is the exact one, rounded once),
                version and processor (the runner's, where the case was stepped)
    column(n)   one column; texts as str
    settings(k) case k's settings as a dict of str ({"law": "pe", "taon 2 B": "0.5", ...})
    readout(k)  case k's readout rows: step, time, value
    system(k)   a System of case k's final state, with its law, cool, blockade and readout

    A damaged file, or one whose tables disagree, raises FileFormatError.
    """

    def __init__(self, path):
        super().__init__(path)
        self._file = _core._SweepFile(self.filename)
        program, sweep, swept, version, processor = self._file.info()
        self.attrs = {"program": program, "sweep": sweep, "version": version, "processor": processor}
        self.swept = list(swept)
        self._rows = self._file.table()

    def __len__(self):
        return len(self._rows)

    @property
    def cases(self):
        texts = numpy.dtype("O")
        dtype = numpy.dtype([("case", "<i8")] + [(name, texts) for name in self.swept] +
                            [("exit", "<i8"), ("steps_done", "<i8"), ("fault", texts),
                             ("readout", numpy.longdouble), ("output", texts),
                             ("readout_min", numpy.longdouble), ("readout_max", numpy.longdouble),
                             ("readout_mean", numpy.longdouble), ("version", texts),
                             ("processor", texts)])

        def number(text):  # exact texts: numpy reads them to the same 80 bits
            return numpy.longdouble("nan") if text is None else numpy.longdouble(text)
        rows = [(n, *swept, exit, steps, fault, number(readout), output,
                 number(least), number(greatest), number(mean), version, processor)
                for (n, swept, exit, steps, fault, readout, output, _, least, greatest, mean,
                     version, processor) in self._rows]
        return numpy.array(rows, dtype=dtype)

    def column(self, name):
        if name in self.swept:
            i = self.swept.index(name)
            return [row[1][i] for row in self._rows]
        texts = {"fault": 4, "output": 6, "version": 11, "processor": 12}
        if name in texts:
            return [row[texts[name]] for row in self._rows]
        return self.cases[name]

    def _case(self, k):
        if not 1 <= k <= len(self):
            raise KeyError(f"no case {k} (cases 1 to {len(self)})")
        return k - 1

    def settings(self, k):
        text = self._rows[self._case(k)][7]
        return dict(item.split(" = ", 1) for item in text.split("; "))

    def readout(self, k):
        self._case(k)
        _, _, rows = self._file.data(k)
        return numpy.frombuffer(rows, _readout_dtype("value")).copy()

    def system(self, k, **settings):
        """Case k's final state (its OUTPUT) at its last step, with the case's law, cool,
        blockade and readout unless given; KeyError when the case has none."""
        self._case(k)
        step, record, _ = self._file.data(k)
        if step < 0:
            raise KeyError(f"case {k} has no final state")
        s = self.settings(k)
        recorded = dict(law=s["law"], cool=s["cool"] == "on", blockade=s["blockade"] == "on",
                        velocities=s["readout"] == "speed")
        return _core._from_file(record, int(step), recorded, settings, f"{self.filename} case {k}")

    def __repr__(self):
        return f"<Sweep {self.filename!r}: {len(self)} cases, swept {self.swept}>"


def open_sweep(path):
    """Opens the results.h5 of `ponderalis-sweep --h5`: the table, each case's settings, readout
    series and final state as a System.
    Use as `with ponderalis.open_sweep("b-scan-results/results.h5") as sweep: ...`.
    Raises FileError for a file that cannot be read and FileFormatError for a damaged one."""
    return Sweep(path)


for _cls in (Dataset, Run, Sweep, open_run, open_sweep):
    _cls.__module__ = "ponderalis"
