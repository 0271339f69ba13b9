"""A run taken up again from a file goes on as the run it continues: its settings come with the
file, and its numbering continues."""
import warnings

import pytest

import ponderalis
from conftest import EXAMPLES, bits, run_runner


def test_a_snapshot_restart_takes_the_files_settings_unless_given(tmp_path):
    run = tmp_path / "run.h5"
    run_runner(EXAMPLES / "pes-tetrahedron.tnf", "--law", "pes", "--cool", "--no-blockade",
               "--velocities", "--steps", 60, "--snapshot-every", 20, "--h5", run,
               "--readout", tmp_path / "whole.csv", "--out", tmp_path / "whole.tnf")
    # Nothing given: the file's law, Cool, Blockade and readout, silently.
    done = run_runner(run, "--snapshot", 20, "--steps", 40, "--out", tmp_path / "again.tnf",
                      "--readout", tmp_path / "again.csv")
    assert "was run with" not in done.stderr
    assert (tmp_path / "again.tnf").read_bytes() == (tmp_path / "whole.tnf").read_bytes()
    whole = (tmp_path / "whole.csv").read_text().splitlines()
    again = (tmp_path / "again.csv").read_text().splitlines()
    assert again[0] == whole[0] == "step,time,cm_speed" and again[1:] == whole[21:]

    # Given and different: used, and said.
    done = run_runner(run, "--snapshot", 20, "--steps", 5, "--law", "pe",
                      "--out", tmp_path / "pe.tnf")
    assert "was run with --law pes; going on with --law pe as given" in done.stderr
    assert (tmp_path / "pe.tnf").read_bytes() != (tmp_path / "whole.tnf").read_bytes()
    # Given and the same: nothing to say.
    done = run_runner(run, "--snapshot", 20, "--steps", 5, "--law", "pes", "--cool")
    assert "was run with" not in done.stderr


def test_a_system_from_a_run_file_carries_its_step_and_the_files_settings(tmp_path):
    path = tmp_path / "run.h5"
    run_runner(EXAMPLES / "pes-tetrahedron.tnf", "--law", "pes", "--cool", "--steps", 60,
               "--snapshot-every", 20, "--h5", path)
    with ponderalis.open_run(path) as run:
        s = run.system(20)
        assert (s.step, s.law, s.cool, s.blockade, s.velocities) == (20, "pes", True, True, False)
        rows = s.run(40)
        assert list(rows["step"]) == list(range(21, 61))  # numbered on, as --first-step does
        assert bits(rows["cm_distance"]) == bits(run.readout["cm_distance"][20:])
        assert bits(rows["time"]) == bits(run.readout["time"][20:])
        with pytest.warns(ponderalis.SettingWarning, match="law='pes'; going on with law='pe'"):
            assert run.system(20, law="pe").law == "pe"
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            assert run.system(20, law="pes", threads=1).threads == 1  # the same: nothing said
        with pytest.raises(ponderalis.ArgumentError, match="'laws'"):
            run.system(20, laws="e")
