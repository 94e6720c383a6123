#!/usr/bin/env python3
"""Where the bytes of loomstead.exe come from, read from the linker's map.

    map-breakdown.py build/win/loomstead.map [--members N]

The GNU ld map lists every input section the link kept, with its address,
size and the object (or archive member) it came from. This adds the sizes up
per library and per archive member, so that a change in size can be traced to
what pulled it in. Figures are bytes of section contents before file
alignment; debug sections (removed by -s) are left out.
"""
import collections
import os
import re
import sys

# An input section line: " .text  0x0000000140001000  0x1a4 lib.a(member.o)";
# a long section name puts the address on the next line.
SECTION = re.compile(r"^ (\.\S+|COMMON)\s*$")
PLACED = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
INLINE = re.compile(r"^ (\.\S+|COMMON)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
KEPT = ('.text', '.rdata', '.data', '.bss', '.pdata', '.xdata', '.idata', '.CRT', '.tls', '.rsrc', '.reloc',
        '.ctors', '.dtors', '.eh_frame', 'COMMON')


def owner(source):
    """'…/libstdc++.a(cow-string-inst.o)' -> ('libstdc++.a', 'cow-string-inst.o')."""
    m = re.match(r"^(.*)\((.*)\)$", source)
    if m:
        return os.path.basename(m.group(1)), m.group(2)
    return os.path.basename(os.path.dirname(source)) or '.', os.path.basename(source)


def breakdown(lines):
    in_map = False
    pending = None
    per_library = collections.Counter()
    per_member = collections.Counter()
    for line in lines:
        if line.startswith('Linker script and memory map'):
            in_map = True
            continue
        if not in_map:
            continue
        m = INLINE.match(line)
        if m:
            name, address, size, source = m.groups()
        else:
            m = SECTION.match(line)
            if m:
                pending = m.group(1)
                continue
            m = PLACED.match(line)
            if not (m and pending):
                pending = None
                continue
            name, (address, size, source) = pending, m.groups()
            pending = None
        if not name.startswith(KEPT) or int(address, 16) == 0:
            continue
        library, member = owner(source.strip())
        per_library[library] += int(size, 16)
        per_member[(library, member)] += int(size, 16)
    return per_library, per_member


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    members = 25
    if '--members' in sys.argv:
        members = int(sys.argv[sys.argv.index('--members') + 1])
    with open(sys.argv[1], encoding='utf-8', errors='replace') as f:
        per_library, per_member = breakdown(f)
    total = sum(per_library.values())
    print(f'{"bytes":>9}  library (all kept input sections: {total} bytes)')
    for library, size in per_library.most_common():
        print(f'{size:9d}  {library}')
    print(f'\n{"bytes":>9}  largest archive members')
    for (library, member), size in per_member.most_common(members):
        print(f'{size:9d}  {library}({member})')


if __name__ == '__main__':
    main()
