#!/usr/bin/env bash
# Configures the sources with BUILD_TESTING=OFF and GoogleTest out of reach:
# the configure succeeds and takes in neither the tests nor the benchmarks.
#   check_build_without_tests.sh SOURCE_DIR GENERATOR
set -euo pipefail
src=$1
generator=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake -S "$src" -B "$tmp" -G "$generator" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log"; fail "configure without GoogleTest"; }
for dir in tests bench; do
  [ ! -e "$tmp/$dir" ] || fail "$dir/ is configured with BUILD_TESTING=OFF"
done
echo "configure without tests OK"
