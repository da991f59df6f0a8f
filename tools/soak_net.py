#!/usr/bin/env python3
"""A soak of linked worlds on a network of their own, run on demand (`make soak-net`).

    tools/soak_net.py [--binary build/Quor31] [--keep]
    tools/soak_net.py --scenario NAME [--scenario NAME ...] [--binary ...] [--keep]

With --scenario it runs the short scenarios of tools/soak_scenarios.py instead (stall-end,
partition, one-way, one-way-far, end-in-partition, hostage, kill, storm, or all), each of two
worlds counting every biot.

Three to five headless worlds, each in a network namespace of its own, are linked in a ring:
each world's right side connects to the next world's address, and its left side is linked by
the world before it. The namespaces are made here and joined by veth pairs to a bridge in one
more namespace; every address is one of these namespaces' own (10.213.0.x), and the driver asks
each world for its status report over the loopback of the world's own namespace. Nothing
leaves the machine and nothing outside the namespaces is touched. Every host has static ARP
entries for the others, so that neighbour discovery is not what a lossy link trips over.

The run, at a steady --speed throughout:
1. a clean network until the ring is linked and has carried biots for a while;
2. delay and jitter: each host's link is moved from the bridge to a bridge of its own with a
   tap device A, served by vde_switch, while wirefilter carries the traffic to a tap device B
   on the network's bridge with the delay, both ways. A packet between two hosts crosses two
   such links, so SOAK_DELAY (default 50+25 ms per link) makes about 100 +- 50 ms from host to
   host; the round trip between two hosts is measured then;
3. packet loss (SOAK_LOSS per cent, default 3) on top, with nftables in every host;
4. a partition of the first world from all the others for SOAK_PARTITION seconds (default 30),
   with nftables; then it heals, and the ring must be linked and carrying biots again within
   two retry periods (2 x 512 frames);
5. the rest of the run with delay and loss, to the planned end, where every world ends by itself
   and saves its population.

It passes when every world stays alive and answering (and counting frames) throughout, the
ring is linked again within two retry periods after the partition heals (a connection may
outlive the partition: TCP keeps it while its retransmissions wait), biots cross out of the
world that was cut off on both its links again, the crossings of each
direction add up within what can have been in flight when connections ended, and no biot is
found twice across the saved population files (the checks of tools/soak.py).

Settings come from the environment:
    SOAK_SECONDS     wall time of the whole run (default 180; at least 120)
    SOAK_HOSTS       worlds in the ring, 3 to 5 (default 4)
    SOAK_SPEED       frames per second of every world (default 60)
    SOAK_POPULATION  biots of a new population (default 150)
    SOAK_POLL        seconds between two rounds of status requests (default 1)
    SOAK_DELAY       wirefilter's delay on each host's link, milliseconds each way as
                     MS+JITTER (default 50+25)
    SOAK_LOSS        packet loss in per cent (default 3)
    SOAK_PARTITION   seconds the first world is cut off (default 30)

Needs root (namespaces, taps, nftables) and iproute2, nftables, vde-switch and vde-wirefilter
(`bash scripts/install-deps.sh soak-net`). Every namespace, device and process it made is
removed at the end, also when it fails or is interrupted; the worlds' homes are kept after a
failing run (or with --keep).
"""

import concurrent.futures
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak  # noqa: E402  (the loopback soak: its worlds, rounds and checks are reused)

CLONE_NEWNET = 0x40000000
SUBNET = "10.213.0"
LISTEN_PORT = 6130  # every world in a namespace of its own: the same port for all
PERIOD_FRAMES = 512  # a world retries its links every 512 frames
CLEAN_S = 20.0  # the clean network, after the ring is first linked
DELAY_ONLY_S = 20.0  # delay and jitter before the loss comes on
LOSS_BEFORE_PARTITION_S = 25.0
LINK_GUARD_S = 60.0  # the first linking, on a clean network
CROSSING_GUARD_S = 150.0  # TCP's retransmission back-off tops out at two minutes


def env_number(name, default, kind=float):
    return soak.env_number(name, default, kind)


