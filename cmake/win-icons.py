#!/usr/bin/env python3
"""Wraps the program's PNG cursors and icons into the platform's cursor (.cur) and icon (.ico)
files, which windres compiles into real cursor and icon resources. Both formats may hold a PNG
image as it is (Windows Vista and later read them): a 6-byte directory header, one 16-byte entry,
then the PNG. A cursor's entry carries its hotspot where an icon's has planes and bit count.

Usage: win-icons.py <output folder> <hotspots.txt> <cursor.png>... -- <icon.png>...
"""
import os
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("win-icons.py: not a PNG")
    return struct.unpack(">II", data[16:24])


def wrap(data, kind, first, second):
    width, height = png_size(data)
    if width > 256 or height > 256:
        raise SystemExit("win-icons.py: an image larger than 256 pixels")
    header = struct.pack("<HHH", 0, kind, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, first, second, len(data),
                        6 + 16)
    return header + entry + data


def main():
    out, hotspots_file = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    split = rest.index("--")
    cursors, icons = rest[:split], rest[split + 1:]
    hotspots = {}
    with open(hotspots_file) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) == 3 and not line.startswith("#"):
                hotspots[fields[0]] = (int(fields[1]), int(fields[2]))
    os.makedirs(out, exist_ok=True)
    for path in cursors:
        name = os.path.splitext(os.path.basename(path))[0]
        x, y = hotspots.get(name, (0, 0))
        with open(path, "rb") as png, open(os.path.join(out, name + ".cur"), "wb") as cur:
            cur.write(wrap(png.read(), 2, x, y))
    for path in icons:
        name = os.path.splitext(os.path.basename(path))[0]
        with open(path, "rb") as png, open(os.path.join(out, name + ".ico"), "wb") as ico:
            ico.write(wrap(png.read(), 1, 1, 32))


if __name__ == "__main__":
    main()
