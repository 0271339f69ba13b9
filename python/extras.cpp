/*
 * Runs a block of Python source in the compiled module's namespace, which gives System its array
 * builders and HTML view and leaves to_float64, render and SettingWarning as module names. lattice
 * and ring work out coordinates in longdouble and pass them to from_arrays, which fills rows of an
 * empty System's state array and hands it to a second System made with the caller's settings, so
 * set_state's checks apply. render saves the system to a temporary file, runs the external program
 * on it and turns its exit code into an exception. _from_file rebuilds a System from a record and
 * warns where settings differ.
 */
#include "extras.h"

#include <pybind11/eval.h>

namespace pond::python {

// Written in Python over numpy: building systems from arrays, the presets beside square(), a
// notebook's view of a System, doubles for plotting, and videos through ponderalis-render.
static const char* const ExtrasSource = R"PY(
import numpy as _np


def _real(value, name, shape):
    """value as a longdouble array of `shape` (a scalar or a row is spread over it)."""
    a = _np.asarray(value)
    if a.dtype.kind == "U":
        a = a.astype(_np.longdouble)  # text: the nearest 80-bit value
    if a.dtype.kind not in "fiub":
        raise ArgumentError(f"{name} needs real numbers, not {a.dtype}")
    try:
        return _np.broadcast_to(a.astype(_np.longdouble), shape)
    except ValueError:
        raise ArgumentError(f"{name} has shape {a.shape}; it needs {shape} "
                            f"(or one value for all)") from None


def _from_arrays(positions, velocities=None, a=5, b=1.5, present=None, *, dt=0, **settings):
    p = _np.asarray(positions)
    if p.ndim != 2 or p.shape[1] != 3 or not 1 <= p.shape[0] <= TAONS:
        raise ArgumentError(f"positions needs an (n, 3) array (x, y, z of taons 1 to n, n from "
                            f"1 to {TAONS}), not shape {p.shape}")
    n = p.shape[0]
    st = System().state()
    rows = slice(0, n)
    p = _real(p, "positions", (n, 3))
    v = _real(0 if velocities is None else velocities, "velocities", (n, 3))
    for c, name in enumerate("xyz"):
        st[name][rows] = p[:, c]
    for c, name in enumerate("vuw"):
        st[name][rows] = v[:, c]
    st["a"][rows] = _real(a, "a", (n,))
    st["b"][rows] = _real(b, "b", (n,))
    if present is None:
        st["present"][rows] = 1
    else:
        flags = _np.asarray(present)
        if flags.dtype.kind not in "biu" or flags.shape not in ((), (n,)):
            raise ArgumentError(f"present needs {n} flags (True/False), not {flags.dtype} of "
                                f"shape {flags.shape}")
        st["present"][rows] = _np.broadcast_to(flags != 0, (n,))
    s = System(**settings)
    s.set_state(st)
    s.dt = dt
    return s


_from_arrays.__name__ = _from_arrays.__qualname__ = "from_arrays"
_from_arrays.__doc__ = """from_arrays(positions, velocities=None, a=5, b=1.5, present=None, *, dt=0, **settings)

A system of n taons (slots 1 to n; n up to 48) from numpy arrays:

    s = ponderalis.System.from_arrays(pos, vel, a=5, b=1.5, dt="0.01", law="e")

positions and velocities: (n, 3) arrays (x, y, z and V, U, W); velocities None means at rest.
a, b: one value for all or n values. present: None (all n present) or n flags. Slots n + 1 to
48 stay absent. Numbers may be any real dtype or text; numpy.longdouble keeps every bit, a
float64 gives the double's value exactly (0.1 as a double is not the 80-bit 0.1). dt and the
settings (law, cool, blockade, velocities, threads) as for System()."""


def _pi():
    return _np.arctan(_np.longdouble(1)) * 4


def _lattice(shape=(2, 2, 2), spacing=1, a=5, b=1.5, *, dt=0, **settings):
    dims = tuple(int(d) for d in _np.atleast_1d(shape))
    if len(dims) != 3 or min(dims) < 1 or _np.prod(dims) > TAONS:
        raise ArgumentError(f"shape needs three counts (along x, y, z) of at most {TAONS} taons "
                            f"in all, not {shape}")
    d = _real(spacing, "spacing", ())
    ix, iy, iz = _np.meshgrid(*(_np.arange(n, dtype=_np.longdouble) for n in dims), indexing="ij")
    # Centred on the origin, taon 1 at the corner of least x, y, z; x counts fastest.
    grid = [(i.transpose(2, 1, 0).ravel() - (n - 1) / _np.longdouble(2)) * d
            for i, n in zip((ix, iy, iz), dims)]
    return _from_arrays(_np.stack(grid, axis=1), None, a, b, dt=dt, **settings)


_lattice.__name__ = _lattice.__qualname__ = "lattice"
_lattice.__doc__ = """lattice(shape=(2, 2, 2), spacing=1, a=5, b=1.5, *, dt=0, **settings)

Taons at rest on a rectangular lattice of shape (nx, ny, nz) (at most 48 in all) with the given
spacing, centred on the origin: taon 1 at the corner of least x, y, z, numbered along x first,
then y, then z."""


def _ring(n=8, radius=1, a=5, b=1.5, speed=0, *, dt=0, **settings):
    if not isinstance(n, (int, _np.integer)) or isinstance(n, bool) or not 1 <= n <= TAONS:
        raise ArgumentError(f"n needs a whole number of taons from 1 to {TAONS}, not {n!r}")
    r = _real(radius, "radius", ())
    w = _real(speed, "speed", ())
    phi = 2 * _pi() * _np.arange(n, dtype=_np.longdouble) / n
    zero = _np.zeros(n, dtype=_np.longdouble)
    pos = _np.stack([r * _np.cos(phi), zero, -r * _np.sin(phi)], axis=1)
    vel = _np.stack([-w * _np.sin(phi), zero, -w * _np.cos(phi)], axis=1)
    return _from_arrays(pos, vel, a, b, dt=dt, **settings)


_ring.__name__ = _ring.__qualname__ = "ring"
_ring.__doc__ = """ring(n=8, radius=1, a=5, b=1.5, speed=0, *, dt=0, **settings)

n taons evenly on a circle of the given radius about the origin in the x-z plane (the plane of
the picture with the view unturned: x to the right, z down the screen), taon 1 on the +x axis,
numbered anticlockwise as seen on the screen; each moves with `speed` along the circle,
anticlockwise (0: at rest)."""


def _f(v):
    return f"{float(v):.6g}"


def _repr_html(self):
    """A small table of the present taons and a picture of them as the window draws them
    unturned: x to the right, z down the screen."""
    import html
    st = self.state()
    ks = [k for k in range(1, TAONS + 1) if st["present"][k - 1]]
    head = (f"{len(ks)} taons present, dt {_f(self.dt)}, "
            f"law {self.law}{', cool' if self.cool else ''}"
            f"{'' if self.blockade else ', no blockade'}, step {self.step}, "
            f"{'cm_speed' if self.velocities else 'cm_distance'} {_f(self.readout)}")
    size, pad = 240, 14
    dots, cm = [], ""
    if ks:
        x = _np.array([float(st["x"][k - 1]) for k in ks])
        z = _np.array([float(st["z"][k - 1]) for k in ks])
        ok = _np.isfinite(x) & _np.isfinite(z)
        if ok.any():
            span = max(_np.ptp(x[ok]), _np.ptp(z[ok]), 1e-300)
            cx, cz = (x[ok].max() + x[ok].min()) / 2, (z[ok].max() + z[ok].min()) / 2
            scale = (size - 2 * pad) / span
            for k, xi, zi, good in zip(ks, x, z, ok):
                if not good:
                    continue
                px, pz = size / 2 + (xi - cx) * scale, size / 2 + (zi - cz) * scale
                colour = "#c00000" if k in (1, 3, 5, 7) else "#008000"
                dots.append(f'<circle cx="{px:.1f}" cy="{pz:.1f}" r="3" fill="{colour}">'
                            f"<title>taon {k}</title></circle>")
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}">'
           f'<rect width="{size}" height="{size}" fill="#000"/>{"".join(dots)}'
           f'<text x="4" y="{size - 4}" fill="#888" font-size="10">x right, z down; '
           f'red: taons 1, 3, 5, 7</text></svg>')
    rows = "".join(
        f"<tr><td>{k}</td><td>{_f(st['a'][k - 1])}</td><td>{_f(st['b'][k - 1])}</td>"
        + "".join(f"<td>{_f(st[c][k - 1])}</td>" for c in "xyzvuw") + "</tr>"
        for k in ks[:12])
    more = f"<tr><td colspan='9'>... {len(ks) - 12} more</td></tr>" if len(ks) > 12 else ""
    table = ("<table><tr><th>taon</th><th>A</th><th>B</th><th>x</th><th>y</th><th>z</th>"
             f"<th>V</th><th>U</th><th>W</th></tr>{rows}{more}</table>")
    return (f"<div><b>ponderalis.System</b>: {html.escape(head, quote=False)}<div style='display:flex;gap:1em;"
            f"align-items:flex-start'>{svg}{table}</div></div>")


