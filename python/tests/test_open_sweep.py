"""ponderalis.open_sweep: a sweep gathered by ponderalis-sweep --h5, read through h5py."""
import csv
import subprocess
from fractions import Fraction

import numpy as np
import pytest

import ponderalis
from conftest import BUILD, EXAMPLES, bits


def test_table_readouts_and_final_systems(tmp_path):
    (tmp_path / "s.sweep").write_text(
        f"defaults input = {EXAMPLES / 'pe-pair.tnf'}; steps = 300; every = 100\n"
        "taon 2 B = 0.5, 0.75\n"
        "cool = on; law = e; readout = speed\n")
    done = subprocess.run([str(BUILD / "ponderalis-sweep"), "s.sweep", "--h5", "--keep", "output,readout",
                           "--jobs", "1"], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    results = tmp_path / "s-results"
    with open(results / "results.csv") as f:
        table = list(csv.DictReader(f))
    with ponderalis.open_sweep(results / "results.h5") as sweep:
        assert len(sweep) == 3
        assert sweep.swept == ["taon 2 B", "cool", "law", "readout kind"]
        for name in sweep.swept + ["fault", "output"]:
            assert sweep.column(name) == [row[name] for row in table], name
        assert list(sweep.column("exit")) == [int(row["exit"]) for row in table]
        assert sweep.cases["readout"].dtype == np.longdouble
        assert bits(sweep.cases["readout"]) == bits([np.longdouble(row["readout"]) for row in table])
        for k in (1, 2, 3):
            folder = results / f"case-000{k}"
            with open(folder / "readout.csv") as f:
                rows = list(csv.reader(f))[1:]
            r = sweep.readout(k)
            assert list(r["step"]) == [int(x[0]) for x in rows]
            assert bits(r["time"]) == bits([np.longdouble(x[1]) for x in rows])
            assert bits(r["value"]) == bits([np.longdouble(x[2]) for x in rows])
            assert bytes(sweep.system(k)) == (folder / "output.tnf").read_bytes()
        # Each case's settings go with its final state.
        assert sweep.settings(3)["law"] == "e" and sweep.settings(1)["law"] == "pe"
        s = sweep.system(3)
        assert s.law == "e" and s.cool and s.velocities and s.step == 300  # numbered on from there
        with pytest.raises(KeyError, match="no case 4"):
            sweep.system(4)
        assert "3 cases" in repr(sweep)
        # Where the bits came from: the file's writer, and each case's runner (its status file).
        here = ponderalis.provenance()
        assert sweep.attrs["version"] == here["version"] and sweep.attrs["processor"] == here["processor"]
        assert sweep.column("processor") == [here["processor"]] * 3
        assert list(sweep.cases["version"]) == [here["version"]] * 3


def _rounds_to(exact, x):
    """x is `exact` rounded to the nearest longdouble: within half a step either way."""
    below, above = (Fraction(*np.nextafter(x, d).as_integer_ratio()) for d in (-np.inf, np.inf))
    x = Fraction(*x.as_integer_ratio())
    return (below + x) / 2 <= exact <= (x + above) / 2


def test_summary_columns_are_those_of_the_whole_readout(tmp_path):
    (tmp_path / "s.sweep").write_text(
        f"defaults input = {EXAMPLES / 'pe-cluster.tnf'}; steps = 400; every = 7\n"
        "taon 2 B = 0.5, 0.75; law = e, pes\n")
    done = subprocess.run([str(BUILD / "ponderalis-sweep"), "s.sweep", "--h5", "--keep", "readout"],
                          cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    results = tmp_path / "s-results"
    with open(results / "results.csv") as f:
        table = list(csv.DictReader(f))
    with ponderalis.open_sweep(results / "results.h5") as sweep:
        cases = sweep.cases
        for k in range(1, len(sweep) + 1):
            with open(results / f"case-000{k}" / "readout.csv") as f:
                values = [np.longdouble(row[2]) for row in list(csv.reader(f))[1:]]
            assert len(values) == 58  # every 7th step from 0 to 399
            least, greatest, mean = (cases[name][k - 1] for name in ("readout_min", "readout_max", "readout_mean"))
            assert bits(least) == bits(min(values)) and bits(greatest) == bits(max(values))
            exact = sum(Fraction(*v.as_integer_ratio()) for v in values) / len(values)
            assert _rounds_to(exact, mean), k
            # The table has the same numbers, as exact texts.
            row = table[k - 1]
            assert bits([np.longdouble(row[n]) for n in ("readout_min", "readout_max", "readout_mean")]) == \
                bits([least, greatest, mean])


def test_a_file_without_summary_columns_reads_and_gets_them_again(tmp_path):
    import h5py
    (tmp_path / "s.sweep").write_text(f"defaults input = {EXAMPLES / 'pe-pair.tnf'}; steps = 30; every = 10\n"
                                      "taon 2 B = 0.5, 0.75\n")
    run = [str(BUILD / "ponderalis-sweep"), "s.sweep", "--h5"]
    assert subprocess.run(run, cwd=tmp_path, capture_output=True).returncode == 0
    results = tmp_path / "s-results"
    path = results / "results.h5"
    table = (results / "results.csv").read_text()
    # The file as written before the summary columns: the same table without them.
    with h5py.File(path, "r+") as f:
        old = f["cases"][...]
        kept = [n for n in old.dtype.names if not n.startswith("readout_")]
        narrow = np.empty(old.shape, dtype=[(n, old.dtype.fields[n][0]) for n in kept])
        for n in kept:
            narrow[n] = old[n]
        del f["cases"]
        f.create_dataset("cases", data=narrow, maxshape=(None,), chunks=True)
        del f.attrs["cases_hash"]
    with ponderalis.open_sweep(path) as sweep:
        assert np.isnan(sweep.cases["readout_mean"]).all()
        assert bits(sweep.cases["readout"]) == bits([np.longdouble(r["readout"]) for r in csv.DictReader(table.splitlines())])
    # Collected again, the table and the file have them from the readouts the file keeps.
    (results / "results.csv").unlink()
    done = subprocess.run(run + ["--collect"], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert (results / "results.csv").read_text() == table
    with ponderalis.open_sweep(path) as sweep:
        assert not np.isnan(sweep.cases["readout_mean"]).any()


def test_a_table_cut_short_raises_file_format_error(tmp_path):
    import h5py
    (tmp_path / "s.sweep").write_text(f"defaults input = {EXAMPLES / 'pe-pair.tnf'}; steps = 20\n"
                                      "taon 2 B = 0.5, 0.75, 1\n")
    done = subprocess.run([str(BUILD / "ponderalis-sweep"), "s.sweep", "--h5", "--jobs", "1"],
                          cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    path = tmp_path / "s-results" / "results.h5"
    with h5py.File(path, "r+") as f:
        f["cases"].resize((1,))
    with pytest.raises(ponderalis.FileFormatError, match="'final' holds 3 rows for the 1 cases"):
        ponderalis.open_sweep(path)
    # The sweep refuses it too, and leaves it as it was.
    before = path.read_bytes()
    done = subprocess.run([str(BUILD / "ponderalis-sweep"), "s.sweep", "--h5", "--collect"],
                          cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 2 and "'final' holds 3 rows for the 1 cases" in done.stderr
    assert path.read_bytes() == before
