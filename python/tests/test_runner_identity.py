"""A run from Python and a run of ponderalis-run give the same bits."""
import threading

import numpy as np
import pytest

import ponderalis
from conftest import EXAMPLES, EXAMPLE_NAMES, run_runner


@pytest.mark.parametrize("law", ["e", "pe", "pes"])
@pytest.mark.parametrize("name", EXAMPLE_NAMES)
def test_every_example_under_every_law_writes_the_runners_file(tmp_path, name, law):
    source = EXAMPLES / f"{name}.tnf"
    steps = 400
    runner_out = tmp_path / "runner.tnf"
    done = run_runner(source, "--steps", steps, "--law", law, "--out", runner_out, check=False)
    s = ponderalis.System.load(source, law=law)
    try:
        s.run(steps)
        assert done.returncode == 0, done.stderr
    except ponderalis.FloatFault as fault:
        # The runner faults at the same step, with the same text, and writes OUTPUT too.
        assert done.returncode == 3 and f"step {fault.step}: {fault.text}" in done.stderr
    s.save(tmp_path / "python.tnf")
    assert (tmp_path / "python.tnf").read_bytes() == runner_out.read_bytes()
    assert bytes(s) == runner_out.read_bytes()


@pytest.mark.parametrize("first, steps", [(0, 245), (33, 250)])
@pytest.mark.parametrize("settings, flags", [
    ({"law": "pe", "cool": True, "blockade": False, "velocities": True},
     ["--law", "pe", "--cool", "--no-blockade", "--velocities"]),
    ({"law": "pes", "threads": 1}, ["--law", "pes", "--threads", "1"]),
    ({"law": "e", "velocities": True}, ["--law", "e", "--velocities"]),
])
def test_readouts_and_settings_match_the_runner(tmp_path, settings, flags, first, steps):
    source = EXAMPLES / "pe-cluster.tnf"
    run_runner(source, "--steps", steps, *flags, "--every", 7, "--readout", tmp_path / "r.csv",
               "--out", tmp_path / "runner.tnf", "--first-step", first)
    s = ponderalis.System.load(source, **settings)
    s.step = first
    readouts = s.run(steps, every=7)
    assert bytes(s) == (tmp_path / "runner.tnf").read_bytes()

    lines = (tmp_path / "r.csv").read_text().splitlines()
    column = "cm_speed" if settings.get("velocities") else "cm_distance"
    assert lines[0] == f"step,time,{column}"
    assert readouts.dtype.names == ("step", "time", column)
    rows = [line.split(",") for line in lines[1:]]
    assert [int(r[0]) for r in rows] == list(readouts["step"])
    for r, mine in zip(rows, readouts):
        assert np.longdouble(r[1]) == mine["time"] and np.longdouble(r[2]) == mine[column]


def test_two_systems_step_side_by_side_with_their_own_settings():
    cases = [("pes-tetrahedron", {"law": "pes", "threads": 1}),
             ("pe-cluster", {"law": "pe", "cool": True, "blockade": False})]
    alone = []
    for name, settings in cases:
        s = ponderalis.System.load(EXAMPLES / f"{name}.tnf", **settings)
        s.run(300)
        alone.append(bytes(s))

    systems = [ponderalis.System.load(EXAMPLES / f"{name}.tnf", **settings) for name, settings in cases]
    threads = [threading.Thread(target=s.run, args=(300,)) for s in systems]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert [bytes(s) for s in systems] == alone
