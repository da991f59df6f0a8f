#!/usr/bin/env python3
"""Writes the Windows distribution's documents: the help page and the read-me.

The help page is the shared one (resources/help/quor31.html) with the parts that differ on
Windows put in from resources/windows/help.html, where each part follows a marker line:
    <!-- section ID -->   replaces <h2 id="ID"> and everything up to the next <h2 or </body>
    <!-- block ID -->     replaces the element that carries id="ID" (holding no element of
                          its own kind)
The read-me is resources/windows/Readme.txt with Windows line ends (CR LF), as Notepad expects.

Usage: windows-docs.py <shared help page> <Windows parts> <Windows read-me> <output folder>
"""
import os
import re
import sys


def parts(text):
    found = {}
    pieces = re.split(r"^<!-- (section|block) ([\w-]+) -->\n", text, flags=re.M)
    for i in range(1, len(pieces), 3):
        found[(pieces[i], pieces[i + 1])] = pieces[i + 2]
    return found


def replace_section(page, ident, body):
    start = page.find(f'<h2 id="{ident}">')
    if start < 0:
        raise SystemExit(f"windows-docs.py: no section {ident} in the shared help page")
    ends = [i for i in (page.find("<h2", start + 1), page.find("</body>", start)) if i >= 0]
    return page[:start] + body + page[min(ends):]


def replace_block(page, ident, body):
    match = re.search(rf'<(\w+)[^>]*\bid="{ident}"[^>]*>', page)
    if not match:
        raise SystemExit(f"windows-docs.py: no element {ident} in the shared help page")
    close = f"</{match.group(1)}>"
    end = page.find(close, match.end())
    if end < 0:
        raise SystemExit(f"windows-docs.py: element {ident} is not closed")
    return page[:match.start()] + body.rstrip("\n") + page[end + len(close):]


def main():
    shared, windows, readme, out = sys.argv[1:5]
    with open(shared, encoding="utf-8") as f:
        page = f.read()
    with open(windows, encoding="utf-8") as f:
        for (kind, ident), body in parts(f.read()).items():
            page = (replace_section if kind == "section" else replace_block)(page, ident, body)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "quor31.html"), "w", encoding="utf-8", newline="\r\n") as f:
        f.write(page)
    with open(readme, encoding="utf-8") as f:
        text = f.read().replace("\r\n", "\n")
    with open(os.path.join(out, "Readme.txt"), "w", encoding="utf-8", newline="\r\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
