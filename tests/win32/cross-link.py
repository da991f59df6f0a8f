#!/usr/bin/env python3
"""A Linux world and a Windows world under Wine, linked over loopback for a minute, every biot
counted on both sides. The Linux world A connects its right side to the Windows world B, which
listens; biots cross both ways. The bytes on the wire are the same on both platforms, so this is
also the Windows program against the Linux protocol code.

Both worlds run at a fixed pace for the same number of frames and save their populations when
they end. Over the whole run both are asked for their status, in turns (A B A B ...), as any
program may ask:
- no biot is lost: a biot counts as exited at its sender once the receiver's ACCEPTED has
  arrived, and at most one is on its way in each direction, so every count of biots entered at
  one world lies between the other world's count of biots exited before it and one more than
  its count after it;
- no biot is made twice: the two population files hold no biot in common (the same id, parent
  and own genome);
- biots did cross, both ways, many times.

Usage: cross-link.py <Quor31.exe> <Linux Quor31>; WINEPREFIX names the Wine prefix.
CROSS_LINK_SECONDS sets the length (default 60). Exits 77 (skipped) when the Linux program is
missing."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SECONDS = int(os.environ.get("CROSS_LINK_SECONDS", "60"))
SPEED = 200  # frames per second of both worlds: the run is planned in frames
POPULATION = 120
LINK_GUARD = 60  # seconds for the first crossing each way; on an idle machine a few
END_GUARD = 90  # seconds after the planned end by which both worlds must have ended
REQUEST_GUARD = 2
MIN_CROSSINGS = 20  # each way over the run; a minute gives hundreds
A_RIGHT, B_LEFT = 1, 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def status(port):
    """The world's report as a dict, or None when it does not answer."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=REQUEST_GUARD) as s:
            s.settimeout(REQUEST_GUARD)
            s.sendall(bytes([0x04, 0x1F, 0x00, 0x00]))
            data = b""
            deadline = time.time() + REQUEST_GUARD
            while time.time() < deadline:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
                if len(data) >= 4 and len(data) >= 4 + (data[2] | data[3] << 8):
                    break
    except OSError:
        return None
    if len(data) < 4 or data[0] != 5 or data[1] != 0x1F:
        return None
    body = data[4:4 + (data[2] | data[3] << 8)].decode("latin-1")
    return dict(line.split("=", 1) for line in body.splitlines() if "=" in line)


def side(report, i):
    """(entered, exited) through side i, or None when the side has no link."""
    if report is None or f"SIDE_{i}_ENTERED" not in report:
        return None
    return int(report[f"SIDE_{i}_ENTERED"]), int(report[f"SIDE_{i}_EXITED"])


def biots_of(linux_program, path, env):
    dump = subprocess.run([linux_program, "--headless", "--dump", path], env=env,
                          capture_output=True, text=True)
    if dump.returncode != 0:
        raise SystemExit(f"cross-link: {path} cannot be read: {dump.stderr.strip()}")
    content = json.loads(dump.stdout)
    if content.get("droppedRecords"):
        raise SystemExit(f"cross-link: {path} has damaged records")
    return content["biots"]


class Checks:
    """The counts of one direction: the receiver's entered between the sender's exited."""

    def __init__(self, name):
        self.name = name
        self.checked = 0
        self.failures = []
        self.highest = 0

    def bracket(self, before, entered, after):
        if before is None or entered is None or after is None:
            return
        low, high = before[1], after[1]
        self.highest = max(self.highest, high)
        if high < low:
            return  # the link was made anew between the asks: its counts started again
        if low <= entered[0] <= high + 1:
            self.checked += 1
        else:
            self.failures.append(f"{self.name}: {entered[0]} entered, but {low} then {high} "
                                 f"exited around it")


