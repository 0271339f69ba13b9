"""ponderalis.open_run: a run kept by ponderalis-run --h5, its arrays and a System at any snapshot."""
import numpy as np
import pytest

import ponderalis
from conftest import EXAMPLES, bits, run_runner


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
