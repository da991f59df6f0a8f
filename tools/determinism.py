#!/usr/bin/env python3
"""Compares seeded worlds across builds of the program, byte for byte.

Every build runs the same table of headless worlds (seeds, sizes, populations, settings and
lengths) from a fresh home of its own, and the outputs must agree between all builds: the saved
population file and the status report byte for byte, and the picture pixel for pixel (the
Windows build writes its PNG uncompressed, so the files differ in their compressed bytes only).
A world that a compiler, its flags, the C library or the processor could change shows here.

  tools/determinism.py --build gcc-O2=build/Quor31 --build clang-O2=/tmp/clang/Quor31 \\
      [--build arm64=qemu:/path/Quor31] [--build mingw=wine:/path/Quor31.exe] [--cases full]

A build is NAME=PROGRAM; PROGRAM may start with "qemu:" (run under qemu-aarch64 with the
cross-compiler's sysroot, QUOR_QEMU_LD_PREFIX or /usr/aarch64-linux-gnu) or "wine:" (run under
Wine in a fresh prefix of its own). Exit status 0 when every case agrees, 1 otherwise.
"""

import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from concurrent.futures import ThreadPoolExecutor

SAVER_KEY = r"HKEY_CURRENT_USER\Software\Quorvane\Saver\3.1"

# The settings variants: registry values under the saver's key, beside the defaults.
VARIANTS = {
    "defaults": {},
    # Every colour reaction on, siblings and parents attack, a high mutation rate.
    "reactions": {"oneColor": 1, "twoColor": 1, "threeColor": 1, "siblingsAttack": 1,
                  "parentAttack": 1, "chance": 48},
    # Short lives, cheap and quick regrowth, strong light, asexual breeding only.
    "short-lives": {"lifeSpan": 3500, "regenerationCost": 100, "regenerationTime": 1,
                    "green": 6, "asexual": 2},
    # Much friction and little light: slow, crowded bodies that bounce often.
    "friction": {"friction": 50, "green": 2, "asexual": 3},
    # Every erase and show composed off screen, as the flicker-free display draws them.
    "flicker-free": {"noFlicker": 1},
}

# seed, width, height, population, frames, variant
QUICK = [
    (1, 1024, 768, 20, 3000, "defaults"),
    (42, 1024, 768, 20, 3000, "defaults"),
    (7, 200, 200, 5, 3000, "defaults"),
    (5, 640, 480, 60, 2000, "reactions"),
    (99, 800, 600, 40, 5000, "short-lives"),
    (2026, 1920, 1080, 500, 300, "defaults"),
    (12345, 320, 240, 100, 1500, "friction"),
    (3, 1920, 1080, 200, 800, "reactions"),
]
FULL = QUICK + [
    (42, 1024, 768, 20, 20000, "defaults"),
    (11, 1280, 1024, 120, 3000, "short-lives"),
    (8, 300, 200, 30, 4000, "friction"),
    # A crowded world: bounces and contacts in every frame.
    (4, 1024, 768, 500, 800, "reactions"),
    (6, 1024, 768, 60, 3000, "flicker-free"),
]
CASES = {"quick": QUICK, "full": FULL}


def store_text(values):
    lines = ["REGEDIT4", "", "[" + SAVER_KEY + "]", '"sound"=dword:00000000']
    lines += ['"%s"=dword:%08x' % (name, value) for name, value in sorted(values.items())]
    return "\n".join(lines) + "\n"


