#!/usr/bin/env python3
"""tools/islands: the torus it wires, the places it derives for Slurm tasks and GNU parallel,
the command lines it refuses, and a real torus on loopback that it accounts for: one world is
killed and restarted, and doctored copies of the run's files must be caught.

    python3 tests/tools/islands_test.py --binary build/Quor31
"""

import argparse
import contextlib
import csv
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(SOURCE, "tools", "islands")
BINARY = None


sys.path.insert(0, os.path.join(SOURCE, "tools"))
from soak_islands import islands  # noqa: E402  (tools/islands, loaded as a module)


def plan_args(**changes):
    values = {"size": islands.DEFAULT_SIZES, "seed": 1, "speed": 60, "frames": 600,
              "population": 40}
    values.update(changes)
    return argparse.Namespace(**values)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", head[16:24])


class TorusWiring(unittest.TestCase):
    def test_every_side_faces_its_neighbour(self):
        # (rows, cols, world, its out links)
        cases = [(4, 4, 0, [("right", 1), ("bottom", 4)]),
                 (4, 4, 15, [("right", 12), ("bottom", 3)]),  # both edges wrap
                 (2, 2, 3, [("right", 2), ("bottom", 1)]),
                 (1, 3, 2, [("right", 0)]),  # a ring: top and bottom stay closed
                 (3, 1, 2, [("bottom", 0)])]
        for rows, cols, world, out in cases:
            with self.subTest(rows=rows, cols=cols, world=world):
                self.assertEqual(islands.Torus(rows, cols).out_links(world), out)

    def test_every_linked_side_is_linked_once(self):
        for rows, cols in ((4, 4), (2, 2), (2, 3), (1, 5), (8, 8)):
            with self.subTest(rows=rows, cols=cols):
                torus = islands.Torus(rows, cols)
                ends = [(a, sa) for a, sa, _, _ in torus.links()]
                ends += [(b, sb) for _, _, b, sb in torus.links()]
                expected = {(i, s) for i in range(torus.count) for s in torus.linked_sides()}
                self.assertEqual(len(ends), len(expected))
                self.assertEqual(set(ends), expected)

    def test_plan_gives_each_world_its_neighbours_address(self):
        torus = islands.Torus(2, 3)
        hosts = [f"h{i}" for i in range(6)]
        plan = islands.make_plan(plan_args(), torus, hosts, [7000 + i for i in range(6)], "t")
        w = plan["worlds"][5]  # row 1, column 2
        self.assertEqual(w["name"], "island-1-2")
        self.assertEqual(w["links"], {"right": "h3:7003", "bottom": "h2:7002"})
        self.assertEqual(len({x["seed"] for x in plan["worlds"]}), 6)
        args = islands.world_arguments(plan, w, w["seed"], 600, "/f/life1")
        self.assertIn("--listen", args)
        self.assertEqual(args[args.index("--listen") + 1], "7005")
        self.assertEqual([args[i + 1] for i, a in enumerate(args) if a == "--link"],
                         ["right=h3:7003", "bottom=h2:7002"])


