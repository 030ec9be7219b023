#!/usr/bin/env bash
# Usage: cli_batch_test.sh KINETRA_CLI STARTUP_FOLDER
set -u
cli=$1
startup=$2
# shellcheck source=../cli_lib.sh
. "$(dirname "$0")/../cli_lib.sh"

# batch NAME WANTED_EXIT ARGS...: runs in the current folder.
batch() {
  local name=$1 code=$2
  shift 2
  expect_exit "$name" "$code" 120 -- "$cli" batch "$@"
}

# ---- refused job files: one message naming the job and the field, nothing exported
cd "$work" || exit 1
: >plainfile
good='{"rig": "shape:16x16", "out": "good", "end": 0.1}'
while IFS='|' read -r name job want; do
  printf '[%s, %s]\n' "$good" "$job" >bad.json
  expect_err "$name" 2 "$want" -- "$cli" batch bad.json
  [ -n "$(ls -A good 2>/dev/null)" ] && fail "$name: the good job was exported" && rm -rf good
done <<ROWS
unknown option|{"rig": "shape:16x16", "out": "x", "frob": 1}|error: bad.json: job 2 (images): field "frob": kinetra-cli export has no option --frob
missing rig|{"rig": "none.kinetra", "out": "x"}|error: bad.json: job 2 (images): field "rig": $work/none.kinetra: No such file or directory
unwritable folder|{"rig": "shape:16x16", "out": "plainfile/x", "name": "b{frame}"}|error: bad.json: job 2 (b): field "out": cannot write $work/plainfile/x/: Not a directory
same files|{"rig": "shape:8x8", "out": "good/", "format": "png-argb"}|error: bad.json: job 2 (images) and job 1 (images) write the same files: fields "out" and "name" give $work/good/images{frame}
unknown format|{"rig": "shape:16x16", "out": "x", "format": "gif"}|error: bad.json: job 2 (images): field "format": no format named "gif"
option of the batch|{"rig": "shape:16x16", "out": "x", "threads": 3}|error: bad.json: job 2: field "threads": is set by kinetra-cli batch, not by a job
odd track|{"rig": "shape:16x16", "out": "x", "track": [0]}|error: bad.json: job 2 (images): field "track": N ANIMATION pairs
ROWS
echo '{"jobs": [' >bad.json
expect_err "not JSON" 2 "error: bad.json: not JSON: The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc." -- "$cli" batch bad.json
printf '[%s]\n' "$good" >one.json
expect_err "bad shard" 2 "error: --shard is K/N with 1 <= K <= N (see kinetra-cli batch --help)" -- "$cli" batch one.json --shard 3/2

# ---- jobs of a product over formats, a rerun that skips, a changed file found and redone
mkdir -p "$work/p" && cd "$work/p" || exit 1
cat >jobs.json <<'JSON'
{"jobs": [
  {"rig": "shape:16x16", "out": "out/a", "format": "png-rgb", "end": 0.1, "id": "pattern"},
  {"rig": "shape:16x16@10", "out": "out/b", "end": 0.3, "formats": ["png-argb", "bmp-rgb"], "name": "{format}_{frame}"}
]}
JSON
batch "jobs run" 0 jobs.json --quiet
[ "$(ls out/b | tr '\n' ' ')" = "bmp-rgb.manifest.json bmp-rgb_0000.bmp bmp-rgb_0001.bmp bmp-rgb_0002.bmp png-argb.manifest.json png-argb_0000.png png-argb_0001.png png-argb_0002.png " ] ||
  fail "product names: $(ls out/b | tr '\n' ' ')"
[ -f out/a/pattern.manifest.json ] || fail "manifest: $(ls out/a)"
batch "rerun skips" 0 jobs.json --quiet
grep -q "3 jobs: 0 done, 3 up to date" "$work/stderr" || fail "rerun: $(cat "$work/stderr")"
printf 'x' >>out/b/bmp-rgb_0001.bmp
batch "verify finds a changed file" 1 jobs.json --verify
grep -q '^FAIL job 3 (bmp-rgb): .*bmp-rgb_0001.bmp: changed since the export' "$work/stdout" ||
  fail "verify: $(cat "$work/stdout")"
batch "rerun redoes only that job" 0 jobs.json --quiet
grep -q "3 jobs: 1 done, 2 up to date" "$work/stderr" || fail "redo: $(cat "$work/stderr")"
batch "verify after the redo" 0 jobs.json --verify

# A failed job does not stop the others and is listed with its reason.
printf '[{"rig": "shape:15x16", "out": "f"}, {"rig": "shape:16x16", "out": "g", "end": 0.1}]\n' >fail.json
batch "one job fails" 1 fail.json --quiet --parallel 1
grep -q "^failed: job 1 (images): .*15 x 16" "$work/stderr" || fail "failure reason: $(cat "$work/stderr")"
[ -f g/images.manifest.json ] || fail "the second job did not run"

