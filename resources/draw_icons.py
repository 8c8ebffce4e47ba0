#!/usr/bin/env python3
"""Draws the program's icon (32x32 and 16x16) and the hand cursor as XPM.

Run from anywhere: python3 resources/draw_icons.py.  The XPM files are
committed; this script only makes them reproducible.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# The classic 16-colour palette; each colour has a one-letter key.
PALETTE = {
    "k": "#000000",  # black
    "m": "#800000",  # maroon
    "g": "#008000",  # green
    "o": "#808000",  # olive
    "n": "#000080",  # navy
    "p": "#800080",  # purple
    "t": "#008080",  # teal
    "s": "#C0C0C0",  # silver
    "d": "#808080",  # grey
    "r": "#FF0000",  # red
    "l": "#00FF00",  # lime
    "y": "#FFFF00",  # yellow
    "b": "#0000FF",  # blue
    "f": "#FF00FF",  # fuchsia
    "a": "#00FFFF",  # aqua
    "w": "#FFFFFF",  # white
}
NONE = "."


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[NONE] * size for _ in range(size)]

    def set(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        """Filled rectangle, corners inclusive."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def hline(self, x0, x1, y, c):
        for x in range(x0, x1 + 1):
            self.set(x, y, c)

    def vline(self, x, y0, y1, c):
        for y in range(y0, y1 + 1):
            self.set(x, y, c)

    def xpm(self, name, colours):
        used = sorted({c for row in self.px for c in row})
        lines = ["/* XPM */", "static const char *%s[] = {" % name,
                 '"%d %d %d 1",' % (self.size, self.size, len(used))]
        for c in used:
            value = "None" if c == NONE else colours[c]
            lines.append('"%s c %s",' % (c, value))
        rows = ['"%s"' % "".join(row) for row in self.px]
        lines.append(",\n".join(rows))
        lines.append("};")
        return "\n".join(lines) + "\n"


def icon32():
    c = Canvas(32)
    # Monitor: silver case with a black outline, a blue screen with a sheen.
    c.rect(5, 3, 26, 20, "s")
    c.frame(5, 3, 26, 20, "k")
    c.hline(6, 25, 4, "w")
    c.vline(6, 4, 19, "w")
    c.hline(6, 25, 19, "d")
    c.vline(25, 4, 19, "d")
    c.rect(8, 6, 23, 16, "b")
    c.frame(8, 6, 23, 16, "n")
    c.hline(10, 13, 8, "a")
    c.hline(10, 11, 9, "a")
    c.set(10, 10, "a")
    c.set(23, 18, "l")  # power lamp
    # Stand.
    c.rect(13, 21, 18, 22, "d")
    c.hline(13, 18, 22, "k")
    # Keyboard: silver slab, grey keys, a long space bar.
    c.rect(3, 24, 28, 29, "s")
    c.frame(3, 24, 28, 29, "k")
    for y in (25, 27):
        for x in range(5, 27, 2):
            c.set(x, y, "d")
    c.hline(10, 21, 28, "d")
    # The cage: five vertical bars and three rails, in front of the computer.
    for x in (1, 11, 20, 30):
        c.vline(x, 0, 31, "k")
    for x in (2, 12, 21):
        c.vline(x, 1, 30, "d")
    for y in (0, 31):
        c.hline(0, 31, y, "k")
    c.hline(1, 30, 12, "k")
    c.hline(2, 29, 1, "d")
    return c


def icon16():
    c = Canvas(16)
    c.rect(2, 1, 13, 9, "s")
    c.frame(2, 1, 13, 9, "k")
    c.rect(4, 3, 11, 7, "b")
    c.hline(5, 6, 4, "a")
    c.set(12, 8, "l")
    c.rect(6, 10, 9, 10, "d")
    c.rect(1, 12, 14, 14, "s")
    c.frame(1, 12, 14, 14, "k")
    for x in range(3, 13, 2):
        c.set(x, 13, "d")
    for x in (0, 5, 10, 15):
        c.vline(x, 0, 15, "d")
    for y in (0, 15):
        c.hline(0, 15, y, "d")
    c.hline(1, 14, 6, "d")
    return c


def hand_cursor():
    """A pointing hand, the index finger's tip at (12, 9)."""
    size = 32
    fill = [[False] * size for _ in range(size)]

    def fill_rect(x0, y0, x1, y1):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                fill[y][x] = True

    # Fingers: index, middle, ring, little (left to right), each two pixels
    # wide; the columns between them are drawn as outline down to the palm.
    fingers = [(12, 10), (15, 13), (18, 14), (21, 16)]
    for left, top in fingers:
        fill_rect(left, top, left + 1, 20)
    separators = [(14, 13), (17, 14), (20, 16)]
    for x, top in separators:
        fill_rect(x, top, x, 20)
    # Thumb, coming in from the lower left.
    fill_rect(8, 18, 9, 19)
    fill_rect(9, 20, 10, 22)
    fill_rect(10, 23, 10, 24)
    # Palm and wrist.
    fill_rect(11, 20, 22, 24)
    fill_rect(12, 25, 22, 26)
    fill_rect(13, 27, 21, 29)

    c = Canvas(size)
    for y in range(size):
        for x in range(size):
            if fill[y][x]:
                c.set(x, y, "w")
    for y in range(size):
        for x in range(size):
            if fill[y][x]:
                continue
            near = any(0 <= x + dx < size and 0 <= y + dy < size and fill[y + dy][x + dx]
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            if near:
                c.set(x, y, "k")
    for x, top in separators:
        c.vline(x, top, 19, "k")
    return c


def main():
    for name, canvas in (("brask32", icon32()), ("brask16", icon16()), ("hand", hand_cursor())):
        with open(os.path.join(HERE, name + ".xpm"), "w") as f:
            f.write(canvas.xpm(name + "_xpm", PALETTE))


if __name__ == "__main__":
    main()
