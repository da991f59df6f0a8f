#!/usr/bin/env python3
"""Wraps the program's PNG cursors and icons into the platform's cursor (.cur) and icon (.ico)
files, which windres compiles into real cursor and icon resources. Both formats may hold PNG
images as they are (Windows Vista and later read them): a 6-byte directory header, one 16-byte
entry for each image, then the PNGs. A cursor's entry carries its hotspot where an icon's has
planes and bit count. The program's own icon, program.ico, holds one image for each size it is
drawn in (16, 32, 48 and 256 pixels), from which the shell picks the one it shows.

Usage: win-icons.py <output folder> <hotspots.txt> <cursor.png>... -- <icon.png>...
                    -- <program icon, one PNG per size>...
"""
import os
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("win-icons.py: not a PNG")
    return struct.unpack(">II", data[16:24])


def wrap_all(images, kind, first, second):
    """The directory of the images, then the images; first and second are each entry's."""
    header = struct.pack("<HHH", 0, kind, len(images))
    entries = b""
    offset = 6 + 16 * len(images)
    for data in images:
        width, height = png_size(data)
        if width > 256 or height > 256:
            raise SystemExit("win-icons.py: an image larger than 256 pixels")
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, first, second,
                               len(data), offset)
        offset += len(data)
    return header + entries + b"".join(images)


def wrap(data, kind, first, second):
    return wrap_all([data], kind, first, second)


def main():
    out, hotspots_file = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    split = rest.index("--")
    cursors, rest = rest[:split], rest[split + 1:]
    split = rest.index("--")
    icons, program = rest[:split], rest[split + 1:]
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
    images = []
    for path in program:
        with open(path, "rb") as png:
            images.append(png.read())
    images.sort(key=lambda data: png_size(data)[0])
    with open(os.path.join(out, "program.ico"), "wb") as ico:
        ico.write(wrap_all(images, 1, 1, 32))


if __name__ == "__main__":
    main()
