#!/usr/bin/python3
"""Scan taon 2's B of the vibrating pair (pe-pair) on every core, and plot the swing per B.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/b_scan.py build/examples/pe-pair.tnf b-scan.png

The same cases as examples/b-scan.sweep (B = 0.5, 0.55, ... 1.5), each a run of its own in a
worker process; b-scan.csv gets B and the smallest and largest cm_distance of each run.
"""
import argparse
import concurrent.futures
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import ponderalis


def one_case(record, b, law, steps, every):
    """One run; a worker gets the system as its 3912-byte record and gives back the readout."""
    s = ponderalis.System.from_bytes(record, law=law, threads=1)  # one core per case
    s[2].b = b
    return b, s.run(steps, every=every)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tnf", nargs="?", default="build/examples/pe-pair.tnf")
    parser.add_argument("png", nargs="?", default="b-scan.png")
    parser.add_argument("--law", default="pe", choices=["e", "pe", "pes"])
    parser.add_argument("--steps", type=int, default=20000)
    parser.add_argument("--every", type=int, default=100)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    args = parser.parse_args()

    record = bytes(ponderalis.System.load(args.tnf))
    # Text gives the nearest 80-bit value of each B, as the sweep file does.
    values = [f"{0.5 + 0.05 * i:.2f}" for i in range(21)]
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(one_case, record, b, args.law, args.steps, args.every) for b in values]
        results = sorted((float(b), r) for b, r in (f.result() for f in futures))

    with open(os.path.splitext(args.png)[0] + ".csv", "w") as csv:
        csv.write("b,min_cm_distance,max_cm_distance\n")
        for b, r in results:
            csv.write(f"{b},{r['cm_distance'].min()},{r['cm_distance'].max()}\n")

    fig, (lines, swing) = plt.subplots(1, 2, figsize=(11, 4.5))
    colours = plt.cm.viridis(np.linspace(0, 1, len(results)))
    for (b, r), colour in zip(results, colours):
        lines.plot(r["time"].astype(float), r["cm_distance"].astype(float), color=colour, lw=0.7)
    lines.set(xlabel="time", ylabel="cm_distance", title="readout per case (dark: B = 0.5)")
    bs = [b for b, _ in results]
    swing.plot(bs, [r["cm_distance"].max() for _, r in results], "o-", label="largest")
    swing.plot(bs, [r["cm_distance"].min() for _, r in results], "o-", label="smallest")
    swing.set(xlabel="B of taon 2", ylabel="cm_distance", title="swing of the pair")
    swing.legend()
    fig.suptitle(f"pe-pair under law {args.law}: {len(results)} cases, {args.steps} steps each")
    fig.tight_layout()
    fig.savefig(args.png, dpi=100)
    print(f"{args.png}: {len(results)} cases on {args.jobs} processes")


if __name__ == "__main__":
    main()
