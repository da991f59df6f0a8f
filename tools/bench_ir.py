#!/usr/bin/env python3
"""Instructions per frame of headless worlds, counted by callgrind.

Instruction counts hold on a shared or busy machine where wall times do not. Each case runs
the program twice under callgrind from the same seed, for its frames and for none, and takes
the difference: what start-up, loading and saving cost is left out. Per biot-frame divides by
the mean of the population at the start and at the end of the run.

The figures are compared with a baseline file (bench/ir-baseline.txt) and printed with their
ratios. With --before, a second program is measured in the same run and the two are compared
with each other instead. Nothing here fails on a figure: it reports.

    tools/bench_ir.py --binary build/Quor31
    tools/bench_ir.py --binary build/Quor31 --before build-base/Quor31
    tools/bench_ir.py --binary build/Quor31 --write-baseline bench/ir-baseline.txt \
        --baseline-commit 1086462

The baseline's header names the commit its program was built from (--baseline-commit), so that
a comparison says what it compares against.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

# name, seed, frames, population (None: the settings' own), world size
CASES = [
    ("default-s1", 1, 2000, None, "1024x768"),
    ("default-s2", 2, 2000, None, "1024x768"),
    ("default-s3", 3, 2000, None, "1024x768"),
    ("crowded-s1", 1, 200, 500, "1024x768"),
    ("crowded-s2", 2, 200, 500, "1024x768"),
]


def run_counted(binary, seed, frames, population, size):
    """Returns (instructions, population at the end) of one headless run under callgrind."""
    home = tempfile.mkdtemp(prefix="quor-ir-")
    try:
        out = os.path.join(home, "callgrind.out")
        env = dict(os.environ,
                   XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_DIRS=os.path.join(home, "etc-xdg"))
        command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                   binary, "--headless", "--seed", str(seed), "--frames", str(frames),
                   "--size", size]
        if population is not None:
            command += ["--population", str(population)]
        done = subprocess.run(command, env=env, capture_output=True, text=True, check=False)
        if done.returncode != 0:
            raise RuntimeError("%s failed (%d):\n%s" % (" ".join(command), done.returncode,
                                                        done.stderr[-2000:]))
        match = re.search(r"^POPULATION=(\d+)", done.stdout, re.M)
        end_population = int(match.group(1)) if match else 0
        with open(out, encoding="utf-8", errors="replace") as f:
            text = f.read()
        totals = re.search(r"^totals:\s+(\d+)", text, re.M) or re.search(
            r"^summary:\s+(\d+)", text, re.M)
        if not totals:
            raise RuntimeError("no instruction total in " + out)
        return int(totals.group(1)), end_population
    finally:
        shutil.rmtree(home, ignore_errors=True)


def measure(binary, jobs):
    """Returns {case: (instructions per frame, per biot-frame)}."""
    work = []
    for name, seed, frames, population, size in CASES:
        work.append((name, frames, seed, population, size))
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {}
        for name, frames, seed, population, size in work:
            futures[(name, "run")] = pool.submit(run_counted, binary, seed, frames, population,
                                                 size)
            futures[(name, "zero")] = pool.submit(run_counted, binary, seed, 0, population, size)
        for name, frames, seed, population, size in work:
            ran, end_population = futures[(name, "run")].result()
            zero, start_population = futures[(name, "zero")].result()
            per_frame = (ran - zero) / frames
            biots = (start_population + end_population) / 2
            results[name] = (per_frame, per_frame / biots if biots > 0 else 0.0)
    return results


def read_baseline(path):
    baseline = {}
    if not path or not os.path.exists(path):
        return baseline
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if len(line) >= 2:
                baseline[line[0]] = float(line[1])
    return baseline


def human(n):
    if n >= 1e6:
        return "%.2fM" % (n / 1e6)
    if n >= 1e3:
        return "%.1fk" % (n / 1e3)
    return "%.0f" % n


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True, help="the Quor31 program to measure")
    parser.add_argument("--before", help="a second program to measure and compare against")
    parser.add_argument("--baseline", default=os.path.join(here, "..", "bench",
                                                           "ir-baseline.txt"))
    parser.add_argument("--write-baseline", help="write the figures to this file")
    parser.add_argument("--baseline-commit", help="the commit the measured program was built "
                        "from, named in the written baseline's header")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    if shutil.which("valgrind") is None:
        print("bench-ir: valgrind is not installed (apt-get install valgrind)", file=sys.stderr)
        return 1

    after = measure(args.binary, args.jobs)
    if args.before:
        before = {name: v[0] for name, v in measure(args.before, args.jobs).items()}
        label = "before"
    else:
        before = read_baseline(args.baseline)
        label = "baseline"

    print("%-12s %14s %14s %14s %8s" % ("case", "Ir/frame", "Ir/biot-frame", label, "ratio"))
    for name, _, _, _, _ in CASES:
        per_frame, per_biot = after[name]
        ref = before.get(name)
        print("%-12s %14s %14s %14s %8s" % (name, human(per_frame), human(per_biot),
                                             human(ref) if ref else "-",
                                             "%.3f" % (per_frame / ref) if ref else "-"))
    if args.write_baseline:
        with open(args.write_baseline, "w", encoding="utf-8") as f:
            f.write("# Instructions per frame (callgrind, a 0-frame run subtracted) from\n"
                    "# tools/bench_ir.py; `make bench-ir` compares against these.\n")
            if args.baseline_commit:
                f.write("# Measured on the program built from commit %s.\n" %
                        args.baseline_commit)
            for name, _, _, _, _ in CASES:
                f.write("%s %.0f\n" % (name, after[name][0]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
