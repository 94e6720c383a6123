#!/usr/bin/env python3
"""Checks the checksum field of a PE file's optional header.

    pe-checksum.py file.exe...

Prints, per file, the stored and the computed checksum (the algorithm of
Windows' CheckSumMappedFile: the file summed as 16-bit words with the carry
folded in, the checksum field itself counted as zero, plus the file's
length). Ends with exit code 1 when any file's stored value is not the
computed one. Windows checks the field only for drivers and some system
files, but signing tools and scanners look at it, and a wrong value is a
sign that the file was changed after linking.
"""
import struct
import sys


def checksums(data):
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        raise ValueError('not a PE file')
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
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    status = 0
    for path in sys.argv[1:]:
        with open(path, 'rb') as f:
            stored, computed = checksums(f.read())
        verdict = 'correct' if stored == computed else 'WRONG'
        print(f'{path}: checksum stored {stored:08x}, computed {computed:08x}: {verdict}')
        status |= stored != computed
    sys.exit(status)


if __name__ == '__main__':
    main()
