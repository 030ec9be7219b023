#!/usr/bin/env python3
"""Plots trace.txt (or the file given) into trace.png: one strip per column
against the frame, each scaled to its own range, so that the swing of every
bone can be looked at before the trace is pinned. Needs only the standard
library."""
import struct, sys, zlib

src = sys.argv[1] if len(sys.argv) > 1 else "trace.txt"
dst = sys.argv[2] if len(sys.argv) > 2 else "trace.png"
rows = [line.split() for line in open(src) if line.strip()]
names, data = rows[0][1:], [[float(v) for v in r] for r in rows[1:]]
frames = [r[0] for r in data]
# Rotations are kept in -180..180 by the runtime; unwrap them for the eye.
for k, name in enumerate(names):
    if name.endswith(".rot"):
        for i in range(1, len(data)):
            while data[i][k + 1] - data[i - 1][k + 1] > 180: data[i][k + 1] -= 360
            while data[i][k + 1] - data[i - 1][k + 1] < -180: data[i][k + 1] += 360

W, STRIP, PAD = 720, 70, 6
H = STRIP * len(names)
img = [[(255, 255, 255)] * W for _ in range(H)]
# 5x7 glyphs for the labels: digits, lower-case letters, '.', '-'.
FONT = {c: g for c, g in zip("abcdefghijklmnopqrstuvwxyz0123456789.-", [
    0x0E11111F11, 0x1E111E111E, 0x0E1010100E, 0x1E1111111E, 0x1F101E101F, 0x1F101E1010, 0x0F10171111,
    0x11111F1111, 0x0E0404040E, 0x0101011111, 0x1112141A11, 0x101010101F, 0x111B151111, 0x1119151311,
    0x0E1111110E, 0x1E111E1010, 0x0E11150E01, 0x1E111E1211, 0x0F100E011E, 0x1F04040404, 0x111111110E,
    0x1111110A04, 0x1111151B11, 0x110A040A11, 0x110A040404, 0x1F0204081F, 0x0E13151911, 0x040C04040E,
    0x0E01060C1F, 0x1E010E011E, 0x02060A1F02, 0x1F101E011E, 0x0E101E110E, 0x1F02040808, 0x0E110E110E,
    0x0E110F010E, 0x0000000004, 0x00001F0000])}

def text(x, y, s, colour=(0, 0, 0)):
    for ch in s:
        g = FONT.get(ch, 0)
        for row in range(5):
            bits = (g >> (8 * (4 - row))) & 0x1F
            for col in range(5):
                if bits & (1 << (4 - col)):
                    for dy in (0, 1):
                        yy = y + row * 2 + dy
                        if 0 <= yy < H and 0 <= x + col < W:
                            img[yy][x + col] = colour
        x += 6

def line(x0, y0, x1, y1, colour):
    n = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(n + 1):
        x, y = round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n)
        if 0 <= x < W and 0 <= y < H:
            img[y][x] = colour

left = 130
for k, name in enumerate(names):
    top = k * STRIP
    values = [r[k + 1] for r in data]
    lo, hi = min(values), max(values)
    span = hi - lo or 1
    for x in range(W):
        img[top + STRIP - 1][x] = (200, 200, 200)
    text(4, top + 8, name)
    text(4, top + 24, "%.1f" % hi, (120, 120, 120))
    text(4, top + 40, "%.1f" % lo, (120, 120, 120))
    pts = [(left + (f - frames[0]) * (W - left - PAD) / (frames[-1] - frames[0] or 1),
            top + PAD + (hi - v) * (STRIP - 2 * PAD) / span) for f, v in zip(frames, values)]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        line(round(x0), round(y0), round(x1), round(y1), (200, 40, 40) if k else (40, 40, 200))

raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in img)
def chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF)
with open(dst, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
