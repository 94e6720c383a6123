#!/usr/bin/env python3
"""Checks that the product's includes run one way, and what each kind of code may include.

The product's code is of four kinds, each in a place of its own:

    main, webview    the launch sequence and the window
    host             the browser control host: pkg/edge/chromium*, pkg/edge/events.cpp
    features         the features' components (Windows): features/
    pkg/edge         the host's WebView2 interface bindings and COM plumbing
    webviewloader    the browser loader
    rules            the portable rules: rules/
    internal         the leaves everyone may use

They form one line, from the top down:

    main -> webview -> host -> features -> pkg/edge -> webviewloader -> rules -> internal

A file may include its own layer and any layer to its right, never one to its
left: lower layers know nothing of the ones that use them, so each can be built
and tested without what sits above it. The host attaches the components, and
the components reach the runtime through the bindings, so the host's record
sits above the components and its bindings below them, although both are in
pkg/edge. Two rules of kind come on top of the line:

- a rule is portable: it includes no Windows header and nothing of
  internal/w32 (it includes the C++ library's own headers: <cstdint>, not
  <stdint.h>, so any bracketed ".h" counts as a platform header);
- a component uses another component only through its header, never its
  source (a component's source is its own business).

Only quoted includes that name a product folder are looked at for the line;
system headers and generated files (found on the include path by bare name)
are not the line's business.

    check-includes.py [--allow FILE:HEADER ...] [ROOT]
                                      exit 1 and one line per include that breaks a rule
    check-includes.py --graph [ROOT]  the layer-to-layer edges with counts

--allow names one include that may still break a rule while the code that needs
it is on its way; every other one still fails.
"""

import argparse
import collections
import os
import re
import sys

# Top first; a layer's rank is its place in this list.
LAYERS = ["main", "webview", "host", "features", "pkg/edge", "webviewloader", "rules", "internal"]
# The folders that hold the layers; "host" is a part of pkg/edge.
FOLDERS = ["main", "webview", "features", "pkg/edge", "webviewloader", "rules", "internal"]
# The host's own files in pkg/edge: its record and what implements it.
HOST_FILES = {"pkg/edge/chromium.h", "pkg/edge/chromium.cpp", "pkg/edge/chromium_amd64.cpp", "pkg/edge/events.cpp"}
SOURCE_SUFFIXES = (".h", ".hpp", ".inl", ".c", ".cc", ".cpp", ".rc", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])([^">]+)[">]')


def layer_of(path):
    """The layer a repository-relative path ('/'-separated) lies in, or None."""
    if path in HOST_FILES:
        return "host"
    for folder in FOLDERS:
        # Whole path elements: "webviewloader/x.h" is not in "webview".
        if path == folder or path.startswith(folder + "/"):
            return folder
    return None


def includes(root):
    """(file, line number, line, quoted or bracketed, header) for every include in the product folders."""
    for folder_name in FOLDERS:
        top = os.path.join(root, *folder_name.split("/"))
        for folder, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m:
                            yield rel, number, line.rstrip("\n"), m.group(1) == "<", m.group(2)


def upward(source, target):
    return LAYERS.index(target) < LAYERS.index(source)


def broken_rule(rel, bracketed, header):
    """Why an include of `rel` breaks a rule, or None."""
    source = layer_of(rel)
    if bracketed:
        if source == "rules" and header.endswith(".h"):
            return "a rule includes no platform header"
        return None
    target = layer_of(header)
    if target is None:
        return None
    if upward(source, target):
        return f"{source} must not include {target}"
    if source == "rules" and header.startswith("internal/w32/"):
        return "a rule includes nothing of internal/w32"
    if source == "features" and target == "features" and not header.endswith((".h", ".hpp")):
        return "a component uses another only through its header"
    return None


def main(argv):
    parser = argparse.ArgumentParser(description="Checks that the product's includes run one way.")
    parser.add_argument("--graph", action="store_true", help="print the layer-to-layer edges with their counts")
    parser.add_argument("--allow", action="append", default=[], metavar="FILE:HEADER",
                        help="one include that is still accepted (repeatable)")
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    if not os.path.isdir(os.path.join(root, FOLDERS[0])):
        print(f"check-includes: {root} has no {FOLDERS[0]}/ folder; is it the source tree?", file=sys.stderr)
        return 2

    found = list(includes(root))
    if args.graph:
        edges = collections.Counter((layer_of(f), layer_of(h)) for f, _, _, bracketed, h in found
                                    if not bracketed and layer_of(h) is not None)
        for (s, t), count in sorted(edges.items(), key=lambda e: (LAYERS.index(e[0][0]), LAYERS.index(e[0][1]))):
            note = "  UPWARD" if upward(s, t) else ""
            print(f"{s:<14} -> {t:<14} {count:4}{note}")
        return 0

    allowed = set()
    for entry in args.allow:
        file, sep, header = entry.partition(":")
        if not sep or not file or not header:
            parser.error(f"--allow wants FILE:HEADER, not {entry!r}")
        allowed.add((file, header))
    bad = []
    for f, n, line, bracketed, header in found:
        why = broken_rule(f, bracketed, header)
        if why is not None and (f, header) not in allowed:
            bad.append((f, n, line, why))
    for f, n, line, why in bad:
        print(f"{f}:{n}: {line.strip()}   ({why})")
    if bad:
        print(f"{len(bad)} include(s) break the rules of {' -> '.join(LAYERS)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
