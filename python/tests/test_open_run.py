"""ponderalis.open_run: a run kept by ponderalis-run --h5, its arrays and a System at any snapshot."""
import numpy as np
import pytest

import ponderalis
from conftest import EXAMPLES, bits, head_on_without_forces, run_runner


@pytest.fixture
def run_file(tmp_path):
    path = tmp_path / "run.h5"
    run_runner(EXAMPLES / "pes-tetrahedron.tnf", "--law", "pes", "--steps", "100", "--every", "10",
               "--snapshot-every", "20", "--h5", path, "--out", tmp_path / "end.tnf")
    return path, (tmp_path / "end.tnf").read_bytes()


def test_arrays_and_a_system_at_every_snapshot(run_file):
    path, end = run_file
    with ponderalis.open_run(path) as run:
        assert run.attrs["law"] == "pes" and run.attrs["steps_done"] == 100
        # Where the bits came from: this build, on this processor.
        here = ponderalis.provenance()
        assert (run.attrs["version"], run.attrs["processor"]) == (here["version"], here["processor"])
        assert run.attrs["dt"].dtype == np.longdouble
        assert run.snapshot_steps == [0, 20, 40, 60, 80, 100]
        assert list(run.frame_step) == list(range(0, 101, 10))
        assert run.positions.shape == (11, 48, 3) and run.positions.dtype == np.longdouble
        assert list(run.readout["step"]) == list(range(10, 101, 10))
        for step in run.snapshot_steps:
            s = run.system(step)
            state = s.state()
            i = list(run.frame_step).index(step)
            assert bits(state["x"]) == bits(run.positions[i, :, 0])
            assert bits(state["w"]) == bits(run.velocities[i, :, 2])
        assert bytes(run.system(100)) == end
        # A snapshot run on with the file's settings ends on the file's last bits.
        s = run.system(40)
        s.run(60)
        assert bytes(s) == end
        with pytest.raises(KeyError, match="no snapshot of step 30"):
            run.system(30)
        assert "law pes" in repr(run)


def test_a_damaged_or_foreign_file_raises_file_format_error(run_file, tmp_path):
    import shutil
    import h5py
    path, _ = run_file
    newer = tmp_path / "newer.h5"
    shutil.copy(path, newer)
    with h5py.File(newer, "r+") as f:
        f.attrs["format"] = 7
    cut = tmp_path / "cut.h5"
    cut.write_bytes(path.read_bytes()[:3000])
    plain = tmp_path / "plain.tnf"
    plain.write_bytes(bytes(3912))
    for bad, why in ((newer, "format 7"), (cut, ""), (plain, "not an HDF5 file")):
        with pytest.raises(ponderalis.FileFormatError, match=why) as e:
            ponderalis.open_run(bad)
        assert str(bad) in str(e.value)
        assert isinstance(e.value, ponderalis.Error) and isinstance(e.value, OSError)
    with pytest.raises(ponderalis.FileError) as e:
        ponderalis.open_run(tmp_path / "none.h5")
    assert not isinstance(e.value, ponderalis.FileFormatError)


def test_rows_past_the_last_flush_are_not_shown(run_file, tmp_path):
    # What a kill inside a flush leaves: the file's step says 60, rows and a zero snapshot go on.
    import shutil
    import h5py
    path, _ = run_file
    killed = tmp_path / "killed.h5"
    shutil.copy(path, killed)
    with h5py.File(killed, "r+") as f:
        f.attrs["step"] = 60
        f["snapshots"].resize((7,))
    with ponderalis.open_run(killed) as run:
        assert run.snapshot_steps == [0, 20, 40, 60]
        assert list(run.frame_step) == list(range(0, 61, 10))
        assert run.positions.shape == (7, 48, 3)
        assert list(run.readout["step"]) == list(range(10, 61, 10))


