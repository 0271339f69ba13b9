#!/usr/bin/python3
"""The orbit of e-binary: both taons' paths and the centre-of-mass readout, as a PNG.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/orbit.py build/examples/e-binary.tnf orbit.png
"""
import argparse

import matplotlib

matplotlib.use("Agg")  # a file, no window
import matplotlib.pyplot as plt
import numpy as np

import ponderalis


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tnf", nargs="?", default="build/examples/e-binary.tnf")
    parser.add_argument("png", nargs="?", default="orbit.png")
    parser.add_argument("--steps", type=int, default=20000)
    parser.add_argument("--every", type=int, default=20)
    args = parser.parse_args()

    s = ponderalis.System.load(args.tnf, law="e")
    readouts, frames = s.run(args.steps, every=args.every, record="positions")
    # longdouble -> double only for drawing; the run itself stays in 80 bits.
    xyz = frames.astype(np.float64)
    # Draw the plane the orbit lies in: the two axes along which the taons move the most.
    present = [k - 1 for k in s.present()]
    spread = np.ptp(xyz[:, present, :], axis=(0, 1))
    across, up = sorted(np.argsort(spread)[-2:])
    xy = xyz[:, :, [across, up]]
    time = readouts["time"].astype(np.float64)

    fig, (paths, distance) = plt.subplots(1, 2, figsize=(11, 5))
    for k in s.present():
        paths.plot(xy[:, k - 1, 0], xy[:, k - 1, 1], lw=0.7, label=f"taon {k}")
        paths.plot(*xy[-1, k - 1], "o", color=paths.lines[-1].get_color())
    paths.plot(0, 0, "k+", ms=10, label="centre")
    paths.set(xlabel="xyz"[across], ylabel="xyz"[up], aspect="equal", title=f"{args.steps} steps of dt = {s.dt:g}")
    paths.legend(loc="upper right", fontsize="small")

    distance.plot(time, readouts["cm_distance"].astype(np.float64), lw=0.8)
    distance.set(xlabel="time", ylabel="cm_distance (taons 1, 3, 5, 7)",
                 title="centre-of-mass readout")
    fig.suptitle("e-binary under E-Gravons")
    fig.tight_layout()
    fig.savefig(args.png, dpi=100)
    print(f"{args.png}: {len(readouts)} rows, cm_distance from "
          f"{readouts['cm_distance'].min():.4g} to {readouts['cm_distance'].max():.4g}")


if __name__ == "__main__":
    main()
