#!/bin/sh
# Exports the bundled sample and says where the DWG went and what it holds.
# Usage: run-sample.sh BUILD_DIR SAMPLE.pdf OUTPUT.dwg
set -eu
BUILD="$1"; SAMPLE="$2"; OUT="$3"
VELOXA="$BUILD/bin/veloxa"
if [ ! -x "$VELOXA" ]; then
  echo "run-sample: $VELOXA was not built; run 'make build' and look for errors" >&2
  exit 1
fi
echo "Exporting $SAMPLE with $VELOXA ..."
"$VELOXA" export "$SAMPLE" -o "$OUT" --force --verbose
echo "The DWG file is $(cd "$(dirname "$OUT")" && pwd)/$(basename "$OUT")"
echo "To see what a PDF holds before exporting it: $VELOXA inspect $SAMPLE"
