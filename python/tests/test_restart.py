"""A run taken up again from a file goes on as the run it continues: its settings come with the
file, and its numbering continues."""
from conftest import EXAMPLES, run_runner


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
