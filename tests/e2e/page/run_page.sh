#!/usr/bin/env bash
# Runs the page side of the call bridge in headless Chromium:
#   run_page.sh BRIDGE_SCRIPT_FILE REPLY_SCRIPT_FILE CALL_NUMBER
# The page installs a recording postMessage and a pending entry for
# CALL_NUMBER, runs the bridge script, calls window.external.invoke with a
# JSON call text, runs the reply script, and reports whether the call
# resolved with null and its entry was cleared. Exit status 0 only then.
# CHROMIUM names the browser binary (default: chromium).
set -euo pipefail

if [[ $# -ne 3 ]]; then
    echo "usage: $0 BRIDGE_SCRIPT_FILE REPLY_SCRIPT_FILE CALL_NUMBER" >&2
    exit 2
fi
bridge=$1
reply=$2
id=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
browser=${CHROMIUM:-chromium}

for f in "$bridge" "$reply"; do
    [[ -f $f ]] || { echo "no such file: $f" >&2; exit 2; }
done
if ! [[ $id =~ ^-?(0|[1-9][0-9]*)$ ]]; then
    echo "not a call number: $id" >&2
    exit 2
fi
command -v "$browser" >/dev/null || { echo "browser not found: $browser" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/site" "$work/profile"
cp "$here/bridge_page.html" "$work/site/page.html"
cp "$bridge" "$work/site/bridge.js"
cp "$reply" "$work/site/reply.js"

flags=(--headless --disable-gpu --disable-quic --no-first-run
       --disable-background-networking --disable-component-update --disable-sync
       "--user-data-dir=$work/profile")
# The sandbox refuses to start as root; only then is it switched off.
if [[ $(id -u) -eq 0 ]]; then
    flags+=(--no-sandbox)
fi

status=0
timeout 120 "$browser" "${flags[@]}" --dump-dom "file://$work/site/page.html?id=$id" \
    >"$work/dom.html" 2>"$work/browser.log" || status=$?

result=$(grep -o 'RESULT: [^<]*' "$work/dom.html" | head -n 1 || true)
echo "call $id: ${result:-no result in the page (browser exit status $status)}"
if [[ $result == "RESULT: PASS" ]]; then
    exit 0
fi
echo "--- browser log (last lines) ---" >&2
tail -n 20 "$work/browser.log" >&2
exit 1
