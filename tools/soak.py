#!/usr/bin/env python3
"""A soak of three linked worlds, run on demand (`make soak`), never in CI.

    tools/soak.py [--binary build/Quor31] [--keep]

Three headless worlds A, B and C, each with a home of its own, are linked in a ring over
loopback: A's right side to B's left, B's right to C's left, C's right to A's left. Each world
listens on a free port chosen at run time and connects its right side out to the next world;
its left side is linked by the world before it connecting in. The worlds differ in size, so
every gate is cut to the shorter edge on one end and open along the whole edge on the other.

In the first half B is killed (SIGKILL) twice and started again each time: A and C must drop
their links to it, and link again when it comes back (worlds retry every 512 frames). The
driver asks every world for its status report over the whole run and keeps its population, its
frames, the biots entered and exited through each bound side, and the process's resident
memory and open descriptors.

The last phase ends normally: every world was given a frame count that runs out at the planned
end, with --save, so each writes its population file. The files are dumped as JSON and no
biot may be found twice (the same id, parentId and own genome) across the three worlds.

Checks (any failure makes the exit status 1):
- no world dies, stops answering or stops counting frames before its end (a death ends the
  soak early, with the figures so far);
- every world is alive and answering just before the end, with the whole ring linked;
  every world then ends by itself with status 0 after its last frame;
- the killed world's neighbours drop the link to it and link again once it is back; no link
  drops at any other time;
- crossings agree between the two ends of each link: a sender's biot counts as exited when
  the receiver's ACCEPTED arrives, and at most one biot per direction of a link is on its way,
  so the receiver's entered count lies between the sender's exited count before and one more
  than the sender's exited count after it (each round asks A B C A B C in that order, which
  brackets every receiver between two asks of its sender); over the whole run the ring's
  exited and entered totals differ by no more than what was in flight when links ended;
- memory stayed flat: resident memory at the end of each world's last life is within
  SOAK_RSS_MARGIN of what it was after warm-up, and open descriptors did not grow;
- no biot was duplicated.

Settings come from the environment:
    SOAK_SECONDS     wall time of the whole run (default 240; at least 60)
    SOAK_SPEED       frames per second of every world (default 200; the run is planned in
                     frames, so a world must be able to keep this pace)
    SOAK_POPULATION  biots of a new population (default 200)
    SOAK_POLL        seconds between two rounds of status requests (default 0.5)
    SOAK_RSS_MARGIN  allowed growth of resident memory, a fraction (default 0.10)
    SOAK_KILLS       how often B is killed and restarted (default 2)

The worlds' homes, with each life's output and errors, are removed after a passing run and
kept after a failing one (or with --keep). Under the sanitizers, in a build folder of its own
(the address sanitizer's quarantine grows, so give memory room):
    make soak BUILD=build-asan CMAKE_FLAGS=-DQUOR_SANITIZE=address,undefined SOAK_RSS_MARGIN=0.5
"""

import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import soak_count

LEFT, RIGHT = 0, 1
STATUS_REQUEST = bytes([0x04, 0x1F, 0x00, 0x00])
STATUS_REPORT = 5
MARKER = 0x1F
REQUEST_TIMEOUT_S = 2.0  # an answering world replies within a frame or two
DISCONNECT_GUARD_S = 15.0  # a killed world's sockets close at once; its neighbours see it
RELINK_GUARD_S = 30.0  # a retry comes every 512 frames: 2.56 s at 200 frames per second
END_GUARD_S = 120.0  # a world behind its pace still ends this long after the planned end
FINAL_CHECK_S = 5.0  # the last liveness check, this long before the planned end
DOWN_S = 4.0  # how long the killed world stays down: its neighbours retry and fail meanwhile
MISSES_ALLOWED = 2  # unanswered requests in a row tolerated from a world that should be up
STUCK_S = 10.0  # a world with frames left whose frame count stands this long has hung
FD_GROWTH_ALLOWED = 2  # descriptors: a poll connection being accepted when sampled


def env_number(name, default, kind=float):
    text = os.environ.get(name, "")
    if not text:
        return default
    try:
        return kind(text)
    except ValueError:
        sys.exit(f"soak: {name} must be a number, not {text!r}")


