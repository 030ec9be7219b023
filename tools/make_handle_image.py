#!/usr/bin/env python3
"""Draws the preview's handle glyph sheet, data/HandleImage.png.

Six 12 x 12 glyphs across (left, right, up, down, down-left, up-right of the
handle: the x arrows red, the y arrows green, the two diagonal z glyphs blue)
and three rows: move (arrow heads), scale (square tips), rotate (curved
arrows). Anti-aliased by 4 x 4 supersampling, straight RGBA, the same bytes on
every run. Only the standard library is used.
"""
import math
import os
import struct
import sys
import zlib

CELL = 12
COLUMNS = 6
ROWS = 3
OUTLINE = (34, 34, 34)
COLOURS = [(255, 80, 80), (255, 80, 80), (80, 230, 80), (80, 230, 80), (90, 140, 255), (90, 140, 255)]
# Direction each glyph points to, y down as on screen.
DIRECTIONS = [(-1, 0), (1, 0), (0, -1), (0, 1), (-1, 1), (1, -1)]


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def tri_inside(px, py, a, b, c):
    def side(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = side((px, py), a, b), side((px, py), b, c), side((px, py), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def shape(row, col, x, y):
    """Coverage of the glyph body (1) and of its outline ring (2) at (x, y), centre at 0."""
    dx, dy = DIRECTIONS[col]
    n = math.hypot(dx, dy)
    ux, uy = dx / n, dy / n          # along the glyph
    vx, vy = -uy, ux                 # across
    u = x * ux + y * uy
    v = x * vx + y * vy
    if row == 0:   # arrow: shaft and head
        inside = (abs(v) <= 1.0 and -4.5 <= u <= 1.0) or tri_inside(u, v, (4.5, 0), (0.0, -4.0), (0.0, 4.0))
        ring = (abs(v) <= 2.0 and -5.5 <= u <= 1.0) or tri_inside(u, v, (5.8, 0), (-1.0, -5.3), (-1.0, 5.3))
    elif row == 1:  # scale: shaft with a square tip
        inside = (abs(v) <= 1.0 and -4.5 <= u <= 1.0) or (abs(v) <= 2.8 and 0.8 <= u <= 4.6)
        ring = (abs(v) <= 2.0 and -5.5 <= u <= 1.0) or (abs(v) <= 3.9 and -0.3 <= u <= 5.7)
    else:           # rotate: an arc with a head at its end
        r = math.hypot(u + 1.0, v)
        ang = math.atan2(v, u + 1.0)
        arc = abs(r - 4.0) <= 1.0 and -2.2 <= ang <= 1.2
        head = tri_inside(u, v, (2.9, 5.2), (0.2, 1.8), (5.6, 1.8))
        inside = arc or head
        ring = (abs(r - 4.0) <= 2.0 and -2.5 <= ang <= 1.3) or tri_inside(u, v, (2.9, 6.6), (-1.0, 0.9), (6.8, 0.9))
    return inside, ring


def pixel(row, col, px, py):
    body = ring = 0
    for sy in range(4):
        for sx in range(4):
            x = px + (sx + 0.5) / 4 - CELL / 2
            y = py + (sy + 0.5) / 4 - CELL / 2
            i, r = shape(row, col, x, y)
            body += i
            ring += i or r
    if ring == 0:
        return (0, 0, 0, 0)
    colour = COLOURS[col]
    t = body / ring
    rgb = tuple(round(OUTLINE[k] * (1 - t) + colour[k] * t) for k in range(3))
    return rgb + (round(255 * ring / 16),)


def png(width, height, rows):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(v for p in r for v in p) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data", "HandleImage.png")
    w, h = CELL * COLUMNS, CELL * ROWS
    rows = [[pixel(y // CELL, x // CELL, x % CELL, y % CELL) for x in range(w)] for y in range(h)]
    with open(out, "wb") as f:
        f.write(png(w, h, rows))


if __name__ == "__main__":
    main()
