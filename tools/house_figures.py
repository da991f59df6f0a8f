#!/usr/bin/env python3
"""Prints the house's figures: include cycles, long functions, owning raw pointers, bare statuses.

Usage: house_figures.py [ROOT] [--json]   (ROOT defaults to the current folder; the tracked .cpp
and .h files are read, as `git ls-files` lists them, or every such file when ROOT is no checkout)

cycles     The quoted includes as a graph, resolved from the root or else beside the including
           file. Folders are the top-level folders, platform/ split into its sub-folders. Files
           are counted twice: each file alone (a header cycle), and as units where X.h and X.cpp
           are one node (a .cpp that needs a header which needs the .cpp's header). A cycle is a
           strongly connected component of more than one node.
functions  Brace matching over the code with comments, strings, char literals and preprocessor
           lines blanked. A '{' outside a function opens a body when what precedes it has a
           top-level parenthesis and no top-level '=' (operators aside), and is no namespace,
           class, struct, union or enum; braces of a constructor's member initialisers are
           skipped. Everything inside a body (blocks, lambdas, local classes) counts towards it.
           Length is the lines from the opening to the closing brace, both included.
owning     In the core (every folder but platform/, tests/ and bench/): the new and delete
           expressions, leaving out placement new (new (std::nothrow) counts), '= delete' and
           operator new/delete; a new handed straight to a smart pointer is shown as wrapped.
           Raw-pointer members (T* name; or T* name[N]; in a class body) count as owning when
           their comment says they own, or a delete in the core names them: as x->name or
           x.name, or as a bare name (or a local taken from one, T* p = name[i]) in a file of
           the member's folder.
statuses   Numeric literals used as a link status: `.status`/`->status` assigned, compared
           (==, !=, EXPECT_EQ/ASSERT_EQ/NE) with a number; `case N:` in a switch on a status;
           the default of a status member in links/; a call with a number to a links/ function
           whose parameter is called status. Code and tests alike.
"""
import argparse
import bisect
import json
import os
import re
import subprocess
import sys

LONG = 80
CORE_OUT = ("platform", "tests", "bench")


def tracked_sources(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "*.cpp", "*.h"], check=True,
                             capture_output=True, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        out = [os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/")
               for d, _, fs in os.walk(root) for f in fs if f.endswith((".cpp", ".h"))]
    return sorted(p for p in out if os.path.isfile(os.path.join(root, p)))


