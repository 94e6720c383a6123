#!/usr/bin/env python3
"""Fingerprints of the files a Wine prefix copy shares with its template by
hard link (see wine-prefix.sh), to catch a run that wrote into one.

  wine-prefix-check.py record TEMPLATE   writes TEMPLATE/.shared-files
  wine-prefix-check.py check TEMPLATE    prints each shared file that no longer matches

A fingerprint is the size and a CRC-32 of the first and last 4 KiB: a file
overwritten in place (Wine's CopyFileW keeps the source's times) differs there.
"""
import os
import sys
import zlib

LINKED = (".dll", ".exe", ".drv", ".sys", ".ocx", ".cpl", ".acm", ".ax", ".ds", ".tlb", ".nls", ".com",
          ".msstyles", ".icm", ".ttf", ".fon")
EDGE = 4096


def fingerprint(path):
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        crc = zlib.crc32(f.read(EDGE))
        if size > EDGE:
            f.seek(max(EDGE, size - EDGE))
            crc = zlib.crc32(f.read(EDGE), crc)
    return f"{size} {crc:08x}"


def shared_files(template):
    top = os.path.join(template, "drive_c", "windows")
    for folder, _, names in os.walk(top):
        for name in names:
            if name.lower().endswith(LINKED):
                yield os.path.relpath(os.path.join(folder, name), template)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("record", "check"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    template = sys.argv[2]
    manifest = os.path.join(template, ".shared-files")
    if sys.argv[1] == "record":
        with open(manifest, "w", encoding="utf-8") as out:
            for rel in sorted(shared_files(template)):
                out.write(f"{fingerprint(os.path.join(template, rel))} {rel}\n")
        return 0
    with open(manifest, encoding="utf-8") as lines:
        for line in lines:
            size, crc, rel = line.rstrip("\n").split(" ", 2)
            path = os.path.join(template, rel)
            if not os.path.isfile(path) or fingerprint(path) != f"{size} {crc}":
                print(rel)
    return 0


if __name__ == "__main__":
    sys.exit(main())
