#!/usr/bin/env python3
"""Checks that a PE file's header carries no link time.

    pe-link-time.py file.exe...

Prints, per file, the TimeDateStamp field of the COFF file header, and ends
with exit code 1 when any of them is not zero. The linker writes the time of
the link there unless told not to (`--no-insert-timestamp`); a time in the
header makes every build of one source a different file.
"""
import struct
import sys


def link_time(data):
    if data[:2] != b'MZ' or len(data) < 0x40:
        raise ValueError('not a PE file')
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0' or len(data) < pe + 12:
        raise ValueError('not a PE file')
    return struct.unpack_from('<I', data, pe + 8)[0]  # after the signature, Machine and NumberOfSections


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    status = 0
    for path in sys.argv[1:]:
        with open(path, 'rb') as f:
            data = f.read()
        try:
            stamp = link_time(data)
        except ValueError as e:
            print(f'{path}: {e}', file=sys.stderr)
            status = 1
            continue
        if stamp == 0:
            print(f'{path}: no link time in the PE header')
        else:
            print(f'{path}: the PE header carries a link time, 0x{stamp:08x}', file=sys.stderr)
            status = 1
    return status


if __name__ == '__main__':
    sys.exit(main())