def run(*args, check=True):
    result = subprocess.run(list(args), capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if check and result.returncode != 0:
        raise soak.Abort(f"{' '.join(args)}: {result.stderr.strip()}")
    return result


class Network:
    """The namespaces, the bridge, the delaying paths and the filters; removed whole by
    teardown, whatever has been made of it."""

    def __init__(self, hosts, root, delay):
        # The process id keeps two runs at once apart; every name below lives in a namespace of
        # this run's own, whose name carries it.
        self.prefix = f"qvn{os.getpid()}"
        self.hosts = hosts
        self.root = root
        self.delay = delay
        self.bridge_ns = f"{self.prefix}-net"
        self.made = []  # namespaces, in the order they were made

    def host_ns(self, i):
        return f"{self.prefix}-h{i}"

    @staticmethod
    def address(i):
        return f"{SUBNET}.{10 + i}"

    @staticmethod
    def mac(i):
        return f"02:51:76:00:00:{10 + i:02x}"

    def netns(self, name):
        run("ip", "netns", "add", name)
        self.made.append(name)

    def setup(self):
        b = self.bridge_ns
        self.netns(b)
        run("ip", "-n", b, "link", "set", "lo", "up")
        run("ip", "-n", b, "link", "add", "br0", "type", "bridge")
        run("ip", "-n", b, "link", "set", "br0", "up")
        for i in range(self.hosts):
            h = self.host_ns(i)
            self.netns(h)
            run("ip", "link", "add", "eth0", "netns", h, "address", self.mac(i), "type", "veth",
                "peer", "name", f"vh{i}", "netns", b)
            run("ip", "-n", h, "addr", "add", f"{self.address(i)}/24", "dev", "eth0")
            run("ip", "-n", h, "link", "set", "eth0", "up")
            run("ip", "-n", h, "link", "set", "lo", "up")
            run("ip", "-n", b, "link", "set", f"vh{i}", "master", "br0")
            run("ip", "-n", b, "link", "set", f"vh{i}", "up")
            if self.delay:
                self.prepare_delay(i)
            self.nft(h, "add table inet qsoak")
            self.nft(h, "add chain inet qsoak input { type filter hook input priority 0 ; }")
            self.nft(h, "add chain inet qsoak output { type filter hook output priority 0 ; }")
        for i in range(self.hosts):
            for j in range(self.hosts):
                if i != j:
                    run("ip", "-n", self.host_ns(i), "neigh", "replace", self.address(j),
                        "lladdr", self.mac(j), "dev", "eth0", "nud", "permanent")

    def prepare_delay(self, i):
        """A bridge of the host's own with tap A served by vde_switch, and wirefilter between
        that switch and tap B on the network's bridge; the host's link moves over later."""
        b = self.bridge_ns
        run("ip", "-n", b, "link", "add", f"bh{i}", "type", "bridge")
        run("ip", "-n", b, "link", "set", f"bh{i}", "up")
        for tap, master in ((f"ta{i}", f"bh{i}"), (f"tb{i}", "br0")):
            run("ip", "-n", b, "tuntap", "add", tap, "mode", "tap")
            run("ip", "-n", b, "link", "set", tap, "master", master)
            run("ip", "-n", b, "link", "set", tap, "up")
        folder = tempfile.mkdtemp(prefix=f"vde{i}-", dir=self.root)
        sock = os.path.join(folder, "switch")
        with open(os.path.join(folder, "switch.log"), "w") as log:
            subprocess.run(["ip", "netns", "exec", b, "vde_switch", "--daemon", "--hub", "--tap",
                            f"ta{i}", "--sock", sock], stdin=subprocess.DEVNULL, stdout=log,
                           stderr=log, check=True)
        deadline = time.monotonic() + 5
        while not os.path.exists(os.path.join(sock, "ctl")) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(os.path.join(folder, "wirefilter.log"), "w") as log:
            subprocess.run(["ip", "netns", "exec", b, "setsid", "-f", "sh", "-c",
                            f"sleep infinity | wirefilter -v {sock}:tap://tb{i} -d {self.delay}"],
                           stdin=subprocess.DEVNULL, stdout=log, stderr=log, check=True)

    def enable_delay(self):
        for i in range(self.hosts):
            run("ip", "-n", self.bridge_ns, "link", "set", f"vh{i}", "nomaster")
            run("ip", "-n", self.bridge_ns, "link", "set", f"vh{i}", "master", f"bh{i}")

    @staticmethod
    def nft(ns, command):
        run("ip", "netns", "exec", ns, "nft", command)

    def set_filters(self, loss, cut_off=()):
        """Every host drops `loss` per cent of what comes in from the network; the hosts in
        cut_off drop everything to and from it."""
        for i in range(self.hosts):
            h = self.host_ns(i)
            self.nft(h, "flush chain inet qsoak input")
            self.nft(h, "flush chain inet qsoak output")
            if i in cut_off:
                self.nft(h, f"add rule inet qsoak input ip saddr {SUBNET}.0/24 drop")
                self.nft(h, f"add rule inet qsoak output ip daddr {SUBNET}.0/24 drop")
            elif loss > 0:
                self.nft(h, f"add rule inet qsoak input ip saddr {SUBNET}.0/24 "
                            f"numgen random mod 100 < {loss} drop")

    def teardown(self):
        for ns in reversed(self.made):
            pids = run("ip", "netns", "pids", ns, check=False).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass
        time.sleep(0.2)
        for ns in reversed(self.made):
            run("ip", "netns", "del", ns, check=False)
        self.made = []


class InNamespace:
    """Runs calls on a thread that has entered a namespace, so that its sockets are made
    there."""

    def __init__(self, ns):
        self.pool = concurrent.futures.ThreadPoolExecutor(1, initializer=self.enter, initargs=(ns,))

    @staticmethod
    def enter(ns):
        libc = ctypes.CDLL(None, use_errno=True)
        fd = os.open(f"/var/run/netns/{ns}", os.O_RDONLY)
        if libc.setns(fd, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns")
        os.close(fd)

    def call(self, fn, *args):
        return self.pool.submit(fn, *args).result()

    def close(self):
        self.pool.shutdown(wait=False, cancel_futures=True)


def refused_after(address, port):
    """The time until a connection to a port nobody listens on is refused: one round trip."""
    started = time.monotonic()
    try:
        with socket.create_connection((address, port), timeout=5):
            pass
    except ConnectionRefusedError:
        return time.monotonic() - started
    except OSError:
        return None
    return None


class NetWorld(soak.World):
    def __init__(self, name, size, seed, ns, right_address, root, binary, settings,
                 more_settings=None):
        super().__init__(name, size, seed, LISTEN_PORT, LISTEN_PORT, root, binary, settings,
                         right_host=right_address, more_settings=more_settings)
        self.ns = ns
        self.inside = InNamespace(ns)

    def command(self, args):
        # `ip netns exec` runs the world in place, so the process is the world's own.
        return ["ip", "netns", "exec", self.ns] + list(args)

    def request(self):
        return self.inside.call(soak.request_status, self.port)


class NetSoak(soak.Soak):
    def __init__(self, binary, keep):
        self.binary = binary
        self.keep = keep
        self.seconds = max(120.0, env_number("SOAK_SECONDS", 180.0))
        self.hosts = env_number("SOAK_HOSTS", 4, int)
        self.speed = env_number("SOAK_SPEED", 60, int)
        self.population = env_number("SOAK_POPULATION", 150, int)
        self.poll = env_number("SOAK_POLL", 1.0)
        self.delay = os.environ.get("SOAK_DELAY", "") or "50+25"
        self.loss = env_number("SOAK_LOSS", 3, int)
        self.partition = env_number("SOAK_PARTITION", 30.0)
        if not 3 <= self.hosts <= 5 or self.speed < 1 or not 1 <= self.population <= 500:
            sys.exit("soak-net: SOAK_HOSTS must be 3 to 5, SOAK_SPEED at least 1 and "
                     "SOAK_POPULATION 1 to 500")
        self.rss_margin = 1.0
        self.failures = []
        self.events = []
        self.rounds = 0
        self.checked = {}
        self.excess = {}
        self.figures = []
        self.root = tempfile.mkdtemp(prefix="quorvane-soak-net-")
        self.net = Network(self.hosts, self.root, self.delay)
        self.worlds = []
        self.expected = False
        self.steady = False
        self.directions = []

    def make_worlds(self):
        plan = [("A", "800x600", 11), ("B", "640x480", 22), ("C", "1024x400", 33),
                ("D", "700x700", 44), ("E", "900x500", 55)][: self.hosts]
        settings = {"population": self.population, "speed": self.speed}
        for i, (name, size, seed) in enumerate(plan):
            w = NetWorld(name, size, seed, self.net.host_ns(i),
                         Network.address((i + 1) % self.hosts), self.root, self.binary, settings)
            self.worlds.append(w)
        for i, w in enumerate(self.worlds):
            nxt = self.worlds[(i + 1) % self.hosts]
            self.directions.append((w, soak.RIGHT, nxt, soak.LEFT))
            self.directions.append((nxt, soak.LEFT, w, soak.RIGHT))

    def round_trip(self):
        a = self.worlds[0]
        times = [a.inside.call(refused_after, Network.address(1), 9) for _ in range(5)]
        times = [t for t in times if t is not None]
        if times:
            text = (f"round trip {Network.address(0)} -> {Network.address(1)} under load: "
                    f"{1000 * min(times):.0f} to {1000 * max(times):.0f} ms "
                    f"(median {1000 * sorted(times)[len(times) // 2]:.0f})")
        else:
            text = "round trip: no answer"
        self.figures.append(text)
        self.note(text)

    def relink_after_heal(self, healed_at):
        """The ring bound again on both ends of every link, and then a crossing out of the
        world that was cut off, within two retry periods."""
        guard = 2 * PERIOD_FRAMES / self.speed
        a = self.worlds[0]
        if self.run_until(healed_at + max(guard, 2 * self.poll), self.ring_linked):
            linked = time.monotonic() - healed_at
            self.steady = self.expected = True
            text = f"ring linked {linked:.1f}s after the partition healed (allowed {guard:.1f}s)"
            self.figures.append(text)
            self.note(text)
        else:
            self.fail(f"ring not linked within two retry periods ({guard:.1f}s) after the "
                      "partition healed")
            self.steady = self.expected = True
            return
        before = {s: a.life.open[s]["exited"] if a.life.open[s] else 0 for s in (0, 1)}

        def crossed(asks):
            return all(a.life.open[s] is not None and a.life.open[s]["exited"] > before[s]
                       for s in (0, 1))

        # A link that outlived the partition carries biots again when TCP's next retransmission
        # goes through, which its back-off may put well after the heal.
        if self.run_until(healed_at + CROSSING_GUARD_S, crossed):
            text = (f"biots crossed out of {a.name} on both its links again "
                    f"{time.monotonic() - healed_at:.1f}s after the partition healed")
            self.figures.append(text)
            self.note(text)
        else:
            self.fail(f"no biot crossed out of {a.name} on both its links within "
                      f"{CROSSING_GUARD_S:.0f}s of the heal")

    def run(self):
        self.t0 = time.monotonic()
        end = self.t0 + self.seconds
        print(f"soak-net: {self.seconds:.0f}s, {self.hosts} worlds at {self.speed} frames/s, "
              f"population {self.population}, delay {self.delay} ms, loss {self.loss}%, "
              f"partition {self.partition:.0f}s; homes under {self.root}", flush=True)
        self.net.setup()
        self.make_worlds()
        for w in self.worlds:
            w.start(self.frames_until(end))
            self.note(f"started {w.name} {w.size} at {Network.address(self.worlds.index(w))} in {w.ns} "
                      f"(pid {w.proc.pid}, seed {w.life.seed}, {w.life.frames} frames)")
        if self.run_until(time.monotonic() + LINK_GUARD_S, self.ring_linked):
            self.note("ring linked at the start")
            self.steady = self.expected = True
        else:
            self.fail(f"ring not linked within {LINK_GUARD_S:.0f}s at the start")
            raise soak.Abort()
        self.run_until(time.monotonic() + CLEAN_S)

        self.net.enable_delay()
        self.note(f"delay and jitter on: {self.delay} ms each way")
        self.run_until(time.monotonic() + 3)
        self.round_trip()
        self.run_until(time.monotonic() + DELAY_ONLY_S)

        self.net.set_filters(self.loss)
        self.note(f"packet loss on: {self.loss}% into every host")
        self.run_until(time.monotonic() + LOSS_BEFORE_PARTITION_S)

        self.steady = self.expected = False  # links may drop and come back meanwhile
        self.net.set_filters(self.loss, cut_off=(0,))
        self.note(f"{self.worlds[0].name} cut off from the others for {self.partition:.0f}s")
        self.run_until(time.monotonic() + self.partition)
        self.net.set_filters(self.loss)
        healed_at = time.monotonic()
        self.note("partition healed")
        self.relink_after_heal(healed_at)

        self.run_until(end - soak.FINAL_CHECK_S)
        asks = self.round()
        answering = {w.name for w, _, r in asks if r is not None}
        for w in self.worlds:
            if not w.alive():
                self.fail(f"{w.name} is not running before the end")
            elif w.name not in answering:
                self.fail(f"{w.name} does not answer status requests before the end")
        if self.ring_linked(asks):
            self.note(f"all {self.hosts} worlds alive and answering, the ring linked")
        else:
            self.fail("the ring is not fully linked before the end")
        self.steady = self.expected = False
        for w in self.worlds:
            if w.proc is not None:
                w.collect(end + soak.END_GUARD_S - time.monotonic())
                life = w.life
                if life.how != "ended" or life.exit_code != 0:
                    self.fail(f"{w.name} {life.how} with status {life.exit_code}")
                elif life.final_report is None:
                    self.fail(f"{w.name} printed no status report at its end")
        self.note("all worlds ended")
        self.check_population_files()
        self.check_crossing_totals()

    def report(self):
        print("\n=== soak-net figures ===")
        for text in self.figures:
            print("  " + text)
        if hasattr(self, "ring_totals"):
            e, n, s = self.ring_totals
            lost = max(0, e - n)
            print(f"  crossings: {e} exited, {n} entered over the ring; at most {lost} lost "
                  f"in flight (allowed {s})")
        if hasattr(self, "distinct_biots"):
            duplicated = sum(1 for f in self.failures if "found more than once" in f)
            print(f"  duplicates across the saved files: {duplicated}; "
                  f"{self.distinct_biots} distinct biots")
        super().report()

    def cleanup(self):
        for w in self.worlds:
            w.stop_now()
            w.inside.close()
        self.net.teardown()
        if self.failures or self.keep:
            print(f"soak-net: the worlds' homes and logs are kept in {self.root}")
        else:
            shutil.rmtree(self.root, ignore_errors=True)


def run_scenarios(binary, keep, names):
    """The short scenarios of tools/soak_scenarios.py, one after another; each counts every
    biot."""
    import soak_scenarios

    lines = []
    failed = False
    for name in names:
        root = tempfile.mkdtemp(prefix=f"quorvane-soak-{name}-")
        scenario = soak_scenarios.Scenario(name, binary, root, Network, NetWorld, InNamespace)
        try:
            scenario.run()
        except (soak.Abort, RuntimeError, OSError) as e:
            scenario.fail(f"stopped early: {e}")
        except KeyboardInterrupt:
            scenario.fail("interrupted")
            raise
        finally:
            scenario.cleanup()
        lines.append(scenario.line())
        failed = failed or bool(scenario.failures)
        for text in scenario.failures:
            lines.append("  FAIL " + text)
        if scenario.failures or keep:
            print(f"soak-net {name}: the worlds' homes and logs are kept in {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)
    print("\n=== soak-net scenarios ===")
    for text in lines:
        print("  " + text)
    return 1 if failed else 0


def main():
    import argparse

    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default="build/Quor31")
    parser.add_argument("--keep", action="store_true", help="keep the homes and logs")
    parser.add_argument("--scenario", action="append", default=[],
                        help="a short scenario of tools/soak_scenarios.py instead of the ring "
                             "(stall-end, partition, one-way, one-way-far, end-in-partition, "
                             "hostage, kill, storm, or all)")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit(f"soak-net: no program at {binary}; build first")
    keep = args.keep
    if os.geteuid() != 0:
        sys.exit("soak-net: needs root, for its network namespaces")
    for tool in ("ip", "nft", "vde_switch", "wirefilter"):
        if shutil.which(tool) is None:
            sys.exit(f"soak-net: {tool} is missing: bash scripts/install-deps.sh soak-net")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(2))
    if args.scenario:
        names = args.scenario
        if "all" in names:
            names = ["stall-end", "partition", "one-way", "one-way-far", "end-in-partition",
                     "hostage", "kill", "storm"]
        import resource

        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 65536), hard))  # the storm
        return run_scenarios(binary, keep, names)
    net_soak = NetSoak(binary, keep)
    try:
        net_soak.run()
    except soak.Abort as e:
        if e.args:
            net_soak.fail(str(e.args[0]))
        net_soak.fail("soak-net stopped early")
    except KeyboardInterrupt:
        net_soak.fail("interrupted")
    finally:
        net_soak.cleanup()
    net_soak.report()
    return 1 if net_soak.failures else 0


if __name__ == "__main__":
    sys.exit(main())
