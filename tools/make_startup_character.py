#!/usr/bin/env python3
"""Builds the start-up character "Kit", a small fox, entirely from code.

Writes a Spine 3.8 JSON skeleton, its atlas and the one atlas page into
data/startup/character/ (or the folder given as the only argument):

    kit.json  kit.atlas  kit.png

Every part is drawn from signed distance shapes (soft anti-aliased edges, a
cel shadow on the side away from the light, a dark outline), authored in the
skeleton's setup-pose coordinates (y up, feet at the origin), so a part's
attachment offset and rotation follow from where its bone sits. The output is
the same bytes on every run: no clock, no randomness, fixed float formatting.

Only the standard library is used, so the files can be regenerated anywhere.
"""
import json
import math
import os
import struct
import sys
import zlib

NAME = "kit"

# ---------------------------------------------------------------------------
# Colours (straight RGB, 0..255)

OUTLINE = (74, 44, 30)
FUR = (244, 158, 72)
FUR_SHADE = (219, 118, 54)
FUR_DARK = (206, 104, 48)
CREAM = (255, 243, 224)
CREAM_SHADE = (236, 208, 176)
PINK = (247, 170, 178)
BLUSH = (255, 120, 140)
SCARF = (64, 170, 160)
SCARF_SHADE = (40, 130, 126)
GOLD = (250, 204, 72)
GOLD_SHADE = (218, 158, 40)
EYE = (52, 32, 24)
MOUTH = (150, 50, 60)
TONGUE = (250, 120, 130)
WHITE = (255, 255, 255)

LIGHT_AWAY = (0.62, -0.78)  # direction away from the light (upper left), y up


# ---------------------------------------------------------------------------
# Signed distance shapes, world units (one unit is one pixel of the page)

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ellipse(cx, cy, rx, ry):
    m = min(rx, ry)
    return lambda x, y: (math.hypot((x - cx) / rx, (y - cy) / ry) - 1.0) * m