@pytest.mark.parametrize("every", [50, 1])  # a small file read at opening; a large one read as asked
def test_datasets_read_the_rows_asked_for(tmp_path, every):
    import h5py
    path = tmp_path / "run.h5"
    run_runner(EXAMPLES / "pe-cluster.tnf", "--steps", "1000", "--every", every, "--h5", path)
    keys = [(), Ellipsis, 0, -1, 7, np.int64(3), slice(None), slice(2, 9), slice(None, None, 7),
            slice(-5, None), slice(None, None, -3), slice(8, 2, -2), slice(5, 5), slice(900, 2000),
            [4, 1, 4], np.array([-1, 0]), (slice(1, 6), 2), (-2, slice(None), 0), (Ellipsis, 1)]
    with ponderalis.open_run(path) as run, h5py.File(path, "r") as f:
        frames = len(f["frame_step"])
        assert frames == 1000 // every + 1 and run.positions.shape == (frames, 48, 3)
        for name in ("positions", "velocities", "present", "frame_step"):
            d, h = getattr(run, name), f[name]
            for key in keys:
                if isinstance(key, tuple) and len(key) > d.ndim:
                    continue
                want = np.asarray(h[()])[key]
                got = d[key]
                assert np.shape(got) == np.shape(want), (name, key)
                assert bits(got) == bits(want) if d.dtype == np.longdouble else np.array_equal(got, want), (name, key)
        rows = f["readout"][()]
        for key in (slice(None), -1, slice(3, 40, 5)):
            assert bits(run.readout[key]["time"]) == bits(rows[key]["time"])
        assert bits(run.readout["cm_distance"]) == bits(rows["cm_distance"])
        assert bits(np.asarray(run.positions)) == bits(f["positions"][()])
        with pytest.raises(IndexError):
            run.positions[frames]
        with pytest.raises(IndexError):
            run.frame_step[[0, -frames - 1]]


def _contents(path):
    """What the reader gives of a run file: attributes, tables and snapshots, bits and all."""
    with ponderalis.open_run(path) as run:
        attrs = {k: bits(v) if isinstance(v, np.longdouble) else v for k, v in run.attrs.items()}
        tables = {name: bits(np.asarray(getattr(run, name))) if name in ("positions", "velocities")
                  else np.asarray(getattr(run, name)).tobytes()
                  for name in ("frame_step", "positions", "velocities", "present")}
        readout = np.asarray(run.readout)
        tables["readout"] = [readout["step"].tobytes()] + [bits(readout[n]) for n in readout.dtype.names[1:]]
        snapshots = {step: bytes(run.system(step)) for step in run.snapshot_steps}
    return attrs, tables, snapshots


@pytest.mark.parametrize("make, settings, flags, first, steps, every, snapshots", [
    (lambda: ponderalis.System.load(EXAMPLES / "pe-cluster.tnf"), {"cool": True, "velocities": True},
     ["--cool", "--velocities"], 0, 230, 7, 50),
    (lambda: ponderalis.System.load(EXAMPLES / "pes-tetrahedron.tnf"), {"law": "pes"}, ["--law", "pes"],
     40, 100, 10, 0),
    (head_on_without_forces, {"law": "e"}, ["--law", "e"], 0, 20, 3, 2),
])
def test_run_to_a_file_writes_the_runners_file(tmp_path, make, settings, flags, first, steps, every, snapshots):
    s = make()
    for name, value in settings.items():
        setattr(s, name, value)
    s.step = first
    s.save(tmp_path / "in.tnf")
    more = ["--snapshot-every", snapshots] if snapshots else []
    run_runner(tmp_path / "in.tnf", "--steps", steps, "--every", every, *more, "--first-step", first, *flags,
               "--h5", tmp_path / "runner.h5", check=False)
    try:
        s.run(steps, every=every, h5=tmp_path / "python.h5", snapshot_every=snapshots or None)
    except ponderalis.FloatFault:
        pass
    mine, theirs = _contents(tmp_path / "python.h5"), _contents(tmp_path / "runner.h5")
    for attrs in (mine[0], theirs[0]):  # who wrote it, and from what
        attrs.pop("input"), attrs.pop("output"), attrs.pop("texts_hash")
        assert attrs.pop("program").startswith("ponderalis")
    assert mine == theirs
    if make is head_on_without_forces:
        assert mine[0]["state"] == "fault" and mine[0]["fault_step"] == 5


def test_run_to_a_file_refuses_what_it_cannot_write(tmp_path):
    s = ponderalis.System.load(EXAMPLES / "pe-pair.tnf")
    with pytest.raises(ponderalis.FileError, match="no-such-folder"):
        s.run(10, h5=tmp_path / "no-such-folder" / "run.h5")
    assert s.step == 0
    with pytest.raises(ponderalis.ArgumentError, match="snapshot_every goes with h5"):
        s.run(10, snapshot_every=5)
