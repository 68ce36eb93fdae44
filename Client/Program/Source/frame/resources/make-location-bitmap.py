#!/usr/bin/env python3
"""Writes LocationMarks.bmp: the Recently Used list's location pictures, a
local disk (upper row) and a server (lower row), each 16 x 16, the images
on the left half and their masks (black where the picture is) on the right.
Run from this folder; the bitmap is kept in the repository."""
import struct

W, H = 32, 32
DISK = [
    "................",
    "................",
    "................",
    "................",
    "..############..",
    ".#............#.",
    ".#............#.",
    ".#............#.",
    ".##############.",
    ".#oooooooooo..#.",
    ".#oooooooooo.g#.",
    ".##############.",
    "................",
    "................",
    "................",
    "................",
]
SERVER = [
    "...##########...",
    "...#oooooooo#...",
    "...#........#...",
    "...##########...",
    "...#oooooooo#...",
    "...#......g.#...",
    "...##########...",
    "...#oooooooo#...",
    "...#........#...",
    "...##########...",
    ".......##.......",
    ".......##.......",
    ".##############.",
    "................",
    "................",
    "................",
]
INK = {"#": (0, 0, 0), "o": (128, 128, 128), "g": (0, 160, 0)}


def pixel(x, y):
    picture = DISK if y < 16 else SERVER
    row = picture[y % 16]
    c = row[x % 16]
    if x < 16:
        return INK.get(c, (255, 255, 255))  # transparent parts white for SRCAND
    return (0, 0, 0) if c != "." else (255, 255, 255)


rows = []
for y in reversed(range(H)):  # bottom-up
    line = b"".join(bytes((b, g, r)) for r, g, b in (pixel(x, y) for x in range(W)))
    rows.append(line)
data = b"".join(rows)
header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
with open("LocationMarks.bmp", "wb") as out:
    out.write(header + info + data)