def blank_code(text):
    """The text with comments, string and char literals and preprocessor lines replaced by
    spaces (newlines kept, so offsets and line numbers stay)."""
    out, i, n = list(text), 0, len(text)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":  # a directive, with its continuation lines
            j = i
            while j < n and (text[j] != "\n" or text[j - 1] == "\\"):
                j += 1
            blank(i, j)
            i = j
            continue
        if c == "\n":
            line_start = True
        elif not c.isspace():
            line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif c == '"' and i > 0 and text[i - 1] == "R" and (i < 2 or not (
                text[i - 2].isalnum() or text[i - 2] == "_") or text[i - 2] in "8LuU"):
            delim = text[i + 1:text.find("(", i)]
            j = text.find(")" + delim + '"', i)
            j = n if j < 0 else j + len(delim) + 2
        elif c == '"' or (c == "'" and not (  # a digit separator (1'000) is no char literal
                re.search(r"(?<![\w.])\d[\w.]*$", text[max(0, i - 24):i])
                and text[i + 1:i + 2].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j += 1
            blank(i + 1, j - 1)  # the quotes stay, so "a" "b" still reads as two literals
            i = j
            continue
        else:
            i += 1
            continue
        blank(i, j)
        i = j
    return "".join(out)


def top_level(header):
    """The header with every (...) and [...] removed."""
    depth, kept = 0, []
    for ch in header:
        if ch in "([":
            depth += 1
        if depth == 0:
            kept.append(ch)
        if ch in ")]" and depth:
            depth -= 1
    return "".join(kept)


def scan(code):
    """Yields ('function', open, close) and ('class', open, close) offsets of code."""
    stack = []  # per open brace: kind
    header_start = 0
    i, n = 0, len(code)
    while i < n:
        c = code[i]
        if c in ";}" or (c == "{" and stack and stack[-1][0] in ("function", "other")):
            if c == "}" and stack:
                kind, start = stack.pop()
                if kind in ("function", "class"):
                    yield kind, start, i
            elif c == "{":
                stack.append(("other", i))
            if not stack or stack[-1][0] not in ("function", "other"):
                header_start = i + 1
            i += 1
            continue
        if c == "{":
            header = code[header_start:i]
            flat = re.sub(r"\boperator\s*(\(\)|[^\s(]+)", "operator", top_level(header))
            words = re.sub(r"template\s*<.*?>\s*|\[\[.*?\]\]", "", " ".join(header.split()))
            before = header.rstrip()[-1:] or " "
            init_list = re.search(r"\)[\w\s]*:(?!:)", re.sub(r"::", "..", header))
            if re.match(r"(namespace\b|extern\s*\"\s*\"\s*$|\s*$)", words) and "(" not in header:
                kind = "namespace"
            elif re.match(r"(typedef\s+)?(class|struct|union|enum)\b", words) and "(" not in flat:
                kind = "class"
            elif init_list and (before.isalnum() or before in "_>"):
                i = matching(code, i) + 1  # a member's braced initialiser: part of the header
                continue
            elif ("(" in header and header.count("(") == header.count(")")
                  and "=" not in flat.replace("==", "").replace("operator", "")):
                kind = "function"
            else:
                kind = "other"
            stack.append((kind, i))
            if kind in ("namespace", "class"):
                header_start = i + 1
        i += 1


def line_of(starts, offset):
    return bisect.bisect_right(starts, offset)


def matching(code, i):
    """The offset of the brace that closes the one at i."""
    depth = 0
    for j in range(i, len(code)):
        depth += {"{": 1, "}": -1}.get(code[j], 0)
        if depth == 0:
            return j
    return len(code)


def components(graph):
    """Strongly connected components of more than one node: nodes that reach each other."""
    def reach(start):
        seen, todo = set(), [start]
        while todo:
            for nxt in graph.get(todo.pop(), ()):
                if nxt not in seen:
                    seen.add(nxt)
                    todo.append(nxt)
        return seen
    reached = {node: reach(node) for node in graph}
    parts = {frozenset(m for m in reached[node] if node in reached[m]) for node in graph}
    return sorted(sorted(p) for p in parts if len(p) > 1)


def folder_of(path):
    parts = path.split("/")
    return "/".join(parts[:2]) if parts[0] == "platform" and len(parts) > 2 else parts[0]


def cycles(files, texts):
    known, files_graph = set(files), {f: set() for f in files}
    for f in files:
        for target in re.findall(r'^\s*#\s*include\s*"([^"]+)"', texts[f], re.M):
            beside = os.path.normpath(os.path.join(os.path.dirname(f), target)).replace(os.sep, "/")
            hit = target if target in known else beside if beside in known else None
            if hit and hit != f:
                files_graph[f].add(hit)

    def merged(key):
        graph = {}
        for f, targets in files_graph.items():
            graph.setdefault(key(f), set()).update(key(t) for t in targets if key(t) != key(f))
        return components(graph)
    return {"folders": merged(folder_of), "headers": components(files_graph),
            "units": merged(lambda f: os.path.splitext(f)[0])}


def functions(files, codes, starts):
    found = {"code": [], "tests": []}
    for f in files:
        for kind, a, b in scan(codes[f]):
            first, last = line_of(starts[f], a), line_of(starts[f], b)
            if kind == "function" and last - first + 1 > LONG:
                found["tests" if f.startswith("tests/") else "code"].append(
                    {"at": f"{f}:{first}", "lines": last - first + 1})
    return {k: sorted(v, key=lambda x: -x["lines"]) for k, v in found.items()}


def owning(files, texts, codes, starts):
    core = [f for f in files if f.split("/")[0] not in CORE_OUT]
    exprs, deleted, members = [], set(), []
    expr = re.compile(r"(?<![\w])(operator\s*)?(new|delete)\b(\s*\[\s*\])?(\s*\(([^()]*)\))?")
    for f in core:
        code = codes[f]
        for m in expr.finditer(code):
            if m.group(1) or (m.group(2) == "delete" and re.search(r"=\s*$", code[:m.start()])):
                continue
            if m.group(2) == "new" and m.group(4) and "nothrow" not in m.group(5):
                continue  # placement new
            wrapped = m.group(2) == "new" and re.search(
                r"(unique_ptr|shared_ptr)<[^;]*>\s*\w*\s*[({]\s*$|\.reset\(\s*$", code[:m.start()])
            exprs.append({"at": f"{f}:{line_of(starts[f], m.start())}", "what": m.group(2),
                          "wrapped": bool(wrapped)})
            if m.group(2) == "delete":
                name = re.match(r"\s*(\[\s*\])?\s*([\w.\->\[\]\s]*?)(\w+)\s*(\[[^;]*\])?\s*;",
                                code[m.end() - len(m.group(4) or ""):])
                if not name:
                    continue
                # A local taken from a member (T* p = slots[i]; for (T*& p : slots)) names the
                # member; a bare name never declared as a local may be the member itself.
                local = None
                for local in re.finditer(rf"\*\s*&?\s*{name.group(3)}\s*(?:=|:(?!:))\s*"
                                         r"(?:\*|this->)?([\w.\->]*?)(\w+)\s*[\[;)]",
                                         code[:m.start()]):
                    pass
                # A bare name is a member of a class in the same folder; x->name of any class.
                here = os.path.dirname(f)
                if local:
                    deleted.add((local.group(2), None if local.group(1) else here))
                elif name.group(2).strip():
                    deleted.add((name.group(3), None))
                elif name.group(3) not in re.findall(r"\*\s*(\w+)\s*=", code[:m.start()]):
                    deleted.add((name.group(3), here))
        for kind, a, b in scan(code):
            if kind != "class":
                continue
            body = code[a + 1:b]
            while "{" in body:  # the members' own bodies and initialisers go
                body = re.sub(r"\{[^{}]*\}",
                              lambda s: ";" + re.sub(r"[^\n]", " ", s.group()[1:]), body)
            for m in re.finditer(r"(?:^|(?<=[;:{}]))\s*((?:[\w:<>,]+\s+)*[\w:<>]+\s*\*+\s*"
                                 r"(?:const\s+)?(\w+)\s*(\[[^\]]*\])?\s*(=\s*[^;]*)?;)", body):
                if "(" in m.group(1):
                    continue
                line = line_of(starts[f], a + 1 + m.start(2))
                src = texts[f].splitlines()
                note, k = [src[line - 1]], line - 2
                while k >= 0 and src[k].lstrip().startswith("//"):
                    note.append(src[k])
                    k -= 1
                says = re.search(r"//.*(?<!not )\bown(s|ed|ing|er)?\b", " ".join(note))
                members.append({"at": f"{f}:{line}", "member": m.group(2),
                                "documented": bool(says)})
    owners = [dict(m, deleted=bool({(m["member"], None), (m["member"], os.path.dirname(
        m["at"].split(":")[0]))} & deleted)) for m in members]
    owners = [m for m in owners if m["deleted"] or m["documented"]]
    return {"expressions": exprs, "members": owners}


def statuses(files, codes, starts):
    number = r"-?\d+[uUlL]*"
    member = r"(?:\.|->)status(?:\.load\(\))?"
    patterns = [rf"{member}\s*(?:=|==|!=)\s*{number}\b(?!\s*[.\w])",
                rf"\b{number}\s*(?:==|!=)\s*\w+{member}",
                rf"\b(?:EXPECT|ASSERT)_(?:EQ|NE)\(\s*[\w\[\]\.\->]*{member}\s*,\s*{number}\s*\)",
                rf"\b(?:EXPECT|ASSERT)_(?:EQ|NE)\(\s*{number}\s*,\s*[\w\[\]\.\->]*{member}\s*\)"]
    status_funcs = set()
    for f in files:
        if f.startswith("links/"):
            status_funcs.update(re.findall(r"\b(\w+)\(\s*(?:const\s+)?[\w:]+\s+status\s*\)",
                                           codes[f]))
    status_funcs -= {"if", "while", "switch", "return"}
    if status_funcs:
        patterns.append(rf"(?<![\w.:])(?:{'|'.join(sorted(status_funcs))})\(\s*{number}\s*\)")
    found = []
    for f in files:
        code = codes[f]
        hits = [m.start() for p in patterns for m in re.finditer(p, code)]
        if f.startswith("links/"):
            hits += [m.start() for m in re.finditer(
                rf"^\s*[\w:<>]+\s+status\s*(?:=\s*|\{{\s*){number}\s*\}}?\s*;", code, re.M)]
        for m in re.finditer(r"\bswitch\s*\(([^()]*(?:\([^()]*\))?[^()]*)\)\s*\{", code):
            if not re.search(r"status\b", m.group(1)):
                continue
            j = matching(code, m.end() - 1)
            hits += [m.end() + c.start() for c in re.finditer(rf"\bcase\s+{number}\s*:",
                                                                code[m.end():j])]
        for at in sorted(set(hits)):
            line = line_of(starts[f], at)
            found.append({"at": f"{f}:{line}",
                          "text": " ".join(code.splitlines()[line - 1].split())})
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n".join(__doc__.splitlines()[2:]))
    parser.add_argument("root", nargs="?", default=".", help="the checkout (default: here)")
    parser.add_argument("--json", action="store_true", help="print the figures as JSON")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    files = tracked_sources(root)
    if not files:
        sys.exit(f"{root}: no .cpp or .h files")
    texts = {f: open(os.path.join(root, f), encoding="utf-8", errors="replace").read()
             for f in files}
    codes = {f: blank_code(t) for f, t in texts.items()}
    starts = {f: [0] + [m.end() for m in re.finditer("\n", t)] for f, t in texts.items()}
    figures = {"cycles": cycles(files, texts),
               "functions_over_80": functions(files, codes, starts),
               "owning_raw_pointers": owning(files, texts, codes, starts),
               "unnamed_statuses": statuses(files, codes, starts)}
    if args.json:
        print(json.dumps(figures, indent=1))
        return
    cyc, fun, own, sta = figures.values()
    in_tests = [s for s in sta if s["at"].startswith("tests/")]
    rows = [("cycles between folders", cyc["folders"]), ("cycles between headers", cyc["headers"]),
            ("cycles between units (X.h + X.cpp)", cyc["units"]),
            (f"functions over {LONG} lines, outside tests/", fun["code"]),
            (f"functions over {LONG} lines, in tests/", fun["tests"]),
            ("new/delete expressions in the core", own["expressions"]),
            ("  of them a new wrapped at once", [e for e in own["expressions"] if e["wrapped"]]),
            ("owning raw-pointer members in the core", own["members"]),
            ("unnamed link statuses, outside tests/", [s for s in sta if s not in in_tests]),
            ("unnamed link statuses, in tests/", in_tests)]
    print(f"{'figure':<46}{'count':>6}")
    print("\n".join(f"{name:<46}{len(items):>6}" for name, items in rows))
    for kind in ("folders", "headers", "units"):
        print("".join(f"\ncycle ({kind}): " + " <-> ".join(part) for part in cyc[kind]), end="")
    for name, items in [rows[3], rows[4], rows[5], rows[7], rows[8], rows[9]]:
        print(f"\n{name.strip()}:")
        for x in items:
            rest = [k if v is True else str(v) for k, v in x.items() if v is not False]
            print(f"  {x['at']:<44} " + "  ".join(rest[1:]))

if __name__ == "__main__":
    main()