def free_port(taken):
    while True:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if port not in taken:
            return port


def request_status(port):
    """The status report of the world listening on port, as any program may ask for it, or
    None when it does not answer in time."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=REQUEST_TIMEOUT_S) as s:
            s.settimeout(REQUEST_TIMEOUT_S)
            s.sendall(STATUS_REQUEST)
            data = b""
            end = time.monotonic() + REQUEST_TIMEOUT_S
            while time.monotonic() < end:
                chunk = s.recv(4096)
                if not chunk:
                    return None
                data += chunk
                if len(data) >= 4:
                    if data[0] != STATUS_REPORT or data[1] != MARKER:
                        return None
                    length = data[2] | data[3] << 8
                    if length > 0 and len(data) >= 4 + length:
                        return data[4 : 4 + length - 1].decode("latin-1")
    except OSError:
        return None
    return None


def parse_report(text):
    values = {}
    for line in text.split("\n"):
        key, sep, value = line.partition("=")
        if sep:
            values[key] = value
    sides = {}
    for i in range(4):
        if f"SIDE_{i}_ENTERED" in values:
            sides[i] = {
                "entered": int(values[f"SIDE_{i}_ENTERED"]),
                "exited": int(values[f"SIDE_{i}_EXITED"]),
                "name": values.get(f"SIDE_{i}_NAME", ""),
                "host": values.get(f"SIDE_{i}_HOST", ""),
            }
    return {
        "population": int(values.get("POPULATION", "-1")),
        "ticks": int(values.get("TICKS", "-1")),
        "sides": sides,
    }


def process_figures(pid):
    """Resident memory in kB and open descriptors of a running process, or (None, None)."""
    rss = None
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
        fds = len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return None, None
    return rss, fds


class Abort(Exception):
    """The run cannot go on as planned; what was seen so far is reported."""


class Life:
    """One run of a world's process, from its start to its end."""

    def __init__(self, number, seed, frames, start):
        self.number = number
        self.seed = seed
        self.frames = frames
        self.start = start
        self.end = None
        self.how = None  # "killed" or "ended"
        self.samples = []  # (time, report or None, rss kB, descriptors)
        self.epochs = {LEFT: [], RIGHT: []}  # per side: one entry per connection seen
        self.open = {LEFT: None, RIGHT: None}
        self.final_report = None
        self.exit_code = None
        self.stats = None  # the life's --stats file
        self.last_ticks = (start, -1)  # when the frame count last moved, and to what


