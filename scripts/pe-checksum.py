#!/usr/bin/env python3
"""Checks the checksum field of a PE file's optional header.

    pe-checksum.py [--no-link-time] file.exe...

Prints, per file, the stored and the computed checksum (the algorithm of
Windows' CheckSumMappedFile: the file summed as 16-bit words with the carry
folded in, the checksum field itself counted as zero, plus the file's
length). Ends with exit code 1 when any file's stored value is not the
computed one. Windows checks the field only for drivers and some system
files, but signing tools and scanners look at it, and a wrong value is a
sign that the file was changed after linking.

With --no-link-time, also checks that the COFF file header's TimeDateStamp
is zero. The linker writes the time of the link there unless told not to
(`--no-insert-timestamp`), and a time in the header makes every build of one
source a different file.
"""
import struct
import sys


def pe_header(data):
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        raise ValueError('not a PE file')
    return pe


def link_time(data):
    return struct.unpack_from('<I', data, pe_header(data) + 8)[0]  # after Machine and NumberOfSections


def checksums(data):
    pe = pe_header(data)
    field = pe + 24 + 64  # the optional header's CheckSum, in PE32 and PE32+ alike
    stored = struct.unpack_from('<I', data, field)[0]
    padded = data[:field] + b'\0\0\0\0' + data[field + 4:]
    if len(padded) % 2:
        padded += b'\0'
    total = 0
    for (word,) in struct.iter_unpack('<H', padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return stored, (total + len(data)) & 0xFFFFFFFF


def main():
    args = sys.argv[1:]
    no_link_time = bool(args) and args[0] == '--no-link-time'
    paths = args[1:] if no_link_time else args
    if not paths:
        sys.exit(__doc__)
    status = 0
    for path in paths:
        with open(path, 'rb') as f:
            data = f.read()
        stored, computed = checksums(data)
        verdict = 'correct' if stored == computed else 'WRONG'
        print(f'{path}: checksum stored {stored:08x}, computed {computed:08x}: {verdict}')
        status |= stored != computed
        if no_link_time:
            stamp = link_time(data)
            if stamp == 0:
                print(f'{path}: no link time in the PE header')
            else:
                print(f'{path}: the PE header carries a link time, {stamp:08x}', file=sys.stderr)
                status = 1
    sys.exit(status)


if __name__ == '__main__':
    main()
