#!/usr/bin/env bash
# Takes a picture of what a person sees when loomstead.exe starts under Wine on
# a machine without the WebView2 Runtime: the empty window and the Yes/No box
# beside it. The program runs on a private Xvfb screen of 1920x1080 in a fresh
# Wine prefix made under the build tree, so neither the user's display nor
# ~/.wine is touched.
#
#   scripts/screenshot.sh LOOMSTEAD_EXE [OUTPUT_PNG] [--answer no|yes|none] [--beside FILE]...
#
# OUTPUT_PNG defaults to docs/screenshot.png in the repository. After the
# picture is taken the box is answered (No by default) so the program ends as
# it would for a user; the address it then hands to the desktop's URL opener
# is caught by a recording xdg-open and printed, not opened. With --answer
# none the program is ended without an answer.
#
# --beside FILE puts a copy of FILE beside a copy of the program, e.g. the
# tests' WebView2 runtime double (tests/fakes/runtime): the shell then shows
# its window with a browser control and no box; the picture is taken once the
# window is up and the program is ended.
#
# The prefix is a copy of the build tree's template prefix (wine-prefix.sh).
#
# Needs: wine (wine64), Xvfb, xdotool, ImageMagick's import.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)

usage() {
    echo "usage: $0 LOOMSTEAD_EXE [OUTPUT_PNG] [--answer no|yes|none] [--beside FILE]..." >&2
    exit 2
}

exe=
out=
answer=no
beside=()
while [ $# -gt 0 ]; do
    case $1 in
        --beside)
            [ $# -ge 2 ] || usage
            [ -f "$2" ] || { echo "$0: no such file: $2" >&2; exit 2; }
            beside+=("$2")
            shift 2
            ;;
        --answer)
            [ $# -ge 2 ] || usage
            answer=$2
            shift 2
            ;;
        --answer=*)
            answer=${1#--answer=}
            shift
            ;;
        -h | --help) usage ;;
        -*)
            echo "$0: unknown option $1" >&2
            usage
            ;;
        *)
            if [ -z "$exe" ]; then
                exe=$1
            elif [ -z "$out" ]; then
                out=$1
            else
                usage
            fi
            shift
            ;;
    esac
done
[ -n "$exe" ] || usage
case $answer in no | yes | none) ;; *)
    echo "$0: --answer takes no, yes or none, not '$answer'" >&2
    exit 2
    ;;
esac
[ -f "$exe" ] || { echo "$0: no such program: $exe" >&2; exit 2; }
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
out=${out:-$repo/docs/screenshot.png}
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")

for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 127; }
done
# shellcheck source=wine-prefix.sh
. "$here/wine-prefix.sh"
loomstead_find_wine || exit 127

screen=1920x1080x24
timeout_s=60

# Everything this run makes lives in one folder beside the program.
work=$(mktemp -d "$(dirname "$exe")/screenshot.XXXXXX")
xvfb_pid=
wine_pid=
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

cleanup() {
    if [ -d "$WINEPREFIX" ]; then
        "$wineserver" -k >/dev/null 2>&1 || true
    fi
    if [ -n "$wine_pid" ]; then
        kill "$wine_pid" 2>/dev/null || true
        wait "$wine_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "$0: $*" >&2
    if [ -s "$work/wine.log" ]; then
        echo "--- output of the program under Wine:" >&2
        cat "$work/wine.log" >&2
    fi
    exit 1
}

# A copy of the build tree's template prefix (made once, shared with the tests).
template=$(loomstead_wine_template "$(loomstead_wine_root "$exe")") || fail "cannot make the template Wine prefix"
loomstead_wine_copy "$template" "$WINEPREFIX"

# With no window manager on the private screen, Wine draws the window frames
# and title bars itself, as Windows would.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 ||
    fail "cannot set up the Wine prefix"
"$wineserver" -w || true

