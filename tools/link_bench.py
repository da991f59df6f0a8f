#!/usr/bin/env python3
"""How many crossings a second two linked worlds sustain with none lost (`make bench-links`).

    tools/link_bench.py [--binary build/Quor31] [--keep]

Two headless worlds A and B at --speed 0 (as fast as the machine lets them) are linked on all
four sides over loopback, a two-world torus: A's right and bottom sides connect to B, whose left
and top sides face them, and B's right and bottom sides connect to A. After the links stand and a warm-up, the bench asks both worlds
for their status reports throughout a measured window and figures the biots that left each
world (counted on the ACCEPTED) and entered the other.

It reports crossings per second over the window, and fails (exit status 1) when a link dropped
during the window or when a direction's entered and exited counts differ by more than the one
biot that can be on its way at each end of the window: then biots were lost.

Settings come from the environment:
    BENCH_SECONDS     the measured window (default 5: at --speed 0 a population lives through
                      its whole life in seconds, and an extinct world waits for arrivals
                      while it is linked)
    BENCH_POPULATION  biots of a new population (default 500)
    BENCH_SIZE        both worlds' size (default 800x600)
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak  # noqa: E402  (its worlds and status requests)

LEFT, RIGHT, TOP, BOTTOM = 0, 1, 2, 3
LINK_GUARD_S = 30.0
WARM_UP_S = 1.0
POLL_S = 0.5
IN_FLIGHT = 2  # one biot on its way at each end of the window


def main():
    binary, keep = soak.parse_arguments(__doc__, "link-bench")
    seconds = soak.env_number("BENCH_SECONDS", 5.0)
    population = soak.env_number("BENCH_POPULATION", 500, int)
    size = os.environ.get("BENCH_SIZE", "") or "800x600"

    root = tempfile.mkdtemp(prefix="quorvane-link-bench-")
    pa = soak.free_port([])
    pb = soak.free_port([pa])
    settings = {"population": population, "speed": 0}

    def world(name, seed, port, other):
        more = {"bBottom": 1, "BottomHost": "127.0.0.1", "BottomPort": other}
        return soak.World(name, size, seed, port, other, root, binary, settings,
                          more_settings=more)

    a = world("A", 7, pa, pb)
    b = world("B", 8, pb, pa)
    # (sender, its side, receiver, its facing side)
    directions = [(a, RIGHT, b, LEFT), (a, BOTTOM, b, TOP), (b, RIGHT, a, LEFT),
                  (b, BOTTOM, a, TOP), (b, LEFT, a, RIGHT), (b, TOP, a, BOTTOM),
                  (a, LEFT, b, RIGHT), (a, TOP, b, BOTTOM)]
    failures = []

    def reports():
        out = {}
        for w in (a, b):
            text = w.request()
            out[w.name] = soak.parse_report(text) if text is not None else None
        return out

    def all_linked(r):
        return all(r[n] is not None and len(r[n]["sides"]) == 4 for n in ("A", "B"))

    try:
        for w in (a, b):
            w.start(10**9)
        end = time.monotonic() + LINK_GUARD_S
        r = reports()
        while not all_linked(r) and time.monotonic() < end:
            time.sleep(0.2)
            r = reports()
        if not all_linked(r):
            failures.append(f"the eight links did not stand within {LINK_GUARD_S:.0f}s")
            raise soak.Abort()
        time.sleep(WARM_UP_S)
        first = reports()
        t0 = time.monotonic()
        last = first
        last_t = t0
        peak = 0.0
        while time.monotonic() - t0 < seconds:
            time.sleep(POLL_S)
            r = reports()
            now = time.monotonic()
            if not all_linked(r):
                failures.append("a link dropped during the window")
                raise soak.Abort()
            for n in ("A", "B"):
                for s in range(4):
                    if r[n]["sides"][s]["exited"] < last[n]["sides"][s]["exited"]:
                        failures.append(f"{n}'s side {s} was linked anew during the window")
                        raise soak.Abort()
            step = sum(r[n]["sides"][s]["exited"] - last[n]["sides"][s]["exited"]
                       for n in ("A", "B") for s in range(4))
            peak = max(peak, step / (now - last_t))
            last, last_t = r, now
        dt = time.monotonic() - t0

        crossings = 0
        print(f"link-bench: two {size} worlds at --speed 0, population {population}, "
              f"{dt:.1f}s measured")
        for sender, s_side, receiver, r_side in directions:
            exited = (last[sender.name]["sides"][s_side]["exited"]
                      - first[sender.name]["sides"][s_side]["exited"])
            entered = (last[receiver.name]["sides"][r_side]["entered"]
                       - first[receiver.name]["sides"][r_side]["entered"])
            crossings += exited
            name = f"{sender.name}.{s_side}->{receiver.name}.{r_side}"
            print(f"  {name}: {exited} exited, {entered} entered")
            if abs(entered - exited) > IN_FLIGHT:
                failures.append(f"{name}: {exited} exited but {entered} entered")
        for w in (a, b):
            frames = last[w.name]["ticks"] - first[w.name]["ticks"]
            print(f"  {w.name}: {frames / dt:.0f} frames/s, population "
                  f"{last[w.name]['population']}")
        print(f"crossings per second: {crossings / dt:.1f} ({crossings} in {dt:.1f}s; "
              f"{peak:.0f} at the best {POLL_S}s)" + ("" if failures else ", none lost"))
    except soak.Abort:
        pass
    finally:
        for w in (a, b):
            w.stop_now()
    for f in failures:
        print(f"link-bench: FAIL {f}")
    if failures or keep:
        print(f"link-bench: homes and logs kept in {root}")
    else:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
