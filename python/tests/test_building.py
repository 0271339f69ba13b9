"""Systems from numpy arrays and presets, doubles for plotting, a notebook's view, progress and
provenance."""
import subprocess

import numpy as np
import pytest

import ponderalis
from conftest import EXAMPLES, RUNNER, bits

P = ponderalis


def test_from_arrays_gives_the_loaded_system_back():
    s = P.System.load(EXAMPLES / "pe-cluster.tnf", law="pes", cool=True)
    st = s.state()
    n = max(s.present())
    pos = np.stack([st["x"], st["y"], st["z"]], axis=1)[:n]
    vel = np.stack([st["v"], st["u"], st["w"]], axis=1)[:n]
    t = P.System.from_arrays(pos, vel, st["a"][:n], st["b"][:n], st["present"][:n] != 0, dt=s.dt,
                             law="pes", cool=True)
    assert bits(t.state()["x"]) == bits(st["x"]) and list(t.present()) == list(s.present())
    assert (t.law, t.cool, bits(t.dt)) == ("pes", True, bits(s.dt))
    r = P.System.from_arrays([[0, 0, 0], ["0.1", 0, 0]], None, a=2, b="0.5")
    assert r.present() == [1, 2] and r[2].position[0] == np.longdouble("0.1") and r[2].b == 0.5
    for bad, words in ((lambda: P.System.from_arrays(np.zeros((49, 3)), None), "(n, 3)"),
                       (lambda: P.System.from_arrays(np.zeros((2, 3)), np.zeros((3, 3))), "velocities"),
                       (lambda: P.System.from_arrays(np.zeros((2, 3)), None, a=[1, 2, 3]), "a has"),
                       (lambda: P.System.from_arrays(np.zeros((2, 3)), None, laww="e"), "'laww'")):
        with pytest.raises(P.ArgumentError, match=words.replace("(", r"\(").replace(")", r"\)")):
            bad()


def test_lattice_and_ring_presets():
    lat = P.System.lattice((4, 3, 2), spacing=2, dt="0.01")
    st = lat.state()
    assert lat.present() == list(range(1, 25))
    assert (st["x"][0], st["y"][0], st["z"][0]) == (-3, -2, -1)  # the corner of least x, y, z
    assert (st["x"][1], st["y"][4], st["z"][12]) == (-1, 0, 1)   # x first, then y, then z
    ring = P.System.ring(6, radius=2, speed="0.5", a=1)
    st = ring.state()
    r = np.hypot(st["x"][:6], st["z"][:6])
    assert np.allclose(r.astype(float), 2) and np.all(st["y"] == 0) and np.all(st["a"][:6] == 1)
    speed = np.hypot(st["v"][:6], st["w"][:6])
    assert np.allclose(speed.astype(float), 0.5)
    assert float(st["x"][0]) == 2 and float(st["z"][1]) < 0  # anticlockwise on the screen
    with pytest.raises(P.ArgumentError, match="n needs"):
        P.System.ring(49)
    with pytest.raises(P.ArgumentError, match="shape"):
        P.System.lattice((4, 4, 4))


def test_to_float64_keeps_fields_and_rounds_to_doubles():
    s = P.System.load(EXAMPLES / "e-binary.tnf", law="e")
    r, frames = s.run(10, record="positions")
    d = P.to_float64(r)
    assert d.dtype.names == r.dtype.names and d["time"].dtype == np.float64
    assert list(d["step"]) == list(r["step"]) and d["cm_distance"][-1] == float(r["cm_distance"][-1])
    assert P.to_float64(frames).dtype == np.float64 and P.to_float64(frames).shape == frames.shape


def test_a_system_shows_itself_as_a_table_and_a_picture():
    s = P.System.load(EXAMPLES / "pe-cluster.tnf")
    page = s._repr_html_()
    assert "<svg" in page and "<table" in page and page.count("<circle") == len(s.present()) == 6
    assert "<b>ponderalis.System</b>" in page
    assert "taon 1</title>" in page and "step 0" in page
    assert "<svg" in P.System()._repr_html_()  # nothing present: an empty picture


def test_progress_is_told_and_ends_at_the_total():
    calls = []
    P.System.load(EXAMPLES / "pe-cluster.tnf").run(50, progress=lambda d, t: calls.append((d, t)))
    assert calls[-1] == (50, 50) and all(t == 50 for _, t in calls)


def test_provenance_is_the_runners():
    p = P.provenance()
    assert p["version"] == P.__version__
    shown = subprocess.run([str(RUNNER), "--version"], capture_output=True, text=True).stdout
    assert shown.startswith(f"ponderalis-run {p['version']}\n")
    assert f"processor: {p['processor']}\n" in shown and p["processor"]
