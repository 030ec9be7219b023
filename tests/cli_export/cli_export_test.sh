#!/usr/bin/env bash
# Usage: cli_export_test.sh KINETRA_CLI STARTUP_RIG
# kinetra-cli export on the test pattern source: exit codes, file names, the
# one-line error, and a video through the real ffmpeg when it is installed;
# then on the start-up rig through the preview engine (properties only: the
# rig's content changes).
set -u
cli=$1
rig=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL $*"; fails=$((fails + 1)); }

# run NAME WANTED_EXIT ARGS...
run() {
  local name=$1 code=$2
  shift 2
  "$cli" export "$@" >"$work/stdout" 2>"$work/stderr"
  local rc=$?
  if [ "$rc" != "$code" ]; then
    fail "$name: exit $rc (want $code): $(head -n 2 "$work/stderr")"
    return 1
  fi
  echo "ok   $name"
}

run "png sequence" 0 shape:32x24 --out "$work/a" --format png-rgb --fps 30 --start 0 --end 1 --quiet
[ "$(ls "$work/a" | wc -l)" = 30 ] || fail "png sequence: $(ls "$work/a" | wc -l) files"
[ -f "$work/a/images0029.png" ] || fail "png sequence: no images0029.png"
[ -s "$work/stderr" ] && fail "quiet printed: $(head -n 1 "$work/stderr")"

run "base framerate and ms names" 0 shape:16x16@24 --out "$work/b" --format bmp-argb --fps base --end 0.17 --name 'f{ms}'
[ "$(ls "$work/b" | tr '\n' ' ')" = "f0.bmp f125.bmp f41.bmp f83.bmp " ] || fail "ms names: $(ls "$work/b" | tr '\n' ' ')"
grep -q "4 frames written" "$work/stderr" || fail "no summary line"
grep -q "frames" "$work/stderr" || fail "no progress lines"

run "presets" 0 shape:16x16 --out "$work/c" --format jpeg-a --end 0.05 --presets shape --name 'p{presetno}_{preset}_{frame}' --quiet
[ "$(ls "$work/c" | wc -l)" = 3 ] || fail "presets: $(ls "$work/c" | tr '\n' ' ')"

run "unknown format" 2 shape:16x16 --out "$work/d" --format gif
run "odd --track" 2 shape:16x16 --out "$work/d" --track 0
run "no --out" 2 shape:16x16
run "small canvas" 1 shape:15x16 --out "$work/d"
grep -q "15 x 16" "$work/stderr" || fail "small canvas message: $(cat "$work/stderr")"
: >"$work/file"
run "output folder blocked" 1 shape:16x16 --out "$work/file/sub"
grep -q "file/sub" "$work/stderr" || fail "blocked folder message: $(cat "$work/stderr")"

# Numbers that are not a port or a margin the dialog offers.
for bad in "--port 0" "--port -1" "--port 70000" "--margin 2147483647" "--margin 6" "--margin -1"; do
  # shellcheck disable=SC2086
  run "$bad" 2 shape:16x16 --out "$work/d" --format ffmpeg-rgb $bad
done

# A template that names one file for every frame is refused; a sub-folder is made.
run "one file for every frame" 1 shape:16x16 --out "$work/one" --format bmp-rgb --end 0.1 --name still
grep -q "for every frame" "$work/stderr" || fail "one file: $(cat "$work/stderr")"
run "sub-folder in the name" 0 shape:16x16 --out "$work/s" --format bmp-rgb --end 0.1 --name 'sub/f{frame}' --quiet
[ "$(ls "$work/s/sub" | wc -l)" = 3 ] || fail "sub-folder: $(ls -R "$work/s")"

# Two exports into one folder at once: both succeed, every frame whole.
"$cli" export shape:256x256 --out "$work/both" --format png-rgb --end 1 --quiet 2>"$work/both1" &
other=$!
run "two exports at once" 0 shape:256x256 --out "$work/both" --format png-rgb --end 1 --quiet
wait "$other" || fail "the other export: $(cat "$work/both1")"
[ "$(ls "$work/both" | wc -l)" = 30 ] || fail "two exports: $(ls "$work/both" | tr '\n' ' ')"

# A file-size limit is a write error that names the frame, not a kill; no temporary stays.
(ulimit -f 4; "$cli" export shape:64x64 --out "$work/big" --format bmp-argb --end 0.1 --quiet) 2>"$work/stderr"
[ $? = 1 ] || fail "file-size limit: $(cat "$work/stderr")"
grep -q "File too large" "$work/stderr" || fail "file-size limit message: $(cat "$work/stderr")"
ls "$work/big" | grep -q part && fail "file-size limit left a temporary"

