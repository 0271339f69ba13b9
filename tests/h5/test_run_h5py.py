"""A run file read through h5py: every dataset and attribute as numpy.longdouble, bit for bit."""
import os
import subprocess

import h5py
import numpy as np
import pytest

RUN = os.environ["PONDERALIS_RUN"]
TNF = os.environ["PONDERALIS_TNF"]

# Offsets of the taon file record.
DISTANCE, DT, PAIR_ON, A, B, X, Y, Z, V, U, W, PRESENT = (
    0, 10, 20, 24, 504, 984, 1464, 1944, 2424, 2904, 3384, 3864)
RECORD = 3912


def raw(sign_exp, significand):
    """10 bytes of an 80-bit value: significand, then sign and exponent."""
    return significand.to_bytes(8, "little") + sign_exp.to_bytes(2, "little")


def ld(text):
    return np.longdouble(text).tobytes()[:10]


# Values a careless path would change; they sit in absent slots, which a run never moves.
SPECIALS = [
    raw(0x8000, 0),                      # -0
    raw(0x7FFF, 0x8000000000000000),     # +inf
    raw(0xFFFF, 0x8000000000000000),     # -inf
    raw(0x7FFF, 0xC000000000000001),     # quiet NaN with a payload
    raw(0xFFFF, 0x8000000000000123),     # signalling NaN
    raw(0x0000, 0x0000000000000001),     # smallest denormal
    raw(0x0000, 0x8000000000000000),     # pseudo-denormal
    raw(0x1234, 0x0000000000000001),     # unnormal
    raw(0x7FFF, 0x0000000000000000),     # pseudo-infinity
    raw(0x7FFE, 0xFFFFFFFFFFFFFFFF),     # largest finite
]


def tetrahedron():
    """Four taons under PES-Gravons; slots 5 to 48 absent, 9 to 48 holding every special value
    (the centre-of-mass readout reads slots 5 and 7 whether present or not)."""
    rec = bytearray(RECORD)
    rec[DT:DT + 10] = ld("0.0005")
    rec[21:24] = b"\x07\x00\x09"  # padding bytes travel with the record
    corners = [("0", "0", "0", "-0.3"), ("1", "0", "0", "0.3"),
               ("0.5", "0.8660254", "0", "0"), ("0.5", "0.2886751", "0.8164966", "0")]
    for k in range(48):
        for n, off in enumerate((A, B, X, Y, Z, V, U, W)):
            value = SPECIALS[(k * 8 + n) % len(SPECIALS)] if k >= 8 else bytes(10)
            if k < 4:
                x, y, z, v = corners[k]
                value = ld({A: "1", B: "1", X: x, Y: y, Z: z, V: v}.get(off, "0"))
            rec[off + 10 * k:off + 10 * k + 10] = value
        rec[PRESENT + k] = (1 if k != 2 else 2) if k < 4 else 0  # 2 is present too
    return bytes(rec)


def bits(a):
    """The 10 bytes of every value of a longdouble array read from the file, whose padding bytes
    must be zero (a numpy scalar, as an attribute is read, has padding of its own)."""
    b = np.ascontiguousarray(a, dtype=np.longdouble).view(np.uint8).reshape(np.shape(a) + (16,))
    assert np.ndim(a) == 0 or not b[..., 10:].any()
    return b[..., :10]


def fields(rec, offsets):
    """The 48 x len(offsets) values of a record as 10-byte rows."""
    cols = [np.frombuffer(rec[o:o + 480], np.uint8).reshape(48, 10) for o in offsets]
    return np.stack(cols, axis=1)


@pytest.fixture(scope="module")
def run(tmp_path_factory):
    d = tmp_path_factory.mktemp("run")
    (d / "in.tnf").write_bytes(tetrahedron())
    subprocess.run([RUN, "in.tnf", "--law", "pes", "--cool", "--steps", "100", "--every", "10",
                    "--snapshot-every", "20", "--h5", "run.h5", "--csv", "c.csv",
                    "--readout", "r.csv", "--out", "o.tnf"],
                   cwd=d, check=True, capture_output=True)
    with h5py.File(d / "run.h5", "r") as f:
        yield d, f


