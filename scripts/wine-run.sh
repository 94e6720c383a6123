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

xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display number itself and writes it to the pipe.
    displayfile=$(mktemp "$root/display.XXXXXX")
    Xvfb -displayfd 3 -screen 0 "${LOOMSTEAD_SCREEN:-1920x1080x24}" -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$displayfile" ] && break
        sleep 0.1
    done
    export DISPLAY=:$(tr -d '[:space:]' <"$displayfile")
    rm -f "$displayfile"
fi
stop_xvfb() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap 'cleanup; stop_xvfb' EXIT

set +e
"$wine" "$program" "$@"
rc=$?
# Let children the program started (a URL handler, say) finish first.
timeout 20 "$wineserver" -w >/dev/null 2>&1
exit $rc
