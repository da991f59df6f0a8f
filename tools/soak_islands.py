#!/usr/bin/env python3
"""The islands soak, run on demand as root (`make soak-islands`), never in CI.

    tools/soak_islands.py [--binary build-headless/Quor31] [--stage NAME ...] [--keep]

Three stages, each a torus of tools/islands, every world in a network namespace of its own on
one bridge (tools/soak_net.py's network, 10.213.0.x inside this run's namespaces), all of them
ending by themselves with --save and --stats and counted by the islands' accounting:

faults    a 4x4 torus (16 worlds) for SOAK_ISLANDS_SECONDS (default 240). Once it is linked:
          SOAK_ISLANDS_DELAY (default 50+25 ms each way) on every host's link, so about
          100 +- 50 ms from host to host, and SOAK_ISLANDS_LOSS per cent (default 2) of what
          every host receives dropped; then world island-1-1 is killed with SIGKILL and started
          again on its port 4 s later, with a new population; then row 2 is cut off from the
          other rows for SOAK_ISLANDS_PARTITION seconds (default 30; the row's own links go on)
          and healed. It measures how long the restarted world takes to be linked and to cross
          on all four sides, and how long after the heal every link that was cut carries a
          biot again.
large     an 8x8 torus (64 worlds) for SOAK_ISLANDS_LARGE_SECONDS (default 180), no faults:
          the processor time and resident memory of every world, and the crossings a second.
parallel  the hosts placement for real: four test hosts, each a namespace running Debian's
          ssh server with a host key and configuration of this run's own, and a fifth, the
          head node, that runs `tools/islands run --place hosts` with GNU parallel --sshlogin
          to the normal user quortest on the four; a 4x4 torus for SOAK_ISLANDS_HOSTS_SECONDS
          (default 60). It checks that every world ran on the host the plan gave it and that
          the remote folder was removed once the files were back.

Each stage passes when every world ends by itself, no biot is lost and none is duplicated. A
twin is allowed only where the README allows one: a biot whose ACCEPTED was lost with the
connection that carried it, so at most one a direction for every time that link's connection
was seen to end (the accounting shows twins as biots taken in beyond those accepted, per
direction, and as the same biot found in two saved files). The links to the killed world's
first life are not counted: it saved nothing.

Needs root, and `bash scripts/install-deps.sh soak-islands` (iproute2, nftables, vde-switch,
vde-wirefilter, parallel, openssh-server, rsync, gnuplot-nox). Every namespace, ssh server,
world and key it made is removed at the end, also when it fails or is interrupted; the worlds'
folders are kept after a failing run (or with --keep), the keys never.
"""

import argparse
import importlib.machinery
import importlib.util
import os
import pwd
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TOOLS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, TOOLS)
import soak  # noqa: E402
import soak_net  # noqa: E402