def test_attributes(run):
    d, f = run
    a = f.attrs
    assert a["law"] == "pes" and a["cool"] == 1 and a["blockade"] == 1
    assert a["readout_kind"] == "cm_distance" and a["input"] == "in.tnf"
    assert a["dt"].dtype == np.longdouble and bits(a["dt"]).tobytes() == ld("0.0005")
    assert (a["first_step"], a["steps_asked"], a["steps_done"], a["step"]) == (0, 100, 100, 100)
    assert (a["every"], a["snapshot_every"], a["exit"], a["state"]) == (10, 20, 0, "done")
    assert a["fault"] == "" and a["fault_step"] == -1 and a["output"] == "o.tnf"
    assert a["program"].startswith("ponderalis-run ")
    last = (d / "r.csv").read_text().splitlines()[-1].split(",")
    assert bits(a["readout"]).tobytes() == ld(last[2])


def test_snapshots_are_whole_records(run):
    d, f = run
    s = f["snapshots"][:]
    assert list(s["step"]) == [0, 20, 40, 60, 80, 100]
    assert s["record"][0].tobytes() == tetrahedron()
    assert s["record"][-1].tobytes() == (d / "o.tnf").read_bytes()


def test_frames_equal_the_records_and_the_csv(run):
    d, f = run
    steps = list(f["frame_step"][:])
    assert steps == list(range(0, 101, 10))
    pos, vel, present = f["positions"], f["velocities"], f["present"][:]
    assert pos.dtype == np.longdouble and pos.shape == (11, 48, 3) and vel.shape == (11, 48, 3)
    assert pos.chunks is not None and pos.compression == "gzip"
    for step, rec in zip(f["snapshots"]["step"], f["snapshots"]["record"]):
        i = steps.index(step)
        rec = rec.tobytes()
        assert (bits(pos[i]) == fields(rec, (X, Y, Z))).all()
        assert (bits(vel[i]) == fields(rec, (V, U, W))).all()
        assert present[i].tobytes() == rec[PRESENT:PRESENT + 48]
    # The CSV's shortest texts read back to the same bits.
    rows = [r.split(",") for r in (d / "c.csv").read_text().splitlines()[1:]]
    got = {(int(r[0]), int(r[1])): [ld(t) for t in r[2:]] for r in rows}
    for i, step in enumerate(steps):
        for k in range(1, 5):
            both = np.concatenate([bits(pos[i, k - 1]), bits(vel[i, k - 1])])
            assert [bytes(b) for b in both] == got[(step, k)]
    assert len(got) == 4 * len(steps)


def test_readout_series(run):
    d, f = run
    r = f["readout"][:]
    assert r.dtype.names == ("step", "time", "cm_distance")
    rows = [x.split(",") for x in (d / "r.csv").read_text().splitlines()[1:]]
    assert list(r["step"]) == [int(x[0]) for x in rows] == list(range(10, 101, 10))
    assert [bytes(b) for b in bits(r["time"])] == [ld(x[1]) for x in rows]
    assert [bytes(b) for b in bits(r["cm_distance"])] == [ld(x[2]) for x in rows]


def test_extracted_snapshot_is_a_start(run, tmp_path):
    """The snapshot at step 40 run for 60 more steps ends where the whole run ended."""
    d, f = run
    with open(tmp_path / "s.tnf", "wb") as out:
        subprocess.run([TNF, "extract", str(d / "run.h5"), "--step", "40"], stdout=out,
                       check=True)
    subprocess.run([RUN, "s.tnf", "--law", "pes", "--cool", "--steps", "60", "--out", "e.tnf"],
                   cwd=tmp_path, check=True, capture_output=True)
    assert (tmp_path / "e.tnf").read_bytes() == (d / "o.tnf").read_bytes()
