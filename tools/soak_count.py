"""Counting every biot of linked worlds: the accounting the soaks share.

A world that ends with --save and --stats can be checked on its own: its population at the start,
plus the births, minus the deaths, plus the biots it took in from other worlds, minus its biots
that another world accepted, all from its --stats series, must be the number of biots in the
file it saved. A world that owns more than it saved has lost biots (`lost_in_world`).

Across worlds, every crossing is counted twice: as exited by the sender (when the receiver's
ACCEPTED arrives) and as entered by the receiver (when it queues the record). More exited than
entered over all complete lives means biots lost on their way; more entered than exited means
biots that the receiver took in while the sender kept them as well (twins, when a reply never
arrived). Twins also show as the same biot in two saved files: `duplicates` finds biots by
identity (id, parentId and own genome) over any number of files.

Used by tools/soak.py and tools/soak_net.py; a launcher of many worlds can use it the same way.
"""

import csv
import json
import subprocess


SIDES = ("left", "right", "top", "bottom")  # by side index
SIDE_COLUMNS = tuple(f"{way}_{side}" for way in ("entered", "exited") for side in SIDES)


def read_series(path):
    """The totals of a --stats file: the population of its first row, the sums of births,
    deaths, entered and exited (through all sides, and through each: entered_left ..
    exited_bottom, 0 in a series without them) over every row, and the last row's population and
    in_passage. None when the file is missing or has no row. A row cut short (a world killed
    while it wrote it) ends the series there."""
    keys = ("births", "deaths", "entered", "exited") + SIDE_COLUMNS
    rows = []
    try:
        with open(path, newline="") as f:
            reader = csv.DictReader(f)
            columns = set(reader.fieldnames or ())
            for r in reader:
                try:  # a column the series does not have counts 0; a field missing in a row ends it
                    rows.append({k: int(r[k]) if k in columns else 0
                                 for k in ("frame", "population", "in_passage") + keys})
                except (TypeError, ValueError):
                    break
    except OSError:
        return None
    if not rows:
        return None
    total = {"start": rows[0]["population"], "end": rows[-1]["population"],
             "frames": rows[-1]["frame"], "in_passage": rows[-1]["in_passage"]}
    for key in keys:
        total[key] = sum(r[key] for r in rows)
    return total


def dump_population(binary, path, env=None):
    """The biots of a population file, as `--dump` prints them; raises RuntimeError when the file
    cannot be dumped."""
    result = subprocess.run([binary, "--headless", "--dump", path], env=env,
                            capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        raise RuntimeError(f"dumping {path} failed: {result.stderr.strip()}")
    content = json.loads(result.stdout)
    if content.get("droppedRecords"):
        raise RuntimeError(f"{path} has damaged records {content['droppedRecords']}")
    return content.get("biots", [])


def expected_population(series):
    """What a world owns at its end, by its own counts."""
    return (series["start"] + series["births"] - series["deaths"] + series["entered"]
            - series["exited"])


def identity(biot):
    return (biot["id"], biot["parentId"], json.dumps(biot["ownGenome"], sort_keys=True))


def duplicates(files):
    """Biots found more than once over the saved files, given as {name: [biot, ...]}: a dict
    from identity to the names of the files holding it, one entry per copy."""
    seen = {}
    for name, biots in files.items():
        for b in biots:
            seen.setdefault(identity(b), []).append(name)
    return {k: v for k, v in seen.items() if len(v) > 1}


class Accounts:
    """Every complete life's balance, and the losses and twins over all of them."""

    def __init__(self):
        self.lives = []  # (name, series totals, saved count)
        self.files = {}

    def add(self, name, series, biots):
        self.lives.append((name, series, len(biots)))
        self.files[name] = biots

    def lost_in_world(self):
        """Per life: biots it owned by its counts and did not save (negative: saved more)."""
        return {name: expected_population(s) - saved for name, s, saved in self.lives}

    def crossing_gap(self):
        """Exited minus entered over every complete life."""
        return sum(s["exited"] - s["entered"] for _, s, _ in self.lives)

    def summary(self, complete_ring=True):
        """lost, duplicated, crossings: biots missing from the files (in a world, or on their way
        when every life that crossed with another is complete), biots found twice, and the
        crossings counted (exited over all lives)."""
        in_world = sum(max(0, n) for n in self.lost_in_world().values())
        gap = self.crossing_gap() if complete_ring else 0
        twice = duplicates(self.files)
        copies = sum(len(v) - 1 for v in twice.values())
        lost = in_world + max(0, gap)
        return {"lost": lost, "duplicated": max(copies, -gap if complete_ring else 0),
                "crossings": sum(s["exited"] for _, s, _ in self.lives),
                "in_world": self.lost_in_world(), "gap": gap, "twice": twice}
