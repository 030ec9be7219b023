#!/usr/bin/env bash
# The start-up project's generator, run into a fresh folder that holds the
# character, writes the checked-in rig, sidecar and wisp image byte for byte.
set -euo pipefail
generator=$1 shipped=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cp -r "$shipped/character" "$out/"
"$generator" "$out" >/dev/null
for f in startup.kinetra startup.kinetra.preset.txt wisp.png; do
  cmp "$out/$f" "$shipped/$f" || { echo "$f differs from what make-startup-project writes: run it and check in the result" >&2; exit 1; }
done
