#!/usr/bin/python3
"""Stop a run, save it, resume it later: the result is the one long run, bit for bit.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/resume.py build/examples/pe-cluster.tnf resume.png

A taon file holds the state but not the step count, so the step goes beside it; a pickle holds
both, and the settings. ponderalis-run can resume the same file too (with the steps that remain).
"""
import argparse
import json
import pickle

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import ponderalis


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tnf", nargs="?", default="build/examples/pe-cluster.tnf")
    parser.add_argument("png", nargs="?", default="resume.png")
    parser.add_argument("--steps", type=int, default=4000)
    parser.add_argument("--every", type=int, default=10)
    args = parser.parse_args()
    first = args.steps // 2

    # The first half, then the system saved: as a taon file with its step, and as a pickle.
    s = ponderalis.System.load(args.tnf, law="pe", cool=True)
    before = s.run(first, every=args.every)
    s.save("halfway.tnf")
    with open("halfway.json", "w") as f:
        json.dump({"step": s.step, "law": s.law, "cool": s.cool}, f)
    with open("halfway.pickle", "wb") as f:
        pickle.dump(s, f)

    # Later, perhaps in another session: resume from the taon file ...
    with open("halfway.json") as f:
        saved = json.load(f)
    resumed = ponderalis.System.load("halfway.tnf", law=saved["law"], cool=saved["cool"])
    resumed.step = saved["step"]
    after = resumed.run(args.steps - first, every=args.every)
    # ... or from the pickle.
    with open("halfway.pickle", "rb") as f:
        unpickled = pickle.load(f)
    unpickled.run(args.steps - first, every=args.every)

    # The one long run, for comparison.
    whole = ponderalis.System.load(args.tnf, law="pe", cool=True)
    rows = whole.run(args.steps, every=args.every)
    joined = np.concatenate([before, after])
    same_rows = all(np.ascontiguousarray(joined[f]).tobytes() == np.ascontiguousarray(rows[f]).tobytes()
                    for f in rows.dtype.names)
    same = resumed == whole and unpickled == whole and same_rows
    print("resumed run equals the long run bit for bit:", same)

    fig, ax = plt.subplots(figsize=(7, 4))
    ax.plot(rows["time"].astype(float), rows["cm_distance"].astype(float), lw=3, alpha=0.35,
            label="one run")
    ax.plot(before["time"].astype(float), before["cm_distance"].astype(float), lw=1, label="first half")
    ax.plot(after["time"].astype(float), after["cm_distance"].astype(float), lw=1, label="resumed")
    ax.axvline(float(before["time"][-1]), color="grey", ls=":")
    ax.set(xlabel="time", ylabel="cm_distance", title="pe-cluster, Cool: stopped and resumed")
    ax.legend()
    fig.tight_layout()
    fig.savefig(args.png, dpi=100)
    return 0 if same else 1


if __name__ == "__main__":
    raise SystemExit(main())
