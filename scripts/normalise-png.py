#!/usr/bin/env python3
"""Rewrites a PNG file in the one form the executable's icon images take.

The output is RGBA with 8 bits per channel (colour type 6), not interlaced, and
holds only IHDR, one IDAT and IEND: renderers add gAMA, cHRM, bKGD, pHYs, tEXt
or tIME chunks that an icon does not need and that make the output depend on the
tool version and the clock. Fully transparent pixels get colour 0 so that two
renderings that differ only in invisible colour give the same bytes.

Usage: normalise-png.py INPUT OUTPUT

Reads 8- and 16-bit greyscale, grey with alpha, RGB, RGBA and 1/2/4/8-bit
palette images, not interlaced. Anything else is refused with a message.
Python 3 standard library only.
"""

import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


class PngError(Exception):
    pass


def read_chunks(data):
    if not data.startswith(SIGNATURE):
        raise PngError("not a PNG file (signature missing)")
    pos = len(SIGNATURE)
    chunks = []
    while True:
        if pos + 8 > len(data):
            raise PngError("file ends inside a chunk header")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body_end = pos + 8 + length
        if body_end + 4 > len(data):
            raise PngError("chunk %r runs past the end of the file" % kind)
        body = data[pos + 8:body_end]
        (crc,) = struct.unpack(">I", data[body_end:body_end + 4])
        if zlib.crc32(kind + body) != crc:
            raise PngError("chunk %r has a wrong CRC" % kind)
        chunks.append((kind, body))
        pos = body_end + 4
        if kind == b"IEND":
            return chunks


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, height, stride, bpp):
    rows = []
    prev = bytearray(stride)
    pos = 0
    for _ in range(height):
        if pos + 1 + stride > len(raw):
            raise PngError("image data is shorter than the header says")
        kind = raw[pos]
        row = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        if kind == 1:
            for i in range(bpp, stride):
                row[i] = (row[i] + row[i - bpp]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                row[i] = (row[i] + prev[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                row[i] = (row[i] + ((left + prev[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                upleft = prev[i - bpp] if i >= bpp else 0
                row[i] = (row[i] + paeth(left, prev[i], upleft)) & 0xFF
        elif kind != 0:
            raise PngError("unknown row filter %d" % kind)
        rows.append(row)
        prev = row
    return rows


def samples(row, depth, count):
    """The row's samples at their full bit depth."""
    if depth == 8:
        return list(row[:count])
    if depth == 16:
        return list(struct.unpack(">%dH" % count, bytes(row[:2 * count])))
    per_byte = 8 // depth
    mask = (1 << depth) - 1
    out = []
    for i in range(count):
        byte = row[i // per_byte]
        shift = 8 - depth * (i % per_byte + 1)
        out.append((byte >> shift) & mask)
    return out


def to_8bit(value, depth):
    if depth == 16:
        return (value * 255 + 32767) // 65535
    if depth == 8:
        return value
    return value * 255 // ((1 << depth) - 1)


def decode(data):
    chunks = read_chunks(data)
    if chunks[0][0] != b"IHDR" or len(chunks[0][1]) != 13:
        raise PngError("first chunk is not a 13-byte IHDR")
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(
        ">IIBBBBB", chunks[0][1])
    if width == 0 or height == 0:
        raise PngError("image has no pixels")
    if colour not in CHANNELS:
        raise PngError("unknown colour type %d" % colour)
    if compression != 0 or filtering != 0:
        raise PngError("unknown compression or filter method")
    if interlace != 0:
        raise PngError("interlaced images are not read; render without interlacing")
    if depth not in (8, 16) and not (colour in (0, 3) and depth in (1, 2, 4)):
        raise PngError("bit depth %d with colour type %d is not read" % (depth, colour))

    palette = None
    transparency = None
    idat = bytearray()
    for kind, body in chunks[1:]:
        if kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body) - 2, 3)]
        elif kind == b"tRNS":
            transparency = body
        elif kind == b"IDAT":
            idat += body
    if colour == 3 and palette is None:
        raise PngError("palette image without PLTE")

    channels = CHANNELS[colour]
    bits_per_pixel = channels * depth
    stride = (width * bits_per_pixel + 7) // 8
    bpp = max(1, bits_per_pixel // 8)
    try:
        raw = zlib.decompress(bytes(idat))
    except zlib.error as e:
        raise PngError("image data does not inflate: %s" % e)
    rows = unfilter(raw, height, stride, bpp)

    alpha_table = list(transparency or b"")
    grey_key = None
    rgb_key = None
    if transparency and colour == 0 and len(transparency) == 2:
        grey_key = struct.unpack(">H", transparency)[0]
    if transparency and colour == 2 and len(transparency) == 6:
        rgb_key = list(struct.unpack(">HHH", transparency))

    pixels = []
    for row in rows:
        values = samples(row, depth, width * channels)
        out = bytearray()
        for i in range(width):
            px = values[i * channels:(i + 1) * channels]
            if colour == 3:
                if px[0] >= len(palette):
                    raise PngError("palette index %d out of range" % px[0])
                r, g, b = palette[px[0]]
                a = alpha_table[px[0]] if px[0] < len(alpha_table) else 255
            elif colour in (0, 4):
                r = g = b = to_8bit(px[0], depth)
                if colour == 4:
                    a = to_8bit(px[1], depth)
                else:
                    a = 0 if px[0] == grey_key else 255
            else:
                r, g, b = (to_8bit(v, depth) for v in px[:3])
                if colour == 6:
                    a = to_8bit(px[3], depth)
                else:
                    a = 0 if px == rgb_key else 255
            if a == 0:
                r = g = b = 0
            out += bytes((r, g, b, a))
        pixels.append(out)
    return width, height, pixels


def filter_row(row, prev, kind):
    bpp = 4
    out = bytearray(len(row))
    for i in range(len(row)):
        left = row[i - bpp] if i >= bpp else 0
        up = prev[i]
        upleft = prev[i - bpp] if i >= bpp else 0
        if kind == 0:
            predictor = 0
        elif kind == 1:
            predictor = left
        elif kind == 2:
            predictor = up
        elif kind == 3:
            predictor = (left + up) >> 1
        else:
            predictor = paeth(left, up, upleft)
        out[i] = (row[i] - predictor) & 0xFF
    return out


def encode(width, height, pixels):
    raw = bytearray()
    prev = bytearray(width * 4)
    for row in pixels:
        # The usual heuristic: the filter whose output has the smallest sum of
        # magnitudes (bytes read as signed) compresses best.
        best = None
        for kind in range(5):
            candidate = filter_row(row, prev, kind)
            cost = sum(v if v < 128 else 256 - v for v in candidate)
            if best is None or cost < best[0]:
                best = (cost, kind, candidate)
        raw.append(best[1])
        raw += best[2]
        prev = row

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body)))

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (SIGNATURE + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: normalise-png.py INPUT OUTPUT\n")
        return 2
    try:
        with open(argv[1], "rb") as f:
            data = f.read()
        width, height, pixels = decode(data)
    except (OSError, PngError) as e:
        sys.stderr.write("normalise-png.py: %s: %s\n" % (argv[1], e))
        return 1
    with open(argv[2], "wb") as f:
        f.write(encode(width, height, pixels))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
