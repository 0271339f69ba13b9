"""State in and out: records, files, numpy arrays and pickles keep every bit."""
import copy
import os
import pickle

import numpy as np
import pytest

import ponderalis
from conftest import EXAMPLES, bits, longdouble

# Values a double cannot carry, and encodings with no decimal form.
SPECIAL = [
    longdouble(0x7FFF, 0xC000_0000_0000_1234),  # quiet NaN with a payload
    longdouble(0xFFFF, 0xA000_0000_0000_0001),  # signalling NaN, sign set
    longdouble(0x7FFF, 0x8000_0000_0000_0000),  # +inf
    longdouble(0xFFFF, 0x8000_0000_0000_0000),  # -inf
    longdouble(0x0000, 0x0000_0000_0000_0001),  # smallest denormal
    longdouble(0x8000, 0x7FFF_FFFF_FFFF_FFFF),  # largest negative denormal
    longdouble(0x8000, 0x0000_0000_0000_0000),  # -0
    longdouble(0x0000, 0x8000_0000_0000_0001),  # pseudo-denormal
    longdouble(0x3FFF, 0x4000_0000_0000_0000),  # unnormal (no integer bit)
    np.longdouble(1) / np.longdouble(3),
]
FIELDS = ("a", "b", "x", "y", "z", "v", "u", "w")


def special_state():
    st = ponderalis.System().state()
    for row in range(48):
        st["present"][row] = (0, 1, 2, 255)[row % 4]
        for f, field in enumerate(FIELDS):
            st[field][row] = SPECIAL[(row + f) % len(SPECIAL)]
    return st


def test_a_record_of_any_bytes_comes_back_byte_for_byte(tmp_path):
    raw = os.urandom(3912)
    s = ponderalis.System.from_bytes(raw)
    assert bytes(s) == raw  # padding, presence bytes above 1 and odd encodings included
    s.save(tmp_path / "any.tnf")
    assert (tmp_path / "any.tnf").read_bytes() == raw
    assert bytes(ponderalis.System.load(tmp_path / "any.tnf")) == raw
    assert bytes(pickle.loads(pickle.dumps(s))) == raw
    assert bytes(copy.deepcopy(s)) == raw

    # state() carries the 48 slots: the record from byte 24 on.
    t = ponderalis.System()
    t.set_state(s.state())
    assert bytes(t)[24:] == raw[24:]


def test_special_values_round_trip_through_state_file_and_pickle(tmp_path):
    st = special_state()
    s = ponderalis.System()
    s.set_state(st)
    back = s.state()
    assert back.dtype == st.dtype
    for field in FIELDS:
        assert bits(back[field]) == bits(st[field]), field
    assert list(back["present"]) == list(st["present"])

    s.save(tmp_path / "special.tnf")
    for other in (ponderalis.System.load(tmp_path / "special.tnf"), pickle.loads(pickle.dumps(s)),
                  s.copy(), ponderalis.System.from_bytes(bytes(s))):
        assert other == s
        again = other.state()
        assert all(bits(again[f]) == bits(st[f]) for f in FIELDS)

    # The sign of zero matters to ==, which is bit for bit.
    t = s.copy()
    t[1].a = longdouble(0x0000, 0)
    u = s.copy()
    u[1].a = longdouble(0x8000, 0)
    assert t != u


def test_a_packed_float64_state_is_taken_by_field_name():
    packed = np.zeros(48, dtype=[("w", "f8"), ("v", "f8"), ("u", "f8"), ("z", "f8"), ("y", "f8"),
                                 ("x", "f8"), ("b", "f4"), ("a", "i4"), ("present", "?")])
    packed["x"][4] = -0.5
    packed["a"][4] = 3
    packed["present"][4] = True
    s = ponderalis.System()
    s.set_state(packed)
    assert s.present() == [5]
    assert s[5].a == 3 and s[5].position[0] == -0.5


@pytest.mark.parametrize("change, error, words", [
    (lambda st: st[:47], ValueError, ["48 rows"]),
    (lambda st: np.zeros(48), TypeError, ["structured"]),
    (lambda st: st[["present", "a", "b", "x", "y", "z", "v", "u"]], ValueError, ["'w'", "missing"]),
    (lambda st: rename(st, "v", "vx"), ValueError, ["unknown field 'vx'"]),
    (lambda st: retype(st, "y", "U8"), TypeError, ["'y'"]),
    (lambda st: retype(st, "b", "c32"), TypeError, ["'b'"]),
    (lambda st: with_present(st, 7, 256), ValueError, ["'present'", "row 7", "taon 8"]),
    (lambda st: with_present(st, 0, -1), ValueError, ["'present'", "row 0", "taon 1"]),
    (lambda st: with_present(st, 30, 0.5), ValueError, ["'present'", "row 30", "taon 31"]),
])
def test_set_state_refuses_by_field_and_row_and_changes_nothing(change, error, words):
    s = ponderalis.System.load(EXAMPLES / "pe-cluster.tnf")
    before = bytes(s)
    with pytest.raises(error) as refused:
        s.set_state(change(s.state()))
    for word in words:
        assert word in str(refused.value)
    assert bytes(s) == before


