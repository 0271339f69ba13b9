"""Runs: readout rows and frames, faults as the runner has them, interrupts, threads."""
import os
import signal
import threading
import time

import numpy as np
import pytest

import ponderalis
from conftest import EXAMPLES, bits, head_on_without_forces, run_runner


def test_rows_every_kth_step_and_the_last_with_frames_of_that_state():
    s = ponderalis.System.load(EXAMPLES / "e-binary.tnf", law="e")
    s.step = 998  # as a run resumed at step 998: steps and times go on from there
    readouts, frames = s.run(25, every=5, record="positions")
    assert list(readouts["step"]) == [1000, 1005, 1010, 1015, 1020, 1023]
    assert bits(readouts["time"]) == bits(readouts["step"].astype(np.longdouble) * s.dt)
    assert frames.shape == (6, 48, 3) and frames.dtype == np.longdouble
    st = s.state()
    assert bits(frames[-1]) == bits(np.stack([st["x"], st["y"], st["z"]], axis=1))
    assert readouts["cm_distance"][-1] == s.cm_distance and s.step == 1023

    # One run of n steps or n runs of one step: the same bits, rows and frames.
    t = ponderalis.System.load(EXAMPLES / "e-binary.tnf", law="e", velocities=True)
    u = t.copy()
    many, vframes = t.run(6, record="velocities")
    ones = [u.run(1, record="velocities") for _ in range(6)]
    assert t == u and many.dtype.names[-1] == "cm_speed"
    assert bits(many["cm_speed"]) == bits(np.concatenate([r["cm_speed"] for r, _ in ones]))
    assert bits(vframes) == bits(np.concatenate([f for _, f in ones]))
    assert len(t.run(0)) == 0 and t.step == 6

    for bad in (lambda: s.run(-1), lambda: s.run(5, every=0), lambda: s.run(5, record="speeds")):
        with pytest.raises(ValueError):
            bad()


def zero_weights():
    """Taons 1 and 3 with A summing to 0: every step faults in the readout, after its commit."""
    s = ponderalis.System.load(EXAMPLES / "pe-cluster.tnf")
    s[3].a = -s[1].a - s[5].a - s[7].a
    return s


@pytest.mark.parametrize("make, law, at, kind", [
    (head_on_without_forces, "e", 5, "division_by_zero"),
    (zero_weights, "pe", 1, "division_by_zero"),
])
def test_a_fault_leaves_what_the_runner_writes_as_output(tmp_path, make, law, at, kind):
    s = make()
    s.law = law
    s.save(tmp_path / "in.tnf")
    done = run_runner(tmp_path / "in.tnf", "--steps", 20, "--law", law, "--out", tmp_path / "out.tnf",
                      check=False)
    assert done.returncode == 3

    with pytest.raises(ponderalis.FloatFault) as caught:
        s.run(20, every=1, record="positions")
    fault = caught.value
    assert isinstance(fault, ArithmeticError)
    assert (fault.step, fault.kind) == (at, kind)
    assert f"step {fault.step}: {fault.text}" in done.stderr and str(fault) == f"step {at}: {fault.text}"
    assert list(fault.readouts["step"]) == list(range(1, at)) and fault.frames.shape == (at - 1, 48, 3)
    assert s.step == at - 1
    # The system is the runner's OUTPUT, and goes on as a run from OUTPUT does.
    output = ponderalis.System.load(tmp_path / "out.tnf", law=law)
    assert bytes(s) == (tmp_path / "out.tnf").read_bytes() and s == output
    for system in (s, output):
        with pytest.raises(ponderalis.FloatFault):
            system.run(1)
    assert s == output


def test_ctrl_c_stops_after_the_current_step_with_the_system_at_that_step():
    s = ponderalis.System.load(EXAMPLES / "pes-tetrahedron.tnf", law="pes")
    reference = s.copy()
    seen = []

    def interrupt_once_running():
        # The run releases the interpreter: this thread goes on while it steps.
        while s.step < 3:
            time.sleep(0.001)
        with pytest.raises(RuntimeError, match="running"):
            s.state()
        seen.append(s.step)
        os.kill(os.getpid(), signal.SIGINT)  # as Ctrl+C in a terminal or a notebook's interrupt

    watcher = threading.Thread(target=interrupt_once_running)
    watcher.start()
    with pytest.raises(KeyboardInterrupt) as caught:
        s.run(10**9, every=2)
    watcher.join()
    assert s.step >= seen[0] >= 3
    rows = caught.value.readouts
    assert rows["step"][-1] in (s.step, s.step - 1)  # rows every 2 steps
    reference.run(s.step)
    assert s == reference  # stopped between two steps, at step s.step


def test_threads_setting_gives_the_same_bits():
    one = ponderalis.System.load(EXAMPLES / "pes-tetrahedron.tnf", law="pes", threads=1)
    two = ponderalis.System.load(EXAMPLES / "pes-tetrahedron.tnf", law="pes", threads=2)
    one.run(200)
    two.run(100)
    two.run(100, threads=1)
    assert one == two and two.threads == 2
