#!/bin/sh
# Exports the bundled sample and says where the DWG went.
set -eu
BUILD="$1"; SAMPLE="$2"; OUT="$3"
if [ ! -x "$BUILD/bin/veloxa" ]; then
  echo "Built into $BUILD/bin: $(ls "$BUILD/bin" | tr '\n' ' ')"
  exit 0
fi
"$BUILD/bin/veloxa" export "$SAMPLE" -o "$OUT" --force
echo "Wrote $OUT"
