#!/usr/bin/python3
"""Counts the x87 instructions one step executes, per ordered pair, law by law.

Runs a small driver (ten steps of 48 taons, Blockade off, on one thread) under
callgrind with per-instruction counts, maps each executed address to its mnemonic
with objdump, and divides by the ordered pairs stepped. These are the figures of the
"fast step" rows of bench_step_floor; run this again after a change to the step.

  bench/bench_step_counts.py BUILD_DIR      (BUILD_DIR holds libponderalis_core.a)
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

DRIVER = r'''
#include <cstdlib>
#include "dynamics/step.h"
#include "support/systems.h"
using namespace pond;
int main(int argc, char** argv) {
  const Law law = Law(std::atoi(argv[1]));
  const bool literal = argc > 2;
  const TaonSystem start = law == Law::PES ? testing::DenseLattice(1) : testing::DenseSystem(1, 2);
  StepControls c;
  c.law = law;
  c.blockade = false;
  StepThread off(StepThreads::Off);
  for (int i = 0; i < STEPS; ++i) {
    TaonSystem s = start;
    if (literal) StepSystemLiteral(s, c); else StepSystem(s, c, &off);
  }
}
'''
STEPS = 10
PAIRS = STEPS * 48 * 47
SHOWN = ['fyl2x', 'f2xm1', 'frndint', 'fscale', 'fsqrt', 'fdiv', 'fmul', 'fadd', 'fsub', 'fldt',
         'fstpt', 'fnstsw']


def family(op):
    for f in ('fdiv', 'fmul', 'fadd', 'fsub'):
        if op.startswith(f):
            return f
    return op


def count(binary, args):
    names = {}
    dump = subprocess.run(['objdump', '-d', '--no-show-raw-insn', binary], capture_output=True,
                          text=True, check=True).stdout
    for line in dump.splitlines():
        m = re.match(r'\s+([0-9a-f]+):\s+(\S+)', line)
        if m:
            names[int(m.group(1), 16)] = family(m.group(2))
    with tempfile.NamedTemporaryFile(suffix='.cg') as out:
        subprocess.run(['valgrind', '--tool=callgrind', '--dump-instr=yes', '--compress-pos=no',
                        '--callgrind-out-file=' + out.name, binary] + args,
                       capture_output=True, check=True)
        totals = collections.Counter()
        after_call = False
        for line in open(out.name):
            if line.startswith('calls='):
                after_call = True  # the next cost line is the call's inclusive cost
                continue
            parts = line.split()
            if len(parts) < 3 or not parts[0].startswith('0x'):
                continue
            if after_call:
                after_call = False
                continue
            op = names.get(int(parts[0], 16))
            if op:
                totals[op] += int(parts[2])
    return totals


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else 'build'
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with tempfile.TemporaryDirectory() as tmp:
        src, exe = os.path.join(tmp, 'driver.cpp'), os.path.join(tmp, 'driver')
        with open(src, 'w') as f:
            f.write(DRIVER.replace('STEPS', str(STEPS)))
        subprocess.run(['g++', '-std=c++20', '-O2', '-no-pie', '-I' + os.path.join(root, 'src'),
                        '-I' + os.path.join(root, 'tests'), src,
                        os.path.join(build, 'libponderalis_core.a'), '-lpthread', '-o', exe],
                       check=True)
        print('per ordered pair ' + ' '.join('%7s' % n for n in SHOWN))
        for law, name in enumerate(('E', 'PE', 'PES')):
            for literal in (False, True):
                totals = count(exe, [str(law)] + (['literal'] if literal else []))
                print('%-4s %-11s ' % (name, 'literal' if literal else 'fast') +
                      ' '.join('%7.2f' % (totals[n] / PAIRS) for n in SHOWN))


if __name__ == '__main__':
    main()
