#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# Non-interactive; uses sudo when not run as root.
set -eu
PACKAGES="g++ cmake ninja-build make pkg-config libgtest-dev libgmock-dev nlohmann-json3-dev zlib1g-dev lib32z1-dev libpng-dev libdeflate-dev libqpdf-dev libocct-foundation-dev libocct-modeling-data-dev libocct-modeling-algorithms-dev fp-utils clang libclang-rt-14-dev gcc-multilib g++-multilib"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# Node.js and npm run the independent DWG readers of the tests; any install of them will do.
command -v node >/dev/null 2>&1 || missing="$missing nodejs"
command -v npm >/dev/null 2>&1 || missing="$missing npm"
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing:$missing"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
