#!/usr/bin/env python3
"""Draws the status window's icon strip, StatusIcons.bmp: 6 columns and 5
rows of 16 x 16 cells, as a 24-bit BMP.

Column 0, the link to the database: row 0 none (empty), 1 a link that is
not encrypted (an open padlock), 2 encrypted with the identity unchecked
(a closed amber padlock), 3 encrypted with a certified identity (a closed
green padlock), 4 direct file access (a sheet with a folded corner).
Column 1, a rebuild: two arrows chasing round a ring, turned a fifth of a
turn a row. Column 2, an upload: an arrow rising out of a tray, a row
higher each time. Columns 3 and 4, the two problem states: a red and an
amber warning sign that pulse. Column 5: row 0 a hint (a blue "i"), row 1
help (a blue "?") on white, which the status window leaves out.

Run it again after a change: python3 make-status-icons.py
"""
import math
import os
import struct

CELL = 16
COLUMNS, ROWS = 6, 5
FACE = (192, 192, 192)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)

width, height = CELL * COLUMNS, CELL * ROWS
pixels = [[FACE for _ in range(width)] for _ in range(height)]


def put(column, row, x, y, colour):
    if 0 <= x < CELL and 0 <= y < CELL:
        pixels[row * CELL + y][column * CELL + x] = colour


def fill(column, row, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            put(column, row, x, y, colour)


def disc(column, row, cx, cy, radius, colour):
    for y in range(CELL):
        for x in range(CELL):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius * radius:
                put(column, row, x, y, colour)


def padlock(row, body, shackle_open):
    # The shackle: a hoop over the body, its right leg lifted when open.
    lift = 2 if shackle_open else 0
    for x in range(5, 11):
        put(0, row, x, 2 - lift if x not in (5, 10) else 3 - lift, BLACK)
    for y in range(3 - lift, 8):
        put(0, row, 4, y + (lift if shackle_open else 0), BLACK)
    for y in range(3 - lift, 8 - lift):
        put(0, row, 11, y, BLACK)
    fill(0, row, 3, 7, 12, 14, BLACK)
    fill(0, row, 4, 8, 11, 13, body)
    fill(0, row, 7, 9, 8, 12, BLACK)


def sheet(row):
    fill(0, row, 3, 1, 12, 14, BLACK)
    fill(0, row, 4, 2, 11, 13, (250, 250, 250))
    fill(0, row, 9, 1, 12, 4, FACE)
    for i in range(4):
        put(0, row, 9 + i, 1 + i, BLACK)
        put(0, row, 9, 1 + i, BLACK)
        put(0, row, 9 + i, 4, BLACK)
    for y in (6, 8, 10, 12):
        fill(0, row, 5, y, 10, y, (0, 0, 128))


padlock(1, (230, 230, 230), True)
padlock(2, (232, 170, 0), False)
padlock(3, (0, 160, 60), False)
sheet(4)

# Column 1: a ring of two arrows, turned 72 degrees each row.
for row in range(ROWS):
    turn = row * 2 * math.pi / ROWS
    for step in range(120):
        angle = step * 2 * math.pi / 120
        local = (angle - turn) % math.pi
        if local > math.pi * 0.8:
            continue
        for r in (4.5, 5.5):
            put(1, row, int(8 + r * math.cos(angle)), int(8 + r * math.sin(angle)), (0, 0, 160))
    for half in (0, math.pi):
        head = turn + half + math.pi * 0.8
        hx, hy = 8 + 5 * math.cos(head), 8 + 5 * math.sin(head)
        disc(1, row, hx, hy, 2.2, (200, 0, 0))

# Column 2: a tray and an arrow that rises a row at a time.
for row in range(ROWS):
    fill(2, row, 2, 13, 13, 14, BLACK)
    fill(2, row, 2, 10, 2, 13, BLACK)
    fill(2, row, 13, 10, 13, 13, BLACK)
    top = 8 - 2 * row + (0 if row < 4 else 8)
    for i in range(4):
        fill(2, row, 7 - i, top + i, 8 + i, top + i, (0, 120, 0))
    fill(2, row, 7, top + 4, 8, min(top + 8, 12), (0, 120, 0))


def warning(column, colour):
    for row in range(ROWS):
        size = 1 + (row % 3)
        for y in range(2, 15):
            half = (y - 2) * 7 // 12
            fill(column, row, 8 - half - 1, y, 7 + half + 1, y, BLACK)
            if 3 <= y <= 13:
                inner = max(half - 1, 0)
                fill(column, row, 8 - inner - 1 + 1, y, 7 + inner, y, colour)
        fill(column, row, 7, 6, 8, 10 - (size - 1), BLACK)
        fill(column, row, 7, 12, 8, 12, BLACK)


warning(3, (220, 0, 0))
warning(4, (240, 190, 0))

# Column 5: white cells with an "i" and a "?".
for row in range(ROWS):
    fill(5, row, 0, 0, CELL - 1, CELL - 1, WHITE)
blue = (0, 60, 200)
disc(5, 0, 8, 8, 7, blue)
fill(5, 0, 7, 3, 8, 4, (250, 250, 250))
fill(5, 0, 7, 6, 8, 12, (250, 250, 250))
disc(5, 1, 8, 8, 7, blue)
for x, y in ((6, 4), (7, 3), (8, 3), (9, 4), (10, 5), (10, 6), (9, 7), (8, 8), (8, 9)):
    fill(5, 1, x - 1 if x < 8 else x, y, x if x < 8 else x + 1, y, (250, 250, 250))
fill(5, 1, 7, 11, 8, 12, (250, 250, 250))

stride = (width * 3 + 3) & ~3
image = bytearray()
for y in range(height - 1, -1, -1):
    line = bytearray()
    for x in range(width):
        r, g, b = pixels[y][x]
        line += bytes((b, g, r))
    image += line + bytes(stride - len(line))
header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(image), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "StatusIcons.bmp")
with open(path, "wb") as out:
    out.write(header + info + image)
