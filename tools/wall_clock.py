#!/usr/bin/env python3
"""Wall-clock time of headless worlds, two programs in alternating rounds.

Wall times on a shared machine drift with what else runs, so the two programs take turns, each
round on the same core, and the medians of their times and the ratio of the medians are
printed: a machine's changing speed falls on both alike. The worlds are the default one, a
crowded one and one of 200 biots at 1080p, each run whole (start-up included) from a fresh home
of its own. Nothing here fails on a figure: it reports.

    tools/wall_clock.py --binary build/Quor31 --before base/build/Quor31 --rounds 7
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# name, the headless run's arguments
CASES = [
    ("default-s1", ["--seed", "1", "--frames", "20000", "--size", "1024x768"]),
    ("crowded-s1", ["--seed", "1", "--frames", "1000", "--size", "1024x768",
                    "--population", "500"]),
    ("200-1080p", ["--seed", "1", "--frames", "3000", "--size", "1920x1080",
                   "--population", "200"]),
]


def seconds(binary, arguments, core):
    home = tempfile.mkdtemp(prefix="quor-wall-")
    try:
        env = dict(os.environ,
                   XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_DIRS=os.path.join(home, "etc-xdg"))
        command = [binary, "--headless"] + arguments
        if core is not None and shutil.which("taskset"):
            command = ["taskset", "-c", str(core)] + command
        start = time.perf_counter()
        done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, check=False)
        took = time.perf_counter() - start
        if done.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (" ".join(command), done.returncode,
                                                       done.stderr[-500:]))
        return took
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True, help="the Quor31 program to measure")
    parser.add_argument("--before", required=True, help="the program it is compared with")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--core", type=int, default=3,
                        help="the core every run is kept on (-1: any)")
    args = parser.parse_args()
    core = args.core if args.core >= 0 else None
    print("%-12s %10s %10s %8s" % ("case", "before s", "after s", "ratio"))
    for name, arguments in CASES:
        before, after = [], []
        for _ in range(max(1, args.rounds)):
            before.append(seconds(args.before, arguments, core))
            after.append(seconds(args.binary, arguments, core))
        b, a = statistics.median(before), statistics.median(after)
        print("%-12s %10.3f %10.3f %8.3f" % (name, b, a, a / b), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
