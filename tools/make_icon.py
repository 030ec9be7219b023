#!/usr/bin/env python3
"""Draws the Kinetra icon from code: a jointed arm of three bones on a rounded tile.

    make_icon.py OUT_DIR

writes kinetra.svg and kinetra-N.png for each size N in SIZES. Both come from
one list of shapes (on a 256-unit canvas), so the picture and the pixels agree;
the PNGs are rasterised here from signed distances with a one-pixel soft edge.
The output is the same bytes on every run. Only the standard library is used.
"""
import math
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
CANVAS = 256.0

TILE = (38, 50, 72)
TILE_EDGE = (24, 32, 48)
BONE = (244, 158, 72)
JOINT = (255, 243, 224)
TRAIL = (64, 170, 160)

# Each shape: (kind, colour, parameters), drawn in order.
# "rect": x, y, w, h, corner radius; "stroke": x0, y0, x1, y1, width (round caps); "circle": cx, cy, r.
JOINTS = ((62, 190), (118, 104), (196, 78))
SHAPES = [
    ("rect", TILE_EDGE, (8, 8, 240, 240, 52)),
    ("rect", TILE, (16, 16, 224, 224, 46)),
    ("stroke", TRAIL, (70, 214, 206, 214, 10)),
    ("stroke", TRAIL, (150, 190, 206, 190, 10)),
    ("stroke", BONE, JOINTS[0] + JOINTS[1] + (30,)),
    ("stroke", BONE, JOINTS[1] + JOINTS[2] + (24,)),
    ("circle", JOINT, JOINTS[0] + (24,)),
    ("circle", JOINT, JOINTS[1] + (20,)),
    ("circle", JOINT, JOINTS[2] + (16,)),
    ("circle", TILE, JOINTS[0] + (9,)),
    ("circle", TILE, JOINTS[1] + (7,)),
    ("circle", TILE, JOINTS[2] + (6,)),
]


def distance(kind, p, x, y):
    if kind == "circle":
        cx, cy, r = p
        return math.hypot(x - cx, y - cy) - r
    if kind == "stroke":
        x0, y0, x1, y1, w = p
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - x0 - t * dx, y - y0 - t * dy) - w / 2
    rx, ry, w, h, r = p
    qx = abs(x - (rx + w / 2)) - (w / 2 - r)
    qy = abs(y - (ry + h / 2)) - (h / 2 - r)
    return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r


def svg():
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">']
    for kind, c, p in SHAPES:
        fill = "#%02x%02x%02x" % c
        if kind == "circle":
            out.append('  <circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (p + (fill,)))
        elif kind == "stroke":
            out.append('  <line x1="%g" y1="%g" x2="%g" y2="%g" stroke-width="%g" stroke="%s" '
                       'stroke-linecap="round"/>' % (p + (fill,)))
        else:
            out.append('  <rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"/>' % (p + (fill,)))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def raster(size):
    scale = CANVAS / size
    rows = []
    for j in range(size):
        row = bytearray([0])
        for i in range(size):
            x, y = (i + 0.5) * scale, (j + 0.5) * scale
            r = g = b = a = 0.0  # premultiplied
            for kind, c, p in SHAPES:
                cover = max(0.0, min(1.0, 0.5 - distance(kind, p, x, y) / scale))
                if cover <= 0:
                    continue
                r = c[0] * cover + r * (1 - cover)
                g = c[1] * cover + g * (1 - cover)
                b = c[2] * cover + b * (1 - cover)
                a = cover + a * (1 - cover)
            if a > 0:
                row += bytes((round(r / a), round(g / a), round(b / a), round(a * 255)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, rgba):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rgba, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "kinetra.svg"), "w") as f:
        f.write(svg())
    for size in SIZES:
        with open(os.path.join(out, "kinetra-%d.png" % size), "wb") as f:
            f.write(png(size, raster(size)))


if __name__ == "__main__":
    main()
