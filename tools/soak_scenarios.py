"""Short scenarios of linked worlds in network namespaces, each counting every biot.

    tools/soak_net.py --scenario NAME [--scenario NAME ...] [--binary build/Quor31] [--keep]

Two headless worlds A and B, each in a namespace of its own, are linked on two sides (A's right
to B's left, B's right to A's left); some scenarios add a hostile peer or a storm from a
namespace of their own. Every world ends by itself with --save and --stats, and each complete
life is counted (tools/soak_count.py): start + births - deaths + entered - exited against its
saved file, exited against entered over all lives, and every biot by identity over all files.

Scenarios:
    stall-end  the network goes silent (every packet dropped both ways) and both worlds end 8 s
               later, their links stalled
    partition  A is cut off for 30 s, then the network heals
    one-way    what A sends is dropped for 30 s (what it receives still arrives), then heals;
               A's own firewall drops it, so A's kernel holds what it could not send
    one-way-far
               the same, but what A sends is lost on its way: B's firewall drops it as it
               comes in, so A's kernel sends it again and again
    end-in-partition
               A is cut off and ends (SIGTERM, saving) 8 s later; the network heals 3 s after
               that and B runs on: nothing A's links held may reach B after A saved it
    hostage    A's top side links to a peer that answers HELLO, takes BIOTs, sends half a BIOT
               and then nothing
    kill       B is killed with SIGKILL and started again on its port 4 s later
    storm      one computer opens silent connections to B at about 1000/s for 20 s while A
               links to B, and a peer that sends its HELLO 200 ms after connecting links too

Each prints one line: lost and duplicated biots, the time to cross again after the heal (or the
restart, or the time to link during the storm), and crossings per second. A scenario fails when
a biot is lost or duplicated, or when it takes more than 5 s to cross again.
"""

import os
import random
import signal
import socket
import struct
import threading
import time

import soak
import soak_count

RECOVERY_LIMIT_S = 5.0
SPEED = 60
POPULATION = 150
HELLO, BIOT, ACCEPTED, REFUSED = 0, 1, 2, 3


def hello(side, name, edge):
    body = bytes([0, side]) + name.encode()[:23].ljust(26, b"\0") + struct.pack("<i", edge) + b"\0" * 4
    return bytes([HELLO, 0x1F, 36, 0]) + body


def read_exactly(s, n, until):
    data = b""
    while len(data) < n and time.monotonic() < until:
        try:
            chunk = s.recv(n - len(data))
        except socket.timeout:
            continue
        if not chunk:
            break
        data += chunk
    return data