def capsule(ax, ay, bx, by, ra, rb=None):
    """A segment with round ends; the radius runs from ra at a to rb at b."""
    rb = ra if rb is None else rb
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy

    def f(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - (ra + t * (rb - ra))
    return f


def polygon(points, rounding=0.0):
    """A convex or concave polygon, its corners rounded by `rounding`."""
    pts = list(points)

    def f(x, y):
        d = float("inf")
        inside = False
        n = len(pts)
        for i in range(n):
            ax, ay = pts[i]
            bx, by = pts[(i + 1) % n]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            d = min(d, math.hypot(wx - ex * t, wy - ey * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        return (-d if inside else d) - rounding
    return f


def arc(cx, cy, r, a0, a1, width):
    """A stroke of radius r from angle a0 to a1 (degrees, counter-clockwise)."""
    a0, a1 = math.radians(a0), math.radians(a1)
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (a0, a1)]

    def f(x, y):
        a = math.atan2(y - cy, x - cx)
        while a < a0:
            a += 2 * math.pi
        if a <= a1:
            return abs(math.hypot(x - cx, y - cy) - r) - width / 2
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - width / 2
    return f


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def smooth_union(a, b, k):
    def f(x, y):
        da, db = a(x, y), b(x, y)
        h = max(0.0, min(1.0, 0.5 + 0.5 * (db - da) / k))
        return db + (da - db) * h - k * h * (1.0 - h)
    return f


def intersect(a, b):
    return lambda x, y: max(a(x, y), b(x, y))


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


# ---------------------------------------------------------------------------
# Layers: a shape with its fill, cel shadow, highlight and outline

class Layer:
    def __init__(self, shape, fill, shade=None, shade_depth=9.0, outline=OUTLINE,
                 outline_width=3.5, alpha=1.0, soft=1.0, highlight=None, clip=None):
        self.shape = shape
        self.fill = fill
        self.shade = shade
        self.shade_depth = shade_depth
        self.outline = outline
        self.outline_width = outline_width if outline else 0.0
        self.alpha = alpha
        self.soft = soft            # width of the edge ramp; larger is blurrier (blush)
        self.highlight = highlight  # (shape, alpha) of a soft white gloss
        self.clip = clip            # the layer shows only inside this shape

    def margin(self):
        return self.outline_width + self.soft + 2.0

    def sample(self, x, y):
        """Premultiplied (r, g, b, a) of this layer at a point."""
        d = self.shape(x, y)
        outer = cover(d, self.soft)
        if outer <= 0.0:
            return None
        inner = cover(d + self.outline_width, self.soft) if self.outline else outer
        r, g, b = self.fill
        if self.shade:
            # Shadow where the shape, moved towards the light, no longer covers the point.
            s = cover(-self.shape(x + LIGHT_AWAY[0] * self.shade_depth,
                                  y + LIGHT_AWAY[1] * self.shade_depth), 1.2)
            r, g, b = mix(self.fill, self.shade, s)
        if self.highlight:
            hs, ha = self.highlight
            h = cover(hs(x, y), 2.5) * ha
            r, g, b = mix((r, g, b), WHITE, h)
        if self.outline:
            r, g, b = mix(self.outline, (r, g, b), inner / outer)
        a = outer * self.alpha
        return (r * a, g * a, b * a, a)


def cover(d, soft):
    """Coverage of a pixel whose centre lies at signed distance d from the edge."""
    return max(0.0, min(1.0, 0.5 - d / soft))


def mix(c0, c1, t):
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


# ---------------------------------------------------------------------------
# Skeleton: bones placed in world coordinates of the setup pose

class Bone:
    def __init__(self, name, parent, x, y, rotation=0.0, length=0.0):
        self.name, self.parent = name, parent
        self.wx, self.wy, self.wrot, self.length = x, y, rotation, length


BONES = []
BONE = {}


def bone(name, parent, x, y, rotation=0.0, length=0.0):
    b = Bone(name, BONE[parent] if parent else None, x, y, rotation, length)
    BONES.append(b)
    BONE[name] = b
    return b


def tip(b):
    """World position of a bone's far end in the setup pose."""
    return (b.wx + b.length * math.cos(math.radians(b.wrot)),
            b.wy + b.length * math.sin(math.radians(b.wrot)))


def chain(parent, x, y, links):
    """Bones joined end to end from (x, y); links are (name, world rotation, length)."""
    names = []
    for name, rotation, length in links:
        b = bone(name, parent, x, y, rotation, length)
        parent, (x, y) = name, tip(b)
        names.append(name)
    return names


def to_local(parent, x, y):
    """World point -> the parent bone's frame (scales are all 1 in the setup pose)."""
    if parent is None:
        return x, y
    a = math.radians(-parent.wrot)
    dx, dy = x - parent.wx, y - parent.wy
    return dx * math.cos(a) - dy * math.sin(a), dx * math.sin(a) + dy * math.cos(a)


# Body, feet at the origin. "_l" is the part on the screen's left in the front view.
bone("root", None, 0, 0)
bone("hip", "root", 0, 96)
bone("torso", "hip", 0, 100, 90, 100)
bone("belly", "torso", 0, 128)
bone("scarf", "torso", 0, 196)
bone("bell@element", "scarf", 0, 186)
bone("head", "torso", 0, 206, 90, 180)
bone("face", "head", 0, 280)
bone("eye_l", "face", -37, 300)
bone("eye_r", "face", 37, 300)
bone("mouth", "face", 0, 252)
bone("ear_l", "head", -52, 352, 120, 60)
bone("ear_r", "head", 52, 352, 60, 60)
# Spring chains: the marked bone and the plain bones below it.
TUFT = chain("head", 4, 382, [("tuft@spring,hair", 75, 26), ("tuft2", 40, 24), ("tuft3", -5, 20)])
for side, s in (("l", -1), ("r", 1)):
    arm = bone("arm_" + side, "torso", s * 48, 182, -90 + s * 25, 46)
    bone("hand_" + side, arm.name, *tip(arm), arm.wrot)
    leg = bone("leg_" + side, "hip", s * 28, 84, -90, 54)
    bone("foot_" + side, leg.name, *tip(leg), -90)
TAIL = chain("hip", 44, 104, [("tail@spring", 20, 44), ("tail2", 45, 42), ("tail3", 75, 38), ("tail4", 100, 30)])


# ---------------------------------------------------------------------------
# Parts: name -> (bone, layers); drawn in world coordinates

PARTS = {}


def part(name, bone_name, *layers):
    PARTS[name] = (bone_name, list(layers))


def gloss(cx, cy, rx, ry, a=0.45):
    return (ellipse(cx, cy, rx, ry), a)


def chain_part(name, bone_name, shape, fill, shade, *extra, shade_depth=7):
    """A segment of a bending chain, as two parts: its outline alone ("_line"), for
    slots behind every segment, and its fill, so overlapping segments show no seams."""
    width = 3.5
    part(name + "_line", bone_name, Layer(lambda x, y: shape(x, y) - width, OUTLINE, outline=None))
    part(name, bone_name, Layer(shape, fill, shade, shade_depth=shade_depth, outline=None), *extra)


def segment(b, ra, rb):
    return capsule(b.wx, b.wy, *tip(b), ra, rb)


for i, (name, (ra, rb)) in enumerate(zip(TAIL, [(16, 22), (22, 25), (25, 22), (22, 10)])):
    seg = segment(BONE[name], ra, rb)
    extra = [Layer(intersect(seg, circle(*tip(BONE[name]), 26)), CREAM, CREAM_SHADE, outline=None, clip=seg)] \
        if i == len(TAIL) - 1 else []
    chain_part("tail%d" % (i + 1), name, seg, FUR, FUR_SHADE, *extra)

for side, s in (("l", -1), ("r", 1)):
    ear = BONE["ear_" + side]
    ex, ey = ear.wx, ear.wy
    outer = polygon([(ex - s * 36, ey - 16), (ex + s * 36, ey - 16), (ex + s * 44, ey + 22),
                     (ex + s * 34, ey + 62), (ex - s * 6, ey + 30)], 8)
    inner = polygon([(ex - s * 18, ey - 4), (ex + s * 24, ey - 4), (ex + s * 30, ey + 18),
                     (ex + s * 27, ey + 38), (ex + s * 4, ey + 24)], 5)
    dark_tip = intersect(outer, lambda x, y, ey=ey: ey + 48 - y)
    part("ear_" + side, "ear_" + side,
         Layer(outer, FUR, FUR_SHADE),
         Layer(inner, PINK, outline=None, soft=1.5),
         Layer(dark_tip, OUTLINE, outline=None, soft=1.5, alpha=0.75))

    leg = BONE["leg_" + side]
    part("leg_" + side, "leg_" + side,
         Layer(capsule(leg.wx, leg.wy, leg.wx, leg.wy - 54, 20, 18), FUR_DARK, FUR_SHADE, shade_depth=6))
    foot = BONE["foot_" + side]
    part("foot_" + side, "foot_" + side,
         Layer(ellipse(foot.wx, foot.wy - 14, 28, 16), CREAM, CREAM_SHADE, shade_depth=6,
               highlight=gloss(foot.wx - 9, foot.wy - 7, 9, 4, 0.6)))

    arm = BONE["arm_" + side]
    hand = BONE["hand_" + side]
    part("arm_" + side, "arm_" + side,
         Layer(capsule(arm.wx, arm.wy, hand.wx, hand.wy, 14, 12), FUR, FUR_SHADE, shade_depth=6))
    part("hand_" + side, "hand_" + side,
         Layer(circle(hand.wx, hand.wy - 3, 16), CREAM, CREAM_SHADE, shade_depth=6,
               highlight=gloss(hand.wx - 5, hand.wy + 3, 6, 4, 0.6)))

    eye = BONE["eye_" + side]
    part("eye_open_" + side, "eye_" + side,
         Layer(ellipse(eye.wx, eye.wy, 12, 16), EYE, outline=None,
               highlight=(circle(eye.wx - 4, eye.wy + 6, 4.5), 1.0)),
         Layer(circle(eye.wx + 4, eye.wy - 6, 2.2), WHITE, outline=None, alpha=0.8))
    part("eye_closed_" + side, "eye_" + side,
         Layer(arc(eye.wx, eye.wy + 8, 14, 205, 335, 5.0), EYE, outline=None))
    part("eye_happy_" + side, "eye_" + side,
         Layer(arc(eye.wx, eye.wy - 8, 13, 25, 155, 5.0), EYE, outline=None))
    part("cheek_" + side, "face",
         Layer(ellipse(s * 62, 266, 17, 10), BLUSH, outline=None, alpha=0.55, soft=6.0))

_body = smooth_union(ellipse(0, 134, 72, 68), ellipse(0, 182, 50, 40), 20)
part("body", "torso", Layer(_body, FUR, FUR_SHADE, shade_depth=12))
part("belly", "belly", Layer(ellipse(0, 128, 44, 46), CREAM, CREAM_SHADE, outline=None, soft=1.5,
                             shade_depth=8, clip=_body))
_scarf = smooth_union(capsule(-50, 198, 50, 198, 12), ellipse(0, 194, 54, 13), 6)
part("scarf", "scarf", Layer(_scarf, SCARF, SCARF_SHADE, shade_depth=6,
                             highlight=gloss(-22, 204, 14, 3, 0.35)))
_bell = union(circle(0, 172, 14), capsule(-13, 166, 13, 166, 4))
part("bell", "bell@element",
     Layer(_bell, GOLD, GOLD_SHADE, shade_depth=6, outline_width=3,
           highlight=gloss(-5, 177, 4, 3, 0.8)),
     Layer(capsule(0, 165, 0, 160, 2.2), OUTLINE, outline=None),
     Layer(subtract(circle(0, 188, 6.5), circle(0, 188, 3)), GOLD_SHADE, outline=None))

_head = smooth_union(circle(0, 290, 92), ellipse(0, 250, 100, 48), 30)
part("head", "head", Layer(_head, FUR, FUR_SHADE, shade_depth=14,
                           highlight=gloss(-44, 338, 22, 12, 0.35)))
part("muzzle", "face",
     Layer(smooth_union(ellipse(-24, 252, 34, 26), ellipse(24, 252, 34, 26), 12), CREAM, CREAM_SHADE,
           outline=None, soft=1.5, shade_depth=6))
part("nose", "face", Layer(polygon([(-9, 276), (9, 276), (0, 266)], 4), EYE, outline=None,
                           highlight=(ellipse(-3, 277, 3, 1.6), 0.7)))
part("mouth", "mouth", Layer(union(arc(-8, 258, 8, 200, 340, 3.6), arc(8, 258, 8, 200, 340, 3.6),
                                   capsule(0, 263, 0, 258, 1.8)), EYE, outline=None))
_open = intersect(circle(0, 254, 14), polygon([(-20, 256), (20, 256), (20, 230), (-20, 230)]))
part("mouth_open", "mouth",
     Layer(_open, MOUTH, outline=EYE, outline_width=3),
     Layer(intersect(ellipse(0, 243, 9, 6), _open), TONGUE, outline=None))
for i, (name, rad) in enumerate(zip(TUFT, [(16, 14), (14, 10), (10, 3)])):
    chain_part("tuft%d" % (i + 1), name, segment(BONE[name], *rad), FUR, FUR_SHADE, shade_depth=5)

# Back to front. The slot's bone is the part's bone; `setup` names the attachment shown first.
SLOTS = [
    ("tail4_line", "tail4_line"), ("tail3_line", "tail3_line"), ("tail2_line", "tail2_line"),
    ("tail1_line", "tail1_line"), ("tail4", "tail4"), ("tail3", "tail3"), ("tail2", "tail2"), ("tail1", "tail1"),
    ("tuft3_line", "tuft3_line"), ("tuft2_line", "tuft2_line"), ("tuft1_line", "tuft1_line"),
    ("tuft3", "tuft3"), ("tuft2", "tuft2"), ("tuft1", "tuft1"),
    ("ear_l", "ear_l"), ("ear_r", "ear_r"),
    ("leg_l", "leg_l"), ("leg_r", "leg_r"), ("foot_l", "foot_l"), ("foot_r", "foot_r"),
    ("body", "body"), ("belly", "belly"), ("scarf", "scarf"), ("bell", "bell"),
    # Seen from behind, the tail is in front of the body: a second set of tail
    # slots, transparent in the setup pose, that the walk away from the viewer shows.
    ("tail4_line_front", "tail4_line"), ("tail3_line_front", "tail3_line"),
    ("tail2_line_front", "tail2_line"), ("tail1_line_front", "tail1_line"),
    ("tail4_front", "tail4"), ("tail3_front", "tail3"), ("tail2_front", "tail2"), ("tail1_front", "tail1"),
    ("arm_l", "arm_l"), ("hand_l", "hand_l"), ("arm_r", "arm_r"), ("hand_r", "hand_r"),
    ("head", "head"), ("muzzle", "muzzle"), ("cheek_l", "cheek_l"), ("cheek_r", "cheek_r"),
    ("nose", "nose"), ("mouth", "mouth"), ("eye_l", "eye_open_l"), ("eye_r", "eye_open_r"),
]
SLOT_ATTACHMENTS = {
    "eye_l": ["eye_open_l", "eye_closed_l", "eye_happy_l"],
    "eye_r": ["eye_open_r", "eye_closed_r", "eye_happy_r"],
    "mouth": ["mouth", "mouth_open"],
}
FACE_SLOTS = ["muzzle", "cheek_l", "cheek_r", "nose", "mouth", "eye_l", "eye_r"]
FRONT_ONLY_SLOTS = FACE_SLOTS + ["belly", "bell"]
BACK_ONLY_SLOTS = [slot for slot, _ in SLOTS if slot.endswith("_front")]


# ---------------------------------------------------------------------------
# Rasterising the parts

def render_part(layers):
    """Returns (x0, y1, w, h, rgba bytes) with (x0, y1) the world top-left corner."""
    # Bounding box by scanning a coarse grid around the shapes' extent.
    lo_x, lo_y, hi_x, hi_y = bounds(layers)
    x0, y1 = math.floor(lo_x), math.ceil(hi_y)
    w, h = math.ceil(hi_x) - x0, y1 - math.floor(lo_y)
    out = bytearray(w * h * 4)
    for j in range(h):
        wy = y1 - j - 0.5
        for i in range(w):
            wx = x0 + i + 0.5
            r = g = b = a = 0.0
            for layer in layers:
                c = layer.sample(wx, wy)
                if c is None:
                    continue
                if layer.clip is not None:
                    k = cover(layer.clip(wx, wy), 1.0)
                    c = tuple(v * k for v in c)
                r, g, b, a = c[0] + r * (1 - c[3]), c[1] + g * (1 - c[3]), c[2] + b * (1 - c[3]), c[3] + a * (1 - c[3])
            o = (j * w + i) * 4
            if a <= 0.0:
                # Transparent texels carry the outline colour, so linear filtering
                # at the edge does not pull in black.
                out[o:o + 4] = bytes((*OUTLINE, 0))
            else:
                out[o:o + 4] = bytes((byte(r / a), byte(g / a), byte(b / a), byte(a * 255)))
    return x0, y1, w, h, bytes(out)


def byte(v):
    return max(0, min(255, int(math.floor(v + 0.5))))


def bounds(layers):
    """Extent of the shapes: a 4-unit grid over a window larger than the character."""
    lo_x = lo_y = float("inf")
    hi_x = hi_y = -float("inf")
    for layer in layers:
        m = layer.margin()
        for gy in range(-40, 480, 4):
            for gx in range(-260, 260, 4):
                if layer.shape(gx, gy) < m + 3:
                    lo_x, hi_x = min(lo_x, gx - 2), max(hi_x, gx + 2)
                    lo_y, hi_y = min(lo_y, gy - 2), max(hi_y, gy + 2)
    return lo_x, lo_y, hi_x, hi_y


def pack(images, width, pad=2):
    """Shelf packing, tallest first; returns positions and the page height (a power of two)."""
    order = sorted(images, key=lambda n: (-images[n][3], -images[n][2], n))
    x = y = shelf = pad
    pos = {}
    for n in order:
        w, h = images[n][2], images[n][3]
        if x + w + pad > width:
            x, y, shelf = pad, y + shelf + pad, 0
        pos[n] = (x, y)
        x += w + pad
        shelf = max(shelf, h)
    height = 1
    while height < y + shelf + pad:
        height *= 2
    return pos, height


def write_png(path, width, height, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + rgba[r * width * 4:(r + 1) * width * 4] for r in range(height))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    write_file(path, png)


def write_file(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


# ---------------------------------------------------------------------------
# Animations. Keys are sampled from smooth functions of the phase, so each
# loop closes on itself; all directional walks share one length so that the
# four tracks of a four-way blend stay in step.

WALK_SECONDS = 0.8
STEPS = 16


def num(v):
    v = round(v, 2)
    return 0.0 if v == 0 else v


class Anim:
    def __init__(self):
        self.bones = {}
        self.slots = {}
        self.events = []
        self.draw_order = []

    def timeline(self, bone_name, kind, keys):
        self.bones.setdefault(bone_name, {})[kind] = keys

    def rotate(self, bone_name, seconds, f, steps=STEPS):
        self.timeline(bone_name, "rotate", [{"time": num(seconds * k / steps), "angle": num(f(k / steps))}
                                            for k in range(steps + 1)])

    def pairs(self, bone_name, kind, seconds, f, steps):
        keys = []
        for k in range(steps + 1):
            x, y = f(k / steps)
            keys.append({"time": num(seconds * k / steps), "x": num(x), "y": num(y)})
        self.timeline(bone_name, kind, keys)

    def translate(self, bone_name, seconds, f, steps=STEPS):
        """Offsets in the axes of the setup pose's world (x right, y up): the keys
        themselves are in the parent bone's frame, which may be turned."""
        parent = BONE[bone_name].parent
        turn = math.radians(-parent.wrot) if parent else 0.0

        def local(t):
            x, y = f(t)
            return x * math.cos(turn) - y * math.sin(turn), x * math.sin(turn) + y * math.cos(turn)
        self.pairs(bone_name, "translate", seconds, local, steps)

    def scale(self, bone_name, seconds, f, steps=STEPS):
        self.pairs(bone_name, "scale", seconds, f, steps)

    def color(self, slot, keys):
        self.slots.setdefault(slot, {})["color"] = [{"time": num(t), "color": c} for t, c in keys]

    def attachment(self, slot, keys):
        self.slots.setdefault(slot, {})["attachment"] = [{"time": num(t), "name": n} for t, n in keys]

    def json(self):
        out = {}
        if self.slots:
            out["slots"] = self.slots
        if self.bones:
            out["bones"] = self.bones
        if self.draw_order:
            out["drawOrder"] = self.draw_order
        if self.events:
            out["events"] = self.events
        return out


def wave(t, cycles=1.0, phase=0.0):
    return math.sin(2 * math.pi * (t * cycles + phase))


def walk(direction):
    """One walk cycle. `direction` is up, right, down or left; left mirrors right."""
    a = Anim()
    side = {"right": 1, "left": -1}.get(direction, 0)
    T = WALK_SECONDS
    # Screen sides of the front view: `ahead` is the one the walker turns towards, whose
    # features move to the edge of the head and turn away; mirrored walks swap them.
    ahead, behind = ("r", "l") if side >= 0 else ("l", "r")

    a.translate("hip", T, lambda t: (0, 5 * abs(wave(t, 1)) - 3))
    a.rotate("torso", T, lambda t: -6 * side + 2.5 * wave(t, 1))
    a.translate("head", T, lambda t: (0, 3 * abs(wave(t, 1, 0.1)) - 1))
    a.rotate("head", T, lambda t: -2 * side + 3 * wave(t, 1, 0.15))
    face_x = 32 * side
    a.translate("face", T, lambda t: (face_x, 0))
    a.translate("belly", T, lambda t: (22 * side, 0))
    a.translate("mouth", T, lambda t: (4 * side, 0))
    for s, sign in (("l", -1), ("r", 1)):
        turned = side != 0 and s == ahead
        a.translate("ear_" + s, T, lambda t, turned=turned: (4 * side if turned else 14 * side, -4 if turned else 0))
        a.rotate("ear_" + s, T, lambda t, sign=sign: -8 * side + 4 * wave(t, 2, 0.25 * sign))
        a.scale("eye_" + s, T, lambda t, turned=turned: (0.8 if turned else 1.0, 1.0))

    if side:
        # Side view: legs and arms swing about hip and shoulder.
        for s, ph in ((behind, 0.0), (ahead, 0.5)):
            a.rotate("leg_" + s, T, lambda t, ph=ph: 28 * side * wave(t, 1, ph))
            a.translate("leg_" + s, T, lambda t, ph=ph: (0, 6 * max(0.0, wave(t, 1, ph + 0.25))))
            a.rotate("foot_" + s, T, lambda t, ph=ph: -20 * side * wave(t, 1, ph) +
                     10 * side * max(0.0, wave(t, 1, ph + 0.25)))
            # From the side the arm hangs straight down and swings along the walk.
            a.rotate("arm_" + s, T, lambda t, ph=ph: -25 * side - 30 * side * wave(t, 1, ph))
            a.translate("arm_" + s, T, lambda t: (0, 0))
        # The tail rises behind the walker and curls away from it.
        a.translate("tail@spring", T, lambda t: (-74 if side > 0 else 0, 0))
        a.rotate("tail@spring", T, lambda t: (70 if side > 0 else -8) + 8 * wave(t, 2))
    else:
        # Toward or away from the viewer: feet lift in turn, arms swing forward and back.
        for s, ph in (("l", 0.0), ("r", 0.5)):
            sign = -1 if s == "l" else 1
            a.rotate("leg_" + s, T, lambda t: 0)
            a.translate("leg_" + s, T, lambda t, ph=ph: (0, 12 * max(0.0, wave(t, 1, ph))))
            a.rotate("foot_" + s, T, lambda t: 0)
            a.rotate("arm_" + s, T, lambda t, ph=ph, sign=sign: sign * (10 + 8 * wave(t, 1, ph)))
            a.translate("arm_" + s, T, lambda t, ph=ph: (0, 3 * wave(t, 1, ph)))
        up = direction == "up"
        a.translate("tail@spring", T, lambda t: (-34 if up else 0, 0))
        a.rotate("tail@spring", T, lambda t: (-14 if up else 0) + 14 * wave(t, 1))
    a.rotate("bell@element", T, lambda t: 14 * (1 if wave(t, 2) > 0 else -1), steps=4)

    # Shown or hidden by the slot's alpha, which blends with the other directions.
    away = direction == "up"
    hidden = set(FRONT_ONLY_SLOTS) if away else set(BACK_ONLY_SLOTS)
    if side:
        # The cheek that turns away would stick out of the head; the arm on the side
        # the walker leaves is behind the body.
        hidden |= {"cheek_" + ahead, "arm_" + behind, "hand_" + behind}
    for slot in FRONT_ONLY_SLOTS + BACK_ONLY_SLOTS + ["arm_l", "hand_l", "arm_r", "hand_r"]:
        a.color(slot, [(0, "ffffff00" if slot in hidden else "ffffffff")])
    return a


def idle():
    a = Anim()
    T = 2.4
    a.translate("hip", T, lambda t: (0, -1.5 + 1.5 * wave(t, 1, 0.25)))
    # The torso's x axis points up: breathing stretches it along x.
    a.scale("torso", T, lambda t: (1.0 + 0.02 * wave(t, 2), 1.0))
    a.rotate("head", T, lambda t: 3 * wave(t, 1))
    a.rotate("arm_l", T, lambda t: 4 * wave(t, 2, 0.1))
    a.rotate("arm_r", T, lambda t: -4 * wave(t, 2, 0.1))
    a.rotate("tail@spring", T, lambda t: 12 * wave(t, 1, 0.2))
    a.rotate("ear_l", T, lambda t: 5 * max(0.0, wave(t, 1, 0.6)) ** 3)
    a.rotate("ear_r", T, lambda t: -5 * max(0.0, wave(t, 1, 0.1)) ** 3)
    for s in ("l", "r"):
        a.attachment("eye_" + s, [(0, "eye_open_" + s), (1.7, "eye_closed_" + s), (1.82, "eye_open_" + s)])
    return a


def blink():
    a = Anim()
    for s in ("l", "r"):
        a.attachment("eye_" + s, [(0, "eye_closed_" + s), (0.12, "eye_open_" + s)])
        a.scale("eye_" + s, 0.2, lambda t: (1.0, 1.0 if t > 0.6 else 0.85 + 0.15 * t / 0.6), steps=4)
    return a


def wave_hello():
    a = Anim()
    T = 1.2
    # The right arm goes up over the first fifth, waves from the shoulder and comes down.
    def arm(t):
        raise_ = min(1.0, t / 0.2) if t < 0.9 else max(0.0, (1.0 - t) / 0.1)
        return raise_ * (125 + 18 * wave(t, 3))
    a.rotate("arm_r", T, arm, steps=24)
    a.rotate("hand_r", T, lambda t: 20 * wave(t, 3, 0.2), steps=24)
    a.rotate("arm_l", T, lambda t: 8 * wave(t, 1))
    a.rotate("head", T, lambda t: -7 + 3 * wave(t, 1), steps=12)
    a.rotate("torso", T, lambda t: 3 * wave(t, 1, 0.25), steps=12)
    a.rotate("tail@spring", T, lambda t: 18 * wave(t, 2), steps=12)
    a.translate("hip", T, lambda t: (0, 2 * wave(t, 2, 0.25) - 2), steps=12)
    a.rotate("bell@element", T, lambda t: 10 * wave(t, 3), steps=12)
    for s in ("l", "r"):
        a.attachment("eye_" + s, [(0, "eye_happy_" + s)])
    a.attachment("mouth", [(0, "mouth_open")])
    # The raised arm passes in front of the head: it moves to the top of the draw order.
    names = [slot for slot, _ in SLOTS]
    top = len(names) - 2
    a.draw_order.append({"time": 0, "offsets": [
        {"slot": "arm_r", "offset": top - names.index("arm_r")},
        {"slot": "hand_r", "offset": top + 1 - names.index("hand_r")}]})
    a.events.append({"time": 0.3, "name": "hello", "string": "wave"})
    return a


def look():
    """Made for seeking rather than playing: time 0 looks left, 0.5 ahead, 1 right."""
    a = Anim()
    T = 1.0
    a.translate("face", T, lambda t: (64 * (t - 0.5), 4 * math.sin(math.pi * t) - 4), steps=8)
    a.translate("mouth", T, lambda t: (8 * (t - 0.5), 0), steps=8)
    a.rotate("head", T, lambda t: -12 * (t - 0.5), steps=8)
    for s, sign in (("l", -1), ("r", 1)):
        # The eye and cheek on the side the head turns towards move to its edge: the eye
        # narrows, the cheek fades so that it does not stick out of the head.
        a.scale("eye_" + s, T, lambda t, sign=sign: (1.0 - 0.4 * max(0.0, sign * (t - 0.5)), 1.0), steps=8)
        a.translate("ear_" + s, T, lambda t: (28 * (t - 0.5), 0), steps=8)
        a.color("cheek_" + s, [(0, "ffffff00" if sign < 0 else "ffffffff"), (0.5, "ffffffff"),
                               (1, "ffffff00" if sign > 0 else "ffffffff")])
    return a


ANIMATIONS = {
    "idle": idle(),
    "blink": blink(),
    "wave": wave_hello(),
    "look": look(),
    "walk@up": walk("up"),
    "walk@right": walk("right"),
    "walk@down": walk("down"),
    "walk@left": walk("left"),
}


# ---------------------------------------------------------------------------
# Output

def build(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    images = {n: render_part(layers) for n, (_, layers) in PARTS.items()}
    width = 1024
    pos, height = pack(images, width)
    page = bytearray(width * height * 4)
    for n, (x0, y1, w, h, data) in images.items():
        px, py = pos[n]
        for r in range(h):
            o = ((py + r) * width + px) * 4
            page[o:o + w * 4] = data[r * w * 4:(r + 1) * w * 4]
    write_png(os.path.join(out_dir, NAME + ".png"), width, height, bytes(page))

    atlas = ["", NAME + ".png", "size: %d,%d" % (width, height), "format: RGBA8888",
             "filter: Linear,Linear", "repeat: none"]
    for n in sorted(images):
        x0, y1, w, h, _ = images[n]
        px, py = pos[n]
        atlas += [n, "  rotate: false", "  xy: %d, %d" % (px, py), "  size: %d, %d" % (w, h),
                  "  orig: %d, %d" % (w, h), "  offset: 0, 0", "  index: -1"]
    write_file(os.path.join(out_dir, NAME + ".atlas"), ("\n".join(atlas) + "\n").encode())

    bones = []
    for b in BONES:
        lx, ly = to_local(b.parent, b.wx, b.wy)
        e = {"name": b.name}
        if b.parent:
            e["parent"] = b.parent.name
        if b.length:
            e["length"] = num(b.length)
        if num(lx):
            e["x"] = num(lx)
        if num(ly):
            e["y"] = num(ly)
        rot = b.wrot - (b.parent.wrot if b.parent else 0.0)
        if num(rot):
            e["rotation"] = num(rot)
        bones.append(e)

    def attachment(name):
        bone_name, _ = PARTS[name]
        b = BONE[bone_name]
        x0, y1, w, h, _ = images[name]
        cx, cy = x0 + w / 2, y1 - h / 2
        lx, ly = to_local(b, cx, cy)
        e = {"x": num(lx), "y": num(ly)}
        if num(-b.wrot):
            e["rotation"] = num(-b.wrot)
        e.update({"width": w, "height": h})
        return e

    slots, skin = [], {}
    for slot, setup in SLOTS:
        e = {"name": slot, "bone": PARTS[setup][0]}
        if slot in BACK_ONLY_SLOTS:
            e["color"] = "ffffff00"
        e["attachment"] = setup
        slots.append(e)
        skin[slot] = {n: attachment(n) for n in SLOT_ATTACHMENTS.get(slot, [setup])}

    xs = [x0 for x0, *_ in images.values()] + [x0 + w for x0, _, w, _, _ in images.values()]
    ys = [y1 for _, y1, *_ in images.values()] + [y1 - h for _, y1, _, h, _ in images.values()]
    doc = {
        "skeleton": {"hash": "kit-startup", "spine": "3.8.99", "x": min(xs), "y": min(ys),
                     "width": max(xs) - min(xs), "height": max(ys) - min(ys), "images": "./", "audio": ""},
        "bones": bones,
        "slots": slots,
        "skins": [{"name": "default", "attachments": skin}],
        "events": {"hello": {"string": "wave"}},
        "animations": {n: a.json() for n, a in ANIMATIONS.items()},
    }
    text = json.dumps(doc, indent=1, separators=(",", ": ")) + "\n"
    write_file(os.path.join(out_dir, NAME + ".json"), text.encode())


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    build(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "startup", "character"))
