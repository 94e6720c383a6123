#!/bin/sh
# Renders the Loomstead mark to the seven PNG images the executable embeds
# (main/icon/loomstead-16.png ... loomstead-256.png) and normalises each one to
# RGBA, 8 bits per channel, not interlaced, IHDR/IDAT/IEND only.
#
# The small sizes come from drawings made on their own pixel grid, so that
# their edges stay sharp: loomstead-grid16.svg for 16 and 32 px,
# loomstead-grid24.svg for 24 px, and the full drawing loomstead.svg from
# 48 px up. The PNGs are committed; run this after changing a drawing.
#
# Needs rsvg-convert (Debian package librsvg2-bin) and python3.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
icon_dir="$here/../main/icon"

for tool in rsvg-convert python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "render-icon.sh: $tool not found (rsvg-convert is in librsvg2-bin)" >&2
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

render() {
    source_svg=$1
    size=$2
    rsvg-convert --format=png --width="$size" --height="$size" \
        --output="$work/raw-$size.png" "$icon_dir/$source_svg"
    python3 "$here/normalise-png.py" "$work/raw-$size.png" "$icon_dir/loomstead-$size.png"
    echo "main/icon/loomstead-$size.png ($(wc -c <"$icon_dir/loomstead-$size.png") bytes, from $source_svg)"
}

render loomstead-grid16.svg 16
render loomstead-grid24.svg 24
render loomstead-grid16.svg 32
render loomstead.svg 48
render loomstead.svg 64
render loomstead.svg 128
render loomstead.svg 256
