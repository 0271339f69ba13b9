#!/usr/bin/python3
"""The Python module against the batch runner, as rate ratios measured in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_run.py [--build build] [--steps N] [--repeats R]

run:      s.run(N) on a dense 48-taon system under PES-Gravons against `ponderalis-run --steps N`
          on the same file (the runner's time includes its start and its file reads and writes,
          which are small beside N steps). ratio = runner time / Python time: at 1 the module
          steps as fast as the runner; the target is at least 0.98.
          The same once more on one thread each, by processor time (the runner's includes its
          start), which a busy machine disturbs less than the wall clock.
per call: s.run(1) called N times against one s.run(N): what each call costs on top of its step.

Each figure is the median of R interleaved pairs, so that a busy machine slows both sides of a
pair alike. Both sides must end in the same bits; the script says so or fails.
"""
import argparse
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np


def dense_lattice(ponderalis, seed=1):
    """48 taons on a jittered 4 x 4 x 3 lattice of spacing about 1 with B near 1: under
    PES-Gravons every taon feels its neighbours."""
    rng = np.random.default_rng(seed)
    st = ponderalis.System().state()
    k = np.arange(48)
    st["present"] = 1
    st["a"] = rng.uniform(0.5, 3, 48)
    st["b"] = rng.uniform(0.95, 1.1, 48)
    st["x"] = k % 4 + rng.uniform(-0.08, 0.08, 48)
    st["y"] = (k // 4) % 4 + rng.uniform(-0.08, 0.08, 48)
    st["z"] = k // 16 + rng.uniform(-0.08, 0.08, 48)
    for f in "vuw":
        st[f] = rng.uniform(-0.1, 0.1, 48)
    s = ponderalis.System(law="pes")
    s.set_state(st)
    s.dt = "0.01"
    return s


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("PONDERALIS_BUILD", "build"))
    parser.add_argument("--steps", type=int, default=2000)
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import ponderalis

    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        start = dense_lattice(ponderalis)
        start.save(tmp / "lattice.tnf")
        runner = [str(build / "ponderalis-run"), str(tmp / "lattice.tnf"), "--steps", str(args.steps),
                  "--law", "pes", "--out", str(tmp / "out.tnf")]

        ratios, runner_rates, python_rates = [], [], []
        for repeat in range(args.repeats + 1):  # the first pair warms the caches and is dropped
            t0 = time.perf_counter()
            subprocess.run(runner, check=True, stderr=subprocess.DEVNULL)
            t_runner = time.perf_counter() - t0
            s = start.copy()
            t0 = time.perf_counter()
            s.run(args.steps)
            t_python = time.perf_counter() - t0
            if bytes(s) != (tmp / "out.tnf").read_bytes():
                sys.exit("the module and the runner ended in different bits")
            if repeat == 0:
                continue
            ratios.append(t_runner / t_python)
            runner_rates.append(args.steps / t_runner)
            python_rates.append(args.steps / t_python)
        print(f"run: {args.steps} steps, 48 taons, PES-Gravons, median of {args.repeats} pairs")
        print(f"  runner {statistics.median(runner_rates):.0f} steps/s, "
              f"module {statistics.median(python_rates):.0f} steps/s, "
              f"ratio {statistics.median(ratios):.3f} (target >= 0.98)")

        # The same on one thread each, by processor time: on a busy machine the steadier figure.
        cpu_ratios = []
        for repeat in range(args.repeats + 1):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            subprocess.run(runner + ["--threads", "1"], check=True, stderr=subprocess.DEVNULL)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu_runner = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
            s = start.copy()
            t0 = time.thread_time()
            s.run(args.steps, threads=1)
            cpu_python = time.thread_time() - t0
            if repeat > 0:
                cpu_ratios.append(cpu_runner / cpu_python)
        print(f"  one thread each, processor time: ratio {statistics.median(cpu_ratios):.3f}")

        ones, one_run, overheads = [], [], []
        for _ in range(args.repeats):
            a, b = start.copy(), start.copy()
            t0 = time.perf_counter()
            for _ in range(args.steps):
                a.run(1)
            t_ones = time.perf_counter() - t0
            t0 = time.perf_counter()
            b.run(args.steps)
            t_one = time.perf_counter() - t0
            if a != b:
                sys.exit("run(1) n times and run(n) ended in different bits")
            ones.append(t_ones)
            one_run.append(t_one)
            overheads.append((t_ones - t_one) / args.steps)
        ratio = statistics.median(o / t for o, t in zip(one_run, ones))
        print(f"per call: s.run(1) x {args.steps} against s.run({args.steps}), median of {args.repeats}")
        print(f"  rate ratio {ratio:.3f}; each call costs {statistics.median(overheads) * 1e6:.1f} us "
              f"beyond its step ({statistics.median(one_run) / args.steps * 1e6:.1f} us)")


if __name__ == "__main__":
    main()
