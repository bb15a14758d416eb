#!/usr/bin/env python3
"""Checks that a screenshot is not blank: decodes the PNG (8-bit grey, RGB or
RGBA, not interlaced; zlib only, no imaging library needed) and counts the
distinct colours in a band of rows.

    check_png.py PNG [--top SHARE] [--bottom SHARE] [--min-colours N]

The band runs from SHARE of the height to SHARE of the height (default the
lower two thirds, where a report's plots are). Exits 1, saying why, when the
band has fewer than N distinct colours or one colour covers nearly all of it.
"""
import argparse
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 6: 4}  # colour type -> samples per pixel


def decode(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in CHANNELS or interlace:
        raise ValueError(f"unsupported PNG: depth {depth}, colour type {colour}, interlace {interlace}")
    bpp = CHANNELS[colour]
    raw = zlib.decompress(b"".join(idat))
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        base = y * (stride + 1)
        kind, line = raw[base], bytearray(raw[base + 1:base + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("png")
    parser.add_argument("--top", type=float, default=1 / 3)
    parser.add_argument("--bottom", type=float, default=1.0)
    parser.add_argument("--min-colours", type=int, default=40)
    args = parser.parse_args()
    width, height, bpp, rows = decode(args.png)
    counts = {}
    band = rows[int(args.top * height):int(args.bottom * height)]
    for line in band:
        for x in range(0, width * bpp, bpp):
            px = line[x:x + 3] if bpp >= 3 else line[x:x + 1]
            counts[px] = counts.get(px, 0) + 1
    total = sum(counts.values())
    top = max(counts.values()) if counts else 0
    print(f"{args.png}: {width}x{height}, {len(counts)} distinct colours in rows "
          f"{int(args.top * height)}-{int(args.bottom * height)}, commonest {100 * top / max(total, 1):.1f} %")
    if len(counts) < args.min_colours:
        print(f"{args.png}: blank: fewer than {args.min_colours} distinct colours")
        return 1
    if top > 0.985 * total:
        print(f"{args.png}: blank: one colour covers {100 * top / total:.1f} % of the band")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
