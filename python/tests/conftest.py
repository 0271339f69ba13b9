"""What the module's tests share: the build folder's programs and examples, and bit views."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("PONDERALIS_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
BUILD = pathlib.Path(os.environ.get("PONDERALIS_BUILD", SOURCE / "build"))
RUNNER = BUILD / "ponderalis-run"
EXAMPLES = BUILD / "examples"
EXAMPLE_NAMES = ["e-binary", "e-annihilation", "pe-pair", "pe-cluster", "pes-tetrahedron"]


def bits(a):
    """The 10 significant bytes of every longdouble in `a` (the padding does not count)."""
    a = np.ascontiguousarray(a, dtype=np.longdouble)
    return a.view(np.uint8).reshape(a.shape + (16,))[..., :10].tobytes()


def longdouble(sign_exponent, significand):
    """An 80-bit value from its sign-and-exponent word and its 64-bit significand."""
    raw = np.zeros(16, dtype=np.uint8)
    raw[:8] = np.frombuffer(np.uint64(significand).tobytes(), dtype=np.uint8)
    raw[8:10] = np.frombuffer(np.uint16(sign_exponent).tobytes(), dtype=np.uint8)
    return raw.view(np.longdouble)[0]


def run_runner(*args, check=True):
    done = subprocess.run([str(RUNNER), *map(str, args)], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"ponderalis-run {args}: exit {done.returncode}\n{done.stderr}")
    return done


@pytest.fixture(autouse=True)
def _private_home(tmp_path, monkeypatch):
    # Nothing a test does may touch the real home.
    for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        monkeypatch.setenv(var, str(tmp_path / var.lower()))


def head_on_without_forces():
    """Taons 2 and 4 (no readout: taon 1 is absent) meet exactly at the origin after step 4, so
    step 5 takes the logarithm of a zero distance."""
    import ponderalis

    s = ponderalis.System(law="e")
    s.dt = 0.5
    for k, x, v in ((2, 0.5, -0.25), (4, -0.5, 0.25)):
        s[k].present, s[k].a, s[k].b = True, 0, 1
        s[k].position, s[k].velocity = [x, 0, 0], [v, 0, 0]
    return s