# SIGTERM and SIGINT mid-export: the export ends by the signal, leaving whole
# frames only; mid-video ffmpeg's group is killed and the partial video removed.
# wait_for FILE_GLOB: until something matches (at most 20 s).
wait_for() {
  for _ in $(seq 200); do compgen -G "$1" >/dev/null && return 0; sleep 0.1; done
  return 1
}
for sig in TERM INT; do
  "$cli" export shape:512x512 --out "$work/sig$sig" --format bmp-argb --end 20 --quiet 2>"$work/stderr" &
  pid=$!
  wait_for "$work/sig$sig/images0002.bmp" || fail "SIG$sig: no frames"
  kill -s "$sig" "$pid"
  wait "$pid"
  rc=$?
  [ "$rc" -ge 128 ] || fail "SIG$sig: exit $rc"
  ls "$work/sig$sig" | grep -q part && fail "SIG$sig left a temporary"
done
mkdir -p "$work/fakebin"
ln -s "$(cd "$(dirname "$0")/../export" && pwd)/fake_ffmpeg.py" "$work/fakebin/ffmpeg"
PATH="$work/fakebin:$PATH" "$cli" export shape:64x64 --out "$work/sigv" --format ffmpeg-rgb --end 100 --quiet \
  --port "$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')" \
  --ffmpeg-template 'slow {port} "{dir}out.bin"' 2>"$work/stderr" &
pid=$!
wait_for "$work/sigv/out.bin" || fail "SIGTERM video: no video"
sleep 0.3
kill -s TERM "$pid"
wait "$pid"
[ "$?" -ge 128 ] || fail "SIGTERM video: exit status"
sleep 0.2
[ -e "$work/sigv/out.bin" ] && fail "SIGTERM video: the partial video stayed"
for f in /proc/[0-9]*/cmdline; do
  tr '\0' ' ' 2>/dev/null <"$f" | grep -q "python3 $work/fakebin/ffmpeg " && fail "SIGTERM video: ffmpeg still runs"
done

if command -v ffmpeg >/dev/null; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  run "ffmpeg video" 0 shape:64x48 --out "$work/v" --format ffmpeg-rgb --end 0.5 --port "$port" --quiet \
    --ffmpeg-template '-framerate {frame} -i tcp://127.0.0.1:{port}?listen=1 -vframes {totalframe} -vcodec libx264 -pix_fmt yuv420p "{dir}clip.mp4" -y'
  [ -s "$work/v/clip.mp4" ] || fail "no clip.mp4"
  run "missing preset" 1 shape:16x16 --out "$work/v" --format ffmpeg-rgb --ffmpeg-preset "No such preset"
fi

# A rig that cannot be opened or played: exit 1, one line naming the file and the reason.
head -c 300 /dev/zero | tr '\0' 'x' >"$work/broken.kinetra"
head -c 40 "$rig" >"$work/cut.kinetra"
mkdir "$work/folder.kinetra"
while IFS='|' read -r name file reason args; do
  # shellcheck disable=SC2086
  run "$name" 1 "$file" --out "$work/d" $args
  [ "$(wc -l <"$work/stderr")" = 1 ] || fail "$name: not one line: $(cat "$work/stderr")"
  grep -qF "$file" "$work/stderr" || fail "$name: file not named: $(cat "$work/stderr")"
  grep -qF "$reason" "$work/stderr" || fail "$name: no reason \"$reason\": $(cat "$work/stderr")"
done <<EOF
missing rig|$work/none.kinetra|not exist|--track 0 idle
damaged rig|$work/broken.kinetra|not a rig file|--track 0 idle
cut rig|$work/cut.kinetra|Chunk data error|--track 0 idle
folder as rig|$work/folder.kinetra|Is a directory|--track 0 idle
unknown animation|$rig|no animation named "no_such_animation"|--track 0 no_such_animation
EOF
run "track beyond 7" 2 "$rig" --out "$work/d" --track 8 x
run "input beyond 15" 2 "$rig" --out "$work/d" --track 0 x --input o 16 0 0
run "input beyond a float" 2 "$rig" --out "$work/d" --track 0 x --input o 1 1e300 0

anim=$("$cli" rig dump "$rig" | python3 -c 'import json, sys; print(json.load(sys.stdin)["animations"][0]["name"])')
obj=$("$cli" rig dump "$rig" | python3 -c 'import json, sys; print(json.load(sys.stdin)["objects"][0]["name"])')
run "unknown object" 1 "$rig" --out "$work/d" --track 0 "$anim" --input ghost 0 1 1
grep -qF 'no object named "ghost"' "$work/stderr" || fail "unknown object: $(cat "$work/stderr")"
run "no test track" 1 "$rig" --out "$work/d" --end 0.1
for threads in 1 2; do
  run "rig frames, $threads threads" 0 "$rig" --out "$work/r$threads" --track 0 "$anim" --input "$obj" 0 0.5 -0.5 \
    --end 0.5 --fps 30 --format png-argb --threads "$threads" --quiet
  [ "$(ls "$work/r$threads" | wc -l)" = 15 ] || fail "rig frames: $(ls "$work/r$threads" | wc -l) files"
  for f in "$work/r$threads"/*; do [ -s "$f" ] || fail "rig frames: empty $f"; done
done
diff -r "$work/r1" "$work/r2" >/dev/null || fail "frames differ between 1 and 2 threads"

[ "$fails" = 0 ] && echo "all passed" || { echo "$fails failed"; exit 1; }
