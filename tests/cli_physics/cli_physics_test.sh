#!/usr/bin/env bash
# Usage: cli_physics_test.sh KINETRA_CLI
set -u
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0

check() {  # NAME WANT GOT
  if [ "$2" != "$3" ]; then
    echo "FAIL $1:"
    echo "  want: $2"
    echo "  got:  $3"
    fails=$((fails + 1))
  else
    echo "ok   $1"
  fi
}

cat >"$work/chain.txt" <<'SCRIPT'
# one spring pulled sideways by a force, a quarter turn limit
spring point
set limitanglemin -0.25
node -1 0 0 0 10 1 1
node 0 10 0 0 10 1 1
link 0 1
setup
print
force 0 10 0
update 0
apply
print
SCRIPT
out=$("$cli" physics script "$work/chain.txt")
check "file: exit" 0 $?
check "file: rest pose" "node 0 0 0 0 0 0 0
node 1 10 0 0 10 0 0
spring 0 0 0 0 0" "$(printf '%s\n' "$out" | head -n 3)"
# Pushed by 10 at a fixed length of 10 the end stands at 45 degrees.
check "file: pushed" "node 1 7.071067811865475 7.071067811865475 0 7.071067811865475 7.071067811865475 0" \
  "$(printf '%s\n' "$out" | sed -n 5p)"

out=$(printf 'element\ntarget rot 0 0 0.05\nupdate 0\ntarget rot 0 0 0.95\nupdate 0\nprint\n' | "$cli" physics script -)
check "stdin: rotation the short way" "rot 0 0 1.05 0 0 1.05 0 0 0" "$(printf '%s\n' "$out" | tail -n 1)"

out=$(printf 'element\nprint\nspring bone\nmask pos 1\nprint\n' | "$cli" physics script 2>"$work/err")
rc=$?
check "bad line: exit" 2 $rc
check "bad line: message" "<stdin>:4: mask needs an element group" "$(cat "$work/err")"
check "bad line: earlier lines printed" 3 "$(printf '%s\n' "$out" | wc -l)"

"$cli" physics script "$work/none.txt" 2>"$work/err" >/dev/null
check "missing script: exit" 1 $?
check "missing script: message" "$work/none.txt: No such file or directory" "$(cat "$work/err")"

if [ $fails -ne 0 ]; then
  echo "$fails failure(s)"
  exit 1
fi
