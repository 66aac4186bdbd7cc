#!/usr/bin/env python3
"""Writes velnor.ico: the program icon at 16, 32 and 48 pixels in 16 colours, 256 colours and
32-bit colour, and at 256 pixels in 32-bit colour (stored as PNG). Run it again after changing
the drawing; the icon file is kept in the repository."""
import struct
import sys
import zlib

BLUE = (0x25, 0x63, 0xEB)
WHITE = (0xFF, 0xFF, 0xFF)


def pixel(x, y, n):
    """The picture: a blue rounded square with a white pen stroke; None where transparent."""
    u, v = (x + 0.5) / n, (y + 0.5) / n
    r = 0.22
    cx, cy = min(max(u, r), 1 - r), min(max(v, r), 1 - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return None
    # The stroke: a band along the diagonal from lower left to upper right.
    if abs((u - 0.5) + (v - 0.5)) < 0.11 and 0.2 < u < 0.8:
        return WHITE
    return BLUE


def palette(bits):
    colours = [(0, 0, 0), BLUE, WHITE]
    colours += [(0, 0, 0)] * ((1 << bits) - len(colours))
    return colours


def dib(n, bits):
    rows = []
    mask_rows = []
    for y in reversed(range(n)):  # bottom-up
        row = bytearray()
        mask = 0
        mask_row = bytearray()
        nibble = None
        for x in range(n):
            p = pixel(x, y, n)
            transparent = p is None
            if bits == 32:
                b = (0, 0, 0, 0) if transparent else (p[2], p[1], p[0], 255)
                row += bytes(b)
            else:
                index = 0 if transparent else (1 if p == BLUE else 2)
                if bits == 8:
                    row.append(index)
                else:
                    if nibble is None:
                        nibble = index << 4
                    else:
                        row.append(nibble | index)
                        nibble = None
            mask = (mask << 1) | (1 if transparent else 0)
            if x % 8 == 7:
                mask_row.append(mask)
                mask = 0
        while len(row) % 4:
            row.append(0)
        while len(mask_row) % 4:
            mask_row.append(0)
        rows.append(bytes(row))
        mask_rows.append(bytes(mask_row))
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, bits, 0, 0, 0, 0, 0, 0)
    pal = b""
    if bits < 32:
        pal = b"".join(bytes((c[2], c[1], c[0], 0)) for c in palette(bits))
    return header + pal + b"".join(rows) + b"".join(mask_rows)


def png(n):
    raw = bytearray()
    for y in range(n):
        raw.append(0)
        for x in range(n):
            p = pixel(x, y, n)
            raw += bytes((0, 0, 0, 0)) if p is None else bytes((*p, 255))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main(path):
    images = [(n, bits, dib(n, bits)) for bits in (4, 8, 32) for n in (16, 32, 48)]
    images.append((256, 32, png(256)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, bits, data in images:
        colours = 16 if bits == 4 else 0
        out += struct.pack("<BBBBHHII", n % 256, n % 256, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, _, data in images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "velnor.ico")
