#!/usr/bin/env python3
"""Draws the macro tree's pictures: a folder, a macro and a macro location,
16 x 16 each, side by side on the mask colour (pure green), written as a
24-bit BMP (MacroTreeImages.bmp beside this script).

    Client/Program/Source/ui/resources/make-macro-tree-images.py
"""
import os
import struct

MASK = (0, 255, 0)
BLACK = (0, 0, 0)
YELLOW = (240, 200, 60)
DARK_YELLOW = (170, 130, 20)
PAPER = (255, 255, 255)
BLUE = (0, 0, 160)
GREY = (128, 128, 128)
TEAL = (0, 128, 128)


def folder(px):
    for y in range(4, 14):
        for x in range(1, 15):
            px[y][x] = YELLOW
    for x in range(1, 7):
        px[3][x] = YELLOW
    for x in range(1, 15):
        px[13][x] = DARK_YELLOW
        px[4][x] = DARK_YELLOW
    for y in range(3, 14):
        px[y][1] = DARK_YELLOW
        px[y][14] = DARK_YELLOW


def macro(px):
    for y in range(1, 15):
        for x in range(3, 13):
            px[y][x] = PAPER
        px[y][3] = GREY
        px[y][12] = GREY
    for x in range(3, 13):
        px[1][x] = GREY
        px[14][x] = GREY
    for y in (4, 6, 8, 10, 12):
        for x in range(5, 11 if y % 4 else 9):
            px[y][x] = BLUE


def location(px):
    for y in range(2, 14):
        for x in range(2, 14):
            px[y][x] = TEAL
    for x in range(2, 14):
        px[2][x] = BLACK
        px[13][x] = BLACK
    for y in range(2, 14):
        px[y][2] = BLACK
        px[y][13] = BLACK
    for x in range(4, 12):
        px[5][x] = PAPER
        px[8][x] = PAPER
        px[11][x] = PAPER


cells = []
for draw in (folder, macro, location):
    px = [[MASK] * 16 for _ in range(16)]
    draw(px)
    cells.append(px)

width, height = 48, 16
rows = []
for y in reversed(range(height)):
    row = b""
    for cell in cells:
        for x in range(16):
            r, g, b = cell[y][x]
            row += bytes((b, g, r))
    rows.append(row)
bits = b"".join(rows)
header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
data = b"BM" + struct.pack("<IHHI", 14 + len(header) + len(bits), 0, 0, 14 + len(header)) + header + bits
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "MacroTreeImages.bmp"), "wb") as out:
    out.write(data)
