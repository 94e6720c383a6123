#!/usr/bin/env bash
# The main job: install what is missing, build loomstead.exe and start it under
# Wine. With a display it opens there; without one it runs on a private Xvfb
# screen and saves a screenshot of what a person would see.
#
#   run.sh                    as a user sees it here: no WebView2 Runtime, so
#                             the window and the missing-runtime prompt
#   run.sh --runtime-double   with the tests' WebView2 runtime double beside the
#                             program (tests/fakes/runtime): the window with a
#                             browser control in it (a white area; no web page)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
here=$top/scripts
double=
case ${1:-} in
    "") ;;
    --runtime-double) double=1 ;;
    *)
        echo "usage: $0 [--runtime-double]" >&2
        exit 2
        ;;
esac

# A first build here leaves the tests out (no GoogleTest needed); a tree that
# scripts/test.sh configured keeps them. The double is built among the tests.
testing=()
if [ -n "$double" ]; then
    "$here/install-deps.sh" double
    testing=(-DBUILD_TESTING=ON)
else
    "$here/install-deps.sh" run
    [ -f "$top/build/win/CMakeCache.txt" ] || testing=(-DBUILD_TESTING=OFF)
fi
"$here/build.sh" --target loomstead "${testing[@]}"
exe=$top/build/win/loomstead.exe
echo "Built $exe ($(stat -c %s "$exe") bytes)"
beside=()
if [ -n "$double" ]; then
    cmake --build "$top/build/win" --target loomstead_runtime_double
    beside=(--beside "$top/build/win/tests/fakes/runtime/double/WebView2Loader.dll")
fi

if [ -n "${DISPLAY:-}" ]; then
    # shellcheck source=wine-prefix.sh
    . "$here/wine-prefix.sh"
    loomstead_find_wine
    template=$(loomstead_wine_template "$top/build/win/wine")
    prefix=$top/build/win/wine/desktop
    [ -f "$prefix/system.reg" ] || loomstead_wine_copy "$template" "$prefix"
    export WINEPREFIX=$prefix WINEDEBUG=-all
    app=$exe
    if [ -n "$double" ]; then
        # The program and the double in a folder of their own, as the tests run them.
        mkdir -p "$top/build/win/with-double"
        cp "$exe" "${beside[1]}" "$top/build/win/with-double/"
        app=$top/build/win/with-double/loomstead.exe
    fi
    set +e
    "$wine" "$app"
    rc=$?
    echo "loomstead.exe ended with exit code $rc"
    exit $rc
fi

if [ -n "$double" ]; then
    "$here/screenshot.sh" "$exe" "$top/build/screenshot-double.png" "${beside[@]}"
else
    "$here/screenshot.sh" "$exe" "$top/build/screenshot.png" --answer no
fi
