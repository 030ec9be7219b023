#!/usr/bin/env python3
"""Writes marked.json, marked.atlas and marked.png: a small Spine 3.8 skeleton
whose bones carry physics markers, for the physics renderer's tests and bench.

  body            moved and turned by the animation "sway" (the chains' root motion)
  hair@spring,bangs   three bones; the last ends in a tip node
  tail@spring         three bones and a "tail4@end" bone that ends the chain
  ornament@element    one bone whose position, scale and rotation chase "sway"

Run it from this folder; the output is deterministic."""
import json, struct, zlib

def png(width, height, rgba):
    raw = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

bones = [
    {"name": "root"},
    {"name": "body", "parent": "root", "length": 80, "y": 40, "rotation": 90},
    {"name": "hair@spring,bangs", "parent": "body", "length": 40, "x": 80, "rotation": 150},
    {"name": "hair2", "parent": "hair@spring,bangs", "length": 40, "x": 40, "rotation": 10},
    {"name": "hair3", "parent": "hair2", "length": 30, "x": 40, "rotation": 10},
    {"name": "tail@spring", "parent": "body", "length": 50, "rotation": -150},
    {"name": "tail2", "parent": "tail@spring", "length": 50, "x": 50, "rotation": -10, "scaleX": 0.9},
    {"name": "tail3", "parent": "tail2", "length": 40, "x": 50, "rotation": -10},
    {"name": "tail4@end", "parent": "tail3", "x": 40},
    {"name": "ornament@element", "parent": "body", "length": 20, "x": 40, "y": -30, "rotation": -90},
]
drawn = ["body", "hair@spring,bangs", "hair2", "hair3", "tail@spring", "tail2", "tail3", "ornament@element"]
slots = [{"name": "s-" + b.split("@")[0], "bone": b, "attachment": "box"} for b in drawn]
skin = {"s-" + b.split("@")[0]: {"box": {"x": 16, "width": 32, "height": 12}} for b in drawn}

# "sway": the body runs right and back while it leans, so the chains lag and
# swing behind it; "still" holds the setup pose.
sway = {
    "bones": {
        "body": {
            "translate": [{"time": 0, "x": 0}, {"time": 0.5, "x": 120, "y": 20}, {"time": 1, "x": 0},
                          {"time": 1.5, "x": -120, "y": 20}, {"time": 2, "x": 0}],
            "rotate": [{"time": 0, "angle": 0}, {"time": 0.5, "angle": -20}, {"time": 1.5, "angle": 20},
                       {"time": 2, "angle": 0}],
        },
        "ornament@element": {
            "rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 45}, {"time": 2, "angle": 0}],
        },
    }
}
skeleton = {
    "skeleton": {"hash": "physics-marked", "spine": "3.8.99", "x": -200, "y": -100, "width": 400, "height": 300,
                 "images": "./", "audio": ""},
    "bones": bones,
    "slots": slots,
    "skins": [{"name": "default", "attachments": skin}],
    "animations": {"sway": sway, "still": {}},
}
with open("marked.json", "w") as f:
    json.dump(skeleton, f, indent=1)
    f.write("\n")
with open("marked.atlas", "w") as f:
    f.write("\nmarked.png\nsize: 16,16\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
            "box\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n  index: -1\n")
with open("marked.png", "wb") as f:
    f.write(png(16, 16, (200, 120, 60, 255)))