class Scenario:
    def __init__(self, name, binary, root, network, net_world, in_namespace):
        self.name = name
        self.binary = binary
        self.root = root
        self.NetWorld = net_world
        self.InNamespace = in_namespace
        self.extra = {"hostage": 1, "storm": 2}.get(name, 0)
        self.net = network(2 + self.extra, root, None)
        self.worlds = []
        self.events = []
        self.failures = []
        self.stop = threading.Event()
        self.threads = []
        self.recovery = None
        self.hostages = 0

    def note(self, text):
        self.events.append(f"[{time.monotonic() - self.t0:6.1f}s] {text}")
        print(f"soak-net {self.name}: {text}", flush=True)

    def fail(self, text):
        self.failures.append(text)
        self.note("FAIL " + text)

    def address(self, i):
        return self.net.address(i)

    def make_worlds(self, seconds):
        settings = {"population": POPULATION, "speed": SPEED}
        plan = [("A", "800x600", 11), ("B", "640x480", 22)]
        for i, (name, size, seed) in enumerate(plan):
            more = {}
            if self.name == "hostage" and name == "A":
                more = {"bTop": 1, "TopHost": self.address(2), "TopPort": 6130}
            self.worlds.append(self.NetWorld(name, size, seed, self.net.host_ns(i),
                                             self.address((i + 1) % 2), self.root, self.binary,
                                             settings, more))
        self.frames = int(SPEED * seconds)

    def ask(self, w):
        text = w.request() if w.alive() else None
        return soak.parse_report(text) if text is not None else None

    def linked(self):
        reports = [self.ask(w) for w in self.worlds]
        return all(r is not None and 0 in r["sides"] and 1 in r["sides"] for r in reports)

    def wait(self, seconds, condition=None, step=0.25):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if condition is not None and condition():
                return True
            time.sleep(step)
        return condition is not None and condition()

    def exited_both(self, w):
        r = self.ask(w)
        if r is None or 0 not in r["sides"] or 1 not in r["sides"]:
            return None
        return (r["sides"][0]["exited"], r["sides"][1]["exited"])

    def crosses_again(self, w, since, limit):
        """Seconds from `since` until w has sent a biot out through each of its two links (a
        count that drops means the link was made anew, and starts from 0 again)."""
        last = {}
        gap = set()
        crossed = set()
        end = since + limit
        while time.monotonic() < end:
            r = self.ask(w)
            for s in (0, 1):
                seen = r["sides"].get(s) if r is not None else None
                if seen is None:
                    gap.add(s)  # the link is down: its next count starts from 0
                    continue
                if s in gap and seen["exited"] > 0:
                    crossed.add(s)
                elif s in last and seen["exited"] != last[s]:
                    crossed.add(s)
                last[s] = seen["exited"]
                gap.discard(s)
            if crossed == {0, 1}:
                return time.monotonic() - since
            time.sleep(0.2)
        return None

    # -- hostile peers -----------------------------------------------------------------------

    def hostage_peer(self):
        """Listens in its own namespace; every connection gets a HELLO back and half a BIOT,
        and what it sends is read and never answered."""
        def serve():
            server = socket.socket()
            server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            server.bind(("0.0.0.0", 6130))
            server.listen(4)
            server.settimeout(0.2)
            held = []
            while not self.stop.is_set():
                try:
                    c, _ = server.accept()
                except socket.timeout:
                    c = None
                if c is not None:
                    c.settimeout(0.2)
                    if len(read_exactly(c, 40, time.monotonic() + 5)) == 40:
                        c.sendall(hello(3, "Hostage", 800) + bytes([BIOT, 0x1F, 0x16, 0x02]) +
                                  b"\x01" * 100)
                        held.append([c, b""])
                for entry in held:
                    try:
                        entry[1] += entry[0].recv(65536)
                    except (socket.timeout, BlockingIOError, OSError):
                        pass
                    while len(entry[1]) >= 538 and entry[1][0] == BIOT:
                        entry[1] = entry[1][538:]
                        self.hostages += 1
                time.sleep(0.05)
            for c, _ in held:
                c.close()
            server.close()

        peer = self.InNamespace(self.net.host_ns(2))
        self.threads.append((peer, peer.pool.submit(serve)))

    def storm(self, target, seconds):
        """About 1000 silent connections a second to target from a namespace of their own;
        each is closed again after two seconds."""
        def run():
            end = time.monotonic() + seconds
            open_ = []
            made = 0
            started = time.monotonic()
            while time.monotonic() < end and not self.stop.is_set():
                due = int((time.monotonic() - started) * 1000)
                while made < due:
                    s = socket.socket()
                    s.setblocking(False)
                    try:
                        s.connect_ex((target, soak_net_port()))
                    except OSError:
                        pass
                    open_.append((time.monotonic(), s))
                    made += 1
                while open_ and open_[0][0] < time.monotonic() - 2:
                    open_.pop(0)[1].close()
                time.sleep(0.001)
            for _, s in open_:
                s.close()
            return made

        peer = self.InNamespace(self.net.host_ns(2))
        future = peer.pool.submit(run)
        self.threads.append((peer, future))
        return future

    def late_hello(self, target, from_ns):
        """Connects, waits 200 ms, sends a HELLO for its bottom side; again until the HELLO
        comes back. Returns the seconds until then, or None."""
        def run():
            started = time.monotonic()
            while time.monotonic() - started < 20 and not self.stop.is_set():
                s = socket.socket()
                s.settimeout(1)
                try:
                    s.connect((target, soak_net_port()))
                    time.sleep(0.2)
                    s.sendall(hello(3, "Late", 640))
                    got = read_exactly(s, 40, time.monotonic() + 2)
                    if len(got) == 40 and got[0] == HELLO:
                        took = time.monotonic() - started
                        time.sleep(1)
                        s.close()
                        return took
                except OSError:
                    pass
                s.close()
                time.sleep(0.05)
            return None

        peer = self.InNamespace(from_ns)
        future = peer.pool.submit(run)
        self.threads.append((peer, future))
        return future

    # -- the run -----------------------------------------------------------------------------

    def run(self):
        self.t0 = time.monotonic()
        self.net.setup()
        plan = {"stall-end": 45, "partition": 90, "one-way": 90, "one-way-far": 90,
                "end-in-partition": 65, "hostage": 60, "kill": 70, "storm": 50}[self.name]
        self.make_worlds(plan)
        a, b = self.worlds
        if self.name == "hostage":
            self.hostage_peer()
        storm = late = None
        started = None
        if self.name == "storm":
            b.start(self.frames)
            time.sleep(1)
            storm = self.storm(self.address(1), 20)
            time.sleep(1)
            late = self.late_hello(self.address(1), self.net.host_ns(3))
            started = time.monotonic()
            a.start(self.frames)
            if self.wait(20, lambda: (self.ask(b) or {"sides": {}})["sides"].get(0) is not None,
                         step=0.1):
                self.recovery = time.monotonic() - started
                self.note(f"A linked to B {self.recovery:.1f}s after its start, in the storm")
            else:
                self.fail("A did not link to B within 20 s during the storm")
        else:
            for w in self.worlds:
                w.start(self.frames)
            self.started = time.monotonic()
        if not self.wait(30, self.linked):
            self.fail("the worlds did not link within 30 s")
        self.note("linked")
        end = (started if self.name == "storm" else self.started) + plan
        if self.name == "stall-end":
            self.wait(end - 8 - time.monotonic())
            self.net.set_filters(0, cut_off=(0,))
            self.note("the network is silent; the worlds end in about 8 s")
        elif self.name in ("partition", "one-way", "one-way-far"):
            self.wait(15)
            if self.name == "partition":
                self.net.set_filters(0, cut_off=(0,))
            elif self.name == "one-way":
                self.net.nft(self.net.host_ns(0),
                             f"add rule inet qsoak output ip daddr {soak_net_subnet()}.0/24 drop")
            else:
                self.net.nft(self.net.host_ns(1),
                             f"add rule inet qsoak input ip saddr {self.address(0)} drop")
            self.note(f"{self.name}: A cut off for 30 s")
            self.wait(30)
            self.net.set_filters(0)
            healed = time.monotonic()
            self.note("healed")
            self.recovery = self.crosses_again(a, healed, 40)
            if self.recovery is None:
                self.fail("A did not cross again on both links within 40 s of the heal")
            else:
                self.note(f"A crossed on both links again {self.recovery:.1f}s after the heal")
        elif self.name == "end-in-partition":
            self.wait(15)
            self.net.set_filters(0, cut_off=(0,))
            cut = time.monotonic()
            self.note("A cut off; it ends in 8 s")
            self.wait(8)
            a.proc.send_signal(signal.SIGTERM)
            a.collect(15)
            self.note(f"A ended ({a.life.how})")
            self.wait(3)  # while A's closed connections may still be sending
            self.net.set_filters(0)
            self.note("healed; B runs on")
        elif self.name == "kill":
            self.wait(15)
            b.kill()
            self.note("killed B")
            self.wait(4)
            b.start(int(SPEED * (end - 2 - time.monotonic())))
            restarted = time.monotonic()
            self.note("restarted B")
            self.recovery = self.crosses_again(b, restarted, 40)
            if self.recovery is None:
                self.fail("B did not cross again on both links within 40 s of its restart")
            else:
                self.note(f"B crossed on both links again {self.recovery:.1f}s after restarting")
        elif self.name == "storm":
            took = late.result(timeout=30)
            if took is None:
                self.fail("the late HELLO never got an answer")
            else:
                self.note(f"the peer with a late HELLO linked after {took:.1f}s")
                self.late = took
            self.note(f"the storm made {storm.result(timeout=30)} connections")
        for w in self.worlds:
            if w.proc is not None:
                w.collect(end + 60 - time.monotonic())
        self.stop.set()
        self.note("the worlds ended")
        self.count()

    def count(self):
        accounts = soak_count.Accounts()
        complete = True
        for w in self.worlds:
            for life in w.lives:
                if life.how != "ended":
                    complete = False
                    self.note(f"{w.name} life {life.number} {life.how}: not counted")
                    continue
                series = soak_count.read_series(life.stats)
                if series is None:
                    self.fail(f"{w.name} life {life.number} wrote no series")
                    continue
                try:
                    biots = soak_count.dump_population(self.binary, w.population_file, w.env)
                except RuntimeError as e:
                    self.fail(str(e))
                    biots = []
                accounts.add(f"{w.name}{life.number}", series, biots)
        self.summary = accounts.summary(complete_ring=complete)
        self.seconds = max(s["frames"] for _, s, _ in accounts.lives) / SPEED if accounts.lives else 1
        s = self.summary
        self.note(f"per life owned - saved: {s['in_world']}; exited - entered: {s['gap']}; "
                  f"found twice: {len(s['twice'])}")
        if s["lost"] or s["duplicated"]:
            self.fail(f"{s['lost']} lost, {s['duplicated']} duplicated")
        if self.recovery is not None and self.recovery > RECOVERY_LIMIT_S:
            self.fail(f"{self.recovery:.1f}s to cross again (more than {RECOVERY_LIMIT_S:.0f}s)")

    def line(self):
        s = getattr(self, "summary", None)
        if s is None:
            return f"{self.name}: not counted"
        rec = f"{self.recovery:.1f}s" if self.recovery is not None else "-"
        extra = f", {self.hostages} BIOTs taken hostage" if self.name == "hostage" else ""
        if self.name == "storm" and getattr(self, "late", None) is not None:
            extra = f", late HELLO linked after {self.late:.1f}s"
        return (f"{self.name}: lost {s['lost']}, duplicated {s['duplicated']}, recovery {rec}, "
                f"{s['crossings'] / self.seconds:.1f} crossings/s{extra}")

    def cleanup(self):
        self.stop.set()
        for w in self.worlds:
            w.stop_now()
            w.inside.close()
        for peer, _ in self.threads:
            peer.close()
        self.net.teardown()


def soak_net_port():
    return 6130


def soak_net_subnet():
    return "10.213.0"
