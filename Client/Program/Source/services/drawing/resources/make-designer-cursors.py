#!/usr/bin/env python3
"""Draws the two cursors of the format designer's canvas as 32 x 32
monochrome cursor files, black shapes with a white rim:

Place.cur (113), shown while a new item is placed and while a selection
rectangle is dragged: a thin cross with its hot spot at the crossing.
Move.cur (114), shown while items are moved: a cross of four arrows with
its hot spot at the centre.

Run it again after a change: python3 make-designer-cursors.py
"""
import os
import struct

SIZE = 32
HOT = 15


def cross(x, y):
    return (x == HOT and 4 <= y <= 26) or (y == HOT and 4 <= x <= 26)


def arrows(x, y):
    dx, dy = abs(x - HOT), abs(y - HOT)
    shaft = (dx <= 1 and dy <= 11) or (dy <= 1 and dx <= 11)
    # Each arrow head: a triangle at the end of a shaft.
    head = (dy >= 7 and dy <= 11 and dx <= 11 - dy + 1) or (dx >= 7 and dx <= 11 and dy <= 11 - dx + 1)
    return shaft or head


def cursor(shape):
    black = [[shape(x, y) for x in range(SIZE)] for y in range(SIZE)]

    def rim(x, y):
        if black[y][x]:
            return False
        for ny in range(max(0, y - 1), min(SIZE, y + 2)):
            for nx in range(max(0, x - 1), min(SIZE, x + 2)):
                if black[ny][nx]:
                    return True
        return False

    xor_rows, and_rows = [], []
    for y in range(SIZE - 1, -1, -1):  # bottom row first
        xor_bits = and_bits = 0
        for x in range(SIZE):
            bit = 1 << (SIZE - 1 - x)
            if black[y][x]:
                pass  # AND 0, XOR 0: black
            elif rim(x, y):
                xor_bits |= bit  # AND 0, XOR 1: white
            else:
                and_bits |= bit  # AND 1, XOR 0: the screen shows through
        xor_rows.append(struct.pack(">I", xor_bits))
        and_rows.append(struct.pack(">I", and_bits))
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    image = header + palette + b"".join(xor_rows) + b"".join(and_rows)
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, HOT, HOT, len(image), 6 + 16)
    return directory + entry + image


here = os.path.dirname(os.path.abspath(__file__))
for name, shape in (("Place.cur", cross), ("Move.cur", arrows)):
    with open(os.path.join(here, name), "wb") as out:
        out.write(cursor(shape))
