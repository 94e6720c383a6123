#!/usr/bin/env bash
# Installs what the build needs and is missing, from Debian's packages.
#   install-deps.sh run    the cross build and Wine, to build and start the shell
#   install-deps.sh test   all of the above plus what the tests need
set -euo pipefail

what=${1:-run}
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine64 wine xvfb xauth imagemagick x11-utils xdotool)
if [ "$what" = test ]; then
    packages+=(g++ clang libclang-rt-14-dev googletest libbenchmark-dev chromium)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
