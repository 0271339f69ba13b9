"""Wrong input: each refusal names the argument or file and the reason, in the module's own
exceptions, which older code still catches as the built-in ones."""
import subprocess

import h5py
import numpy as np
import pytest

import ponderalis
from conftest import BUILD, EXAMPLES

P = ponderalis
MAX = 999_999_999_999_999


def test_the_exceptions_are_one_family_and_the_built_in_ones_too():
    for cls, builtins in ((P.ArgumentError, (ValueError, TypeError)), (P.FileError, (OSError,)),
                          (P.FileFormatError, (P.FileError, OSError)),
                          (P.FloatFault, (ArithmeticError,)), (P.BusyError, (RuntimeError,))):
        assert issubclass(cls, P.Error) and all(issubclass(cls, b) for b in builtins), cls
        assert cls.__module__ == "ponderalis"
    assert issubclass(P.Error, Exception) and not issubclass(P.Error, (ValueError, OSError))


def square():
    return P.System.square(dt="0.01")


def at_step(step):
    s = square()
    s.step = step
    return s


def hdf5_run(path):
    with h5py.File(path, "w") as f:
        f["readout"] = np.zeros(3)
    return path


WRONG = [
    # (what is called, exception, words the message has)
    (lambda d: square().run(2.5), P.ArgumentError, ["steps", "whole number", "2.5"]),
    (lambda d: square().run("10"), P.ArgumentError, ["steps", "whole number"]),
    (lambda d: square().run(True), P.ArgumentError, ["steps", "whole number"]),
    (lambda d: square().run(10**20), P.ArgumentError, ["steps", str(10**20), "out of range"]),
    (lambda d: square().run(MAX + 1), P.ArgumentError, ["steps", "out of range", str(MAX)]),
    (lambda d: at_step(MAX - 5).run(6), P.ArgumentError, ["steps 6", f"step {MAX - 5}", "beyond"]),
    (lambda d: square().run(5, every=0), P.ArgumentError, ["every 0", "out of range (1 to"]),
    (lambda d: square().run(5, evry=2), P.ArgumentError, ["'evry'", "did you mean 'every'"]),
    (lambda d: square().run(5, 1), P.ArgumentError, ["positional", "by keyword"]),
    (lambda d: square().run(), P.ArgumentError, ["run needs steps"]),
    (lambda d: square().run(5, record="speeds"), P.ArgumentError, ["record", "'speeds'"]),
    (lambda d: square().run(5, record=("positions", "positions")), P.ArgumentError, ["twice"]),
    (lambda d: square().run(5, progress=3), P.ArgumentError, ["progress", "3"]),
    (lambda d: square().run(5, threads=1000), P.ArgumentError, ["threads", "1, 2 or None", "1000"]),
    (lambda d: P.System(cool="yes"), P.ArgumentError, ["cool", "True or False", "'yes'"]),
    (lambda d: P.System(velocities=2), P.ArgumentError, ["velocities", "True or False", "2"]),
    (lambda d: P.System(threads=1000), P.ArgumentError, ["threads", "1000"]),
    (lambda d: P.System(threads=0), P.ArgumentError, ["threads", "0"]),
    (lambda d: P.System(law="pg"), P.ArgumentError, ["law", "'pg'", "'pes'"]),
    (lambda d: P.System.load(EXAMPLES / "e-binary.tnf", coool=True), P.ArgumentError,
     ["System.load", "'coool'", "did you mean 'cool'", "law, cool"]),
    (lambda d: P.System.square(0.5, "e"), P.ArgumentError, ["positional"]),
    (lambda d: setattr(square(), "cool", "yes"), P.ArgumentError, ["cool", "'yes'"]),
    (lambda d: setattr(square(), "threads", 3), P.ArgumentError, ["threads", "3"]),
    (lambda d: setattr(square(), "step", -1), P.ArgumentError, ["step", "-1", "out of range"]),
    (lambda d: setattr(square()[1], "present", "yes"), P.ArgumentError, ["present"]),
    (lambda d: square()[0], IndexError, ["1 to 48", "not 0", "taon i + 1"]),
    (lambda d: square()[49], IndexError, ["1 to 48", "49"]),
    (lambda d: square()["1"], P.ArgumentError, ["taon", "'1'"]),
    (lambda d: P.System.from_bytes(bytes(3913)), P.ArgumentError, ["data", "3912", "not 3913"]),
    (lambda d: P.System.from_bytes(12), P.ArgumentError, ["data", "3912", "int"]),
    (lambda d: P.System.from_bytes("x" * 3912), P.ArgumentError, ["data", "str"]),
    (lambda d: P.System.load(42), P.ArgumentError, ["path", "file name", "int"]),
    (lambda d: P.System.load(d / "missing.tnf"), P.FileError, ["missing.tnf", "No such file"]),
    (lambda d: P.System.load(d / "short.tnf"), P.FileFormatError,
     ["short.tnf", "Read beyond end of file", "3911 bytes", "3912"]),
    (lambda d: P.System.load(hdf5_run(d / "run.h5")), P.FileFormatError,
     ["run.h5", "HDF5 run", "open_run"]),
    (lambda d: P.System._from_pickle((2, b"")), P.ArgumentError, ["pickled"]),
]


@pytest.mark.parametrize("call, error, words", WRONG)
def test_wrong_input_is_refused_naming_the_argument_and_the_reason(tmp_path, call, error, words):
    (tmp_path / "short.tnf").write_bytes(bytes(3911))
    with pytest.raises(error) as caught:
        call(tmp_path)
    message = str(caught.value)
    assert all(w in message for w in words), message
    assert "incompatible function arguments" not in message


def test_tnf_dump_refuses_an_hdf5_run_by_name(tmp_path):
    done = subprocess.run([str(BUILD / "ponderalis-tnf"), "dump", str(hdf5_run(tmp_path / "run.h5"))],
                          capture_output=True, text=True)
    assert done.returncode == 2 and done.stdout == ""
    assert "run.h5: an HDF5 run, not a taon file" in done.stderr


def test_any_buffer_of_a_record_and_any_index_from_the_end_are_taken():
    record = bytes(P.System.load(EXAMPLES / "pe-cluster.tnf"))
    for data in (bytearray(record), memoryview(record), np.frombuffer(record, np.uint8),
                 np.frombuffer(record, np.uint8)[None, :]):
        assert bytes(P.System.from_bytes(data)) == record
    s = P.System.from_bytes(record, step=40, law="pes")
    assert (s.step, s.law) == (40, "pes")
    assert s[-1].index == 48 and s[-48].index == 1 and s[np.int64(3)].index == 3


def test_a_run_of_any_length_asks_for_memory_only_as_it_makes_rows():
    # 10^14 rows would need petabytes up front; stopped after its first report, the run made
    # only the rows of the steps it took.
    class Enough(Exception):
        pass

    def stop(done, total):
        assert total == 10**14
        raise Enough

    s = P.System.load(EXAMPLES / "pe-cluster.tnf")
    with pytest.raises(Enough) as caught:
        s.run(10**14, record=("positions", "velocities"), progress=stop)
    rows = caught.value.readouts
    assert len(rows) == s.step > 0 and list(rows["step"]) == list(range(1, s.step + 1))
    positions, velocities = caught.value.frames
    assert positions.shape == velocities.shape == (s.step, 48, 3)