class World:
    def __init__(self, name, size, seed, port, right_port, root, binary, settings,
                 right_host="127.0.0.1", more_settings=None):
        self.name = name
        self.size = size
        self.base_seed = seed
        self.port = port
        self.binary = binary
        self.settings = settings
        self.home = tempfile.mkdtemp(prefix=f"soak-{name}-", dir=root)
        self.lives = []
        self.proc = None
        self.misses = 0
        os.makedirs(os.path.join(self.home, "config", "quorvane"))
        os.makedirs(os.path.join(self.home, "data"))
        values = {
            "bNetwork": 1,
            "bListen": 1,
            "ListenPort": port,
            "bRight": 1,
            "RightHost": right_host,
            "RightPort": right_port,
            "sound": 0,
        }
        values.update(more_settings or {})
        with open(os.path.join(self.home, "config", "quorvane", "user.reg"), "w") as f:
            f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1]\n")
            for key, value in values.items():
                if isinstance(value, int):
                    f.write(f'"{key}"=dword:{value:08x}\n')
                else:
                    f.write(f'"{key}"="{value}"\n')
            f.write(f'\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Window\\3.1]\n"name"="{name}"\n')
        self.env = dict(os.environ)
        self.env.update(
            {
                "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
                "XDG_CONFIG_DIRS": os.path.join(self.home, "etc-xdg"),
                "XDG_DATA_HOME": os.path.join(self.home, "data"),
                "SDL_AUDIODRIVER": "dummy",
            }
        )

    @property
    def life(self):
        return self.lives[-1]

    @property
    def population_file(self):
        return os.path.join(self.home, "data", "quorvane", "quor31.dat")

    def start(self, frames):
        number = len(self.lives) + 1
        seed = self.base_seed + 1000 * number  # a new life never replays an earlier one
        log = os.path.join(self.home, f"life{number}")
        args = [self.binary, "--headless", "--new", "--seed", str(seed), "--frames", str(frames),
                "--size", self.size, "--population", str(self.settings["population"]),
                "--speed", str(self.settings["speed"]), "--save", "--stats", log + ".csv"]
        self.stdout = open(log + ".out", "w")
        self.stderr = open(log + ".err", "w")
        self.proc = subprocess.Popen(self.command(args), env=self.env, stdout=self.stdout,
                                     stderr=self.stderr, stdin=subprocess.DEVNULL)
        self.lives.append(Life(number, seed, frames, time.monotonic()))
        self.life.stats = log + ".csv"
        self.misses = 0

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def close_epochs(self):
        for side in (LEFT, RIGHT):
            self.life.open[side] = None

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        self.life.end = time.monotonic()
        self.life.how = "killed"
        self.life.exit_code = self.proc.returncode
        self.close_epochs()
        self.stdout.close()
        self.stderr.close()
        self.proc = None

    def collect(self, wait_s):
        """Waits for a world at its last frame to end by itself; kills it after wait_s."""
        try:
            self.proc.wait(timeout=max(0.0, wait_s))
            self.life.how = "ended" if self.proc.returncode == 0 else "died"
        except subprocess.TimeoutExpired:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()
            self.life.how = "did not end"
        self.life.end = time.monotonic()
        self.life.exit_code = self.proc.returncode
        self.close_epochs()
        self.stdout.close()
        self.stderr.close()
        with open(self.stdout.name) as f:
            text = f.read()
        self.life.final_report = parse_report(text) if "TICKS=" in text else None
        self.proc = None

    def sample(self):
        """Asks for the report and reads the process's figures; keeps the connection epochs."""
        now = time.monotonic()
        text = self.request()
        report = parse_report(text) if text is not None else None
        rss, fds = process_figures(self.proc.pid) if self.alive() else (None, None)
        self.life.samples.append((now, report, rss, fds))
        if report is None:
            self.misses += 1
            return None
        self.misses = 0
        if report["ticks"] != self.life.last_ticks[1]:
            self.life.last_ticks = (now, report["ticks"])
        for side in (LEFT, RIGHT):
            seen = report["sides"].get(side)
            epoch = self.life.open[side]
            if seen is None:
                self.life.open[side] = None
                continue
            renewed = epoch is not None and (seen["entered"] < epoch["entered"]
                                             or seen["exited"] < epoch["exited"])
            if epoch is None or renewed:
                epoch = {"entered": 0, "exited": 0, "delta_entered": 0, "delta_exited": 0}
                self.life.epochs[side].append(epoch)
                self.life.open[side] = epoch
            epoch["delta_entered"] = max(epoch["delta_entered"], seen["entered"] - epoch["entered"])
            epoch["delta_exited"] = max(epoch["delta_exited"], seen["exited"] - epoch["exited"])
            epoch["entered"] = seen["entered"]
            epoch["exited"] = seen["exited"]
        return report

    def command(self, args):
        """The command line that runs the world, given its own."""
        return args

    def request(self):
        """The world's status report text, or None."""
        return request_status(self.port)

    def frame_rate(self, window_s=20.0):
        """Frames per second over the last samples of this life, and the last frame count."""
        seen = [(t, r["ticks"]) for t, r, _, _ in self.life.samples if r is not None]
        if len(seen) < 2:
            return None, 0
        recent = [x for x in seen if x[0] >= seen[-1][0] - window_s]
        (t0, f0), (t1, f1) = recent[0], recent[-1]
        return ((f1 - f0) / (t1 - t0) if t1 > t0 and f1 > f0 else None), f1

    def stuck(self, seconds):
        """The world answers, has frames left, and its frame count has not moved for a while."""
        when, ticks = self.life.last_ticks
        return 0 <= ticks < self.life.frames and time.monotonic() - when > seconds

    def stderr_tail(self):
        try:
            with open(self.stderr.name) as f:
                return " | ".join(f.read().strip().splitlines()[-5:]) or "nothing on stderr"
        except OSError:
            return "no stderr"

    def stop_now(self):
        if self.alive():
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()
            self.life.how = "stopped by the soak"


