#!/usr/bin/env python3
"""Fails when a source file includes against the layering of the code (README "Architecture").

Every folder of our own code may include from itself and from the folders listed for it below,
all of which sit lower; nothing lower includes anything higher, so the folders form no cycle.
The sub-folders of platform/ are held to an order of their own in the same way (PLATFORM_RANKS).
The portable folders (everything but platform/) include no system header beyond the C++
library's own and the compiler's vector intrinsics: Qt, SDL, X11, POSIX and Windows belong to
platform/.

Usage: check-includes.py [--root DIR]   (DIR defaults to the repository this script is in)
Prints one line per include against the rule and exits 1 when there is any, 0 otherwise.
"""
import argparse
import pathlib
import re
import sys

# Folder -> the folders below it that it may include from (itself is always allowed).
LAYERS = {
    "platform": [],
    "base": ["platform"],
    "registry": ["platform"],
    # The biots know their world only as the Habitat it provides (biots/Habitat.h).
    "biots": ["base", "platform"],
    "world": ["biots", "base", "platform"],
    "links": ["world", "biots", "base", "registry", "platform"],
    "settings": ["world", "biots", "base", "registry", "platform"],
    "shell": ["settings", "links", "world", "biots", "base", "registry", "platform"],
    "installer": ["registry", "platform"],
}
PORTABLE = set(LAYERS) - {"platform"}

# platform/ is layered inside too: its sub-folders by rank, lowest first. A sub-folder includes
# from itself and from the sub-folders of lower ranks; those of one rank are independent of each
# other (none of them needs another), so they never include each other. Every source file of
# platform/ lies in one of these sub-folders.
PLATFORM_RANKS = [
    ["threads", "system", "resources"],
    ["gdi", "registry", "sound", "dialog"],
    ["window"],
    ["sockets", "saver"],
    ["qt", "win32"],
]
PLATFORM_RANK = {sub: rank for rank, subs in enumerate(PLATFORM_RANKS) for sub in subs}


def platform_sub(path):
    """The sub-folder of platform/ that a path inside it ("platform/gdi/Gdi.h") names, or None."""
    parts = path.split("/")
    return parts[1] if len(parts) > 2 and parts[0] == "platform" else None


def platform_problem(rel, target):
    """Why a file of platform/ may not include another of platform/, or None when it may."""
    own = platform_sub(rel)
    if own not in PLATFORM_RANK:
        return f"{rel}: platform/ files lie in one of its sub-layers (PLATFORM_RANKS)"
    sub = platform_sub(target)
    if sub not in PLATFORM_RANK:
        return f'platform/{own}/ may not include "{target}", which lies in no sub-layer'
    if sub == own or PLATFORM_RANK[sub] < PLATFORM_RANK[own]:
        return None
    return f'platform/{own}/ may not include "{target}" (platform/{sub}/ is not below it)'

QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ANGLED = re.compile(r"^\s*#\s*include\s+<([^>]+)>")


def standard_header(name):
    # <vector>, <cstdint>: no folder, no extension, and not a Qt class header such as <QWidget>;
    # and the compiler's own vector intrinsics (<emmintrin.h>), which every x86-64 target has.
    if re.fullmatch(r"[a-z]*intrin\.h", name):
        return True
    return "/" not in name and "." not in name and not name.startswith("Q")


def problems_in(path, folder, root):
    rel = path.relative_to(root).as_posix()
    allowed = set(LAYERS[folder]) | {folder}
    try:
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
    except OSError as error:
        yield f"{rel}: cannot be read ({error.strerror})"
        return
    if folder == "platform" and platform_sub(rel) not in PLATFORM_RANK:
        yield platform_problem(rel, rel)
        return
    for number, line in enumerate(lines, 1):
        quoted = QUOTED.match(line)
        if quoted:
            target = quoted.group(1)
            top = target.split("/", 1)[0]
            if folder == "platform" and top == "platform":
                problem = platform_problem(rel, target)
                if problem is not None:
                    yield f"{rel}:{number}: {problem}"
                continue
            if top not in LAYERS or top in allowed:
                continue  # a generated or third-party header, or an allowed layer
            yield f'{rel}:{number}: {folder}/ may not include "{target}"'
            continue
        angled = ANGLED.match(line)
        if angled and folder in PORTABLE and not standard_header(angled.group(1)):
            yield (f"{rel}:{number}: {folder}/ is portable and may not include "
                   f"<{angled.group(1)}> (system headers belong to platform/)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent)
    root = parser.parse_args().root.resolve()
    found = []
    for folder in LAYERS:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix in (".cpp", ".h") and path.is_file():
                found.extend(problems_in(path, folder, root))
    for problem in found:
        print(problem)
    if found:
        print(f"check-includes: {len(found)} include(s) against the layering "
              f"(README \"Architecture\")", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
