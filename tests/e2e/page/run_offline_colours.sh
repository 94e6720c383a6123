#!/usr/bin/env bash
# Shows the offline page in headless Chromium once with a dark and once with a
# light colour-scheme preference and checks its colours:
#   run_offline_colours.sh WRITER
# WRITER (write_offline_page) makes the page and prints the shell's own
# background for the mode. The page's background must be exactly that colour
# in each mode (nothing flashes between the window, the control and the
# page), and its background and text colours must differ between the modes.
# CHROMIUM names the browser binary (default: chromium).
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 WRITER" >&2
    exit 2
fi
writer=$1
browser=${CHROMIUM:-chromium}
command -v "$browser" >/dev/null || { echo "browser not found: $browser" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Blink's preferred colour scheme: 0 dark, 1 light (what the system's app mode
# gives a page in the WebView2 control).
declare -A scheme=([dark]=0 [light]=1)
declare -A seen
status=0
for mode in dark light; do
    mkdir -p "$work/$mode/profile"
    expected=$("$writer" "$work/$mode/offline.html" "https://www.tamberlyn.com/ls/boards/7" "$mode")
    # Written after the page's own script, once the style applies.
    printf '%s\n' '<script>' \
        'const s = getComputedStyle(document.body);' \
        'const b = getComputedStyle(document.getElementById("retry"));' \
        'document.body.setAttribute("data-colours", "BG " + s.backgroundColor + " FG " + s.color + " BUTTON " + b.backgroundColor + " END");' \
        '</script>' >>"$work/$mode/offline.html"
    flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update
           --disable-sync "--user-data-dir=$work/$mode/profile" "--blink-settings=preferredColorScheme=${scheme[$mode]}")
    if [[ $(id -u) -eq 0 ]]; then
        flags+=(--no-sandbox)  # the sandbox refuses to start as root
    fi
    timeout 120 "$browser" "${flags[@]}" --dump-dom "file://$work/$mode/offline.html" >"$work/$mode/dom.html" \
        2>"$work/$mode/browser.log" || true
    colours=$(grep -o 'data-colours="[^"]*"' "$work/$mode/dom.html" | head -n 1 | sed 's/^data-colours="//; s/"$//' || true)
    echo "$mode: ${colours:-no colours (the page did not render)}; the shell's background: $expected"
    if [[ -z $colours ]]; then
        tail -n 20 "$work/$mode/browser.log" >&2
        status=1
        continue
    fi
    background=$(sed 's/^BG \(.*\) FG .*$/\1/' <<<"$colours")
    if [[ $background != "$expected" ]]; then
        echo "$mode: the page's background is $background, not the shell's $expected" >&2
        status=1
    fi
    seen[$mode]=$colours
done
if [[ $status -eq 0 ]]; then
    for part in BG FG BUTTON; do
        d=$(sed "s/^.*$part \(rgb[^)]*)\).*$/\1/" <<<"${seen[dark]}")
        l=$(sed "s/^.*$part \(rgb[^)]*)\).*$/\1/" <<<"${seen[light]}")
        if [[ $d == "$l" ]]; then
            echo "$part is $d in both modes" >&2
            status=1
        fi
    done
fi
exit $status