class SlurmPlaces(unittest.TestCase):
    def test_host_lists(self):
        cases = [("node[01-03],gpu7", ["node01", "node02", "node03", "gpu7"]),
                 ("n[8-10]", ["n8", "n9", "n10"]),
                 ("rack[1-2]-n[1,3]", ["rack1-n1", "rack1-n3", "rack2-n1", "rack2-n3"]),
                 ("a,b", ["a", "b"]),
                 ("solo", ["solo"])]
        for text, names in cases:
            with self.subTest(text=text):
                self.assertEqual(islands.expand_hostlist(text), names)
        with self.assertRaises(islands.Usage):
            islands.expand_hostlist("node[x-3]")

    def test_tasks_per_node(self):
        self.assertEqual(islands.expand_tasks_per_node("4(x3),2"), [4, 4, 4, 2])
        self.assertEqual(islands.expand_tasks_per_node("16"), [16])
        with self.assertRaises(islands.Usage):
            islands.expand_tasks_per_node("4x3")

    def test_block_distribution(self):
        env = {"SLURM_JOB_NODELIST": "c[1-2],d1", "SLURM_TASKS_PER_NODE": "2(x2),2"}
        self.assertEqual(islands.slurm_hosts(6, env), ["c1", "c1", "c2", "c2", "d1", "d1"])
        with self.assertRaises(islands.Usage):
            islands.slurm_hosts(4, env)  # six tasks for four worlds

    def test_batch_script_dry_run(self):
        script = os.path.join(SOURCE, "tools", "islands.sbatch")
        self.assertEqual(subprocess.run(["bash", "-n", script]).returncode, 0)
        env = dict(os.environ, SLURM_JOB_NODELIST="node[1-2]", SLURM_TASKS_PER_NODE="2(x2)",
                   SLURM_NTASKS="4", SLURM_JOB_ID="77", ISLANDS_DRY_RUN="1",
                   ISLANDS_OUT="/shared/run", ISLANDS_TOOL=TOOL)
        result = subprocess.run(["bash", script, "2", "2", "30"], env=env, capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertTrue(lines[0].startswith("would run: srun --ntasks=4 --distribution=block"))
        # task 3 (row 1, column 1) is node2's second world: its right side goes to task 2 on
        # node2, its bottom side to task 1 on node1.
        task3 = next(i for i, ln in enumerate(lines) if ln.startswith("task 3 on node2"))
        self.assertIn("links right to node2:7002, bottom to node1:7001", lines[task3])
        self.assertIn("--listen 7003", lines[task3 + 1])
        self.assertIn("XDG_DATA_HOME=/shared/run/island-1-1/life1/data", lines[task3 + 1])
        self.assertTrue(lines[-1].startswith("then: python3"))
        self.assertFalse(os.path.exists("/shared/run"))
        wrong = dict(env, SLURM_NTASKS="5")
        self.assertEqual(subprocess.run(["bash", script, "2", "2"], env=wrong,
                                        capture_output=True).returncode, 2)


class HostsThroughParallel(unittest.TestCase):
    def test_each_world_is_pinned_to_its_host(self):
        torus = islands.Torus(2, 3)
        logins = ["u@alpha", "beta", "u@10.0.0.9"]
        hosts = [logins[i % 3].rsplit("@", 1)[-1] for i in range(6)]
        plan = islands.make_plan(plan_args(), torus, hosts, [7000 + i for i in range(6)], "t")
        args = argparse.Namespace(remote_dir="runs/r1", ssh="ssh -F cfg")
        command = islands.parallel_command(plan, logins, args)
        jobs = command[command.index(":::") + 1:]
        self.assertEqual(jobs, ["island-0-0@h0", "island-0-1@h1", "island-0-2@h2",
                                "island-1-0@h0", "island-1-1@h1", "island-1-2@h2"])
        logins_given = [command[i + 1] for i, a in enumerate(command) if a == "--sshlogin"]
        self.assertEqual(logins_given, ["@h0/u@alpha", "@h1/beta", "@h2/u@10.0.0.9"])
        self.assertEqual(command[command.index("--jobs") + 1], "2")
        self.assertIn("{}/life1/data/quorvane/quor31.dat", command)
        self.assertEqual(plan["worlds"][4]["links"], {"right": "10.0.0.9:7005",
                                                      "bottom": "beta:7001"})
        # Afterwards only what the run made there is removed, every path quoted.
        args.remote_dir = "my runs/r1; x"
        script = islands.remote_cleanup(plan, logins, args)[-1]
        self.assertTrue(script.startswith("rm -rf -- 'my runs/r1; x/island-0-0' "))
        self.assertIn("rmdir -- 'my runs/r1; x' 2>/dev/null", script)

    def test_host_script_starts_the_named_world(self):
        torus = islands.Torus(2, 2)
        plan = islands.make_plan(plan_args(), torus, ["h0", "h1", "h2", "h3"],
                                 [7000, 7001, 7002, 7003], "t")
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, islands.SCRIPT_FILE)
            with open(script, "w") as f:
                f.write(islands.host_script(plan, "echo"))  # echo stands in for the program
            ran = subprocess.run(["sh", script, "island-1-0"], cwd=tmp, capture_output=True)
            self.assertEqual(ran.returncode, 0, ran.stderr)
            with open(os.path.join(tmp, "island-1-0", "life1", "out.txt")) as f:
                words = f.read().split()
            self.assertEqual(words[:3], ["--headless", "--name", "island-1-0"])
            self.assertIn("right=h3:7003", words)
            self.assertIn("bottom=h0:7000", words)
            self.assertTrue(os.path.isdir(os.path.join(tmp, "island-1-0", "life1", "data")))
            self.assertEqual(subprocess.run(["sh", script, "island-9-9; rm -rf /"], cwd=tmp,
                                            capture_output=True).returncode, 2)


