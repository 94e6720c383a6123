#!/usr/bin/env bash
# Presses the offline page's "Try again" button in headless Chromium and
# checks where the page went:
#   run_offline_page.sh WRITER
# WRITER (write_offline_page) makes the page for the address of a landing
# page in a fresh folder, an address whose query has characters the page
# must escape; the test clicks the button as a user would (a click event)
# and passes only when the landing page reports exactly that query.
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
mkdir "$work/site" "$work/profile"
query='?from=offline&a="b"<c>'
"$writer" "$work/site/offline.html" "file://$work/site/landed.html$query"
# The landing page writes the query it was reached with into the document.
cat >"$work/site/landed.html" <<'HTML'
<!DOCTYPE html><html><body><script>
document.body.textContent = "LANDED " + decodeURIComponent(location.search);
</script></body></html>
HTML
# The click comes after the page's own script, as a user's would.
printf '<script>document.getElementById("retry").click();</script>\n' >>"$work/site/offline.html"

flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update
       --disable-sync "--user-data-dir=$work/profile" --virtual-time-budget=5000)
if [[ $(id -u) -eq 0 ]]; then
    flags+=(--no-sandbox)  # the sandbox refuses to start as root
fi
status=0
timeout 120 "$browser" "${flags[@]}" --dump-dom "file://$work/site/offline.html" >"$work/dom.html" \
    2>"$work/browser.log" || status=$?

landed=$(grep -o 'LANDED [^<]*' "$work/dom.html" | head -n 1 || true)
expected='LANDED ?from=offline&amp;a="b"&lt;c&gt;'
echo "offline page: ${landed:-did not navigate (browser exit status $status)}"
if [[ $landed == "$expected" ]]; then
    exit 0
fi
echo "expected: $expected" >&2
tail -n 20 "$work/browser.log" >&2
exit 1
