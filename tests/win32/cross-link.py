#!/usr/bin/env python3
"""A Linux world and a Windows world under Wine, linked over loopback: the Linux world A connects
its right side to the Windows world B, which listens, and biots must cross both ways. Both are
watched through the status request any program may make. The bytes on the wire are the same on
both platforms, so this is also the Windows program against the Linux protocol code.

Usage: cross-link.py <Quor31.exe> <Linux Quor31>; WINEPREFIX names the Wine prefix. Exits 77
(skipped) when the Linux program is missing."""
import os
import socket
import subprocess
import sys
import tempfile
import time

LINK_GUARD = 120  # seconds; on an idle machine biots cross both ways within a few
REQUEST_GUARD = 2


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def status(port):
    """The world's report as a dict, or {} when it does not answer."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=REQUEST_GUARD) as s:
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
        return {}
    if len(data) < 4 or data[0] != 5 or data[1] != 0x1F:
        return {}
    body = data[4:4 + (data[2] | data[3] << 8)].decode("latin-1")
    return dict(line.split("=", 1) for line in body.splitlines() if "=" in line)


def number(report, name):
    try:
        return int(report.get(name, "0"))
    except ValueError:
        return 0


def main():
    windows_program, linux_program = sys.argv[1], sys.argv[2]
    wine = os.environ.get("QUOR_WINE") or "wine"
    if not os.access(linux_program, os.X_OK):
        print(f"cross-link: skipped: no Linux program at {linux_program} (make build)")
        return 77
    port_a, port_b = free_port(), free_port()
    world = ["--headless", "--new", "--seed", "7", "--frames", "2000000000", "--population",
             "120", "--quiet"]

    key = r"HKEY_CURRENT_USER\Software\Quorvane\Saver\3.1"
    for name, value in [("bNetwork", 1), ("bListen", 1), ("ListenPort", port_b), ("sound", 0)]:
        subprocess.run([wine, "reg", "add", key, "/v", name, "/t", "REG_DWORD", "/d", str(value),
                        "/f"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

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

    b = subprocess.Popen([wine, windows_program] + world + ["--size", "800x400"])
    a = subprocess.Popen([linux_program] + world + ["--size", "800x600"], env=env)
    passed = False
    report_a, report_b = {}, {}
    try:
        deadline = time.time() + LINK_GUARD
        while time.time() < deadline:
            report_a, report_b = status(port_a), status(port_b)
            if (number(report_a, "SIDE_1_EXITED") >= 1 and number(report_b, "SIDE_0_ENTERED") >= 1
                    and number(report_b, "SIDE_0_EXITED") >= 1
                    and number(report_a, "SIDE_1_ENTERED") >= 1):
                passed = True
                break
            if a.poll() is not None or b.poll() is not None:
                print("cross-link: a world ended early", file=sys.stderr)
                break
            time.sleep(0.5)
    finally:
        for process in (a, b):
            process.kill()
            process.wait()
        subprocess.run(["rm", "-rf", home])

    def side(report, i):
        return (f"entered {number(report, f'SIDE_{i}_ENTERED')}, "
                f"exited {number(report, f'SIDE_{i}_EXITED')}, "
                f"linked to {report.get(f'SIDE_{i}_NAME', '?')!r} at "
                f"{report.get(f'SIDE_{i}_ADDRESS', '?')}")
    print(f"cross-link: Linux world A, right side: {side(report_a, 1)}")
    print(f"cross-link: Windows world B, left side: {side(report_b, 0)}")
    print(f"cross-link: populations A {report_a.get('POPULATION', '?')}, "
          f"B {report_b.get('POPULATION', '?')}")
    if not passed:
        print("cross-link: biots did not cross both ways in time", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