def rename(st, old, new):
    names = [new if n == old else n for n in st.dtype.names]
    return st.astype(np.dtype({"names": names, "formats": [st.dtype[n] for n in st.dtype.names]}))


def retype(st, field, dtype):
    formats = [dtype if n == field else st.dtype[n] for n in st.dtype.names]
    out = np.zeros(48, dtype={"names": list(st.dtype.names), "formats": formats})
    for n in st.dtype.names:
        if n != field:
            out[n] = st[n]
    return out


def with_present(st, row, value):
    out = retype(st, "present", "f8")
    out["present"][row] = value
    return out


def test_taons_and_settings_read_and_set_exactly():
    s = ponderalis.System.square(dt="0.01", law="pes", cool=True)
    assert s.present() == [1, 2, 3, 4]
    assert s.dt == np.longdouble("0.01") and s.dt != np.longdouble(0.01)  # 80-bit, not a double
    assert (s.law, s.cool, s.blockade, s.velocities, s.threads) == ("pes", True, True, False, None)

    t = s[2]
    t.position = ["0.1", "-0.2", "#3fff:8000000000000000"]
    t.velocity = np.array([1, 2, 3], dtype=np.longdouble) / 3
    t.a, t.b = "2.5", np.longdouble(7) / 3
    t.present = False
    assert list(t.position) == [np.longdouble("0.1"), np.longdouble("-0.2"), 1]
    assert bits(t.velocity) == bits(np.array([1, 2, 3], dtype=np.longdouble) / 3)
    assert (t.a, t.b, t.present) == (2.5, np.longdouble(7) / 3, False)
    assert s.present() == [1, 3, 4]
    row = s.state()[1]
    assert (row["x"], row["a"], row["present"]) == (np.longdouble("0.1"), 2.5, 0)

    for bad in (lambda: setattr(t, "position", [1, 2]), lambda: setattr(t, "a", "one"),
                lambda: setattr(s, "law", "pg"), lambda: s.taon(49), lambda: s[0],
                lambda: setattr(s, "threads", 0), lambda: setattr(t, "b", None)):
        with pytest.raises((ValueError, TypeError, IndexError)):
            bad()


def test_pickle_and_copy_keep_settings_step_and_readout():
    s = ponderalis.System.load(EXAMPLES / "pe-cluster.tnf", law="pe", cool=True, blockade=False,
                               velocities=True, threads=1)
    s.run(25)
    pickles = [pickle.loads(pickle.dumps(s, protocol=p)) for p in range(pickle.HIGHEST_PROTOCOL + 1)]
    for other in (*pickles, s.copy(), copy.copy(s)):
        assert other == s
        assert (other.law, other.cool, other.blockade, other.velocities, other.threads, other.step) == \
            ("pe", True, False, True, 1, 25)
        assert bits(other.cm_speed) == bits(s.cm_speed) and other.readout == s.readout
    c = s.copy()
    c[1].a = 5
    assert c != s and s[1].a != 5


def test_files_that_cannot_be_read_or_written(tmp_path):
    with pytest.raises(ponderalis.FileError, match="No such file"):
        ponderalis.System.load(tmp_path / "missing.tnf")
    (tmp_path / "short.tnf").write_bytes(bytes(3911))
    with pytest.raises(OSError, match="Read beyond end of file"):
        ponderalis.System.load(tmp_path / "short.tnf")
    with pytest.raises(ValueError, match="3912"):
        ponderalis.System.from_bytes(bytes(3913))
    with pytest.raises(ponderalis.FileError):
        ponderalis.System().save(tmp_path / "no-folder" / "x.tnf")
    # A longer file is read from its first 3912 bytes, as the window and the runner read it.
    record = bytes(ponderalis.System.load(EXAMPLES / "e-binary.tnf"))
    (tmp_path / "long.tnf").write_bytes(record + b"tail")
    assert bytes(ponderalis.System.load(str(tmp_path / "long.tnf"))) == record
