#!/usr/bin/env python3
"""CPU the screen saver costs, measured under Xvfb.

Starts a private Xvfb of the given size (on --display N, or on the first free display it finds
when none is given), runs the
program as the screen saver (`/s`) in a fresh settings folder with the given population, lets
it settle, then reads each thread's time on a CPU (/proc/<pid>/task/*/schedstat, in
nanoseconds) at the start and the end of the measured span. Prints the share of one core taken
by the whole process, by its user-interface thread (the main thread) and by each other thread
that took any time.

With --before, a second program is measured in the same run: the two take turns (--rounds
times each, the same settings), and the medians of their shares and the ratio of the medians
are printed, so that a machine's changing speed falls on both alike. With --world, every run
starts from the same population file instead of a new random world of its own.

The X server's own cost (software rendering of what the saver presents) is not the saver's
and is left out; it is printed apart.

    tools/saver_cpu.py --binary build/Quor31 --seconds 25
    tools/saver_cpu.py --binary build/Quor31 --population 500
    tools/saver_cpu.py --binary build/Quor31 --before base/Quor31 --population 500 --rounds 3
    tools/saver_cpu.py --binary build/Quor31 --before base/Quor31 --world w500.dat --rounds 3
    tools/saver_cpu.py --binary build/Quor31 --display 97

A display number keeps the measurement off displays other servers may take at the same time;
one that is taken already makes the run fail with the server's reason.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

def name_of(stat_path):
    try:
        with open(stat_path, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return None
    return text[text.index("(") + 1:text.rindex(")")]


def cpu_ns(schedstat_path):
    """Nanoseconds the task has run on a CPU, or None when it is gone."""
    try:
        with open(schedstat_path, encoding="utf-8") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def sample(pid):
    """{tid: (name, ns on a CPU)} of each thread alive now."""
    threads = {}
    task_dir = "/proc/%d/task" % pid
    for tid in os.listdir(task_dir):
        ns = cpu_ns(os.path.join(task_dir, tid, "schedstat"))
        name = name_of(os.path.join(task_dir, tid, "stat"))
        if ns is not None and name is not None:
            threads[int(tid)] = (name, ns)
    return threads


def start_xvfb(size, display=None):
    """(server, ":N"): a private Xvfb, ready for clients. On the given display number, or on the
    first free one when None. Raises RuntimeError when the server does not come up."""
    read_end, write_end = os.pipe()
    command = ["Xvfb"]
    if display is not None:
        command.append(":%d" % display)
    # With a number as well, -displayfd only says when the server is ready.
    command += ["-displayfd", str(write_end), "-screen", "0", size + "x24", "-nolisten", "tcp"]
    xvfb = subprocess.Popen(command, pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        xvfb.wait()
        reason = [line.replace("(EE)", "").strip()
                  for line in xvfb.stderr.read().decode(errors="replace").splitlines()]
        reason = [line for line in reason if line]
        raise RuntimeError("Xvfb did not start%s: %s" % (
            "" if display is None else " on :%d" % display,
            reason[-1] if reason else "exit status %d" % xvfb.returncode))
    xvfb.stderr.close()
    return xvfb, ":" + number.decode().strip()


def measure(binary, args):
    """One measured run: (whole %, user-interface %, {thread role: %}, X server %), or None."""
    home = tempfile.mkdtemp(prefix="quor-cpu-")
    try:
        xvfb, display = start_xvfb(args.size, args.display)
    except RuntimeError as error:
        shutil.rmtree(home, ignore_errors=True)
        print("saver_cpu: %s" % error, file=sys.stderr)
        return None
    saver = None
    try:
        config = os.path.join(home, "config", "quorvane")
        os.makedirs(config)
        with open(os.path.join(config, "user.reg"), "w", encoding="utf-8") as f:
            f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1]\n"
                    "\"population\"=dword:%08x\n" % args.population)
        if args.world:
            data = os.path.join(home, "data", "quorvane")
            os.makedirs(data)
            shutil.copyfile(args.world, os.path.join(data, "quor31.dat"))
        env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_DIRS=os.path.join(home, "etc-xdg"), QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        saver = subprocess.Popen([binary, "/s"], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        time.sleep(args.settle)
        if saver.poll() is not None:
            print("saver_cpu: %s ended early (%d)" % (binary, saver.returncode), file=sys.stderr)
            return None
        threads0 = sample(saver.pid)
        x0 = sum(ns for _, ns in sample(xvfb.pid).values())
        t0 = time.monotonic()
        time.sleep(args.seconds)
        threads1 = sample(saver.pid)
        x1 = sum(ns for _, ns in sample(xvfb.pid).values())
        span = time.monotonic() - t0
        if saver.poll() is not None:
            print("saver_cpu: %s ended during the measurement" % binary, file=sys.stderr)
            return None

        def share(delta_ns):
            return 100.0 * delta_ns / 1e9 / span

        # Threads that ended during the span took time that the whole no longer shows; the
        # whole is what the threads alive at both ends took.
        whole = sum(ns - threads0.get(tid, (name, 0))[1] for tid, (name, ns) in threads1.items())
        roles = {}
        for tid, (name, end) in sorted(threads1.items()):
            begin = threads0.get(tid, (name, 0))[1]
            role = "user-interface thread" if tid == saver.pid else "thread " + name
            if tid == saver.pid or end > begin:
                roles[role] = roles.get(role, 0.0) + share(end - begin)
        return share(whole), roles.get("user-interface thread", 0.0), roles, share(x1 - x0)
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


def report(label, args, runs):
    wholes = [r[0] for r in runs]
    uis = [r[1] for r in runs]
    print("%s: saver %s, %d biots, %.0f s x %d: whole process %.2f %% of one core "
          "(median; runs %s)" % (label, args.size, args.population, args.seconds, len(runs),
                                 statistics.median(wholes),
                                 ", ".join("%.2f" % w for w in wholes)))
    print("  %-28s %.2f %%" % ("user-interface thread", statistics.median(uis)))
    roles = sorted({role for r in runs for role in r[2]} - {"user-interface thread"})
    for role in roles:
        print("  %-28s %.2f %%" % (role, statistics.median([r[2].get(role, 0.0) for r in runs])))
    print("  (X server, not counted: %.2f %%)" % statistics.median([r[3] for r in runs]))
    return statistics.median(wholes), statistics.median(uis)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--before", help="a second program, measured in turn with the first")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--population", type=int, default=20)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--seconds", type=float, default=25.0)
    parser.add_argument("--display", type=int, help="the X display number of the private "
                        "server (default: the first free one)")
    parser.add_argument("--world", help="a population file each run starts from (made with "
                        "--headless --seed S --size WxH --population N --frames 1 --save)")
    args = parser.parse_args()
    if shutil.which("Xvfb") is None:
        print("saver_cpu: Xvfb is not installed", file=sys.stderr)
        return 1
    programs = [("before", args.before)] if args.before else []
    programs.append(("after" if args.before else "program", args.binary))
    runs = {label: [] for label, _ in programs}
    for _ in range(max(1, args.rounds)):
        for label, binary in programs:
            got = measure(binary, args)
            if got is None:
                return 1
            runs[label].append(got)
    medians = {label: report(label + " " + binary, args, runs[label])
               for label, binary in programs}
    if args.before:
        (bw, bu), (aw, au) = medians["before"], medians["after"]
        print("ratio after/before: whole process %.2f, user-interface thread %.2f" %
              (aw / bw if bw > 0 else float("nan"), au / bu if bu > 0 else float("nan")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
