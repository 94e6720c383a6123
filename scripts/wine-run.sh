#!/usr/bin/env bash
# Runs a Windows program under Wine the way the tests need it: in a fresh Wine
# prefix of its own inside the build tree (a copy of the tree's template
# prefix, see wine-prefix.sh), with Wine's debug output silenced, and on a
# private Xvfb screen when no display is set. The program's exit code is
# passed through. CTest runs every Windows test program through this script.
#
#   wine-run.sh program.exe [args...]
#
# LOOMSTEAD_WINE_ROOT names the folder for the template and the per-run
# prefixes (default: "wine" at the top of the build tree the program is in).
# LOOMSTEAD_SCREEN sets the Xvfb screen (default 1920x1080x24).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=wine-prefix.sh
. "$here/wine-prefix.sh"

program=$1
shift
loomstead_find_wine
root=$(loomstead_wine_root "$program")
template=$(loomstead_wine_template "$root")

# Wine's own messages silenced unless asked for (WINEDEBUG=err+all, say).
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers; and no winemenubuilder, which would turn the
# shortcuts an installer makes into menu entries and icons in $HOME.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

prefix=$(mktemp -d "$root/run.XXXXXX")
xvfb_pid=
cleanup() {
    WINEPREFIX=$prefix "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
loomstead_wine_copy "$template" "$prefix"
export WINEPREFIX=$prefix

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

set +e
started=$(date +%s%N)
"$wine" "$program" "$@"
rc=$?
if [ "$rc" -ne 0 ]; then
    # Said for every failure, so that one that prints nothing of its own (a
    # program Wine could not start, or one that died before its first line:
    # Wine's messages are silenced above) still says how it ended. Wine's
    # exit status is the low byte of the Windows exit code.
    case $rc in
        1) meaning="" ;;
        3) meaning=" (abort(), or the program's own code 3)" ;;
        5) meaning=" (0xC0000005, an access violation, or the program's own code 5)" ;;
        53) meaning=" (0xC0000135, a DLL it needs was not found, or the program's own code 53)" ;;
        123) meaning=" (0xC000007B, a bad image, or the program's own code 123)" ;;
        253) meaning=" (0xC00000FD, a stack overflow, or the program's own code 253)" ;;
        9) meaning=" (0xC0000409, a fail-fast end, or the program's own code 9)" ;;
        *) if [ "$rc" -gt 128 ]; then meaning=" (killed by signal $((rc - 128)))"; else meaning=""; fi ;;
    esac
    echo "wine-run.sh: $(basename "$program") ended with exit code $rc$meaning after" \
        "$(( ($(date +%s%N) - started) / 1000000 )) ms; run it again with WINEDEBUG=err+all for Wine's own messages" >&2
fi
# Let children the program started (a URL handler, say) finish first.
timeout 20 "$wineserver" -w >/dev/null 2>&1
written=$(loomstead_wine_check "$template")
if [ -n "$written" ]; then
    echo "wine-run.sh: the run wrote into files its prefix shares with every other run (see wine-prefix.sh;" \
        "name them in LOOMSTEAD_WINE_PRIVATE_FILES); the template prefix will be made again:" $written >&2
    [ "$rc" -ne 0 ] || rc=1
fi
exit $rc
