#!/usr/bin/env bash
# Usage: cli_render_test.sh KINETRA_CLI
# Small scenes through kinetra-cli render scene: exit codes, messages, a few
# pixels worked out by hand, and a pinned hash of every output's pixels (the PNG
# is converted to our own 32-bit BMP first, so the hash does not depend on the
# PNG compressor), so that any change of the output is caught.
set -u
cli=$1
# shellcheck source=../cli_lib.sh
. "$(dirname "$0")/../cli_lib.sh"

# render NAME WANTED_EXIT SCENE OUT: runs the command, checks the exit code.
render() {
  local name=$1 code=$2
  shift 2
  expect_exit "$name" "$code" 60 -- "$cli" render scene "$@"
}

# textured_quad SCENE W H BACKGROUND XS YS ALP MUL ADD BLEND: a scene of one quad
# with tex.png stretched over it, filtered bilinearly.
textured_quad() {
  cat >"$1" <<EOF
{"width": $2, "height": $3, "background": "$4", "textures": {"t": "tex.png"},
 "draws": [{"points": 4, "x": [$5], "y": [$6],
            "texture": "t", "tx": [0, 1, 1, 0], "ty": [0, 0, 1, 1], "filter": "tfLinear",
            "alp": $7, "mul": "$8", "add": "$9", "blend": "${10}"}]}
EOF
}

# pixel BMP W H X Y: the 32-bit BMP pixel (bottom-up rows) as AARRGGBB.
pixel() {
  local at=$((54 + (($3 - 1 - $5) * $2 + $4) * 4))
  od -An -tx1 -j "$at" -N4 "$1" | awk '{ print toupper($4 $3 $2 $1) }'
}