def main():
    windows_program, linux_program = sys.argv[1], sys.argv[2]
    wine = os.environ.get("QUOR_WINE") or "wine"
    prefix = os.environ.get("WINEPREFIX")
    if not os.access(linux_program, os.X_OK):
        print(f"cross-link: skipped: no Linux program at {linux_program} (make build)")
        return 77
    if not prefix:
        raise SystemExit("cross-link: WINEPREFIX must name the Wine prefix of the test run")
    port_a, port_b = free_port(), free_port()
    frames = SPEED * SECONDS

    def world(seed):
        return ["--headless", "--new", "--seed", str(seed), "--frames", str(frames), "--speed",
                str(SPEED), "--population", str(POPULATION), "--save", "--quiet"]

    key = r"HKEY_CURRENT_USER\Software\Quorvane\Saver\3.1"
    for name, value in [("bNetwork", 1), ("bListen", 1), ("ListenPort", port_b), ("sound", 0)]:
        subprocess.run([wine, "reg", "add", key, "/v", name, "/t", "REG_DWORD", "/d", str(value),
                        "/f"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    b_file = os.path.join(prefix, "drive_c", "windows", "system32", "quor31.dat")
    if os.path.exists(b_file):
        os.remove(b_file)

    home = tempfile.mkdtemp(prefix="quorvane-cross-")
    os.makedirs(f"{home}/config/quorvane")
    with open(f"{home}/config/quorvane/user.reg", "w") as store:
        store.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1]\n"
                    f'"bNetwork"=dword:00000001\n"bListen"=dword:00000001\n'
                    f'"ListenPort"=dword:{port_a:08x}\n"bRight"=dword:00000001\n'
                    f'"RightHost"="127.0.0.1"\n"RightPort"=dword:{port_b:08x}\n'
                    '"sound"=dword:00000000\n')
    env = dict(os.environ, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
               XDG_CONFIG_DIRS=f"{home}/etc-xdg", SDL_AUDIODRIVER="dummy")
    a_file = f"{home}/data/quorvane/quor31.dat"

    # Different seeds: two worlds of one seed would start with the same biots.
    b = subprocess.Popen([wine, windows_program] + world(8) + ["--size", "800x400"])
    a = subprocess.Popen([linux_program] + world(7) + ["--size", "800x600"], env=env)
    a_to_b, b_to_a = Checks("A->B"), Checks("B->A")
    last = {}  # the last pair of reports in which both sides were linked
    failures = []
    try:
        start = time.time()
        asks = []  # (world, its side's counts), in the order asked
        checked_up_to = 1  # the asks before this one have been checked between their neighbours
        crossed = False
        while a.poll() is None or b.poll() is None:
            if time.time() > start + SECONDS + END_GUARD:
                failures.append("the worlds did not end by themselves in time")
                break
            report_a = status(port_a) if a.poll() is None else None
            report_b = status(port_b) if b.poll() is None else None
            asks += [("A", side(report_a, A_RIGHT)), ("B", side(report_b, B_LEFT))]
            if side(report_a, A_RIGHT) and side(report_b, B_LEFT):
                last = {"A": side(report_a, A_RIGHT), "B": side(report_b, B_LEFT)}
            # Each ask of one world between two asks of the other checks one direction.
            for k in range(checked_up_to, len(asks) - 1):
                (_, before), (asked, counts), (_, after) = asks[k - 1:k + 2]
                (a_to_b if asked == "B" else b_to_a).bracket(before, counts, after)
            checked_up_to = len(asks) - 1
            crossed = crossed or (a_to_b.highest > 0 and b_to_a.highest > 0)
            if not crossed and time.time() > start + LINK_GUARD:
                failures.append(f"biots did not cross both ways within {LINK_GUARD} s")
                break
            time.sleep(0.2)
    finally:
        for process in (a, b):
            if process.poll() is None:
                process.kill()
            process.wait()
    codes = (a.returncode, b.returncode)

    failures += a_to_b.failures[:5] + b_to_a.failures[:5]
    if codes != (0, 0):
        failures.append(f"the worlds ended with codes {codes[0]} (A) and {codes[1]} (B)")
    for checks in (a_to_b, b_to_a):
        if checks.highest < MIN_CROSSINGS:
            failures.append(f"{checks.name}: only {checks.highest} crossings")
        if checks.checked == 0:
            failures.append(f"{checks.name}: no count could be checked")
    distinct = 0
    if not failures:
        biots = {"A": biots_of(linux_program, a_file, env),
                 "B": biots_of(linux_program, b_file, env)}
        keys = {w: {(x["id"], x["parentId"], json.dumps(x["ownGenome"], sort_keys=True))
                    for x in biots[w]} for w in biots}
        twice = keys["A"] & keys["B"]
        distinct = len(keys["A"] | keys["B"])
        if twice:
            failures.append(f"{len(twice)} biots are in both worlds' files")
        print(f"cross-link: saved populations: A {len(biots['A'])}, B {len(biots['B'])}; "
              f"{distinct} distinct biots, {len(twice)} in both")
    shutil.rmtree(home, ignore_errors=True)

    print(f"cross-link: {SECONDS} s at {SPEED} frames per second; "
          f"A->B {a_to_b.highest} crossings ({a_to_b.checked} counts checked), "
          f"B->A {b_to_a.highest} crossings ({b_to_a.checked} counts checked)")
    if last:
        print(f"cross-link: last linked reports: A's right side entered {last['A'][0]}, "
              f"exited {last['A'][1]}; B's left side entered {last['B'][0]}, "
              f"exited {last['B'][1]}")
    for failure in failures:
        print(f"cross-link: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