class Soak:
    def __init__(self, binary, keep):
        self.binary = binary
        self.keep = keep
        self.seconds = max(60.0, env_number("SOAK_SECONDS", 240.0))
        self.speed = env_number("SOAK_SPEED", 200, int)
        self.population = env_number("SOAK_POPULATION", 200, int)
        self.poll = env_number("SOAK_POLL", 0.5)
        self.rss_margin = env_number("SOAK_RSS_MARGIN", 0.10)
        self.kills = max(1, env_number("SOAK_KILLS", 2, int))
        if self.speed < 1 or not 1 <= self.population <= 500 or self.poll <= 0:
            sys.exit("soak: SOAK_SPEED must be at least 1, SOAK_POPULATION 1 to 500 and "
                     "SOAK_POLL above 0")
        self.failures = []
        self.events = []
        self.rounds = 0
        self.checked = {}  # direction -> rounds in which its bracket held
        self.excess = {}  # direction -> largest receiver-entered minus sender-exited seen
        self.root = tempfile.mkdtemp(prefix="quorvane-soak-")
        ports = []
        for _ in range(3):
            ports.append(free_port(ports))
        plan = [("A", "800x600", 11), ("B", "640x480", 22), ("C", "1024x400", 33)]
        settings = {"population": self.population, "speed": self.speed}
        self.worlds = []
        for i, (name, size, seed) in enumerate(plan):
            self.worlds.append(World(name, size, seed, ports[i], ports[(i + 1) % 3], self.root,
                                     binary, settings))
        self.a, self.b, self.c = self.worlds
        # (sender, its side, receiver, its side): a biot that leaves through the sender's side
        # enters through the receiver's facing side.
        self.directions = []
        for i, w in enumerate(self.worlds):
            nxt = self.worlds[(i + 1) % 3]
            self.directions.append((w, RIGHT, nxt, LEFT))
            self.directions.append((nxt, LEFT, w, RIGHT))
        self.expected = False  # nothing is being killed or ending: the ring should be linked
        self.steady = False  # ... and it is: rounds check the crossings

    # -- helpers ---------------------------------------------------------------------------

    def t(self):
        return time.monotonic() - self.t0

    def fail(self, text):
        self.failures.append(f"[{self.t():7.1f}s] {text}")
        print(f"soak: FAIL {text}", flush=True)

    def note(self, text):
        self.events.append(f"[{self.t():7.1f}s] {text}")
        print(f"soak: {text}", flush=True)

    def frames_until(self, end):
        return max(1, int(round(self.speed * (end - time.monotonic()))))

    @staticmethod
    def direction_name(d):
        sender, _, receiver, _ = d
        return f"{sender.name}->{receiver.name}"

    # -- a round of status requests --------------------------------------------------------

    def round(self):
        """Asks A B C A B C; checks every direction whose receiver lies between two asks of
        its sender, all three seeing the same connection."""
        asks = []
        for w in self.worlds + self.worlds:
            if w.alive():
                asks.append((w, w.life, w.sample()))
            else:
                asks.append((w, None, None))
        self.rounds += 1
        for w in self.worlds:
            if w.proc is not None and not w.alive():
                pid = w.proc.pid
                w.collect(0)
                self.fail(f"{w.name} (pid {pid}, life {w.life.number}) ended on its own with "
                          f"status {w.life.exit_code}: {w.stderr_tail()}")
                raise Abort()
            elif w.alive() and w.misses > MISSES_ALLOWED:
                self.fail(f"{w.name} (pid {w.proc.pid}) stopped answering status requests")
                w.misses = 0
            elif w.alive() and w.stuck(STUCK_S):
                self.fail(f"{w.name} (pid {w.proc.pid}) answers but its frames stopped at "
                          f"{w.life.last_ticks[1]}")
                w.life.last_ticks = (time.monotonic(), w.life.last_ticks[1])
        if not self.steady:
            if self.expected and self.ring_linked(asks):
                self.note("ring linked again by itself")
                self.steady = True
            return asks
        for w, life, report in asks:
            lost = [s for s in (LEFT, RIGHT) if report is not None and s not in report["sides"]]
            if lost and self.steady:
                self.fail(f"{w.name} lost its {'left' if lost[0] == LEFT else 'right'} link "
                          f"while nothing was killed")
                self.steady = False  # until the ring is linked again
        if not self.steady:
            return asks  # a link was made anew meanwhile: its counts started again
        for d in self.directions:
            sender, s_side, receiver, r_side = d
            positions = [i for i, (w, _, _) in enumerate(asks) if w is receiver]
            for j in positions:
                before = [i for i in range(j) if asks[i][0] is sender]
                after = [i for i in range(j + 1, len(asks)) if asks[i][0] is sender]
                if not before or not after:
                    continue
                picks = [asks[before[-1]], asks[j], asks[after[0]]]
                if any(r is None or (r_side if w is receiver else s_side) not in r["sides"]
                       for w, _, r in picks):
                    continue
                if len({id(life) for w, life, _ in picks if w is sender}) != 1:
                    continue
                low = picks[0][2]["sides"][s_side]["exited"]
                entered = picks[1][2]["sides"][r_side]["entered"]
                high = picks[2][2]["sides"][s_side]["exited"]
                name = self.direction_name(d)
                self.excess[name] = max(self.excess.get(name, 0), entered - low)
                if high < low:
                    continue  # the sender's link was made anew between the two asks
                if not low <= entered <= high + 1:
                    self.fail(f"{name}: {receiver.name} counted {entered} entered, but "
                              f"{sender.name} counted {low} then {high} exited around it")
                else:
                    self.checked[name] = self.checked.get(name, 0) + 1
        return asks

    def ring_linked(self, asks):
        seen = {}
        for w, _, report in asks:
            if report is not None:
                seen[w.name] = report
        return len(seen) == len(self.worlds) and all(
            LEFT in r["sides"] and RIGHT in r["sides"] for r in seen.values())

    def run_until(self, when, condition=None):
        """Polls round by round until the time `when` or until condition(asks) holds."""
        while time.monotonic() < when:
            started = time.monotonic()
            asks = self.round()
            if condition is not None and condition(asks):
                return True
            time.sleep(max(0.0, self.poll - (time.monotonic() - started)))
        return False

    # -- the run ---------------------------------------------------------------------------

    def link_up(self, reason):
        if self.run_until(time.monotonic() + RELINK_GUARD_S, self.ring_linked):
            self.note(f"ring linked {reason}")
            self.steady = self.expected = True
            return True
        self.fail(f"ring not linked within {RELINK_GUARD_S:.0f}s {reason}")
        raise Abort()

    def kill_and_restart(self, victim, end):
        i = self.worlds.index(victim)
        # The world before it loses its right link, the world after it its left link.
        neighbours = [(self.worlds[(i - 1) % 3], RIGHT), (self.worlds[(i + 1) % 3], LEFT)]
        self.steady = self.expected = False
        if victim.proc is None:
            self.fail(f"{victim.name} is not running when it is to be killed")
            return
        pid = victim.proc.pid
        victim.kill()
        self.note(f"killed {victim.name} (pid {pid}, life {victim.life.number}, "
                  f"{len(victim.life.samples)} samples)")
        killed_at = time.monotonic()

        def dropped(asks):
            reports = {w.name: r for w, _, r in asks if r is not None}
            return all(w.name in reports and s not in reports[w.name]["sides"]
                       for w, s in neighbours)

        if self.run_until(killed_at + DISCONNECT_GUARD_S, dropped):
            self.note("neighbours dropped their links to it after "
                      f"{time.monotonic() - killed_at:.1f}s: "
                      + ", ".join(f"{w.name} {'left' if s == LEFT else 'right'}"
                                  for w, s in neighbours))
        else:
            self.fail(f"neighbours of {victim.name} still show a link to it "
                      f"{DISCONNECT_GUARD_S:.0f}s after it was killed")
        self.run_until(killed_at + DOWN_S)
        victim.start(self.frames_until(end))
        self.note(f"restarted {victim.name} (pid {victim.proc.pid}, life {victim.life.number}, "
                  f"seed {victim.life.seed}, {victim.life.frames} frames)")
        restarted_at = time.monotonic()
        if self.link_up(f"again after restarting {victim.name}"):
            self.note(f"relinked {time.monotonic() - restarted_at:.1f}s after the restart")

    def run(self):
        self.t0 = time.monotonic()
        end = self.t0 + self.seconds
        print(f"soak: {self.seconds:.0f}s at {self.speed} frames/s, population "
              f"{self.population}, homes under {self.root}", flush=True)
        for w in self.worlds:
            w.start(self.frames_until(end))
            self.note(f"started {w.name} {w.size} on port {w.port} (pid {w.proc.pid}, "
                      f"seed {w.life.seed}, {w.life.frames} frames)")
        self.link_up("at the start")
        # The kills fall in the first half; the second half is the last life's warm-up and
        # steady run, which the memory check looks at.
        for k in range(1, self.kills + 1):
            self.run_until(self.t0 + self.seconds * k / (2 * self.kills))
            self.kill_and_restart(self.b, end)
        self.run_until(end - FINAL_CHECK_S)

        asks = self.round()
        answering = {w.name for w, _, r in asks if r is not None}
        for w in self.worlds:
            if not w.alive():
                self.fail(f"{w.name} is not running before the end "
                          f"(status {w.proc.returncode if w.proc else '?'})")
            elif w.name not in answering:
                self.fail(f"{w.name} does not answer status requests before the end")
        if self.ring_linked(asks):
            self.note("all three worlds alive and answering, the ring linked")
        else:
            self.fail("the ring is not fully linked before the end")
        self.steady = self.expected = False

        # The last phase ends by itself: each world stops at its last frame and saves. A world
        # that cannot keep the pace (a full world is slow) is given the time its rate needs.
        deadlines = {}
        for w in self.worlds:
            deadlines[w.name] = end + END_GUARD_S
            rate, ticks = w.frame_rate()
            if rate and ticks < w.life.frames:
                late = (w.life.frames - ticks) / rate - (end - time.monotonic())
                if late > 1:
                    self.note(f"{w.name} keeps {rate:.0f} of {self.speed} frames/s and ends "
                              f"about {late:.0f}s late")
                    deadlines[w.name] += min(late * 1.2, 4 * self.seconds)
        for w in self.worlds:
            if w.proc is not None:
                w.collect(deadlines[w.name] - time.monotonic())
                life = w.life
                if life.how != "ended" or life.exit_code != 0:
                    self.fail(f"{w.name} {life.how} with status {life.exit_code}")
                elif life.final_report is None:
                    self.fail(f"{w.name} printed no status report at its end")
                elif life.final_report["ticks"] != life.frames:
                    self.fail(f"{w.name} ended at frame {life.final_report['ticks']}, "
                              f"not {life.frames}")
        self.note("all worlds ended")
        self.check_population_files()
        self.check_crossing_totals()
        self.check_memory()

    # -- the checks at the end -------------------------------------------------------------

    def check_population_files(self):
        self.final_populations = {}
        seen = {}
        for w in self.worlds:
            reported = w.life.final_report["population"] if w.life.final_report else None
            if not os.path.exists(w.population_file):
                if reported:
                    self.fail(f"{w.name} reported {reported} biots but wrote no population file")
                self.final_populations[w.name] = 0
                continue
            dump = subprocess.run([self.binary, "--headless", "--dump", w.population_file],
                                  env=w.env, capture_output=True, text=True)
            if dump.returncode != 0:
                self.fail(f"dumping {w.name}'s population failed: {dump.stderr.strip()}")
                continue
            try:
                content = json.loads(dump.stdout)
            except json.JSONDecodeError as e:
                self.fail(f"{w.name}'s dump is not JSON: {e}")
                continue
            biots = content.get("biots", [])
            self.final_populations[w.name] = len(biots)
            if content.get("droppedRecords"):
                self.fail(f"{w.name}'s population file has damaged records "
                          f"{content['droppedRecords']}")
            # The file holds every biot the world still owns, also those on their way through
            # its sides when it ended, which the reported population leaves out: the life's own
            # counts say how many that is.
            series = soak_count.read_series(w.life.stats) if w.life.stats else None
            if series is not None:
                owned = soak_count.expected_population(series)
                if owned != len(biots):
                    self.fail(f"{w.name} owned {owned} biots at its end by its counts (start + "
                              f"births - deaths + entered - exited), its file holds {len(biots)}")
            elif reported is not None and reported != len(biots):
                self.fail(f"{w.name} reported {reported} biots at its end, its file holds "
                          f"{len(biots)}")
            for b in biots:
                key = (b["id"], b["parentId"], json.dumps(b["ownGenome"], sort_keys=True))
                seen.setdefault(key, []).append(w.name)
        twice = {k: v for k, v in seen.items() if len(v) > 1}
        for (bid, parent, _), where in sorted(twice.items())[:10]:
            self.fail(f"biot id {bid} (parent {parent}) found more than once: {', '.join(where)}")
        if twice:
            self.fail(f"{len(twice)} biots duplicated in all")
        self.distinct_biots = len(seen)

    def crossing_totals(self):
        """Per direction over every connection: exited at the sender, entered at the receiver,
        and what can have been on its way, or unseen, when each connection ended."""
        self.totals = []
        ring_exited = ring_entered = 0
        slack = 0
        for d in self.directions:
            sender, s_side, receiver, r_side = d
            exited = sum(e["exited"] for life in sender.lives for e in life.epochs[s_side])
            entered = sum(e["entered"] for life in receiver.lives for e in life.epochs[r_side])
            ends = [e for life in sender.lives for e in life.epochs[s_side]]
            ends += [e for life in receiver.lives for e in life.epochs[r_side]]
            # Each connection's end: one biot on its way, and up to a poll's worth unseen.
            allowed = sum(1 + max(e["delta_exited"], e["delta_entered"]) for e in ends)
            self.totals.append((self.direction_name(d), exited, entered, allowed))
            ring_exited += exited
            ring_entered += entered
            slack += allowed
        self.ring_totals = (ring_exited, ring_entered, slack)

    def check_crossing_totals(self):
        """Over the whole run the ring's exited and entered totals agree."""
        self.crossing_totals()
        ring_exited, ring_entered, slack = self.ring_totals
        if abs(ring_entered - ring_exited) > slack:
            self.fail(f"the ring's crossings disagree: {ring_exited} exited, {ring_entered} "
                      f"entered (allowed difference {slack})")
        if ring_exited == 0:
            self.fail("no biot crossed a link")
        for name, exited, entered, allowed in self.totals:
            if abs(entered - exited) > allowed:
                self.fail(f"{name}: {exited} exited, {entered} entered over the run "
                          f"(allowed difference {allowed})")
        for d in self.directions:
            name = self.direction_name(d)
            if self.checked.get(name, 0) == 0:
                self.fail(f"{name}: no round could check its counts")

    def check_memory(self):
        warmup = max(10.0, 0.1 * self.seconds)
        self.memory = []
        for w in self.worlds:
            life = w.life  # the last life ran from its start to the normal end
            base = [(rss, fds) for t, r, rss, fds in life.samples
                    if rss is not None and life.start + warmup <= t < life.start + warmup + 5]
            tail = [(rss, fds) for t, r, rss, fds in life.samples
                    if rss is not None and t >= life.samples[-1][0] - 5 - FINAL_CHECK_S]
            tail = [x for x in tail if x[0] is not None]
            if not base or not tail:
                self.fail(f"{w.name}: too few memory samples after warm-up")
                continue
            base_rss = statistics.median(x[0] for x in base)
            end_rss = statistics.median(x[0] for x in tail)
            base_fds = min(x[1] for x in base)
            end_fds = min(x[1] for x in tail)
            self.memory.append((w.name, base_rss, end_rss, base_fds, end_fds))
            if end_rss > base_rss * (1 + self.rss_margin):
                self.fail(f"{w.name}: resident memory grew from {base_rss:.0f} kB after warm-up "
                          f"to {end_rss:.0f} kB at the end")
            if end_fds > base_fds + FD_GROWTH_ALLOWED:
                self.fail(f"{w.name}: open descriptors grew from {base_fds} to {end_fds}")

    # -- figures ---------------------------------------------------------------------------

    def report(self):
        print("\n=== soak figures ===")
        print(f"run: {self.t():.0f}s, {self.rounds} rounds of status requests, "
              f"{self.speed} frames/s")
        for w in self.worlds:
            for life in w.lives:
                ticks = [r["ticks"] for _, r, _, _ in life.samples if r is not None]
                last = life.final_report["ticks"] if life.final_report else max(ticks, default=0)
                lasted = (life.end or time.monotonic()) - life.start
                print(f"  {w.name} {w.size} life {life.number}: seed {life.seed}, "
                      f"{last}/{life.frames} frames in {lasted:.0f}s "
                      f"({last / max(lasted, 0.001):.0f}/s), {life.how}, "
                      f"{len(life.samples)} samples")
        restarts = sum(len(w.lives) - 1 for w in self.worlds)
        print(f"restarts: {restarts}")
        if not hasattr(self, "totals"):
            self.crossing_totals()
        print("crossings (sender exited / receiver entered, over all connections):")
        for name, exited, entered, allowed in getattr(self, "totals", []):
            print(f"  {name}: {exited} / {entered}  (largest in-round excess "
                  f"{self.excess.get(name, 0)}, {self.checked.get(name, 0)} rounds checked)")
        if hasattr(self, "ring_totals"):
            e, n, s = self.ring_totals
            print(f"  ring: {e} exited, {n} entered, difference {n - e} (allowed {s})")
        print("populations over time (A B C):")
        print("  " + "  ".join(self.timeline(lambda r, rss: str(r["population"]) if r else "-")))
        print("resident memory over time, MB (A B C):")
        print("  " + "  ".join(self.timeline(
            lambda r, rss: f"{rss / 1024:.1f}" if rss else "-")))
        for name, base, end, bfd, efd in getattr(self, "memory", []):
            print(f"  {name}: {base / 1024:.1f} MB after warm-up, {end / 1024:.1f} MB at the end "
                  f"({100 * (end - base) / base:+.1f}%), descriptors {bfd} -> {efd}")
        if hasattr(self, "final_populations"):
            pops = ", ".join(f"{k} {v}" for k, v in self.final_populations.items())
            print(f"final populations: {pops}; {self.distinct_biots} distinct biots")
        print("events:")
        for e in self.events:
            print("  " + e)
        if self.failures:
            print(f"FAILED ({len(self.failures)}):")
            for f in self.failures:
                print("  " + f)
        else:
            print("soak passed")

    def timeline(self, cell, columns=10):
        out = []
        span = self.seconds - FINAL_CHECK_S  # the last samples come from the final check
        for k in range(columns + 1):
            at = self.t0 + span * k / columns
            cells = []
            for w in self.worlds:
                best = None
                for life in w.lives:
                    for t, r, rss, _ in life.samples:
                        if best is None or abs(t - at) < abs(best[0] - at):
                            best = (t, r, rss)
                cells.append(cell(best[1], best[2]) if best and abs(best[0] - at) < 2 else "-")
            out.append(f"{span * k / columns:.0f}s:" + "/".join(cells))
        return out

    def cleanup(self):
        for w in self.worlds:
            w.stop_now()
        if self.failures or self.keep:
            print(f"soak: the worlds' homes and logs are kept in {self.root}")
        else:
            shutil.rmtree(self.root, ignore_errors=True)


def parse_arguments(doc, tool):
    """The program to run (--binary) and whether to keep the homes (--keep), for the soaks
    and the benchmark; exits when there is no program."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    parser.add_argument("--binary", default="build/Quor31")
    parser.add_argument("--keep", action="store_true", help="keep the homes and logs")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit(f"{tool}: no program at {binary}; build first")
    return binary, args.keep


def main():
    binary, keep = parse_arguments(__doc__, "soak")
    soak = Soak(binary, keep)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(2))
    try:
        soak.run()
    except Abort:
        soak.fail("soak stopped early")
    except KeyboardInterrupt:
        soak.fail("interrupted")
    finally:
        soak.cleanup()
    soak.report()
    return 1 if soak.failures else 0


if __name__ == "__main__":
    sys.exit(main())