# A video is listed with its frames; redone after a change, it is listed again
# (ffmpeg overwrites it, so the old file goes first).
if command -v ffmpeg >/dev/null; then
  printf '[{"rig": "shape:32x32", "out": "v", "end": 0.2, "format": "ffmpeg-rgb", "id": "video"}]\n' >video.json
  batch "video job" 0 video.json --quiet
  grep -q '"name":"output.mp4"' v/video.manifest.json || fail "video manifest: $(cat v/video.manifest.json)"
  [ "$(grep -c '^"[0-9a-f]\{64\}"' v/video.manifest.json)" = 6 ] || fail "video frames: $(cat v/video.manifest.json)"
  printf 'x' >>v/output.mp4
  batch "changed video redone" 0 video.json --quiet
  grep -q '"name":"output.mp4"' v/video.manifest.json || fail "video manifest after the redo: $(cat v/video.manifest.json)"
  batch "video verifies" 0 video.json --verify
fi

# ---- the same manifests for 1, 2 and 4 threads and for two shards run by GNU parallel
jobs='{"jobs": [{"rig": "rig/startup.kinetra", "out": "out", "end": 0.3, "fps": 30, "format": "png-argb",
  "animations": ["play", "wave", "stroll"], "name": "{animation}_{frame}"}]}'
for run in t1 t2 t4 shards; do
  mkdir -p "$work/$run" && cp -r "$startup" "$work/$run/rig" && printf '%s\n' "$jobs" >"$work/$run/jobs.json"
done
for t in 1 2 4; do
  (cd "$work/t$t" && batch "startup rig, $t threads" 0 jobs.json --threads "$t" --quiet)
done
if command -v parallel >/dev/null; then
  (cd "$work/shards" && timeout 120 parallel --will-cite "$cli" batch jobs.json --quiet --shard {}/2 ::: 1 2 2>/dev/null) ||
    fail "GNU parallel over two shards"
  (cd "$work/shards" && batch "two shards verify as one batch" 0 jobs.json --verify)
else
  fail "GNU parallel is not installed (scripts/setup installs it)"
fi
for run in t2 t4 shards; do
  for m in "$work/t1/rig/out"/*.manifest.json; do
    cmp -s "$m" "$work/$run/rig/out/$(basename "$m")" || fail "manifest $(basename "$m") differs in $run"
  done
done
[ "$(ls "$work/t1/rig/out"/*.manifest.json | wc -l)" = 3 ] || fail "startup manifests: $(ls "$work/t1/rig/out")"
[ "$(grep -c '^"[0-9a-f]\{64\}"' "$work/t1/rig/out/play.manifest.json")" = 9 ] || fail "frame hashes: $(cat "$work/t1/rig/out/play.manifest.json")"
# A changed skeleton redoes its jobs, though their files still match.
cd "$work/t1" || exit 1
printf '\n' >>rig/character/kit.json
batch "verify notices a changed skeleton" 1 jobs.json --verify
grep -q "^FAIL job 1 (play): .*character/kit.json: changed since the export" "$work/stdout" ||
  fail "skeleton change: $(cat "$work/stdout")"
batch "a rerun redoes them" 0 jobs.json --quiet
grep -q "3 jobs: 3 done" "$work/stderr" || fail "after the skeleton change: $(cat "$work/stderr")"

# ---- a signal leaves complete files and complete manifests only
mkdir -p "$work/sig" && cd "$work/sig" || exit 1
{
  echo '['
  for i in $(seq 1 40); do printf '{"rig": "shape:256x256", "out": "o%d", "end": 2, "format": "png-argb"},\n' "$i"; done
  echo '{"rig": "shape:16x16", "out": "last", "end": 0.1}]'
} >jobs.json
"$cli" batch jobs.json --quiet --parallel 2 --threads 1 2>"$work/stderr" &
pid=$!
sleep 1
kill -TERM "$pid"
wait "$pid"
rc=$?
[ "$rc" = 143 ] || fail "signal: exit $rc (want 143)"
[ -z "$(find . -name '.kt*')" ] || fail "signal left temporaries: $(find . -name '.kt*')"
batch "what was written verifies" 1 jobs.json --verify
grep -q "FAIL" "$work/stdout" && ! grep -v "no manifest" "$work/stdout" | grep -q FAIL ||
  fail "after the signal: $(grep FAIL "$work/stdout" | head -3)"

[ "$fails" = 0 ] && echo "all passed" || { echo "$fails failed"; exit 1; }
