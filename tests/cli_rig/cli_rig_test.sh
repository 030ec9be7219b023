#!/usr/bin/env bash
# Usage: cli_rig_test.sh KINETRA_CLI STARTUP_RIG VERSION
set -u
cli=$1
rig=$2
version=$3
# shellcheck source=../cli_lib.sh
. "$(dirname "$0")/../cli_lib.sh"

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
  check_dump() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["objects"][0]["type"]=="spine" and d["objects"][0]["name"]=="kit"; assert d["animations"][1]["name"]=="wave"; assert d["animations"][1]["objects"][2]["layers"][0]["keys"][1]["transformEasing"]=="aneQuadInOut"' "$1"; }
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

# Inputs that are not regular files are refused without being read.
mkdir "$work/folder"
ln -s /dev/zero "$work/zero.kinetra"
expect "check folder" 1 "error: cannot read $work/folder: Is a directory" -- "$cli" rig check "$work/folder"
expect "check device" 1 "error: cannot read /dev/zero: not a regular file" -- timeout 60 "$cli" rig check /dev/zero
expect "check link to a device" 1 "error: cannot read $work/zero.kinetra: not a regular file" -- \
  timeout 60 "$cli" rig check "$work/zero.kinetra"
expect_err "play folder script" 1 "$work/folder: cannot read the script: Is a directory" -- \
  "$cli" rig play "$rig" "$work/folder"
expect_err "play device" 1 "/dev/zero: not a regular file" -- "$cli" rig play /dev/zero

# Standard output that cannot be written is a failure.
if [ -w /dev/full ]; then
  for args in "rig dump $rig" "rig check $rig"; do
    # shellcheck disable=SC2086
    timeout 60 "$cli" $args >/dev/full 2>"$work/stderr"
    rc=$?
    [ "$rc" = 1 ] || fail "$args > /dev/full: exit $rc (want 1)"
    grep -q "^error: cannot write standard output: No space left on device$" "$work/stderr" ||
      fail "$args > /dev/full: no message: $(head -n 1 "$work/stderr")"
  done
fi

# Replacing OUT keeps its permission bits, writes through a symbolic link to
# its target, and works for a name at the length limit.
cp "$rig" "$work/private.kinetra"
chmod 600 "$work/private.kinetra"
expect "resave keeps the mode" 0 "ok" -- "$cli" rig resave "$rig" "$work/private.kinetra"
[ "$(stat -c %a "$work/private.kinetra")" = 600 ] || fail "resave: mode became $(stat -c %a "$work/private.kinetra")"
mkdir "$work/real"
printf 'old' >"$work/real/target.kinetra"
ln -s real/target.kinetra "$work/link.kinetra"
expect "resave through a link" 0 "ok" -- "$cli" rig resave "$rig" "$work/link.kinetra"
[ -L "$work/link.kinetra" ] || fail "resave replaced the link by a file"
cmp -s "$rig" "$work/real/target.kinetra" || fail "resave did not write the link's target"
long=$(printf 'n%.0s' $(seq 1 240)).kinetra  # 248 of the 255 characters a name may have
expect "resave to a name at the limit" 0 "ok" -- "$cli" rig resave "$rig" "$work/$long"
expect "resave into a folder" 1 "error: cannot write $work/folder: Is a directory" -- \
  "$cli" rig resave "$rig" "$work/folder"
leftovers=$(find "$work" -name '.kt*' | wc -l)
[ "$leftovers" = 0 ] || fail "temporary files left behind: $leftovers"

# A fade power near the float limit overflows the pose: the values print as
# inf or nan, one spelling each, and time beyond an hour is refused at once.
printf 'fadein 0 0 0.5 3 3e38\nupdate 0.2\nobjects\n' >"$work/overflow.play"
timeout 60 "$cli" rig play "$rig" "$work/overflow.play" >"$work/stdout" 2>"$work/stderr" ||
  fail "overflowing fade: exit $?"
grep -q ' nan' "$work/stdout" || fail "overflowing fade: no nan printed"
grep -q -- '-nan' "$work/stdout" && fail "overflowing fade: nan printed as -nan"
printf 'update 1e30\n' >"$work/long.play"
expect_err "update 1e30" 1 "$work/long.play:1: seconds must be at most 3600: 1e30" -- \
  "$cli" rig play "$rig" "$work/long.play"

# The tool's own words.
expect "version" 0 "kinetra-cli $version" -- "$cli" --version
expect_err "unknown command" 2 "error: unknown command frobnicate" -- "$cli" frobnicate
expect_err "unknown subcommand" 2 "error: unknown command rig frobnicate" -- "$cli" rig frobnicate
expect_err "missing subcommand" 2 "A subcommand is required" -- "$cli" rig

exit $((fails > 0))
