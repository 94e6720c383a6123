#!/usr/bin/env bash
# The main job: install what is missing, build loomstead.exe and start it under
# Wine. With a display it opens there; without one it runs on a private Xvfb
# screen and saves a screenshot of what a person would see.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" run
"$top/scripts/build.sh"
exe=$top/build/win/loomstead.exe
echo "Built $exe ($(stat -c %s "$exe") bytes)"

if [ -n "${DISPLAY:-}" ]; then
    export WINEPREFIX=$top/build/win/wine-desktop WINEDEBUG=-all
    wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
    set +e
    "$wine" "$exe"
    rc=$?
    echo "loomstead.exe ended with exit code $rc"
    exit $rc
fi

shot=$top/build/screenshot.png
"$top/scripts/screenshot.sh" "$exe" "$shot" --answer no
