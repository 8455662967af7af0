#!/bin/sh
# Installs the DWG readers that the tests use to read our output back.
set -eu
cd "$(dirname "$0")/../tests/tools/dwg-check"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
  npm ci --no-audit --no-fund
fi