class CommandLine(unittest.TestCase):
    def refused(self, *argv):
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            status = islands.main(list(argv))
        return status, err.getvalue()

    def test_bad_values_exit_2(self):
        base = ["run", "--binary", BINARY, "--seconds", "5"]
        with tempfile.TemporaryDirectory() as tmp:
            busy = os.path.join(tmp, "busy")
            os.mkdir(busy)
            open(os.path.join(busy, "x"), "w").close()
            cases = [(["--rows", "0", "--cols", "4"], "--rows"),
                     (["--rows", "1", "--cols", "1"], "two worlds"),
                     (["--rows", "2", "--cols", "17"], "--cols"),
                     (["--rows", "2", "--cols", "2", "--population", "501"], "--population"),
                     (["--rows", "2", "--cols", "2", "--size", "150x150"], "200x200"),
                     (["--rows", "2", "--cols", "2", "--size", "wide"], "WIDTHxHEIGHT"),
                     (["--rows", "4", "--cols", "4", "--port", "65530"], "65535"),
                     (["--rows", "2", "--cols", "2", "--speed", "0"], "--frames"),
                     (["--rows", "2", "--cols", "2", "--out", busy], "not an empty folder"),
                     (["--rows", "2", "--cols", "2", "--place", "hosts",
                       "--hosts", "a,b c"], "[user@]host"),
                     (["--rows", "2", "--cols", "2", "--place", "hosts", "--hosts",
                       "x" * 48], "47"),
                     (["--rows", "2", "--cols", "2", "--place", "hosts"], "--hosts"),
                     (["--rows", "2", "--cols", "2", "--loss", "2"], "netns")]
            if os.geteuid() == 0:  # the namespaces' options are checked only where they can run
                cases.append((["--rows", "2", "--cols", "2", "--place", "netns",
                               "--delay", "50; touch /x"], "MS+JITTER"))
            for extra, message in cases:
                with self.subTest(extra=extra):
                    status, err = self.refused(*(base + extra))
                    self.assertEqual(status, 2)
                    self.assertIn(message, err)
        status, err = self.refused("account", "/nonexistent/run")
        self.assertEqual(status, 2)
        self.assertIn("islands.json", err)


class DiedOut(unittest.TestCase):
    """An island whose population dies out has nothing to save, and its program exits with 1
    saying so: the accounting counts it as an empty world, not as a failure; a world that says
    it owns a biot and saved none still fails."""

    HEADER = ("frame,population,births,deaths,species,mean_size_class,green,blue,red,cyan,"
              "white,energy,entered,exited,entered_left,entered_right,entered_top,"
              "entered_bottom,exited_left,exited_right,exited_top,exited_bottom,in_passage")

    def fixture(self, folder, deaths):
        torus = islands.Torus(1, 2)
        plan = islands.make_plan(plan_args(), torus, ["h0", "h1"], [7000, 7001], "t")
        for world in plan["worlds"]:
            world["lives"] = [{"number": 1, "seed": world["seed"], "frames": 600,
                               "offset": 0.0, "how": "failed", "exit": 1}]
            life = islands.life_folder(folder, world, 1)
            os.makedirs(life)
            # Two biots; one crosses to the neighbour through the right side while one of the
            # neighbour's comes in through the left, and `deaths` die.
            columns = self.HEADER.split(",")
            first = dict.fromkeys(columns, 0)
            first["population"] = 2
            last = dict(first, frame=600, population=0, deaths=deaths, entered=1, exited=1,
                        entered_left=1, exited_right=1)
            with open(os.path.join(life, "stats.csv"), "w", newline="") as f:
                writer = csv.DictWriter(f, columns)
                writer.writeheader()
                writer.writerows([first, last])
            with open(os.path.join(life, "out.txt"), "w") as f:
                f.write("\nNAME=x\nPOPULATION=0\nTICKS=600\n")
        islands.write_plan(folder, plan)

    def test_an_empty_world_is_counted(self):
        with tempfile.TemporaryDirectory() as tmp:
            self.fixture(tmp, deaths=2)
            s = islands.account(tmp, BINARY)
            self.assertEqual([e["how"] for lives in s["worlds"] for e in lives],
                             ["died out", "died out"])
            self.assertEqual((s["lost"], s["duplicated"], s["problems"]), (0, 0, []))
            self.assertTrue(all(link["counted"] for link in s["links"]))
        with tempfile.TemporaryDirectory() as tmp:
            self.fixture(tmp, deaths=1)  # each owns a biot by its counts
            s = islands.account(tmp, BINARY)
            self.assertEqual(islands.account_status(s), 1)
            self.assertEqual(len(s["problems"]), 2)