def load_islands():
    """tools/islands, a program without a .py ending, as a module."""
    path = os.path.join(TOOLS, "islands")
    loader = importlib.machinery.SourceFileLoader("islands", path)
    spec = importlib.util.spec_from_loader("islands", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


islands = load_islands()

SPEED = 60
POPULATION = 150
POLL_S = 0.5
LINK_GUARD_S = 60.0  # the first linking, on a clean network (a retry every 512 frames)
RECOVERY_GUARD_S = 120.0
SSH_USER = "quortest"
STAGES = ("faults", "large", "parallel")


def plan_settings(seconds, seed):
    return argparse.Namespace(size=islands.DEFAULT_SIZES, seed=seed, speed=SPEED,
                              frames=int(seconds * SPEED), population=POPULATION)


def spread(values, unit, scale=1.0):
    values = [v * scale for v in values if v is not None]
    if not values:
        return "-"
    return (f"{statistics.median(values):.1f} {unit} (min {min(values):.1f}, "
            f"max {max(values):.1f})")


class Stage:
    def __init__(self, name, binary, root):
        self.name = name
        self.binary = binary
        self.out = os.path.join(root, name)
        self.failures = []
        self.figures = []
        self.row = {"stage": name}
        self.t0 = time.monotonic()
        self.placement = None

    def say(self, text):
        print(f"soak-islands {self.name}: {text}", flush=True)

    def note(self, text):
        self.figures.append(text)
        self.say(f"[{time.monotonic() - self.t0:6.1f}s] {text}")

    def fail(self, text):
        self.failures.append(text)
        self.say(f"FAIL {text}")

    def netns_run(self, rows, cols, seconds, seed, delay=None):
        torus = islands.Torus(rows, cols)
        os.makedirs(self.out)
        self.placement = islands.NetnsPlacement(torus.count, None, self.out, delay)
        self.placement.setup()
        hosts = [self.placement.address(i) for i in range(torus.count)]
        plan = islands.make_plan(plan_settings(seconds, seed), torus, hosts,
                                 self.placement.ports, "in network namespaces")
        run = islands.TorusRun(plan, self.placement, self.binary, self.out, POLL_S,
                               say=self.say)
        run.start_all(plan["frames"])
        self.note(f"started {torus.count} worlds ({rows}x{cols}), {plan['frames']} frames at "
                  f"{SPEED}/s, population {POPULATION} each")
        if run.wait(run.t0 + LINK_GUARD_S, run.linked):
            self.note(f"torus linked {run.t():.1f}s after the start")
        else:
            self.fail(f"the torus was not linked within {LINK_GUARD_S:.0f}s")
        return run, torus

    def end_and_count(self, run, end):
        run.finish(end)
        self.placement.teardown()
        self.placement = None
        for i, lives in enumerate(run.lives):
            for life in lives:
                if life.note:  # it did not keep its pace
                    self.fail(f"{run.plan['worlds'][i]['name']} life {life.number}: {life.note}")
        summary = islands.account(self.out, self.binary)
        for lives in summary["worlds"]:
            for e in lives:
                if e["how"] == "died out":
                    self.note(f"{e['world']} life {e['life']} died out (an island may)")
        print(islands.format_account(summary), flush=True)
        self.check(summary)
        islands.plot(self.out, os.path.join(self.out, "islands.png"))
        return summary

    def check(self, summary):
        """No biot lost; twins only where a connection that carried them ended."""
        allowed = sum(link["connections_ended"] * 2 for link in summary["links"]
                      if link["counted"])
        if summary["lost"]:
            self.fail(f"{summary['lost']} biots lost ({summary['lost_in_worlds']} in worlds, "
                      f"{summary['lost_on_the_way']} on the way)")
        if summary["duplicated"] > allowed:
            self.fail(f"{summary['duplicated']} biots duplicated; connections that ended allow "
                      f"{allowed} twins")
        for link in summary["links"]:
            for way, ends in (("a_to_b", "->"), ("b_to_a", "<-")):
                w = link[way]
                if link["counted"] and w["entered"] - w["exited"] > link["connections_ended"]:
                    self.fail(f"{link['a']} {ends} {link['b']}: {w['entered'] - w['exited']} "
                              f"twins, and its connection ended {link['connections_ended']} "
                              "times")
        for p in summary["problems"]:
            self.fail(p)
        if summary["crossings"] == 0:
            self.fail("no biot crossed a link")
        self.row.update({"worlds": summary["rows"] * summary["cols"],
                         "crossings": summary["crossings"],
                         "per_second": summary["crossings_per_second"],
                         "lost": summary["lost"], "duplicated": summary["duplicated"],
                         "twins_allowed": allowed})
        lives = [e for lives in summary["worlds"] for e in lives
                 if e["how"] in ("ended", "died out")]
        self.row["cpu"] = spread([e.get("cpu_percent") for e in lives], "%")
        self.row["rss"] = spread([e.get("rss_kb_max") for e in lives], "MB", 1 / 1024)

    def cleanup(self):
        if self.placement is not None:
            self.placement.teardown()
            self.placement = None


def links_across(torus, group):
    """The links between the worlds of group and the others, each as its two ends."""
    inside = set(group)
    return [((a, sa), (b, sb)) for a, sa, b, sb in torus.links()
            if (a in inside) != (b in inside)]


def first_crossings(run, links, since, limit):
    """Seconds from `since` until each link carried a biot either way (a count moved at either
    end), as far as the polls see; links that did not are left out."""
    first = {}

    def all_moved():
        now = time.monotonic()
        for link in links:
            if link not in first and any(run.moved.get(end, 0) > since for end in link):
                first[link] = now - since
        return len(first) == len(links)

    run.wait(since + limit, all_moved)
    return first


def recovery_text(first, links, what):
    if len(first) < len(links):
        return None
    times = sorted(first.values())
    return (f"all {len(links)} {what} carried biots again within {times[-1]:.1f}s "
            f"(median {statistics.median(times):.1f}s)")


def faults_stage(stage, seconds, delay, loss, partition):
    run, torus = stage.netns_run(4, 4, seconds, 101, delay)
    end = run.t0 + seconds
    run.wait(time.monotonic() + 10)
    stage.placement.enable_delay()
    stage.placement.set_faults(loss)
    stage.note(f"delay {delay} ms each way on every host's link, {loss}% loss into every host")
    run.wait(time.monotonic() + 3)
    rt = stage.placement.round_trip(0, 1)
    stage.note("round trip island-0-0 -> island-0-1 under load: "
               + (f"{rt[0]:.0f} to {rt[1]:.0f} ms" if rt else "no answer"))
    run.wait(time.monotonic() + 17)

    victim = torus.index(1, 1)
    name = run.plan["worlds"][victim]["name"]
    run.kill(victim)
    stage.note(f"killed {name} with SIGKILL")
    run.wait(time.monotonic() + 4)
    run.start(victim, int(SPEED * (end - time.monotonic())))
    restarted = time.monotonic()
    stage.note(f"restarted {name} on its port with a new population")
    neighbours = [victim] + [torus.index(1 + dr, 1 + dc)
                             for dr, dc in ((0, -1), (0, 1), (-1, 0), (1, 0))]
    if run.wait(restarted + RECOVERY_GUARD_S, lambda: run.linked(neighbours)):
        stage.note(f"{name} linked on all four sides {time.monotonic() - restarted:.1f}s "
                   "after its restart")
    else:
        stage.fail(f"{name} not linked on all four sides within {RECOVERY_GUARD_S:.0f}s")
    victim_links = [((a, sa), (b, sb)) for a, sa, b, sb in torus.links() if victim in (a, b)]
    first = first_crossings(run, victim_links, restarted, RECOVERY_GUARD_S)
    text = recovery_text(first, victim_links, f"links of {name}")
    if text:
        stage.note(text + " of its restart")
        stage.row["restart"] = f"{max(first.values()):.1f}s"
    else:
        stage.fail(f"links of {name} without a crossing {RECOVERY_GUARD_S:.0f}s after its "
                   "restart")

    cut_at = max(time.monotonic() + 10, run.t0 + 0.45 * seconds)
    run.wait(cut_at)
    row = [torus.index(2, c) for c in range(4)]
    stage.placement.set_faults(loss, cut_off=row)
    stage.note(f"row 2 cut off from the other rows for {partition:.0f}s")
    run.wait(time.monotonic() + partition)
    stage.placement.set_faults(loss)
    healed = time.monotonic()
    stage.note("partition healed")
    if run.wait(healed + RECOVERY_GUARD_S, lambda: run.linked(row)):
        stage.note(f"row 2 linked on every side {time.monotonic() - healed:.1f}s after the heal")
    else:
        stage.fail(f"row 2 not linked on every side within {RECOVERY_GUARD_S:.0f}s of the heal")
    cut = links_across(torus, row)
    first = first_crossings(run, cut, healed, RECOVERY_GUARD_S)
    text = recovery_text(first, cut, "links that were cut")
    if text:
        stage.note(text + " of the heal")
        stage.row["heal"] = f"{max(first.values()):.1f}s (median " \
                            f"{statistics.median(first.values()):.1f}s)"
    else:
        stage.fail(f"{len(cut) - len(first)} cut links without a crossing "
                   f"{RECOVERY_GUARD_S:.0f}s after the heal")
    if end - time.monotonic() < 20:
        stage.fail("the run ended too soon after the heal to watch the torus settle")
    run.wait(end - 3)
    if not run.linked():
        stage.fail("the torus is not fully linked before the end")
    stage.row["faults"] = (f"{delay} ms, {loss}% loss, {name} killed -9 and restarted, "
                           f"row 2 cut off {partition:.0f}s")
    stage.end_and_count(run, end)


def large_stage(stage, seconds):
    run, torus = stage.netns_run(8, 8, seconds, 201)
    end = run.t0 + seconds
    run.wait(end - 3)
    if not run.linked():
        stage.fail("the torus is not fully linked before the end")
    stage.row["faults"] = "none"
    summary = stage.end_and_count(run, end)
    late = [e for lives in summary["worlds"] for e in lives
            if e.get("wall_seconds") and e["wall_seconds"] > seconds * 1.05 + 5]
    if late:
        stage.fail(f"{len(late)} worlds did not keep {SPEED} frames/s (the slowest took "
                   f"{max(e['wall_seconds'] for e in late):.0f}s for {seconds:.0f}s)")


class SshHosts:
    """An ssh server in each of some namespaces of a network, with a host key, configuration
    and authorized key of this run's own in `folder`, letting SSH_USER in with the run's key;
    and the client's configuration that knows exactly those host keys."""

    def __init__(self, net, hosts, folder):
        self.net = net
        self.hosts = hosts
        self.folder = folder
        self.procs = []
        self.user = pwd.getpwnam(SSH_USER)
        os.makedirs(folder, mode=0o711)
        os.chmod(folder, 0o711)  # the user's sessions reach the key folder through it
        self.client_config = os.path.join(folder, "ssh_config")

    def keygen(self, path, comment):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", comment, "-f", path],
                       check=True, stdin=subprocess.DEVNULL)
        with open(path + ".pub") as f:
            return f.read().split()[:2]

    def start(self):
        client = os.path.join(self.folder, "client_key")
        client_pub = self.keygen(client, "islands-run")
        # sshd reads the authorized keys as the user, and the folder above is root's (0711):
        # the user's own folder holds them.
        keys = os.path.join(self.folder, "authorized")
        os.mkdir(keys, 0o700)
        with open(os.path.join(keys, "authorized_keys"), "w") as f:
            f.write(" ".join(client_pub) + "\n")
        for path in (keys, os.path.join(keys, "authorized_keys")):
            os.chown(path, self.user.pw_uid, self.user.pw_gid)
        known = []
        for h in self.hosts:
            address = self.net.address(h)
            key = os.path.join(self.folder, f"host{h}_key")
            kind, body = self.keygen(key, f"islands-host{h}")
            known.append(f"{address} {kind} {body}")
            config = os.path.join(self.folder, f"sshd{h}.conf")
            with open(config, "w") as f:
                # StrictModes would refuse the keys below /tmp, which anybody may write; the
                # folders of the run are root's 0711 and the user's 0700.
                f.write(f"ListenAddress {address}\nPort 22\nHostKey {key}\nPidFile none\n"
                        f"AuthorizedKeysFile {keys}/authorized_keys\nStrictModes no\n"
                        f"AllowUsers {SSH_USER}\nPermitRootLogin no\nPubkeyAuthentication yes\n"
                        "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                        "UsePAM yes\nX11Forwarding no\nAllowTcpForwarding no\n"
                        "AllowAgentForwarding no\nPermitTunnel no\nPrintMotd no\n"
                        "MaxStartups 100:30:200\nLogLevel VERBOSE\n")
            log = open(os.path.join(self.folder, f"sshd{h}.log"), "w")
            # The daemon wants its privilege-separation folder /run/sshd, which the machine
            # need not have: it gets a /run of its own, in the mount namespace that
            # `ip netns exec` makes for it, so nothing of the machine's /run is touched.
            self.procs.append(subprocess.Popen(
                ["ip", "netns", "exec", self.net.host_ns(h), "sh", "-c",
                 "mount -t tmpfs -o mode=0755,size=1m islands-run /run && "
                 f"mkdir -m 0755 /run/sshd && exec /usr/sbin/sshd -D -e -f {config}"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log))
            log.close()
        with open(os.path.join(self.folder, "known_hosts"), "w") as f:
            f.write("\n".join(known) + "\n")
        with open(self.client_config, "w") as f:
            f.write(f"Host *\n  User {SSH_USER}\n  IdentityFile {client}\n  IdentitiesOnly yes\n"
                    f"  UserKnownHostsFile {self.folder}/known_hosts\n"
                    "  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n"
                    "  BatchMode yes\n  ConnectTimeout 10\n")

    def ready(self, from_ns, timeout=20):
        """Every server answers ssh from namespace from_ns."""
        deadline = time.monotonic() + timeout
        waiting = list(self.hosts)
        while waiting and time.monotonic() < deadline:
            h = waiting[0]
            r = subprocess.run(["ip", "netns", "exec", from_ns, "ssh", "-F", self.client_config,
                                self.net.address(h), "true"], capture_output=True,
                               stdin=subprocess.DEVNULL)
            if r.returncode == 0:
                waiting.pop(0)
            else:
                time.sleep(0.3)
        return not waiting

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in self.procs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.procs = []
        shutil.rmtree(self.folder, ignore_errors=True)


def parallel_stage(stage, seconds, keys_root):
    hosts = 4
    head = hosts
    net = soak_net.Network(hosts + 1, stage.out, None)
    ssh = SshHosts(net, list(range(hosts)), os.path.join(keys_root, "ssh"))
    try:
        os.makedirs(stage.out)
        net.setup()
        ssh.start()
        if not ssh.ready(net.host_ns(head)):
            stage.fail("the ssh servers did not answer: see their logs")
            return
        stage.note(f"{hosts} test hosts answer ssh as {SSH_USER} from the head node")
        remote = os.path.join(stage.out, "remote")
        os.mkdir(remote, 0o700)
        user = pwd.getpwnam(SSH_USER)
        os.chown(remote, user.pw_uid, user.pw_gid)
        os.chmod(os.path.dirname(stage.out), 0o711)  # the user's sessions reach remote/
        os.chmod(stage.out, 0o711)
        logins = [f"{SSH_USER}@{net.address(h)}" for h in range(hosts)]
        out = os.path.join(stage.out, "run")
        png = os.path.join(stage.out, "islands.png")
        command = ["ip", "netns", "exec", net.host_ns(head), "env",
                   f"PARALLEL_HOME={stage.out}/parallel-home", sys.executable,
                   os.path.join(TOOLS, "islands"), "run", "--place", "hosts", "--rows", "4",
                   "--cols", "4", "--seconds", str(seconds), "--speed", str(SPEED),
                   "--population", str(POPULATION), "--seed", "301",
                   "--hosts", ",".join(logins), "--ssh", f"ssh -F {ssh.client_config}",
                   "--host-binary", stage.binary, "--binary", stage.binary,
                   "--remote-dir", os.path.join(remote, "islands"), "--out", out, "--plot", png]
        stage.note("head node: " + " ".join(command[5:]))
        result = subprocess.run(command, capture_output=True, text=True,
                                stdin=subprocess.DEVNULL, timeout=seconds + 300)
        print(result.stdout, end="", flush=True)
        if result.returncode != 0:
            stage.fail(f"tools/islands --place hosts exited with {result.returncode}: "
                       f"{result.stderr.strip()[-500:]}")
        check_placed(stage, out, logins, net)
        if os.path.exists(os.path.join(remote, "islands")):
            stage.fail(f"the remote folder {remote}/islands was left behind")
        else:
            stage.note("the remote folder was removed once every world's files were back")
        summary = islands.account(out, stage.binary)
        stage.check(summary)
        stage.row["faults"] = f"none; {hosts} ssh hosts, GNU parallel --sshlogin"
    finally:
        ssh.stop()
        net.teardown()


def check_placed(stage, out, logins, net):
    """Each world ran on the host its place gave it: parallel's job log names the login, and the
    world's own report its address."""
    plan = islands.read_plan(out)
    jobs = islands.read_joblog(os.path.join(out, "parallel-joblog.tsv"))
    wrong = []
    for world in plan["worlds"]:
        expected = logins[world["index"] % len(logins)]
        host = jobs.get(world["name"], (None,))[0]
        report = islands.final_report(os.path.join(out, world["name"], "life1", "out.txt"))
        address = None
        if report is not None:
            with open(os.path.join(out, world["name"], "life1", "out.txt")) as f:
                address = next((ln.split("=", 1)[1].strip() for ln in f
                                if ln.startswith("ADDRESS=")), None)
        if host != expected or address != expected.split("@")[1]:
            wrong.append(f"{world['name']} ran on {host} (address {address}), not {expected}")
    if wrong:
        stage.fail("; ".join(wrong[:4]))
    else:
        stage.note(f"all {len(plan['worlds'])} worlds ran on their planned hosts "
                   f"({len(logins)} hosts, {len(plan['worlds']) // len(logins)} worlds each)")


def report(stages):
    print("\n=== soak-islands ===")
    print("| stage | worlds | faults | crossings | crossings/s | lost | duplicated (allowed) "
          "| recovery after the heal | restarted world crossing on all sides "
          "| CPU per world (share of a core) | RSS per world |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for s in stages:
        r = s.row
        cells = [s.name, r.get("worlds", "-"), r.get("faults", "-"), r.get("crossings", "-"),
                 f"{r['per_second']:.1f}" if "per_second" in r else "-", r.get("lost", "-"),
                 f"{r['duplicated']} ({r['twins_allowed']})" if "duplicated" in r else "-",
                 r.get("heal", "-"), r.get("restart", "-"), r.get("cpu", "-"), r.get("rss", "-")]
        print("| " + " | ".join(str(c) for c in cells) + " |")
    for s in stages:
        print(f"{s.name}:")
        for text in s.figures:
            print("  " + text)
        for text in s.failures:
            print("  FAIL " + text)
    failed = [s.name for s in stages if s.failures]
    print("soak-islands " + (f"FAILED: {', '.join(failed)}" if failed else "passed"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.path.join(os.path.dirname(TOOLS),
                                                         "build-headless", "Quor31"))
    parser.add_argument("--stage", action="append", choices=STAGES)
    parser.add_argument("--keep", action="store_true", help="keep the worlds' folders")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit(f"soak-islands: no program at {binary}; build first (make headless)")
    if os.geteuid() != 0:
        sys.exit("soak-islands: needs root, for its network namespaces")
    for tool in ("ip", "nft", "vde_switch", "wirefilter", "parallel", "rsync", "ssh",
                 "ssh-keygen", "/usr/sbin/sshd"):
        if shutil.which(tool) is None:
            sys.exit(f"soak-islands: {tool} is missing: "
                     "bash scripts/install-deps.sh soak-islands")
    try:
        pwd.getpwnam(SSH_USER)
    except KeyError:
        sys.exit(f"soak-islands: the parallel stage logs in as the normal user {SSH_USER}, "
                 "which this machine lacks")
    seconds = max(150.0, soak.env_number("SOAK_ISLANDS_SECONDS", 240.0))
    large = max(30.0, soak.env_number("SOAK_ISLANDS_LARGE_SECONDS", 180.0))
    hosts_s = max(20.0, soak.env_number("SOAK_ISLANDS_HOSTS_SECONDS", 60.0))
    delay = os.environ.get("SOAK_ISLANDS_DELAY", "") or "50+25"
    loss = soak.env_number("SOAK_ISLANDS_LOSS", 2, int)
    partition = soak.env_number("SOAK_ISLANDS_PARTITION", 30.0)
    root = tempfile.mkdtemp(prefix="quorvane-soak-islands-")
    keys = tempfile.mkdtemp(prefix="quorvane-soak-islands-keys-")
    os.chmod(keys, 0o711)  # the ssh servers read the authorized key below it as the user
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(2))
    print(f"soak-islands: folders under {root}", flush=True)
    stages = []
    try:
        for name in args.stage or STAGES:
            stage = Stage(name, binary, root)
            stages.append(stage)
            try:
                if name == "faults":
                    faults_stage(stage, seconds, delay, loss, partition)
                elif name == "large":
                    large_stage(stage, large)
                else:
                    parallel_stage(stage, hosts_s, keys)
            except (soak.Abort, RuntimeError, OSError, subprocess.SubprocessError) as e:
                stage.fail(f"stopped early: {e}")
            finally:
                stage.cleanup()
    except KeyboardInterrupt:
        if stages:
            stages[-1].fail("interrupted")
    finally:
        for stage in stages:
            stage.cleanup()
        shutil.rmtree(keys, ignore_errors=True)
        failed = any(s.failures for s in stages)
        if failed or args.keep:
            print(f"soak-islands: the worlds' folders are kept in {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)
    report(stages)
    return 1 if any(s.failures for s in stages) else 0


if __name__ == "__main__":
    sys.exit(main())
