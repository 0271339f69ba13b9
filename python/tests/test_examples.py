"""Each example script runs as its docstring shows and writes its plot."""
import os
import subprocess
import sys

import pytest

from conftest import BUILD, EXAMPLES, SOURCE

SCRIPTS = SOURCE / "examples" / "python"


@pytest.mark.parametrize("script, system, extra, files", [
    ("orbit.py", "e-binary", ["--steps", "3000"], []),
    ("b_scan.py", "pe-pair", ["--steps", "300", "--jobs", "2"], ["out.csv"]),
    ("resume.py", "pe-cluster", ["--steps", "400"], ["halfway.tnf", "halfway.pickle"]),
])
def test_example_writes_its_plot(tmp_path, script, system, extra, files):
    env = dict(os.environ, PYTHONPATH=str(BUILD / "python"), MPLCONFIGDIR=str(tmp_path / "mpl"))
    done = subprocess.run([sys.executable, str(SCRIPTS / script), str(EXAMPLES / f"{system}.tnf"),
                           "out.png", *extra], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "out.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    for name in files:
        assert (tmp_path / name).stat().st_size > 0
    if script == "b_scan.py":
        lines = (tmp_path / "out.csv").read_text().splitlines()
        assert lines[0] == "b,min_cm_distance,max_cm_distance" and len(lines) == 22
        assert lines[1].startswith("0.5,") and lines[-1].startswith("1.5,")
    if script == "resume.py":
        assert "bit for bit: True" in done.stdout