class LoopbackTorus(unittest.TestCase):
    """A 2x2 torus on loopback for about 30 s: world 3 is killed once it has crossed and started
    again on its port. Meanwhile the command line runs a 1x3 ring of its own."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="islands-test-")
        cls.addClassCleanup(shutil.rmtree, cls.root, True)  # also when the set-up fails
        cls.ring = os.path.join(cls.root, "ring")
        cls.ring_png = os.path.join(cls.root, "ring.png")
        cls.ring_run = subprocess.Popen(
            [sys.executable, TOOL, "run", "--rows", "1", "--cols", "3", "--seconds", "20",
             "--population", "60", "--binary", BINARY, "--out", cls.ring, "--plot",
             cls.ring_png], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        cls.addClassCleanup(cls.ring_run.kill)
        cls.out = os.path.join(cls.root, "torus")
        os.makedirs(cls.out)
        torus = islands.Torus(2, 2)
        placement = islands.LocalPlacement(torus.count, 0)
        plan = islands.make_plan(plan_args(frames=30 * 60, population=80), torus,
                                 ["127.0.0.1"] * 4, placement.ports, "local")
        run = islands.TorusRun(plan, placement, BINARY, cls.out, 0.5, say=lambda _: None)
        cls.torus_run = run
        try:
            run.start_all(plan["frames"])
            end = run.t0 + 30
            cls.linked = run.wait(run.t0 + 25, run.linked)
            run.wait(time.monotonic() + 20,
                     lambda: all(run.moved.get((3, s), 0) for s in islands.SIDES))
            run.kill(3)
            time.sleep(1)
            end = max(end, time.monotonic() + 12)  # the new life has time to link and cross
            run.start(3, int(60 * (end - time.monotonic())))
            cls.relinked = run.wait(time.monotonic() + 25, run.linked)
            run.wait(end)
            run.finish(end)
        finally:
            placement.teardown()
            for lives in run.lives:
                for life in lives:
                    if life.proc is not None:
                        life.proc.kill()
        cls.summary = islands.account(cls.out, BINARY)
        cls.ring_output = cls.ring_run.communicate(timeout=200)[0]

    def test_the_killed_world_relinks_and_every_biot_is_accounted_for(self):
        self.assertTrue(self.linked)
        self.assertTrue(self.relinked)
        s = self.summary
        self.assertEqual(s["problems"], [])
        self.assertEqual((s["lost"], s["duplicated"]), (0, 0), islands.format_account(s))
        self.assertGreater(s["crossings"], 0)
        hows = [[e["how"] for e in lives] for lives in s["worlds"]]
        self.assertEqual(hows, [["ended"], ["ended"], ["ended"], ["killed", "ended"]])
        for lives in s["worlds"]:
            for e in lives:
                if e["how"] == "ended":
                    self.assertEqual(e["owned"], e["saved"])
        # The links to the killed world are not counted; the other four are.
        counted = {(ln["a"], ln["side_a"]): ln["counted"] for ln in s["links"]}
        self.assertEqual(sum(counted.values()), 4)
        self.assertFalse(counted[("island-1-1", "right")])
        plan = islands.read_plan(self.out)
        lives = plan["worlds"][3]["lives"]
        self.assertNotEqual(lives[0]["seed"], lives[1]["seed"])
        self.assertGreater(lives[1]["offset"], 0)

    def test_the_command_line_runs_a_ring_and_plots_it(self):
        self.assertEqual(self.ring_run.returncode, 0, self.ring_output)
        self.assertIn("lost: 0", self.ring_output)
        with open(os.path.join(self.ring, "accounting.json")) as f:
            summary = json.load(f)
        self.assertEqual(len(summary["links"]), 3)  # a ring: left and right only
        self.assertGreater(summary["crossings"], 0)
        self.assertGreater(png_size(self.ring_png)[0], 0)
        plain = os.path.join(self.root, "plain.png")
        self.assertEqual(islands.main(["plot", self.ring, plain, "--no-gnuplot"]), 0)
        self.assertEqual(png_size(plain), (3 * 212 + 12, 1 * 142 + 12))
        self.assertEqual(islands.main(["account", self.ring, "--binary", BINARY]), 0)

    def doctored(self, name):
        copy = os.path.join(self.root, name)
        shutil.copytree(self.out, copy)
        return copy

    def test_doctored_files_are_caught(self):
        # A row that tells of one biot more taken in than its world saved: one lost there.
        lost = self.doctored("lost")
        stats = os.path.join(lost, "island-0-0", "life1", "stats.csv")
        with open(stats) as f:
            rows = f.read().splitlines()
        head = rows[0].split(",")
        cells = rows[1].split(",")
        for column in ("entered", "entered_left"):
            cells[head.index(column)] = str(int(cells[head.index(column)]) + 1)
        rows[1] = ",".join(cells)
        with open(stats, "w") as f:
            f.write("\n".join(rows) + "\n")
        s = islands.account(lost, BINARY)
        self.assertEqual(s["lost_in_worlds"], 1)
        self.assertEqual(islands.account_status(s), 1)
        # The same population file saved by two worlds: every biot of it found twice.
        twice = self.doctored("twice")
        saved = ("life1", "data", "quorvane", "quor31.dat")
        shutil.copyfile(os.path.join(twice, "island-0-0", *saved),
                        os.path.join(twice, "island-0-1", *saved))
        s = islands.account(twice, BINARY)
        self.assertEqual(s["found_twice"], self.summary["worlds"][0][0]["saved"])
        self.assertEqual(islands.account_status(s), 1)


def main():
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