def png_pixels(data):
    """The image of a PNG as (width, height, colour type, depth, raw rows), without filters."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour = header
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    bpp = max(1, channels * depth // 8)
    stride = (width * channels * depth + 7) // 8
    raw = zlib.decompress(idat)
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prior = line
    return (width, height, colour, depth, b"".join(rows))


def digest(data):
    return hashlib.sha256(data).hexdigest()[:16]


class Build:
    def __init__(self, spec):
        name, sep, program = spec.partition("=")
        if not sep or not name or not program:
            raise SystemExit("determinism: a build is NAME=PROGRAM, not %r" % spec)
        self.name = name
        self.kind = "native"
        for prefix in ("qemu:", "wine:"):
            if program.startswith(prefix):
                self.kind = prefix[:-1]
                program = program[len(prefix):]
        self.program = os.path.abspath(program)
        self.lock = threading.Lock()
        self.prefix = None
        if not os.path.isfile(self.program):
            raise SystemExit("determinism: %s: no program at %s" % (name, self.program))

    def run(self, case, scratch):
        seed, width, height, population, frames, variant = case
        home = tempfile.mkdtemp(dir=scratch)
        env = dict(os.environ)
        args = ["--headless", "--new", "--seed", str(seed), "--size", "%dx%d" % (width, height),
                "--population", str(population), "--frames", str(frames), "--png",
                "world.png"]
        if self.kind == "wine":
            return self.run_wine(case, home, env, args)
        env.update(XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                   XDG_CONFIG_DIRS=home + "/etc-xdg", HOME=home)
        os.makedirs(home + "/config/quorvane")
        with open(home + "/config/quorvane/user.reg", "w") as f:
            f.write(store_text(VARIANTS[variant]))
        command = [self.program] + args + ["--save"]
        if self.kind == "qemu":
            sysroot = os.environ.get("QUOR_QEMU_LD_PREFIX", "/usr/aarch64-linux-gnu")
            command = ["qemu-aarch64", "-L", sysroot] + command
        done = subprocess.run(command, cwd=home, env=env, capture_output=True, timeout=3600)
        if done.returncode != 0:
            raise RuntimeError("%s exited %d: %s" % (self.name, done.returncode,
                                                    done.stderr.decode(errors="replace")))
        population = open(home + "/data/quorvane/quor31.dat", "rb").read()
        picture = open(home + "/world.png", "rb").read()
        shutil.rmtree(home, ignore_errors=True)
        return population, png_pixels(picture), done.stdout

    def run_wine(self, case, home, env, args):
        # One Wine prefix for all of this build's cases, made once and used by one case at a time:
        # making a prefix takes many seconds, and the population file lies in its system folder.
        with self.lock:
            if self.prefix is None:
                self.prefix = tempfile.mkdtemp(prefix="wine-", dir=os.path.dirname(home))
            env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
            wine = lambda *command: subprocess.run(list(command), env=env, cwd=home,
                                                   capture_output=True, timeout=3600)
            wine("wineboot", "-i")
            wine("wine", "reg", "delete", r"HKEY_CURRENT_USER\Software\Quorvane", "/f")
            reg = home + "/settings.reg"
            with open(reg, "w", newline="\r\n") as f:
                f.write(store_text(VARIANTS[case[5]]))
            wine("wine", "regedit", "/S", reg)
            population_path = self.prefix + "/drive_c/windows/system32/quor31.dat"
            if os.path.exists(population_path):
                os.remove(population_path)
            done = wine("wine", self.program, *args, "--save")
            if done.returncode != 0:
                raise RuntimeError("%s exited %d: %s" % (self.name, done.returncode,
                                                        done.stderr.decode(errors="replace")))
            population = open(population_path, "rb").read()
        picture = open(home + "/world.png", "rb").read()
        shutil.rmtree(home, ignore_errors=True)
        return population, png_pixels(picture), done.stdout.replace(b"\r\n", b"\n")

    def close(self):
        if self.prefix is not None:
            env = dict(os.environ, WINEPREFIX=self.prefix)
            subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", action="append", required=True, help="NAME=PROGRAM")
    parser.add_argument("--cases", choices=sorted(CASES), default="quick")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    options = parser.parse_args()
    builds = [Build(spec) for spec in options.build]
    if len(builds) < 2:
        parser.error("give at least two builds to compare")
    cases = CASES[options.cases]
    scratch = tempfile.mkdtemp(prefix="quor-determinism-")
    start = time.time()
    try:
        jobs = [(case, build) for case in cases for build in builds]
        with ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
            futures = {job: pool.submit(job[1].run, job[0], scratch) for job in jobs}
        results = {}
        for job, future in futures.items():
            try:
                results[job] = future.result()
            except Exception as error:  # a failed run is a difference, reported as such
                results[job] = error
    finally:
        for build in builds:
            build.close()
        shutil.rmtree(scratch, ignore_errors=True)

    names = " ".join("%-18s" % b.name for b in builds)
    print("%-5s %-9s %-4s %-6s %-11s %s  %s" % ("seed", "size", "pop", "frames", "settings",
                                               names, "result"))
    failures = 0
    for case in cases:
        seed, width, height, population, frames, variant = case
        cells, outputs = [], []
        for build in builds:
            out = results[(case, build)]
            if isinstance(out, Exception):
                cells.append("%-18s" % "failed")
                outputs.append(None)
                print("determinism: %s, seed %d: %s" % (build.name, seed, out), file=sys.stderr)
                continue
            population_file, picture, report = out
            cells.append("%-18s" % (digest(population_file)[:8] + "/" +
                                    digest(picture[4])[:4] + "/" + digest(report)[:4]))
            outputs.append((population_file, picture, report))
        same = outputs[0] is not None and all(o == outputs[0] for o in outputs)
        failures += 0 if same else 1
        print("%-5d %-9s %-4d %-6d %-11s %s  %s" % (seed, "%dx%d" % (width, height), population,
                                                   frames, variant, " ".join(cells),
                                                   "identical" if same else "DIFFERENT"))
    print("(each cell: population file / picture / status report, SHA-256 prefixes; %d cases "
          "in %.0f s)" % (len(cases), time.time() - start))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
