#!/usr/bin/env bash
# Usage: batch_timing.sh KINETRA_CLI [CORES]   (a Release kinetra-cli)
# Timed runs of kinetra-cli batch against its own jobs run one at a time:
#  1. J jobs on CORES cores against the sum of the same jobs, each run alone on
#     CORES threads (that is, the sum of one-thread times divided by one job's
#     speed-up on CORES cores): the batch should need at most 1.1 x the sum;
#  2. 1000 one-frame jobs: jobs started a second (goal >= 50).
# Each measurement is the median of 3 runs. Prints a Markdown table.
set -eu
cores=${2:-$(nproc)}
# Everything on the same CORES processors, which the program then counts as its own.
if [ -z "${BATCH_TIMING_PINNED:-}" ] && command -v taskset >/dev/null; then
  BATCH_TIMING_PINNED=1 exec taskset -c "0-$((cores - 1))" "$0" "$@"
fi
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

now() { date +%s.%N; }
median() { sort -g | sed -n 2p; }

jobs=8
{
  echo '['
  for i in $(seq 1 $jobs); do
    sep=$([ "$i" = "$jobs" ] || echo ,)
    printf '{"rig": "shape:1920x1080", "out": "job%d", "end": 2, "format": "png-argb"}%s\n' "$i" "$sep"
  done
  echo ']'
} >jobs.json

single() {  # the sum over the jobs, each alone with T threads
  local t=$1 sum=0
  for i in $(seq 1 $jobs); do
    rm -rf one && mkdir one
    local a b
    a=$(now)
    # With a manifest as in the batch: hashing every frame is the job's work, not the batch's.
    "$cli" export shape:1920x1080 --out one --end 2 --format png-argb --threads "$t" --quiet --manifest one/m.json
    b=$(now)
    sum=$(echo "$sum + $b - $a" | bc -l)
  done
  echo "$sum"
}
whole() {  # the batch, from scratch
  rm -rf job[0-9]*
  local a b
  a=$(now)
  "$cli" batch jobs.json --quiet --parallel "$1" >/dev/null 2>&1
  b=$(now)
  echo "$b - $a" | bc -l
}

one1=$(for r in 1 2 3; do single 1; done | median)
oneN=$(for r in 1 2 3; do single "$cores"; done | median)
batchN=$(for r in 1 2 3; do whole "$cores"; done | median)

{
  echo '['
  for i in $(seq 1 1000); do
    sep=$([ "$i" = 1000 ] || echo ,)
    printf '{"rig": "shape:16x16", "out": "s/%d", "end": 0.01, "format": "bmp-rgb"}%s\n' "$i" "$sep"
  done
  echo ']'
} >small.json
small=$(for r in 1 2 3; do
  rm -rf s
  a=$(now)
  "$cli" batch small.json --quiet --parallel "$cores" >/dev/null 2>&1
  b=$(now)
  echo "$b - $a" | bc -l
done | median)

printf '| measure | value |\n|---|---|\n'
printf '| %d jobs (1920 x 1080 PNG ARGB, 60 frames), each alone on 1 thread, summed | %.2f s |\n' $jobs "$one1"
printf '| the same, each alone on %d threads, summed (one job speed-up %.2f x) | %.2f s |\n' "$cores" \
  "$(echo "$one1 / $oneN" | bc -l)" "$oneN"
printf '| the batch, --parallel %d | %.2f s (%.2f x the sum on %d threads; goal <= 1.10) |\n' "$cores" "$batchN" \
  "$(echo "$batchN / $oneN" | bc -l)" "$cores"
printf '| 1000 one-frame jobs, --parallel %d | %.2f s, %.0f jobs/s (goal >= 50) |\n' "$cores" "$small" \
  "$(echo "1000 / $small" | bc -l)"
