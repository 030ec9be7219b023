#!/usr/bin/env bash
# Usage: cli_spine_test.sh KINETRA_CLI SKELETON_FOLDER
# Scripts a careless or hostile user may write for kinetra-cli spine script:
# each must end quickly with the contract's exit code, never allocate without
# bound, and print only numbers, inf or nan.
set -u
cli=$1
dir=$2
# shellcheck source=../cli_lib.sh
. "$(dirname "$0")/../cli_lib.sh"

# run NAME WANTED_EXIT SCRIPT_TEXT: runs the script from a file, bounded in time.
run() {
  printf '%s\n' "$3" >"$work/script"
  expect_exit "$1" "$2" 60 -- "$cli" spine script --dir "$dir" --atlas hierarchy.atlas --skeleton hierarchy.json \
    "$work/script"
}

# Track numbers: 0 to 1023, anything else is a malformed argument.
run "highest track" 0 "set 1023 spin 1
tracks" && grep -q "^track 1023 spin " "$work/stdout" || fail "highest track: not playing"
for track in -1 1024 300000000 2147483647; do
  run "set on track $track" 2 "set $track spin 1" && grep -qx "error line 1" "$work/stdout" ||
    fail "set on track $track: no error line"
  run "add on track $track" 2 "add $track spin 1 0"
done
run "update repeated beyond the bound" 2 "update 0.1 1000001"

# A huge alpha overflows the pose: it prints as inf or nan, one spelling each.
run "overflowing alpha" 0 "set 0 spin 1
set 1 spin 0 add 1e30
update 0.3
bones
draw"
if grep -q -- '-nan' "$work/stdout"; then
  fail "overflowing alpha: a nan spelled otherwise than 'nan'"
fi

# A folder as the script is an unreadable script.
mkdir "$work/folder"
timeout 60 "$cli" spine script --dir "$dir" --atlas hierarchy.atlas --skeleton hierarchy.json \
  "$work/folder" >"$work/stdout" 2>"$work/stderr"
rc=$?
[ "$rc" = 1 ] || fail "folder script: exit $rc (want 1)"
[ "$(head -n 1 "$work/stderr")" = "$work/folder: cannot read the script: Is a directory" ] ||
  fail "folder script: message '$(head -n 1 "$work/stderr")'"

# Output that cannot be written is a failure.
if [ -w /dev/full ]; then
  printf 'set 0 spin 1\nupdate 0.1\nbones\n' >"$work/script"
  timeout 60 "$cli" spine script --dir "$dir" --atlas hierarchy.atlas --skeleton hierarchy.json \
    "$work/script" >/dev/full 2>"$work/stderr"
  rc=$?
  [ "$rc" = 1 ] || fail "output to a full disk: exit $rc (want 1)"
fi

if [ "$fails" != 0 ]; then
  echo "$fails failure(s)"
  exit 1
fi
echo "all passed"
