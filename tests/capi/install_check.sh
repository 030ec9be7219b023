#!/usr/bin/env bash
# Installs libkinetra from the build folder into a scratch prefix, then builds
# and runs a small C program against it twice: found by find_package(Kinetra)
# (shared and static) and by pkg-config (shared).
#   install_check.sh BUILD_DIR SOURCE_DIR C_COMPILER "SANITIZE_FLAGS" "RUN_ENV"
set -euo pipefail
build=$1 src=$2 cc=$3 sanitize=$4 runenv=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
rig=$src/data/startup/startup.kinetra

for component in runtime-library runtime-dev; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
test -f "$prefix/include/kinetra/kinetra.h"
ls "$prefix"/lib*/libkinetra.so.1 "$prefix"/lib*/libkinetra.a >/dev/null

run() { env ${runenv//;/ } LD_LIBRARY_PATH="$(echo "$prefix"/lib*)" "$@"; }

cmake -S "$src/tests/capi/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build "$work/cmake" >/dev/null
run "$work/cmake/consumer_shared" "$rig"
run "$work/cmake/consumer_static" "$rig"

export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(echo "$prefix"/lib*/pkgconfig)
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror "$src/tests/capi/consumer/main.c" -o "$work/pkgconfig_consumer" \
  $(pkg-config --cflags --libs kinetra) $sanitize
run "$work/pkgconfig_consumer" "$rig"
echo "install check passed"
