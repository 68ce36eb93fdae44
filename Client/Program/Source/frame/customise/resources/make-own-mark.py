#!/usr/bin/env python3
"""Writes OwnMark.bmp: the mark of a keyboard definition that a higher level
may not override, a small padlock of 9 x 10, the picture on the left half
and its mask (black where the picture is) on the right. Run from this
folder; the bitmap is kept in the repository."""
import struct

MARK = [
    "..sssss..",
    ".s.....s.",
    ".s.....s.",
    ".s.....s.",
    "bbbbbbbbb",
    "bbbbbbbbb",
    "bbbbkbbbb",
    "bbbbkbbbb",
    "bbbbbbbbb",
    "bbbbbbbbb",
]
W, H = 2 * len(MARK[0]), len(MARK)
INK = {"s": (96, 96, 96), "b": (184, 128, 0), "k": (64, 40, 0)}


def pixel(x, y):
    c = MARK[y][x % (W // 2)]
    if x < W // 2:
        return INK.get(c, (255, 255, 255))  # transparent parts white for SRCAND
    return (0, 0, 0) if c != "." else (255, 255, 255)


stride = (3 * W + 3) & ~3
rows = []
for y in reversed(range(H)):  # bottom-up
    line = b"".join(bytes((b, g, r)) for r, g, b in (pixel(x, y) for x in range(W)))
    rows.append(line + b"\0" * (stride - len(line)))
data = b"".join(rows)
header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
with open("OwnMark.bmp", "wb") as out:
    out.write(header + info + data)
