#!/usr/bin/env python3
"""CPU the screen saver costs, measured under Xvfb.

Starts a private Xvfb (-displayfd, so no fixed display number) of the given size, runs the
program as the screen saver (`/s`) in a fresh settings folder with the given population, lets
it settle, then reads /proc/<pid>/stat and /proc/<pid>/task/*/stat at the start and the end of
the measured span. Prints the share of one core taken by the whole process, by its
user-interface thread (the main thread) and by each other thread that took any time.

The X server's own cost (software rendering of what the saver presents) is not the saver's
and is left out; it is printed apart.

    tools/saver_cpu.py --binary build/Quor31 --seconds 25
    tools/saver_cpu.py --binary build/Quor31 --population 500
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CLOCK = os.sysconf("SC_CLK_TCK")


def ticks(stat_path):
    """(name, user + system ticks) of a /proc stat file, or None when it is gone."""
    try:
        with open(stat_path, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return name, int(fields[11]) + int(fields[12])


def sample(pid):
    threads = {}
    task_dir = "/proc/%d/task" % pid
    for tid in os.listdir(task_dir):
        got = ticks(os.path.join(task_dir, tid, "stat"))
        if got:
            threads[int(tid)] = got
    whole = ticks("/proc/%d/stat" % pid)
    return (whole[1] if whole else 0), threads


def start_xvfb(size):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--population", type=int, default=20)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--seconds", type=float, default=25.0)
    args = parser.parse_args()
    if shutil.which("Xvfb") is None:
        print("saver_cpu: Xvfb is not installed", file=sys.stderr)
        return 1

    home = tempfile.mkdtemp(prefix="quor-cpu-")
    xvfb, display = start_xvfb(args.size)
    saver = None
    try:
        config = os.path.join(home, "config", "quorvane")
        os.makedirs(config)
        with open(os.path.join(config, "user.reg"), "w", encoding="utf-8") as f:
            f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1]\n"
                    "\"population\"=dword:%08x\n" % args.population)
        env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_DIRS=os.path.join(home, "etc-xdg"), QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        saver = subprocess.Popen([args.binary, "/s"], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        time.sleep(args.settle)
        if saver.poll() is not None:
            print("saver_cpu: the saver ended early (%d)" % saver.returncode, file=sys.stderr)
            return 1
        whole0, threads0 = sample(saver.pid)
        x0 = ticks("/proc/%d/stat" % xvfb.pid)[1]
        t0 = time.monotonic()
        time.sleep(args.seconds)
        whole1, threads1 = sample(saver.pid)
        x1 = ticks("/proc/%d/stat" % xvfb.pid)[1]
        span = time.monotonic() - t0
        if saver.poll() is not None:
            print("saver_cpu: the saver ended during the measurement", file=sys.stderr)
            return 1

        def share(delta):
            return 100.0 * delta / CLOCK / span

        print("saver %s, %d biots, %.0f s: whole process %.2f %% of one core" %
              (args.size, args.population, span, share(whole1 - whole0)))
        for tid, (name, end) in sorted(threads1.items()):
            begin = threads0.get(tid, (name, 0))[1]
            role = "user-interface thread" if tid == saver.pid else "thread " + name
            if tid == saver.pid or end > begin:
                print("  %-28s %.2f %%" % (role, share(end - begin)))
        print("  (X server, not counted: %.2f %%)" % share(x1 - x0))
        return 0
    finally:
        if saver is not None and saver.poll() is None:
            saver.send_signal(signal.SIGTERM)
            try:
                saver.wait(5)
            except subprocess.TimeoutExpired:
                saver.kill()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
