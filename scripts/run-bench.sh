#!/bin/sh
# Runs every benchmark of the build; each prints its ratios against a floor
# measured in the same run.
set -eu
BUILD="$1"
found=0
for bench in "$BUILD"/bin/*_bench; do
  [ -x "$bench" ] || continue
  found=1
  echo "== $(basename "$bench")"
  "$bench"
done
[ "$found" -eq 1 ] || { echo "No benchmarks in $BUILD/bin" >&2; exit 1; }
