#!/usr/bin/env bash
# The example player headless (SDL's dummy video driver) against kinetra-cli
# export: the same rig, track and input for the same frames must look alike.
#   player_check.sh PLAYER CLI RIG PYTHON COMPARE_SCRIPT
set -euo pipefail
player=$1 cli=$2 rig=$3 python=$4 compare=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/player" "$work/export"
frames=12
# Walking right, so that limbs, the tail's springs and the wisp all move.
SDL_VIDEODRIVER=dummy "$player" "$rig" --track0 play --input 0 1 0 --frames $frames --fps 30 --out "$work/player"
"$cli" export "$rig" --out "$work/export" --format bmp-rgb --fps 30 --end 0.41 --track 0 play \
  --input kit 0 1 0 --name 'frame{frame}' --quiet
"$python" "$compare" "$work/player" "$work/export" $frames
