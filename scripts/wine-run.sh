#!/usr/bin/env bash
# Runs a Windows program under Wine the way the tests need it: in a fresh Wine
# prefix of its own inside the build tree (copied from a template made once),
# with Wine's debug output silenced, and on a private Xvfb screen when no
# display is set. The program's exit code is passed through.
#
#   wine-run.sh program.exe [args...]
#
# LOOMSTEAD_WINE_ROOT names the folder for the template and the per-run
# prefixes (default: a "wine" folder beside the program). LOOMSTEAD_SCREEN
# sets the Xvfb screen (default 1920x1080x24).
set -euo pipefail

program=$1
shift
root=${LOOMSTEAD_WINE_ROOT:-$(cd "$(dirname "$program")" && pwd)/wine}
mkdir -p "$root"

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
wine=$(command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
[ -n "$wine" ] || { echo "wine-run.sh: wine64 not found" >&2; exit 127; }
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# The template prefix is made once per root; concurrent runs wait for it.
template=$root/template
(
    flock 9
    if [ ! -f "$template/.ready" ]; then
        rm -rf "$template"
        WINEPREFIX=$template "$wine" wineboot -i >/dev/null 2>&1 || true
        WINEPREFIX=$template "$wineserver" -w || true
        touch "$template/.ready"
    fi
) 9>"$root/template.lock"

prefix=$(mktemp -d "$root/run.XXXXXX")
cleanup() {
    WINEPREFIX=$prefix "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
}
trap cleanup EXIT
cp -a "$template/." "$prefix/"
export WINEPREFIX=$prefix

run() {
    set +e
    "$wine" "$program" "$@"
    local rc=$?
    # Let children the program started (a URL handler, say) finish first.
    timeout 20 "$wineserver" -w >/dev/null 2>&1
    return $rc
}

if [ -z "${DISPLAY:-}" ]; then
    screen=${LOOMSTEAD_SCREEN:-1920x1080x24}
    # xvfb-run picks a free display number and stops the server afterwards.
    export -f run
    export wine wineserver program
    xvfb-run -a -s "-screen 0 $screen -nolisten tcp" bash -c 'run "$@"' run "$@"
else
    run "$@"
fi
