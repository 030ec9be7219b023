"""Compares the player's frames (SDL's software rasteriser) with the export's
(ours) for the same rig, tracks, inputs and times. Both draw the same
triangles, but the rasterisers differ in edge coverage, texture sampling
and colour rounding, so the frames are compared within a tolerance:

    compare_frames.py DIR_A DIR_B COUNT [MEAN] [FAR_SHARE]

For every frame the mean absolute difference per channel must stay below
MEAN (0 to 255, default 1.0) and the share of pixels differing by more than
64 in some channel below FAR_SHARE (default 0.006: edges only). The start-up
rig gives about 0.6 and 0.35 %; the same rig a tenth of a second apart
gives about 1.5 and 1 %. A frame that
is all background on one side fails however small the numbers are."""
import struct
import sys


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError(f"{path}: not a BMP")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    if bits not in (24, 32):
        raise ValueError(f"{path}: {bits}-bit BMP")
    step = bits // 8
    stride = (width * step + 3) & ~3
    rows = []
    for y in range(abs(height)):
        src = y if height < 0 else abs(height) - 1 - y
        start = offset + src * stride
        row = data[start:start + width * step]
        rows.append(bytes(b for i, b in enumerate(row) if i % step < 3))
    return width, abs(height), rows


def main():
    a_dir, b_dir, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    mean_limit = float(sys.argv[4]) if len(sys.argv) > 4 else 1.0
    far_limit = float(sys.argv[5]) if len(sys.argv) > 5 else 0.006
    ok = True
    for i in range(count):
        name = f"frame{i:04d}.bmp"
        wa, ha, ra = read_bmp(f"{a_dir}/{name}")
        wb, hb, rb = read_bmp(f"{b_dir}/{name}")
        if (wa, ha) != (wb, hb):
            print(f"{name}: sizes differ, {wa}x{ha} and {wb}x{hb}")
            ok = False
            continue
        total = far = lit_a = lit_b = 0
        for row_a, row_b in zip(ra, rb):
            for p in range(0, len(row_a), 3):
                d = [abs(row_a[p + c] - row_b[p + c]) for c in range(3)]
                total += sum(d)
                far += max(d) > 64
                lit_a += any(row_a[p:p + 3])
                lit_b += any(row_b[p:p + 3])
        pixels = wa * ha
        mean = total / (pixels * 3)
        share = far / pixels
        good = mean < mean_limit and share < far_limit and lit_a > 0 and lit_b > 0
        print(f"{name}: mean difference {mean:.2f}, {share * 100:.2f}% of pixels far apart, "
              f"{lit_a} and {lit_b} pixels drawn: {'ok' if good else 'TOO DIFFERENT'}")
        ok = ok and good
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
