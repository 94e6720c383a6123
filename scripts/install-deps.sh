#!/usr/bin/env bash
# Installs what the build needs and is missing, from Debian 12's packages; the
# one list of packages, used by run.sh and test.sh.
#   install-deps.sh run      the cross build and Wine, to build and start the shell
#   install-deps.sh double   run's, plus GoogleTest: run.sh --runtime-double builds the
#                            runtime double, which lives among the tests
#   install-deps.sh test     all of the above plus what the tests need
#   install-deps.sh --list run|double|test   prints the packages, one a line, installs nothing
set -euo pipefail

list_only=
if [ "${1:-}" = --list ]; then
    list_only=1
    shift
fi
what=${1:-run}

# Building loomstead.exe, running it under Wine on a private X screen and
# taking its screenshot. fonts-wine is only a recommendation of Wine's
# packages, but without it Wine draws the caption buttons as letters. wixl
# builds the MSI package; msitools' msibuild and python3 make it reproducible.
run_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine64 wine fonts-wine xvfb xauth imagemagick
    x11-utils xdotool wixl msitools python3)
# The native tree (clang with ASan/UBSan and libFuzzer), GoogleTest, Google
# Benchmark and simdjson (the decoder's benchmark compares against it), the
# page tests' headless browser, the signing test's tools, python3 (the
# decoder's oracle and the Wine prefix check) and its YAML reader (the winget
# manifests' test).
test_packages=(g++ clang libclang-rt-14-dev googletest libbenchmark-dev libsimdjson-dev chromium osslsigncode
    openssl python3 python3-yaml)

case $what in
    run) packages=("${run_packages[@]}") ;;
    double) packages=("${run_packages[@]}" googletest) ;;
    test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
    *)
        echo "usage: $0 [--list] run|double|test" >&2
        exit 2
        ;;
esac
if [ -n "$list_only" ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "$0: not root and no sudo: install as root: ${missing[*]}" >&2; exit 1; }
    sudo=sudo
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
