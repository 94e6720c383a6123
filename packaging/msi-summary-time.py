#!/usr/bin/env python3
"""Sets the two times of an MSI file's summary information to one moment.

    msi-summary-time.py package.msi SECONDS-SINCE-1970

wixl writes the time it ran as the package's "created" and "last saved"
times (summary properties 12 and 13), so two builds of one commit would
differ in those 16 bytes. This writes the given time (the build's
SOURCE_DATE_EPOCH) over both, in place, and changes nothing else.

An MSI file is an OLE compound file; the summary information is the small
stream "\\x05SummaryInformation" (a property set), kept in the file's mini
stream. The reader below follows the file's allocation tables to the bytes
of that stream; it fails, leaving the file as it was, on anything it does
not expect.
"""
import struct
import sys

END_OF_CHAIN = 0xFFFFFFFE
SUMMARY = '\x05SummaryInformation'
VT_FILETIME = 0x40
PID_CREATE_DTM, PID_LASTSAVE_DTM = 12, 13


def fail(text):
    sys.exit(f'msi-summary-time.py: {text}')


def chain(table, start):
    sectors, seen = [], set()
    while start != END_OF_CHAIN:
        if start in seen or start >= len(table):
            fail('broken allocation chain')
        seen.add(start)
        sectors.append(start)
        start = table[start]
    return sectors


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    path, seconds = sys.argv[1], int(sys.argv[2])
    with open(path, 'rb') as f:
        data = bytearray(f.read())
    if data[:8] != bytes.fromhex('d0cf11e0a1b11ae1'):
        fail(f'{path} is not a compound file')
    sector_size = 1 << struct.unpack_from('<H', data, 30)[0]
    mini_size = 1 << struct.unpack_from('<H', data, 32)[0]
    fat_count, dir_start = struct.unpack_from('<II', data, 44)
    mini_cutoff, minifat_start, minifat_count, difat_start, difat_count = struct.unpack_from('<IIIII', data, 56)

    def offset(sector):
        return (sector + 1) * sector_size

    def read_sectors(sectors):
        return b''.join(data[offset(s):offset(s) + sector_size] for s in sectors)

    difat = list(struct.unpack_from('<109I', data, 76))
    next_difat = difat_start
    for _ in range(difat_count):
        entries = struct.unpack_from(f'<{sector_size // 4}I', data, offset(next_difat))
        difat.extend(entries[:-1])
        next_difat = entries[-1]
    fat_sectors = difat[:fat_count]
    fat = list(struct.unpack(f'<{fat_count * sector_size // 4}I', read_sectors(fat_sectors)))

    directory = read_sectors(chain(fat, dir_start))
    entries = {}
    for at in range(0, len(directory), 128):
        name_bytes = struct.unpack_from('<H', directory, at + 64)[0]
        name = directory[at:at + max(name_bytes - 2, 0)].decode('utf-16-le')
        kind = directory[at + 66]
        start, size = struct.unpack_from('<IQ', directory, at + 116)
        if kind in (1, 2, 5):
            entries.setdefault(name if kind != 5 else 'Root Entry', (start, size if sector_size > 512 else size & 0xFFFFFFFF))
    if SUMMARY not in entries or 'Root Entry' not in entries:
        fail('no summary information stream')
    start, size = entries[SUMMARY]
    if size >= mini_cutoff:
        fail('the summary information is not in the mini stream')
    mini_stream = chain(fat, entries['Root Entry'][0])
    minifat = list(struct.unpack(f'<{minifat_count * sector_size // 4}I',
                                 read_sectors(chain(fat, minifat_start)))) if minifat_count else []

    # File offset of every byte of the stream, in order.
    places = []
    for mini in chain(minifat, start):
        at = mini * mini_size
        sector = mini_stream[at // sector_size]
        base = offset(sector) + at % sector_size
        places.extend(range(base, base + mini_size))
    places = places[:size]
    stream = bytes(data[p] for p in places)

    # Property set: header (28 bytes) naming one section by offset.
    section = struct.unpack_from('<I', stream, 44)[0]
    count = struct.unpack_from('<I', stream, section + 4)[0]
    moment = (seconds + 11644473600) * 10_000_000  # FILETIME: 100 ns steps since 1601
    written = 0
    for i in range(count):
        pid, at = struct.unpack_from('<II', stream, section + 8 + 8 * i)
        if pid in (PID_CREATE_DTM, PID_LASTSAVE_DTM):
            if struct.unpack_from('<I', stream, section + at)[0] != VT_FILETIME:
                fail(f'summary property {pid} is not a time')
            for k, byte in enumerate(struct.pack('<Q', moment)):
                data[places[section + at + 4 + k]] = byte
            written += 1
    if written != 2:
        fail(f'found {written} of the two summary times')
    with open(path, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
