#!/usr/bin/env python3
"""Draws the toolbar's button strip: 50 pictures of 16 x 16, one under the
other, the normal form at x = 0 and the disabled form at x = 16, written as
a 24-bit BMP (ToolbarStrip.bmp beside this script).

    Client/Program/Source/frame/resources/make-toolbar-strip.py
"""
import os
import struct

FACE = (240, 240, 240)  # the button face the strip is blitted onto
SHADOW = (128, 128, 128)
LIGHT = (255, 255, 255)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
PAPER = (255, 255, 240)
BLUE = (0, 0, 160)
SKY = (64, 128, 224)
RED = (200, 0, 0)
GREEN = (0, 140, 0)
YELLOW = (240, 200, 0)
BROWN = (150, 100, 30)
GREY = (96, 96, 96)
COUNT = 50


class Cell:
    def __init__(self):
        self.px = [[None] * 16 for _ in range(16)]

    def put(self, x, y, c):
        if 0 <= x < 16 and 0 <= y < 16:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.put(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def disc(self, cx, cy, r, c, ring=None):
        for y in range(16):
            for x in range(16):
                d = (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2
                if d <= r * r:
                    self.put(x, y, ring if ring and d > (r - 1.2) ** 2 else c)

    def poly(self, points, c):
        ys = [p[1] for p in points]
        for y in range(min(ys), max(ys) + 1):
            xs = []
            n = len(points)
            for i in range(n):
                (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
                if ya == yb:
                    continue
                if min(ya, yb) <= y + 0.5 < max(ya, yb):
                    xs.append(xa + (y + 0.5 - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                for x in range(int(round(xs[i])), int(round(xs[i + 1]))):
                    self.put(x, y, c)

    def glyph(self, x0, y0, rows, c):
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch == "#":
                    self.put(x0 + dx, y0 + dy, c)


# Small shapes the pictures share.
def page(c, x0=3, y0=1, x1=12, y1=14):
    c.fill(x0, y0, x1, y1, PAPER)
    c.frame(x0, y0, x1, y1, BLACK)


def card(c):
    c.fill(1, 3, 14, 12, PAPER)
    c.frame(1, 3, 14, 12, BLACK)
    c.line(1, 5, 14, 5, BLUE)
    for y in (7, 9):
        c.line(3, y, 11, y, GREY)


def layout(c):
    c.fill(1, 1, 12, 12, WHITE)
    c.frame(1, 1, 12, 12, BLACK)
    c.fill(3, 3, 6, 5, SKY)
    c.fill(8, 3, 10, 10, SKY)
    c.fill(3, 7, 6, 10, SKY)


def plus(c, x, y, colour=GREEN):
    c.fill(x - 2, y, x + 2, y, colour)
    c.fill(x, y - 2, x, y + 2, colour)
    c.fill(x - 2, y + 1, x + 2, y + 1, colour)
    c.fill(x + 1, y - 2, x + 1, y + 2, colour)


def pencil(c):
    c.line(8, 14, 14, 8, YELLOW)
    c.line(9, 14, 15, 8, BROWN)
    c.line(8, 13, 14, 7, YELLOW)
    c.put(7, 15, BLACK)


def magnifier(c, x=6, y=6):
    c.disc(x, y, 5, (220, 240, 255), BLACK)
    c.line(x + 3, y + 3, 14, 14, BROWN)
    c.line(x + 4, y + 3, 15, 14, BROWN)


def disk(c):
    c.fill(1, 1, 14, 14, BLUE)
    c.fill(4, 1, 11, 6, WHITE)
    c.fill(9, 2, 10, 5, BLUE)
    c.fill(3, 9, 12, 14, (200, 200, 200))
    c.frame(1, 1, 14, 14, BLACK)


def arrow_left(c, y, colour):
    c.line(3, y, 12, y, colour)
    c.line(3, y, 6, y - 3, colour)
    c.line(3, y, 6, y + 3, colour)


def spare(c, n):
    # Cells no button uses yet: a plain raised tile.
    c.fill(4, 4, 11, 11, (160, 160, 176))
    c.frame(4, 4, 11, 11, GREY)


def draw(n):
    c = Cell()
    if n == 0:  # print
        c.fill(4, 1, 11, 6, PAPER)
        c.frame(4, 1, 11, 6, BLACK)
        c.fill(1, 6, 14, 12, (170, 170, 170))
        c.frame(1, 6, 14, 12, BLACK)
        c.fill(4, 10, 11, 14, PAPER)
        c.frame(4, 10, 11, 14, BLACK)
        c.put(12, 8, GREEN)
    elif n == 1:  # open: a folder
        c.poly([(1, 4), (6, 4), (7, 5), (13, 5), (13, 13), (1, 13)], YELLOW)
        c.frame(1, 5, 13, 13, BROWN)
        c.poly([(3, 8), (15, 8), (13, 13), (1, 13)], (250, 225, 90))
        c.line(3, 8, 15, 8, BROWN)
    elif n == 2:  # new record
        card(c)
        plus(c, 12, 12)
    elif n == 3:  # edit record
        card(c)
        pencil(c)
    elif n == 4:  # tag
        c.poly([(2, 6), (6, 2), (14, 2), (14, 10), (6, 10)], RED)
        c.disc(6.5, 6.5, 1.5, WHITE)
    elif n == 5:  # new format
        layout(c)
        plus(c, 12, 12)
    elif n == 6:  # edit format
        layout(c)
        pencil(c)
    elif n == 7:  # change format
        layout(c)
        c.line(9, 14, 15, 14, RED)
        c.line(15, 14, 13, 12, RED)
        c.line(15, 14, 13, 15, RED)
    elif n == 10:  # select
        magnifier(c)
    elif n == 11:  # exclude
        magnifier(c)
        c.fill(3, 6, 9, 6, RED)
        c.fill(3, 7, 9, 7, RED)
    elif n == 14:  # history: a clock
        c.disc(8, 8, 7, WHITE, BLACK)
        c.line(8, 8, 8, 3, BLACK)
        c.line(8, 8, 11, 10, BLACK)
    elif n == 16:  # font and colour
        c.glyph(3, 1, ["   ##   ", "   ##   ", "  #  #  ", "  #  #  ", " ###### ",
                       " #    # ", "#      #", "#      #"], BLACK)
        c.fill(1, 11, 5, 14, RED)
        c.fill(6, 11, 10, 14, GREEN)
        c.fill(11, 11, 14, 14, BLUE)
    elif n == 17:  # print preview
        page(c, 1, 1, 10, 14)
        for y in (4, 6, 8):
            c.line(3, y, 8, y, GREY)
        magnifier(c, 10, 9)
    elif n == 18:  # sequence: sort arrows
        c.line(4, 2, 4, 13, BLUE)
        c.poly([(1, 10), (8, 10), (4, 14)], BLUE)
        c.glyph(9, 2, ["###", "# #", "###", "# #"], BLACK)
        c.glyph(9, 9, ["###", "  #", " # ", "###"], BLACK)
    elif n == 19:  # save
        disk(c)
    elif n == 20:  # save as new
        disk(c)
        plus(c, 12, 11, YELLOW)
    elif n == 21:  # quit: a door and an arrow
        c.fill(2, 1, 9, 14, BROWN)
        c.frame(2, 1, 9, 14, BLACK)
        c.put(8, 8, YELLOW)
        c.line(10, 8, 15, 8, RED)
        c.line(15, 8, 13, 6, RED)
        c.line(15, 8, 13, 10, RED)
    elif n == 23:  # undo: a curved arrow
        for x, y in ((4, 5), (5, 4), (6, 4), (7, 3), (8, 3), (9, 3), (10, 4), (11, 4), (12, 5),
                     (13, 6), (13, 7), (13, 8), (12, 9), (11, 10), (10, 11), (9, 12)):
            c.put(x, y, BLUE)
            c.put(x, y + 1, BLUE)
        c.poly([(1, 3), (6, 8), (1, 9)], BLUE)
    elif n == 24:  # insert a field
        c.fill(1, 4, 14, 11, WHITE)
        c.frame(1, 4, 14, 11, BLACK)
        c.glyph(3, 6, [" ## #  ", "   ### ", " ### # ", " ### ##"], BLUE)
    elif n == 25:  # merge block
        for y0 in (1, 6, 11):
            c.fill(3, y0, 12, y0 + 3, SKY)
            c.frame(3, y0, 12, y0 + 3, BLUE)
    elif n == 26:  # line or box
        c.frame(1, 1, 10, 10, BLACK)
        c.line(5, 14, 14, 5, RED)
    elif n == 27:  # graphic item: a landscape
        c.fill(1, 2, 14, 13, (200, 230, 255))
        c.poly([(1, 13), (6, 6), (10, 10), (12, 8), (15, 13)], GREEN)
        c.disc(11.5, 4.5, 1.8, YELLOW)
        c.frame(1, 2, 14, 13, BLACK)
    elif n == 28:  # zoom out
        magnifier(c)
        c.fill(3, 6, 9, 7, BLACK)
    elif n == 29:  # cancel zoom
        magnifier(c)
        c.fill(4, 4, 8, 4, BLACK)
        c.fill(4, 8, 8, 8, BLACK)
    elif n == 30:  # zoom in
        magnifier(c)
        c.fill(3, 6, 9, 7, BLACK)
        c.fill(5, 4, 7, 9, BLACK)
        c.fill(3, 6, 9, 7, BLACK)
    elif n == 31:  # static text
        c.fill(2, 2, 13, 4, BLACK)
        c.fill(6, 2, 9, 14, BLACK)
    elif n == 34:  # full-screen image: four corners
        for (x, y, dx, dy) in ((1, 1, 1, 1), (14, 1, -1, 1), (1, 14, 1, -1), (14, 14, -1, -1)):
            c.line(x, y, x + 4 * dx, y, BLACK)
            c.line(x, y, x, y + 4 * dy, BLACK)
        c.fill(5, 5, 10, 10, SKY)
    elif n == 35:  # start recording
        c.disc(8, 8, 6, RED, (120, 0, 0))
    elif n == 36:  # stop
        c.fill(3, 3, 12, 12, BLACK)
    elif n == 37:  # play
        c.poly([(4, 2), (13, 8), (4, 14)], GREEN)
    elif n == 40:  # undo search
        magnifier(c)
        arrow_left(c, 13, RED)
    elif n == 41:  # pushbutton
        c.fill(1, 4, 14, 11, FACE)
        c.line(1, 4, 14, 4, LIGHT)
        c.line(1, 4, 1, 11, LIGHT)
        c.line(1, 11, 14, 11, BLACK)
        c.line(14, 4, 14, 11, BLACK)
        c.line(2, 10, 13, 10, SHADOW)
        c.fill(5, 7, 10, 8, BLACK)
    elif n == 42:  # check spelling
        c.glyph(1, 1, ["### ##  ###", "# # # # #  ", "### ##  #  ", "# # # # #  ",
                       "# # ##  ###"], BLUE)
        c.line(4, 11, 6, 13, GREEN)
        c.line(6, 13, 13, 6, GREEN)
        c.line(4, 10, 6, 12, GREEN)
        c.line(6, 12, 13, 5, GREEN)
    elif n == 43:  # extra text
        page(c)
        for y in (3, 5, 7, 9, 11):
            c.line(5, y, 10, y, BLUE)
    elif n == 44:  # split screen
        c.fill(1, 1, 14, 14, WHITE)
        c.frame(1, 1, 14, 14, BLACK)
        c.line(1, 7, 14, 7, BLACK)
        c.line(1, 8, 14, 8, BLACK)
        for y in (3, 5, 10, 12):
            c.line(3, y, 11, y, GREY)
    elif n == 45:  # check for errors
        page(c)
        c.fill(7, 3, 8, 9, RED)
        c.fill(7, 11, 8, 12, RED)
    elif n == 46:  # pause
        c.fill(3, 3, 6, 12, BLUE)
        c.fill(9, 3, 12, 12, BLUE)
    elif n == 47:  # recording, the blink
        c.disc(8, 8, 6, (255, 160, 160), RED)
    elif n == 48:  # recording paused
        c.disc(8, 8, 6, RED, (120, 0, 0))
        c.fill(5, 5, 6, 10, WHITE)
        c.fill(9, 5, 10, 10, WHITE)
    elif n == 49:  # highlight dubious spellings
        c.glyph(2, 2, ["#  #  ##  ###", "## # #  # #  ", "# ## #  # ###", "#  # #  #   #",
                       "#  #  ##  ###"], BLACK)
        for x in range(1, 15):
            c.put(x, 10 + (x % 4 == 1) - (x % 4 == 3), RED)
            c.put(x, 11 + (x % 4 == 1) - (x % 4 == 3), RED)
    else:
        spare(c, n)
    return c


def disabled(cell):
    # The classic disabled look: every drawn pixel in shadow, with a
    # highlight one pixel down and right where that pixel is background.
    out = [[FACE] * 16 for _ in range(16)]
    for y in range(16):
        for x in range(16):
            if cell.px[y][x] is not None and x + 1 < 16 and y + 1 < 16:
                out[y + 1][x + 1] = LIGHT
    for y in range(16):
        for x in range(16):
            c = cell.px[y][x]
            if c is not None and (3 * c[0] + 6 * c[1] + c[2]) / 10 < 200:
                out[y][x] = SHADOW
    return out


def main():
    width, height = 32, 16 * COUNT
    rows = [[FACE] * width for _ in range(height)]
    for n in range(COUNT):
        cell = draw(n)
        grey = disabled(cell)
        for y in range(16):
            for x in range(16):
                rows[16 * n + y][x] = cell.px[y][x] or FACE
                rows[16 * n + y][16 + x] = grey[y][x]
    stride = width * 3
    pixels = bytearray()
    for row in reversed(rows):  # a BMP stores its bottom row first
        for r, g, b in row:
            pixels += bytes((b, g, r))
        pixels += b"\0" * ((4 - stride % 4) % 4)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(pixels), 0, 0,
                              14 + len(header))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ToolbarStrip.bmp")
    with open(out, "wb") as f:
        f.write(file_header + header + pixels)


if __name__ == "__main__":
    main()
