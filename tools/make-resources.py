#!/usr/bin/env python3
"""Writes the program's embedded resources: the eight sound cues, the two cursors and the
five edge and world icons.

    tools/make-resources.py [ROOT]     (ROOT defaults to the repository root)

Sounds go to resources/sounds/NAME.wav: RIFF WAVE, PCM, mono, 8-bit unsigned. Cursors go to
resources/cursors/NAME.png and icons to resources/icons/NAME.png: 32 x 32 RGBA (the icons also
at 64 x 64 in resources/icons-2x/, for HiDPI screens). Every cursor's
hotspot is its centre pixel (16, 16); resources/cursors/hotspots.txt lists them. The world icon
is also drawn in the icon theme's sizes for the installed program: packaging/icons/hicolor/.

Everything is computed from fixed formulas and a fixed-seed generator, so two runs write the
same bytes. Only the standard library is used.
"""

import math
import os
import struct
import sys
import wave
import zlib

# ---------------------------------------------------------------------------------------------
# Sounds

PEAK = 0.62  # loudest sample of every cue, as a fraction of full scale: soft, never clipping
FADE_S = 0.006  # fade in and out at the ends of every cue (seconds), so no cue clicks


class Noise:
    """A small linear congruential generator: the same noise on every run and every Python."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 2147483648.0 - 1.0


def envelope(t, attack, decay):
    """A quick linear attack (seconds) followed by an exponential decay (time constant)."""
    if t < 0:
        return 0.0
    rise = min(1.0, t / attack) if attack > 0 else 1.0
    return rise * math.exp(-t / decay)


def bell(t, freq, decay):
    """A chime: a sine with two soft inharmonic partials that die away faster."""
    if t < 0:
        return 0.0
    return envelope(t, 0.004, decay) * (
        math.sin(2 * math.pi * freq * t)
        + 0.35 * math.sin(2 * math.pi * freq * 2.01 * t) * math.exp(-t / (decay * 0.5))
        + 0.12 * math.sin(2 * math.pi * freq * 3.0 * t) * math.exp(-t / (decay * 0.3))
    )


class Glide:
    """A tone whose frequency changes while it plays; the phase is integrated so it is smooth."""

    def __init__(self, rate):
        self.rate = rate
        self.phase = 0.0

    def step(self, freq):
        self.phase += 2 * math.pi * freq / self.rate
        return self.phase


def one_pole(samples, coefficient):
    """A gentle low-pass: y += c * (x - y)."""
    out = []
    y = 0.0
    for x in samples:
        y += coefficient * (x - y)
        out.append(y)
    return out


def sound_begin(rate, n):
    # A rising chime: C5, E5, G5 and C6 struck one after another and left to ring.
    notes = [(0.00, 523.25), (0.30, 659.26), (0.60, 783.99), (0.90, 1046.50)]
    out = []
    for i in range(n):
        t = i / rate
        out.append(sum(bell(t - start, f, 0.55 if f < 1000 else 0.8) for start, f in notes))
    return out


def sound_birth(rate, n):
    # Two soft bubbles: a sine that quickly rises in pitch as it fades, then a smaller one.
    out = []
    bubbles = [(0.00, 380.0, 1.0), (0.17, 560.0, 0.6), (0.30, 760.0, 0.35)]
    for i in range(n):
        t = i / rate
        s = 0.0
        for start, f0, gain in bubbles:
            u = t - start
            if u < 0:
                continue
            # the pitch rises as f0 * (1 + 1.6 * (1 - e^(-u/tau))); its integral is the phase
            phase = 2 * math.pi * f0 * (2.6 * u - 1.6 * 0.05 * (1.0 - math.exp(-u / 0.05)))
            s += gain * envelope(u, 0.006, 0.07) * math.sin(phase)
        out.append(s)
    return out


def sound_death(rate, n):
    # A low thud: a sine falling from 120 Hz to 45 Hz under a fast decay, with a muffled knock.
    noise = Noise(2)
    knock = one_pole([noise.next() for _ in range(n)], 0.05)
    glide = Glide(rate)
    out = []
    for i in range(n):
        t = i / rate
        freq = 45.0 + 75.0 * math.exp(-t / 0.08)
        p = glide.step(freq)
        # the second harmonic keeps the thud audible on small speakers
        body = envelope(t, 0.003, 0.16) * (math.sin(p) + 0.35 * math.sin(2 * p))
        out.append(body + 2.5 * knock[i] * envelope(t, 0.002, 0.025))
    return out


def sound_extinct(rate, n):
    # A long falling sweep, 880 Hz down to 110 Hz, with a slow vibrato, fading as it sinks.
    glide = Glide(rate)
    length = n / rate
    out = []
    for i in range(n):
        t = i / rate
        x = t / length
        freq = 880.0 * (110.0 / 880.0) ** x * (1.0 + 0.015 * math.sin(2 * math.pi * 5.5 * t))
        p = glide.step(freq)
        tone = math.sin(p) + 0.25 * math.sin(3 * p) + 0.1 * math.sin(5 * p)
        out.append(tone * (1.0 - 0.75 * x) * min(1.0, t / 0.03))
    return out


def sound_food(rate, n):
    # A bright munch: two quick bites, each a crisp noise crunch over a short upward chirp.
    noise = Noise(5)
    raw = [noise.next() for _ in range(n)]
    low = one_pole(raw, 0.35)
    crunch = [r - l for r, l in zip(raw, low)]  # high-passed: the crisp part of the noise
    out = []
    for i in range(n):
        t = i / rate
        s = 0.0
        for start in (0.0, 0.15):
            u = t - start
            if u < 0:
                continue
            chirp = math.sin(2 * math.pi * (1100.0 * u + 0.5 * 4000.0 * u * u))
            s += envelope(u, 0.003, 0.03) * (0.8 * crunch[i] + 0.6 * chirp)
        out.append(s)
    return out


def sound_old(rate, n):
    # A tired two-note fall, G4 then D4, mellow, the second note sagging a little as it fades.
    glide = Glide(rate)
    out = []
    for i in range(n):
        t = i / rate
        if t < 0.30:
            freq, u, level = 392.0, t, 1.0
        else:
            u = t - 0.30
            freq, level = 293.66 * (1.0 - 0.03 * u / 0.42), 0.9
        freq *= 1.0 + 0.008 * math.sin(2 * math.pi * 4.5 * t)
        p = glide.step(freq)
        tone = math.sin(p) + 0.3 * math.sin(2 * p) + 0.08 * math.sin(3 * p)
        # each note swells in over 25 ms, then sinks
        env = level * min(1.0, u / 0.025) * math.exp(-u / (0.18 if t < 0.30 else 0.22))
        out.append(tone * env)
    return out


def sound_punish(rate, n):
    # A short electric zap: a band-limited buzz falling from 260 to 140 Hz, with crackle.
    noise = Noise(11)
    glide = Glide(rate)
    out = []
    for i in range(n):
        t = i / rate
        freq = 140.0 + 120.0 * math.exp(-t / 0.06)
        p = glide.step(freq)
        # a sawtooth made of the harmonics below 4 kHz, so it does not alias
        harmonics = int(4000.0 / freq)
        saw = sum(math.sin(k * p) / k for k in range(1, harmonics + 1))
        crackle = noise.next() * (0.5 + 0.5 * math.sin(2 * math.pi * 37.0 * t))
        out.append((0.7 * saw + 0.35 * crackle) * envelope(t, 0.003, 0.09))
    return out


def sound_slurp(rate, n):
    # A liquid slurp: a fast glide down from 1500 Hz to 220 Hz, wobbling in pitch and level.
    glide = Glide(rate)
    length = n / rate
    out = []
    for i in range(n):
        t = i / rate
        x = t / length
        wobble = math.sin(2 * math.pi * 23.0 * t)
        freq = (220.0 + 1280.0 * (1.0 - x) ** 2.2) * (1.0 + 0.12 * wobble)
        p = glide.step(freq)
        tone = math.sin(p) + 0.2 * math.sin(2 * p)
        level = (0.65 + 0.35 * math.sin(2 * math.pi * 17.0 * t + 1.0)) * min(1.0, t / 0.02)
        out.append(tone * level * (1.0 - 0.5 * x))
    return out


# name: (sample rate in Hz, length in seconds, synthesiser, peak as a fraction of PEAK)
SOUNDS = {
    "BEGIN": (8000, 2.26, sound_begin, 1.0),
    "BIRTH": (22050, 0.59, sound_birth, 1.0),
    "DEATH": (22050, 0.53, sound_death, 1.0),
    "EXTINCT": (11025, 1.63, sound_extinct, 0.8),  # a sustained tone sounds louder than a blip
    "FOOD": (11025, 0.32, sound_food, 1.0),
    "OLD": (22050, 0.72, sound_old, 0.9),
    "PUNISH": (10000, 0.20, sound_punish, 0.9),
    "SLURP": (44100, 0.31, sound_slurp, 0.9),
}


def finish(samples, rate, peak):
    """Fades both ends, scales to peak and quantises to 8-bit unsigned (128 is silence)."""
    n = len(samples)
    fade = max(1, int(FADE_S * rate))
    shaped = []
    for i, s in enumerate(samples):
        g = 1.0
        if i < fade:
            g = i / fade
        if n - 1 - i < fade:
            g = min(g, (n - 1 - i) / fade)
        shaped.append(s * g)
    top = max(abs(s) for s in shaped) or 1.0
    scale = peak * 127.0 / top
    return bytes(max(1, min(255, 128 + int(round(s * scale)))) for s in shaped)


def write_sound(path, name):
    rate, seconds, synth, level = SOUNDS[name]
    n = int(round(rate * seconds))
    data = finish(synth(rate, n), rate, PEAK * level)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(rate)
        w.writeframes(data)


# ---------------------------------------------------------------------------------------------
# Images: shapes are signed distance functions (negative inside), sampled 4 x 4 per pixel.

SIZE = 32
SUPER = 4


def length(x, y):
    return math.hypot(x, y)


def sd_circle(px, py, cx, cy, r):
    return length(px - cx, py - cy) - r


def sd_segment(px, py, ax, ay, bx, by, r):
    """A capsule: the segment from a to b thickened by r."""
    dx, dy = bx - ax, by - ay
    h = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return length(px - ax - h * dx, py - ay - h * dy) - r


def sd_box(px, py, x0, y0, x1, y1):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2, (y1 - y0) / 2
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    return length(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0)


def sd_polygon(px, py, points):
    """Exact distance to a simple polygon (even-odd inside test)."""
    d = float("inf")
    inside = False
    count = len(points)
    for i in range(count):
        ax, ay = points[i]
        bx, by = points[(i + 1) % count]
        d = min(d, sd_segment(px, py, ax, ay, bx, by, 0.0))
        if (ay > py) != (by > py) and px < (bx - ax) * (py - ay) / (by - ay) + ax:
            inside = not inside
    return -d if inside else d


def render(layers, size=SIZE):
    """layers: (sdf, rgb) painted bottom to top, drawn in SIZE x SIZE units; returns size x size
    RGBA rows."""
    scale = SIZE / size
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SUPER):
                for sx in range(SUPER):
                    px = (x + (sx + 0.5) / SUPER) * scale
                    py = (y + (sy + 0.5) / SUPER) * scale
                    colour = None
                    for sdf, rgb in layers:
                        if sdf(px, py) <= 0.0:
                            colour = rgb
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1.0
            samples = SUPER * SUPER
            a = acc[3] / samples
            if acc[3] > 0:
                rgb = [int(round(c / acc[3])) for c in acc[:3]]
            else:
                rgb = [0, 0, 0]
            row += bytes(rgb + [int(round(a * 255))])
        rows.append(bytes(row))
    return rows


def png_bytes(rows, size=SIZE):
    def chunk(kind, body):
        return (
            struct.pack(">I", len(body))
            + kind
            + body
            + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
        )

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


WHITE = (255, 255, 255)
OUTLINE = 1.6  # width of the white rim around a cursor's shape, in pixels


def outlined(sdf, rgb):
    """The shape in its colour over the same shape grown by a white rim."""
    return [(lambda px, py: sdf(px, py) - OUTLINE, WHITE), (sdf, rgb)]


def cursor_punish():
    # A red crosshair: a ring, four ticks and a centre dot; the hotspot is the centre.
    c = 16.0

    def shape(px, py):
        ring = abs(length(px - c, py - c) - 8.5) - 1.1
        ticks = min(
            sd_segment(px, py, c, 2.5, c, 10.0, 1.1),
            sd_segment(px, py, c, 22.0, c, 29.5, 1.1),
            sd_segment(px, py, 2.5, c, 10.0, c, 1.1),
            sd_segment(px, py, 22.0, c, 29.5, c, 1.1),
        )
        dot = sd_circle(px, py, c, c, 1.4)
        return min(ring, ticks, dot)

    return render(outlined(shape, (220, 30, 30)))


def cursor_feed():
    # A green leaf lying corner to corner, with a lighter midrib; the hotspot is the centre.
    c = 16.0
    s = math.sqrt(0.5)

    def leaf(px, py):
        # rotate by 45 degrees, then intersect two circles to get a pointed leaf
        u = ((px - c) + (py - c)) * s
        v = (-(px - c) + (py - c)) * s
        return max(sd_circle(u, v, 0.0, 7.5, 13.0), sd_circle(u, v, 0.0, -7.5, 13.0))

    def rib(px, py):
        return sd_segment(px, py, 9.5, 9.5, 22.5, 22.5, 0.7)

    def stem(px, py):
        return sd_segment(px, py, 22.0, 22.0, 27.0, 27.0, 1.0)

    def body(px, py):
        return min(leaf(px, py), stem(px, py))

    return render(outlined(body, (40, 170, 50)) + [(rib, (150, 230, 120))])


WORLD_FILL = (16, 24, 64)
WORLD_RIM = (150, 160, 190)
GATE = (255, 190, 40)


def icon_edge(edge, size=SIZE):
    # The square world with one edge drawn as a bright gate and an arrow pointing through it.
    # Drawn for the top edge; the other edges map their pixel back onto the top-edge picture.
    def to_top(px, py):
        if edge == "top":
            return px, py
        if edge == "bottom":
            return px, SIZE - py
        if edge == "left":
            return py, px
        return py, SIZE - px  # right

    def world(px, py):
        x, y = to_top(px, py)
        return sd_box(x, y, 4.5, 4.5, 27.5, 27.5)

    def inner(px, py):
        x, y = to_top(px, py)
        return sd_box(x, y, 6.0, 6.0, 26.0, 26.0)

    def gate(px, py):
        x, y = to_top(px, py)
        bar = sd_box(x, y, 5.0, 2.5, 27.0, 6.5)
        posts = min(sd_box(x, y, 2.5, 1.5, 6.5, 8.5), sd_box(x, y, 25.5, 1.5, 29.5, 8.5))
        return min(bar, posts)

    def arrow(px, py):
        x, y = to_top(px, py)
        shaft = sd_segment(x, y, 16.0, 23.0, 16.0, 14.0, 1.3)
        head = sd_polygon(x, y, [(16.0, 9.0), (21.5, 15.5), (10.5, 15.5)])
        return min(shaft, head)

    return render(
        [(world, WORLD_RIM), (inner, WORLD_FILL), (gate, GATE), (arrow, (255, 255, 255))], size
    )


def icon_world(size=SIZE):
    # A small round world with a few biots: coloured line segments on a handful of arms.
    c = 16.0

    def globe(px, py):
        return sd_circle(px, py, c, c, 14.5)

    def sea(px, py):
        return sd_circle(px, py, c, c, 13.2)

    layers = [(globe, WORLD_RIM), (sea, WORLD_FILL)]
    # (centre x, centre y, arms, arm length, turn in degrees, colour)
    biots = [
        (11.0, 11.0, 3, 4.5, 10.0, (60, 220, 80)),
        (21.5, 13.0, 4, 4.0, 30.0, (230, 60, 60)),
        (12.5, 21.5, 2, 5.0, 60.0, (70, 140, 255)),
        (21.0, 22.0, 5, 3.5, 0.0, (240, 220, 60)),
    ]
    for bx, by, arms, reach, turn, rgb in biots:
        ends = []
        for k in range(arms):
            angle = math.radians(turn + 360.0 * k / arms)
            ends.append((bx + reach * math.cos(angle), by + reach * math.sin(angle)))

        def biot(px, py, bx=bx, by=by, ends=ends):
            return min(sd_segment(px, py, bx, by, ex, ey, 0.75) for ex, ey in ends)

        layers.append((biot, rgb))
    return render(layers, size)


CURSORS = {"112": cursor_punish, "121": cursor_feed}
ICONS = {
    "135": lambda size=SIZE: icon_edge("top", size),
    "136": lambda size=SIZE: icon_edge("bottom", size),
    "137": lambda size=SIZE: icon_edge("right", size),
    "138": lambda size=SIZE: icon_edge("left", size),
    "139": icon_world,
}
# The same icons at twice the size, for screens of two device pixels to a unit:
# resources/icons-2x/NAME.png (embedded as type ICON2X; the Windows build keeps its own).
ICON_2X = 2 * SIZE
HOTSPOT = (16, 16)
# The world icon as the desktop's menus and saver lists show the program, in the icon theme's
# sizes; packaging/icons/hicolor/NxN/apps/quorvane.png. Not embedded.
APP_ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    sounds = os.path.join(root, "resources", "sounds")
    cursors = os.path.join(root, "resources", "cursors")
    icons = os.path.join(root, "resources", "icons")
    for folder in (sounds, cursors, icons):
        os.makedirs(folder, exist_ok=True)
    for name in SOUNDS:
        write_sound(os.path.join(sounds, name + ".wav"), name)
    for name, draw in CURSORS.items():
        with open(os.path.join(cursors, name + ".png"), "wb") as f:
            f.write(png_bytes(draw()))
    with open(os.path.join(cursors, "hotspots.txt"), "w") as f:
        f.write("# cursor x y: the hotspot pixel of each 32 x 32 cursor, from the top left\n")
        for name in CURSORS:
            f.write("%s %d %d\n" % (name, HOTSPOT[0], HOTSPOT[1]))
    icons_2x = os.path.join(root, "resources", "icons-2x")
    os.makedirs(icons_2x, exist_ok=True)
    for name, draw in ICONS.items():
        with open(os.path.join(icons, name + ".png"), "wb") as f:
            f.write(png_bytes(draw()))
        with open(os.path.join(icons_2x, name + ".png"), "wb") as f:
            f.write(png_bytes(draw(ICON_2X), ICON_2X))
    for size in APP_ICON_SIZES:
        folder = os.path.join(root, "packaging", "icons", "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "quorvane.png"), "wb") as f:
            f.write(png_bytes(icon_world(size), size))


if __name__ == "__main__":
    main()
