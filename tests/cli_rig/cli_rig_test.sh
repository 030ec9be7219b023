#!/usr/bin/env bash
# Usage: cli_rig_test.sh KINETRA_CLI STARTUP_RIG
set -u
cli=$1
rig=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0

# expect NAME WANTED_EXIT WANTED_FIRST_LINE -- COMMAND...
expect() {
  local name=$1 code=$2 first=$3
  shift 4
  local out rc
  out=$("$@" 2>"$work/stderr")
  rc=$?
  local line
  line=$(printf '%s\n' "$out" | head -n 1)
  if [ "$rc" != "$code" ] || [ "$line" != "$first" ]; then
    echo "FAIL $name: exit $rc (want $code), first line '$line' (want '$first')"
    fails=$((fails + 1))
  else
    echo "ok   $name"
  fi
}

head -c 20 "$rig" >"$work/cut.kinetra"
printf 'kinetrb\0\0\0\0\0' >"$work/magic.kinetra"
printf 'kinetra\0\53\0\0\0' >"$work/v43.kinetra"

expect "check sound rig" 0 "ok" -- "$cli" rig check "$rig"
expect "check missing file" 1 "error: cannot read $work/none.kinetra: No such file or directory" -- \
  "$cli" rig check "$work/none.kinetra"
expect "check truncated" 1 "error: Global Chunk data error." -- "$cli" rig check "$work/cut.kinetra"
expect "check foreign magic" 1 "error: " -- "$cli" rig check "$work/magic.kinetra"
expect "check newer version" 1 "error: Load version error : 43" -- "$cli" rig check "$work/v43.kinetra"
expect "check without file" 2 "" -- "$cli" rig check

expect "resave" 0 "ok" -- "$cli" rig resave "$rig" "$work/out.kinetra"
if ! cmp -s "$rig" "$work/out.kinetra"; then
  echo "FAIL resave: output differs from the start-up rig"
  fails=$((fails + 1))
fi
expect "resave refused" 1 "error: Global Chunk data error." -- \
  "$cli" rig resave "$work/cut.kinetra" "$work/never.kinetra"
if [ -e "$work/never.kinetra" ]; then
  echo "FAIL resave refused: wrote the output anyway"
  fails=$((fails + 1))
fi

"$cli" rig dump "$rig" >"$work/dump.json"
if command -v python3 >/dev/null; then
  check_dump() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["objects"][0]["type"]=="null"; assert d["animations"][0]["objects"][0]["layers"][0]["keys"][1]["transformEasing"]=="aneQuadInOut"' "$1"; }
else
  check_dump() { grep -q '"transformEasing":"aneQuadInOut"' "$1"; }
fi
if ! check_dump "$work/dump.json"; then
  echo "FAIL dump: not the expected JSON"
  fails=$((fails + 1))
else
  echo "ok   dump"
fi
expect "dump refused" 1 "error: Global Chunk data error." -- "$cli" rig dump "$work/cut.kinetra"

exit $((fails > 0))
