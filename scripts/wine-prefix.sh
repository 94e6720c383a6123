# Wine prefixes for the build trees, sourced by wine-run.sh, screenshot.sh,
# startup-bench.sh and run.sh: one template prefix per build tree, made once,
# and cheap fresh copies of it for every program run.
#
# A new prefix costs about 700 MB and 15-20 s of wineboot; almost all of it
# is drive_c/windows (system32 above all): Wine's own DLLs, which nothing
# writes to. A copy hard-links those files and copies the rest (the *.reg
# files and the small text files, which Wine rewrites in place), so it takes
# a few megabytes and a fraction of a second.
#
# The linked files are shared by every copy and the template: a run must
# never write into one (Wine running as root does overwrite read-only files
# in place). A run that needs its own copy of such a file (a stand-in over a
# system DLL, say) names it in LOOMSTEAD_WINE_PRIVATE_FILES, paths relative
# to the prefix separated by blanks, e.g. drive_c/windows/system32/dwmapi.dll.
# A shared file written to all the same fails that run (loomstead_wine_check)
# and makes the next copy rebuild the template.

loomstead_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Sets $wine and $wineserver, or fails.
loomstead_find_wine() {
    wine=$(command -v wine64 || true)
    [ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
    [ -n "$wine" ] || { echo "wine64 not found (apt-get install wine64)" >&2; return 127; }
    wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
}

# The folder for a program's template and run prefixes: $LOOMSTEAD_WINE_ROOT
# if set, else "wine" in the build tree the program lies in (the outermost
# folder above it with a CMakeCache.txt, so that a tree inside another, like
# build/win/no-loader, shares its template), else "wine" beside the program.
loomstead_wine_root() {
    if [ -n "${LOOMSTEAD_WINE_ROOT:-}" ]; then
        echo "$LOOMSTEAD_WINE_ROOT"
        return
    fi
    local start dir found=
    start=$(cd "$(dirname "$1")" && pwd)
    dir=$start
    while [ "$dir" != / ]; do
        [ ! -f "$dir/CMakeCache.txt" ] || found=$dir
        dir=$(dirname "$dir")
    done
    echo "${found:-$start}/wine"
}

# Files shared by hard link: Wine's binaries and fonts under drive_c/windows.
loomstead_linked_pattern='.*\.\(dll\|exe\|drv\|sys\|ocx\|cpl\|acm\|ax\|ds\|tlb\|nls\|com\|msstyles\|icm\|ttf\|fon\)'

# What identifies the Wine a template was made with: another Wine would
# update the prefix in place, through the shared files, and a prefix keeps
# the list of Wine's fonts it found (fonts-wine installed later is not seen).
# The last word is how the template is made: raise it when that changes, so
# that the build trees' templates are made again.
loomstead_wine_identity() {
    echo "$("$wine" --version 2>/dev/null) $(stat -c %Y "$(readlink -f "$wine")")" \
        "fonts $(stat -c %Y /usr/share/wine/fonts 2>/dev/null || echo none) recipe 3"
}

# Makes (once) or checks the template prefix in ROOT and prints its path.
# Concurrent callers wait for the one that makes it.
loomstead_wine_template() {
    local root=$1 template=$1/template identity
    mkdir -p "$root"
    identity=$(loomstead_wine_identity)
    (
        flock 9
        if [ -f "$template/.ready" ] && [ "$(cat "$template/.ready")" != "$identity" ]; then
            echo "wine-prefix: Wine or its fonts changed since the template prefix in $root was made; making it again" >&2
            rm -f "$template/.ready"
        fi
        if [ ! -f "$template/.ready" ]; then
            rm -rf "$template"
            # No Mono or Gecko installers: the shell needs neither.
            WINEPREFIX=$template WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
                "$wine" wineboot -i >/dev/null 2>&1 || true
            WINEPREFIX=$template "$wineserver" -w || true
            [ -f "$template/system.reg" ] || { echo "wine-prefix: wineboot made no prefix in $template" >&2; exit 1; }
            # No debugger for a program that crashes: it ends at once with
            # the exception's code, after Wine's one line on standard error
            # ("wine: Unhandled page fault at address ..."). Wine's own
            # debugger would wait behind its crash dialog on the hidden screen
            # until the test timed out, and without the dialog it ends the
            # program with exit code 0 about half the time (measured), which
            # would pass a test that crashed.
            WINEPREFIX=$template WINEDEBUG=-all "$wine" reg add \
                'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ \
                /d 'C:\windows\no-debugger-for-tests.exe %ld %ld' /f >/dev/null 2>&1 &&
                WINEPREFIX=$template "$wineserver" -w ||
                { echo "wine-prefix: cannot switch off the debugger in $template" >&2; exit 1; }
            # Wine 8.0 here does not look into its data folder for fonts-wine's
            # fonts (Marlett draws the caption buttons); the prefix's own Fonts
            # folder, which the registry's font list names, it does read.
            if [ -d /usr/share/wine/fonts ]; then
                cp /usr/share/wine/fonts/* "$template/drive_c/windows/Fonts/"
            fi
            find "$template/drive_c/windows" -type f -regex "$loomstead_linked_pattern" -exec chmod a-w {} +
            if command -v python3 >/dev/null; then
                python3 "$loomstead_scripts/wine-prefix-check.py" record "$template"
            fi
            echo "$identity" >"$template/.ready"
        fi
    ) 9>"$root/template.lock" || return 1
    echo "$template"
}

# Makes DEST (new or empty) a fresh prefix from TEMPLATE.
loomstead_wine_copy() {
    local template=$1 dest=$2
    mkdir -p "$dest"
    # Everything hard-linked first (folders are made new), then every file
    # that is not one of the shared binaries replaced by a copy of its own.
    cp -al "$template/." "$dest/"
    (cd "$template" && find . -type f ! -regex "./drive_c/windows/$loomstead_linked_pattern" -print0) |
        while IFS= read -r -d '' f; do
            cp -a --remove-destination "$template/$f" "$dest/$f"
        done
    local f
    for f in ${LOOMSTEAD_WINE_PRIVATE_FILES:-}; do
        if [ -f "$template/$f" ]; then
            cp -a --remove-destination "$template/$f" "$dest/$f"
            chmod u+w "$dest/$f"
        fi
    done
    # wineboot links the user's Desktop, Documents and the like to $HOME:
    # in a copy they are folders of its own, so that nothing a test makes
    # (a desktop shortcut, say) lands in the home folder of this machine.
    local link
    while IFS= read -r -d '' link; do
        rm -f "$link" && mkdir -p "$link"
    done < <(find "$dest/drive_c/users" -mindepth 2 -maxdepth 2 -type l -print0)
    rm -f "$dest/.ready"
}

# Prints the shared files that no longer hold what the template was made
# with (none: prints nothing), and if there are any, marks the template for
# making again: every copy made from now on gets a sound one.
loomstead_wine_check() {
    local template=$1 written
    [ -f "$template/.shared-files" ] || return 0
    written=$(python3 "$loomstead_scripts/wine-prefix-check.py" check "$template")
    if [ -n "$written" ]; then
        (flock 9; rm -f "$template/.ready") 9>"$template/../template.lock"
        echo "$written"
    fi
}
