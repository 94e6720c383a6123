#!/usr/bin/env python3
"""Checks that the product's includes run one way.

The product folders form one line, from the top down:

    main -> webview -> pkg/edge -> webviewloader -> internal

A file may include its own folder and any folder to its right, never one to
its left: lower layers know nothing of the ones that use them, so each can be
built and tested without what sits above it. Only quoted includes that name a
product folder are looked at; system headers and generated files (found on the
include path by bare name) are not the check's business.

    check-includes.py [--allow FILE:HEADER ...] [ROOT]
                                      exit 1 and one line per upward include
    check-includes.py --graph [ROOT]  the folder-to-folder edges with counts

--allow names one include that may still run up while the code that needs it
is on its way down; every other upward include still fails.
"""

import argparse
import collections
import os
import re
import sys

# Top first; a folder's rank is its place in this list.
LAYERS = ["main", "webview", "pkg/edge", "webviewloader", "internal"]
SOURCE_SUFFIXES = (".h", ".hpp", ".inl", ".c", ".cc", ".cpp", ".rc", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """The layer a repository-relative path ('/'-separated) lies in, or None."""
    for layer in LAYERS:
        if path == layer or path.startswith(layer + "/"):
            # "webviewloader/x.h" must not count as "webview": the test above
            # compares whole path elements, so it cannot.
            return layer
    return None


def includes(root):
    """(file, line number, line, from layer, to layer) for every include of a product folder."""
    for layer in LAYERS:
        top = os.path.join(root, *layer.split("/"))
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
                        if not m:
                            continue
                        target = layer_of(m.group(1))
                        if target is not None:
                            yield rel, number, line.rstrip("\n"), layer, target


def upward(source, target):
    return LAYERS.index(target) < LAYERS.index(source)


def main(argv):
    parser = argparse.ArgumentParser(description="Checks that the product's includes run one way.")
    parser.add_argument("--graph", action="store_true", help="print the folder-to-folder edges with their counts")
    parser.add_argument("--allow", action="append", default=[], metavar="FILE:HEADER",
                        help="one upward include that is still accepted (repeatable)")
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    if not os.path.isdir(os.path.join(root, LAYERS[0])):
        print(f"check-includes: {root} has no {LAYERS[0]}/ folder; is it the source tree?", file=sys.stderr)
        return 2

    found = list(includes(root))
    if args.graph:
        edges = collections.Counter((s, t) for _, _, _, s, t in found)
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
    bad = [(f, n, line, s, t) for f, n, line, s, t in found
           if upward(s, t) and (f, INCLUDE.match(line).group(1)) not in allowed]
    for f, n, line, s, t in bad:
        print(f"{f}:{n}: {line.strip()}   ({s} must not include {t})")
    if bad:
        print(f"{len(bad)} include(s) run up the line {' -> '.join(LAYERS)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