# check NAME PNG W H HASH [X Y AARRGGBB]...: pixels of the output.
check() {
  local name=$1 png=$2 w=$3 h=$4 hash=$5
  shift 5
  if ! "$cli" image convert "$png" "$work/check.bmp" --alpha write >/dev/null 2>&1; then
    fail "$name: output does not convert"
    return
  fi
  while [ $# -ge 3 ]; do
    local got
    got=$(pixel "$work/check.bmp" "$w" "$h" "$1" "$2")
    [ "$got" = "$3" ] || fail "$name: pixel ($1, $2) is $got (want $3)"
    shift 3
  done
  local sum
  sum=$(sha256sum "$work/check.bmp" | cut -c1-16)
  [ "$sum" = "$hash" ] || fail "$name: pixel hash $sum (want $hash)"
}

# A half-transparent white fill over black: (255 * ((128 + 1) >> 1)) >> 7 = 127
# in every colour lane, alpha forced to 255; pixels 2 .. 5 are inside.
cat >"$work/fill.json" <<'EOF'
{"width": 8, "height": 8, "background": "FF000000",
 "draws": [{"points": 4, "x": [1.5, 5.5, 5.5, 1.5], "y": [1.5, 1.5, 5.5, 5.5],
            "alp": 128, "mul": "FFFFFF", "add": "000000", "blend": "bmAlpha"}]}
EOF
render "fill" 0 "$work/fill.json" "$work/fill.png" &&
  check "fill" "$work/fill.png" 8 8 c2903f7807cad068 2 2 FF7F7F7F 5 5 FF7F7F7F 1 3 FF000000 6 3 FF000000

# A 4 x 4 texture of four colour quadrants (bmCopy keeps the fill's alpha, so
# the bottom right quadrant is half-transparent white), drawn by the tool itself.
cat >"$work/texture.json" <<'EOF'
{"width": 4, "height": 4, "background": "00000000",
 "draws": [
  {"points": 4, "x": [-0.5, 1.5, 1.5, -0.5], "y": [-0.5, -0.5, 1.5, 1.5],
   "alp": 255, "mul": "FF0000", "add": "000000", "blend": "bmCopy"},
  {"points": 4, "x": [1.5, 3.5, 3.5, 1.5], "y": [-0.5, -0.5, 1.5, 1.5],
   "alp": 255, "mul": "00FF00", "add": "000000", "blend": "bmCopy"},
  {"points": 4, "x": [-0.5, 1.5, 1.5, -0.5], "y": [1.5, 1.5, 3.5, 3.5],
   "alp": 255, "mul": "0000FF", "add": "000000", "blend": "bmCopy"},
  {"points": 4, "x": [1.5, 3.5, 3.5, 1.5], "y": [1.5, 1.5, 3.5, 3.5],
   "alp": 128, "mul": "FFFFFF", "add": "000000", "blend": "bmCopy"}]}
EOF
render "texture" 0 "$work/texture.json" "$work/tex.png" &&
  check "texture" "$work/tex.png" 4 4 77c23628c05ac680 0 0 FFFF0000 3 0 FF00FF00 0 3 FF0000FF 3 3 80FFFFFF

# The texture doubled and blended bilinearly over grey. The corner pixels sample
# a texel and the replicated border around it, so they keep the texel's colour.
textured_quad "$work/bilinear.json" 10 10 FF404040 "0.5, 8.5, 8.5, 0.5" "0.5, 0.5, 8.5, 8.5" 255 FFFFFF 000000 bmAlpha
render "bilinear quad" 0 "$work/bilinear.json" "$work/bilinear.png" &&
  check "bilinear quad" "$work/bilinear.png" 10 10 f9682fa737ba07b0 \
    1 1 FFFF0000 8 1 FF00FF00 1 8 FF0000FF 0 0 FF404040 9 9 FF404040

# A rotated quad with a colour multiply, added colour and a screen blend.
textured_quad "$work/rotated.json" 16 16 FF204060 "8, 14.2, 8, 1.8" "1.8, 8, 14.2, 8" 200 C0A080 102030 bmScreen
render "rotated quad" 0 "$work/rotated.json" "$work/rotated.png" &&
  check "rotated quad" "$work/rotated.png" 16 16 e0616e4e99abd815 0 0 FF204060

# A mask whose left half has blue 255 and right half blue 0: a white fill
# through it covers the left half only; band [0, 4) keeps rows 4 .. 7 as they were.
cat >"$work/maskimage.json" <<'EOF'
{"width": 8, "height": 8, "background": "FF000000",
 "draws": [{"points": 4, "x": [-0.5, 3.5, 3.5, -0.5], "y": [-0.5, -0.5, 7.5, 7.5],
            "alp": 255, "mul": "0000FF", "add": "000000", "blend": "bmCopy"}]}
EOF
render "mask image" 0 "$work/maskimage.json" "$work/mask.png"
cat >"$work/masked.json" <<'EOF'
{"width": 8, "height": 8, "background": "FF102030", "mask": "mask.png",
 "draws": [{"points": 4, "x": [-0.5, 7.5, 7.5, -0.5], "y": [-0.5, -0.5, 7.5, 7.5],
            "alp": 255, "mul": "FFFFFF", "add": "000000", "blend": "bmAlpha",
            "usemask": true, "band": [0, 4]}]}
EOF
render "masked fill" 0 "$work/masked.json" "$work/masked.png" &&
  check "masked fill" "$work/masked.png" 8 8 45d38993d44a3d8c \
    0 0 FFFFFFFF 3 3 FFFFFFFF 4 0 FF102030 0 4 FF102030 7 7 FF102030

# Bad scenes: exit 1 with one line naming the scene file; the old output stays.
cp "$work/fill.png" "$work/keep.png"
printf '{"width": 8, "height": ' >"$work/broken.json"
cat >"$work/badblend.json" <<'EOF'
{"width": 8, "height": 8, "background": "FF000000",
 "draws": [{"points": 4, "x": [0, 4, 4, 0], "y": [0, 0, 4, 4],
            "alp": 255, "mul": "FFFFFF", "add": "000000", "blend": "bmNothing"}]}
EOF
cat >"$work/notexture.json" <<'EOF'
{"width": 8, "height": 8, "background": "FF000000", "textures": {"t": "none.png"}, "draws": []}
EOF
for bad in broken badblend notexture; do
  if render "bad scene $bad" 1 "$work/$bad.json" "$work/keep.png"; then
    grep -q "$bad.json" "$work/stderr" || fail "bad scene $bad: message does not name the scene"
    [ "$(wc -l <"$work/stderr")" = 1 ] || fail "bad scene $bad: message is not one line"
  fi
done
cmp -s "$work/fill.png" "$work/keep.png" || fail "a failed render changed the old output"
render "missing scene" 1 "$work/none.json" "$work/out.png"
render "wrong usage" 2 "$work/fill.json"

# Rectangles that end exactly on the surface's or the band's edge draw nothing:
# the pixel hash is that of the untouched transparent surface.
cat >"$work/edges.json" <<'EOF'
{"width": 64, "height": 64, "background": "00000000",
 "draws": [
  {"points": 4, "x": [-20, 0, 0, -20], "y": [20, 20, 30, 30],
   "alp": 255, "mul": "FFFFFF", "add": "000000", "blend": "bmCopy"},
  {"points": 4, "x": [10, 30, 30, 10], "y": [-10, -10, 0, 0],
   "alp": 255, "mul": "FFFFFF", "add": "000000", "blend": "bmCopy"},
  {"points": 4, "x": [10, 30, 30, 10], "y": [20, 20, 32, 32],
   "alp": 255, "mul": "FFFFFF", "add": "000000", "blend": "bmCopy", "band": [32, 64]}]}
EOF
cat >"$work/empty.json" <<'EOF'
{"width": 64, "height": 64, "background": "00000000", "draws": []}
EOF
render "empty surface" 0 "$work/empty.json" "$work/empty.png" &&
  "$cli" image convert "$work/empty.png" "$work/empty.bmp" --alpha write >/dev/null 2>&1
render "ranges ending on an edge" 0 "$work/edges.json" "$work/edges.png" &&
  check "ranges ending on an edge" "$work/edges.png" 64 64 "$(sha256sum "$work/empty.bmp" | cut -c1-16)" \
    0 20 00000000 0 25 00000000 10 0 00000000 10 32 00000000

# Folders, devices and unwritable places: exit 1 and one line naming the file,
# never an abort.
mkdir -p "$work/dir.png" "$work/sub"
ln -s /dev/zero "$work/zero.png"
expect_err "image info folder" 1 "error: $work/dir.png: Is a directory" -- "$cli" image info "$work/dir.png"
expect_err "image info device" 1 "error: $work/zero.png: not a regular file" -- "$cli" image info "$work/zero.png"
expect_err "image convert folder" 1 "error: $work/dir.png: Is a directory" -- \
  "$cli" image convert "$work/dir.png" "$work/never.png"
expect_err "image convert into a folder" 1 "error: $work/dir.png: Is a directory" -- \
  "$cli" image convert "$work/fill.png" "$work/dir.png" --alpha write
expect_err "scene is a folder" 1 "error: $work/sub: Is a directory" -- "$cli" render scene "$work/sub" "$work/out.png"
cat >"$work/sub/t.json" <<'EOF'
{"width": 8, "height": 8, "background": "FF000000", "textures": {"t": ""}, "draws": []}
EOF
expect_err "empty texture name" 1 "error: $work/sub/t.json: texture t: the file name is empty" -- \
  "$cli" render scene "$work/sub/t.json" "$work/out.png"
cat >"$work/sub/m.json" <<'EOF'
{"width": 8, "height": 8, "background": "FF000000", "mask": ".", "draws": []}
EOF
expect_err "mask is a folder" 1 "error: $work/sub/m.json: mask: $work/sub/.: Is a directory" -- \
  "$cli" render scene "$work/sub/m.json" "$work/out.png"
cat >"$work/dup.json" <<'EOF'
{"width": 8, "height": 8, "background": "FF000000", "draws": [{"points": 4, "points": 3}]}
EOF
expect_err "duplicate key" 1 "error: $work/dup.json: scene.draws[0]: the key \"points\" appears twice" -- \
  "$cli" render scene "$work/dup.json" "$work/out.png"
expect_err "write into a missing folder" 1 "error: $work/none/out.png: No such file or directory" -- \
  "$cli" render scene "$work/fill.json" "$work/none/out.png"

# The output is a PNG file and never the scene itself.
for out in out.jpg out.bmp out; do
  expect_err "output named $out" 2 "error: $work/$out: the output must be a .png file" -- \
    "$cli" render scene "$work/fill.json" "$work/$out"
  [ -e "$work/$out" ] && fail "output named $out: written anyway"
done
cp "$work/fill.json" "$work/scene.png"
expect_err "output is the scene" 2 "error: $work/scene.png: the output would replace the scene" -- \
  "$cli" render scene "$work/scene.png" "$work/scene.png"
cmp -s "$work/fill.json" "$work/scene.png" || fail "the scene was overwritten"

if [ "$fails" != 0 ]; then
  echo "$fails failure(s)"
  exit 1
fi
echo "all passed"