# A private X server; it writes its display number to the file once it accepts clients.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    grep -q '^[0-9]' "$work/display" 2>/dev/null && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
done
display=$(head -n1 "$work/display")
[ -n "$display" ] || fail "Xvfb gave no display number"
export DISPLAY=:$display

# The address the program hands on is recorded, not opened.
mkdir -p "$work/url-opener"
cp "$repo/tests/e2e/xdg-open" "$work/url-opener/xdg-open"
chmod +x "$work/url-opener/xdg-open"
export PATH=$work/url-opener:$PATH
export LOOMSTEAD_URL_LOG=$work/opened-urls.txt
: >"$LOOMSTEAD_URL_LOG"

# With companions, the program runs from a folder of its own beside them.
if [ ${#beside[@]} -gt 0 ]; then
    mkdir -p "$work/app"
    cp "$exe" "${beside[@]}" "$work/app/"
    exe=$work/app/$(basename "$exe")
fi

# Started from its own folder, as a double-click would.
(cd "$(dirname "$exe")" && exec "$wine" "$exe") >"$work/wine.log" 2>&1 &
wine_pid=$!

# Both the window and the box carry the title "Loomstead"; the box is the
# smaller of the two and comes second. With the runtime double there is no box.
wanted=2
[ ${#beside[@]} -eq 0 ] || { wanted=1; answer=none; }
windows=()
for _ in $(seq $((timeout_s * 10))); do
    mapfile -t windows < <(xdotool search --onlyvisible --name '^Loomstead$' 2>/dev/null || true)
    [ "${#windows[@]}" -ge "$wanted" ] && break
    kill -0 "$wine_pid" 2>/dev/null || fail "the program ended before its window and box appeared"
    sleep 0.1
done
[ "${#windows[@]}" -ge "$wanted" ] || fail "no window and box within ${timeout_s} s"
box=
box_area=
for w in "${windows[@]}"; do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    area=$((WIDTH * HEIGHT))
    if [ -z "$box_area" ] || [ "$area" -lt "$box_area" ]; then
        box=$w
        box_area=$area
    fi
done
# A desktop colour behind the windows, so that the empty (unpainted) window
# stands apart from the screen. Set once the windows are up: set before, it
# did not survive Wine's start-up. (ImageMagick's display reports failure
# here even when it has set the background.)
if command -v display >/dev/null && command -v convert >/dev/null; then
    convert -size "${screen%x*}" xc:'#3a6ea5' "$work/desktop.png" &&
        display -window root "$work/desktop.png" >/dev/null 2>&1 || true
fi
# Let the box finish painting before the picture is taken.
sleep 1
import -display "$DISPLAY" -window root "$out" || fail "import could not take the screenshot"

case $answer in
    yes | no)
        # The box's buttons answer to their mnemonics, Y and N.
        key=${answer:0:1}
        xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
        xdotool key --clearmodifiers "$key"
        code=
        for _ in $(seq $((timeout_s * 10))); do
            if ! kill -0 "$wine_pid" 2>/dev/null; then
                set +e
                wait "$wine_pid"
                code=$?
                set -e
                wine_pid=
                break
            fi
            sleep 0.1
        done
        [ -n "$code" ] || fail "the program did not end after the answer '$answer'"
        # The URL handler runs on after the program; wait for it briefly.
        timeout 20 "$wineserver" -w >/dev/null 2>&1 || true
        echo "Answered '$answer': the program ended with exit code $code."
        if [ -s "$LOOMSTEAD_URL_LOG" ]; then
            # The recorder writes the argument count first.
            echo "It asked the desktop to open: $(head -n1 "$LOOMSTEAD_URL_LOG" | cut -d" " -f2-)"
        else
            echo "It asked the desktop to open nothing."
        fi
        ;;
    none)
        if [ ${#beside[@]} -gt 0 ]; then
            echo "The program ran with $(basename -a "${beside[@]}" | tr '\n' ' ')beside it; it was ended."
        else
            echo "The box was left unanswered; the program was ended."
        fi
        ;;
esac

echo "Screenshot saved to $out"