def to_float64(values):
    """A copy of `values` with every numpy.longdouble as a float64 (lossy: 64 significant bits
    become 53, and values beyond the double's range become inf or 0), for plotting libraries
    that want doubles. Structured arrays (readouts, state()) keep their field names; anything
    else numpy takes becomes a float64 array."""
    a = _np.asarray(values)
    if a.dtype.names:
        fields = [(n, _np.float64 if a.dtype[n] == _np.longdouble else a.dtype[n])
                  for n in a.dtype.names]
        out = _np.empty(a.shape, dtype=fields)
        for n in a.dtype.names:
            out[n] = a[n]
        return out
    return a.astype(_np.float64)


def _render_program():
    import os
    import pathlib
    import shutil
    if os.environ.get("PONDERALIS_RENDER"):
        return os.environ["PONDERALIS_RENDER"]
    here = pathlib.Path(__file__ if "__file__" in globals() else ".").resolve().parent
    for folder in (here, here.parent, *[p / "bin" for p in here.parents]):
        candidate = folder / "ponderalis-render"
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return str(candidate)
    found = shutil.which("ponderalis-render")
    if not found:
        raise FileError("ponderalis-render not found beside the module nor on PATH "
                        "(set PONDERALIS_RENDER to the program)")
    return found


def render(system, steps, *, path, frame_every=100, fps=25, turn=None, zoom=None, trails=None,
           numbers=False, threads=None):
    """Draws a run of `system` into the video at `path`, as ponderalis-render does (its frames
    are the same: the start, every frame_every-th step and the last step, drawn by the window's
    own code); returns the path. The format follows the extension: .mp4, .webm, .gif or .mkv.
    turn: view angles in degrees, e.g. {"x": 30, "z": 10}; zoom: times the start scale; trails:
    positions kept per taon; numbers: draw the taons' numbers. The run uses the system's law,
    cool, blockade and readout and counts steps on from system.step; the system itself is not
    stepped (run() does that, with the same bits). Raises FloatFault at a faulting step (the
    video still holds the frames up to it) and FileError when the program fails."""
    import os
    import pathlib
    import subprocess
    import tempfile
    steps = int(steps)
    path = pathlib.Path(os.fspath(path))
    with tempfile.TemporaryDirectory(prefix="ponderalis-render-") as tmp:
        tnf = pathlib.Path(tmp) / "start.tnf"
        system.save(tnf)
        settings = {name: getattr(system, name) for name in _setting_keywords}
        if threads is not None:
            settings["threads"] = threads
        args = [_render_program(), *_runner_arguments(str(tnf), steps, system.step, **settings),
                "-o", str(path), "--frame-every", str(int(frame_every)), "--fps", str(fps)]
        if turn:
            args += ["--turn", ",".join(f"{k}={v}" for k, v in dict(turn).items())]
        args += ["--zoom", str(zoom)] if zoom is not None else []
        args += ["--trails", str(int(trails))] if trails else []
        args += ["--numbers"] if numbers else []
        done = subprocess.run(args, capture_output=True, text=True)
    message = done.stderr.strip().splitlines()[-1] if done.stderr.strip() else ""
    if done.returncode == 3:
        raise FloatFault(message)
    if done.returncode != 0:
        raise FileError(f"ponderalis-render exit {done.returncode}: {message}")
    return path


