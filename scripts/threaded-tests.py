#!/usr/bin/env python3
"""The thread sanitizer stage's tests (tests/sanitizers/threaded-tests.txt) in a build folder.

  threaded-tests.py programs LIST           the test programs the list names, one a line
  threaded-tests.py regex LIST BUILD        a CTest regex selecting the listed tests of BUILD

Each line of the list is a test program, then suites ("SimulationThread") or single tests
("GdiObjects.ContextsComeFromAPool") of that program. The regex form fails, naming them, when an
entry selects no test of its program in BUILD: a suite renamed or a test removed would otherwise
quietly drop out of the stage.
"""

import json
import os
import subprocess
import sys


def entries(path):
    """(program, [names]) for each line of the list."""
    found = []
    with open(path, encoding="utf-8") as text:
        for line in text:
            words = line.split("#", 1)[0].split()
            if words:
                found.append((words[0], words[1:]))
    return found


def selects(name, test):
    """A suite ("Suite") selects its tests, a single test ("Suite.Test") itself."""
    return test == name or test.startswith(name + ".")


def main(argv):
    if len(argv) == 3 and argv[1] == "programs":
        for program, _ in entries(argv[2]):
            print(program)
        return 0
    if len(argv) != 4 or argv[1] != "regex":
        print(__doc__.strip(), file=sys.stderr)
        return 2
    listed = entries(argv[2])
    shown = subprocess.run(["ctest", "--show-only=json-v1"], cwd=argv[3], check=True,
                           capture_output=True, text=True).stdout
    # Each test's program, by the file name of its command.
    tests = [(os.path.basename(test["command"][0]), test["name"])
             for test in json.loads(shown)["tests"] if test.get("command")]
    unmatched = [f"{program} {name}" for program, names in listed for name in names
                 if not any(p == program and selects(name, t) for p, t in tests)]
    if unmatched:
        print(f"{argv[2]}: these entries select no test of {argv[3]}; rename or remove them:",
              file=sys.stderr)
        for entry in unmatched:
            print(f"  {entry}", file=sys.stderr)
        return 1
    names = sorted({name for _, names in listed for name in names})
    print("^(" + "|".join(name.replace(".", "\\.") for name in names) + ")(\\.|$)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
