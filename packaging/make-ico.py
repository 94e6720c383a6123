#!/usr/bin/env python3
"""Writes an .ico file of PNG images, in the order given.

    make-ico.py OUTPUT.ico IMAGE.png...

The installer's Icon table (the installed-programs entry's icon and the
shortcuts') takes an icon file; the images are the ones the executable's
icon group is made of (main/icon), each stored as it is, as Windows Vista
and later read them. The same images give the same bytes.
"""
import struct
import sys

PNG_SIGNATURE = b'\x89PNG\r\n\x1a\n'


def fail(text):
    sys.exit(f'make-ico.py: {text}')


def png_size(data, path):
    # The IHDR chunk comes first: length, type, then width and height.
    if data[:8] != PNG_SIGNATURE or data[12:16] != b'IHDR':
        fail(f'{path} is not a PNG file')
    return struct.unpack('>II', data[16:24])


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    output, paths = sys.argv[1], sys.argv[2:]
    images = []
    for path in paths:
        with open(path, 'rb') as f:
            data = f.read()
        width, height = png_size(data, path)
        if not (1 <= width <= 256 and 1 <= height <= 256):
            fail(f'{path} is {width} by {height}: an icon image is at most 256 by 256')
        images.append((width, height, data))
    # ICONDIR, then one ICONDIRENTRY of 16 bytes per image, then the images.
    out = struct.pack('<HHH', 0, 1, len(images))
    at = 6 + 16 * len(images)
    for width, height, data in images:
        # A width or height of 256 is written as 0.
        out += struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 32, len(data), at)
        at += len(data)
    out += b''.join(data for _, _, data in images)
    with open(output, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