class SettingWarning(UserWarning):
    """A setting given for a System taken from a file differs from the one the file records
    (the run goes on with the one given, and no longer repeats the file's bits)."""


def _from_file(record, step, recorded, given, origin):
    """A System from a file's record, taken at `step`, with the settings the file records
    (law, cool, blockade, velocities) unless given; warns where a given one differs."""
    import warnings
    known = _setting_keywords
    for name in given:
        if name not in known:
            raise ArgumentError(f"system() has no argument {name!r}; it takes the step and "
                                f"{', '.join(known)}")
    s = System.from_bytes(record, step=step, **{**recorded, **given})
    for name, value in given.items():
        if name in recorded and getattr(s, name) != recorded[name]:
            warnings.warn(f"{origin} was run with {name}={recorded[name]!r}; going on with "
                          f"{name}={getattr(s, name)!r} as given", SettingWarning, stacklevel=3)
    return s


System.from_arrays = staticmethod(_from_arrays)
System.lattice = staticmethod(_lattice)
System.ring = staticmethod(_ring)
System._repr_html_ = _repr_html
)PY";

// lattice with shape (2, 2, 2) and spacing 1 centres an axis by (i - 0.5) * 1, giving -0.5 and
// 0.5; the transpose before ravel makes x vary fastest, so taon 2 is at (0.5, -0.5, -0.5). ring
// with n=4 and radius 1 puts taon 2 a quarter turn on, at z = -1, which is up on a screen where z
// points down. The HTML picture fits the larger span into 240 - 2 * 14 = 212 pixels; a single taon
// has span 0, so the floor of 1e-300 keeps the division finite and the dot lands at the centre,
// 120.
void BindExtras(pybind11::module_& m) {
  // The module's dictionary serves as globals and, with no locals given, as locals too:
  // definitions become module attributes, and the functions look up TAONS, ArgumentError,
  // _setting_keywords and _runner_arguments there when called. System is needed at once, because
  // the last lines of the source assign to its attributes, so BindSystem has to come first or a
  // NameError stops the import. The source also imports numpy as it runs, so the module cannot
  // load without it. render takes exit code 3 as a FloatFault and other nonzero codes as a
  // FileError, with the last line of standard error as the message.
  pybind11::exec(ExtrasSource, m.attr("__dict__"));
  // A function or class made by exec takes its __module__ from the __name__ in the dictionary,
  // which is the compiled module's. Setting it to ponderalis makes help and warnings show the
  // public name, and pickle then looks these names up in ponderalis, so the package has to offer
  // them there. A name listed here that the source does not define raises AttributeError during
  // the import. The builders are reached through System instead; the source sets their __name__
  // and __qualname__ itself, and names with a leading underscore are left as they are.
  for (const char* name : {"to_float64", "render", "SettingWarning"})
    m.attr(name).attr("__module__") = "ponderalis";
}

}  // namespace pond::python
