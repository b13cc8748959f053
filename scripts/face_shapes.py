"""Shapes and colours for drawing the face pictures, beyond make_resources' own."""

import math

from make_resources import circle, line_shape, rect, ring, rounded_rect, union

# --- shapes beyond make_resources' own -------------------------------------

def polyline(points, width):
    return union(*[line_shape(a[0], a[1], b[0], b[1], width) for a, b in zip(points, points[1:])])


def arc(cx, cy, r, width, a0, a1):
    """A stroke along a circle from angle a0 to a1 (degrees, 0 right, 90 down)."""
    band = ring(cx, cy, r + width / 2.0, r - width / 2.0)

    def inside(x, y):
        if not band(x, y):
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return (a - a0) % 360 <= (a1 - a0) % 360
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                hit = not hit
        return hit
    return inside


def heart(cx, cy, s):
    """A heart about 2s wide centred near (cx, cy)."""
    return union(circle(cx - s * 0.5, cy - s * 0.25, s * 0.55),
                 circle(cx + s * 0.5, cy - s * 0.25, s * 0.55),
                 polygon([(cx - s * 1.02, cy - s * 0.05), (cx + s * 1.02, cy - s * 0.05),
                          (cx, cy + s * 1.05)]))


def mirrored(shape, width=24):
    return lambda x, y: shape(width - x, y)


def flipped(shape, height=24):
    return lambda x, y: shape(x, height - y)


def rotated(shape, degrees, cx=12, cy=12):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))

    def inside(x, y):
        dx, dy = x - cx, y - cy
        return shape(cx + dx * c + dy * s, cy - dx * s + dy * c)
    return inside


def shifted(shape, dx, dy):
    return lambda x, y: shape(x - dx, y - dy)


def scaled_about(shape, k, cx=12, cy=12):
    return lambda x, y: shape(cx + (x - cx) / k, cy + (y - cy) / k)


GLYPHS = {  # pixel letters, rows top to bottom
    "N": ("1001", "1101", "1011", "1001", "1001"), "O": ("0110", "1001", "1001", "1001", "0110"),
    "K": ("1001", "1010", "1100", "1010", "1001"), "Z": ("111", "001", "010", "100", "111"),
    "?": ("111", "001", "011", "000", "010"),
}


def letters(text, left, top, scale):
    """The text's glyph cells as one shape, letters one cell apart."""
    cells = []
    for ch in text:
        for row, bits in enumerate(GLYPHS[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    x0 = left + col * scale
                    y0 = top + row * scale
                    cells.append(rect(x0, y0, x0 + scale, y0 + scale))
        left += (len(GLYPHS[ch][0]) + 1) * scale
    return union(*cells)


# --- colours ---------------------------------------------------------------

INK = (70, 45, 20, 255)
YELLOW = (255, 205, 60, 255)
YELLOW_EDGE = (222, 150, 30, 255)
RED = (228, 50, 50, 255)
DARK_RED = (150, 30, 30, 255)
PINK = (255, 120, 150, 255)
BLUSH = (255, 120, 120, 150)
BLUE = (70, 160, 240, 255)
LIGHT_BLUE = (150, 210, 255, 255)
GREEN = (70, 175, 70, 255)
DARK_GREEN = (30, 115, 45, 255)
WHITE = (255, 255, 255, 255)
BLACK = (40, 40, 45, 255)
GRAY = (150, 150, 155, 255)
LIGHT_GRAY = (215, 215, 220, 255)
BROWN = (140, 85, 45, 255)
ORANGE = (245, 140, 40, 255)
PURPLE = (150, 80, 200, 255)
GOLD = (250, 190, 30, 255)
SKIN = (255, 200, 140, 255)
SKIN_EDGE = (200, 130, 70, 255)

FACE_COLOURS = {
    "yellow": (YELLOW, YELLOW_EDGE),
    "red": ((245, 95, 70, 255), (190, 40, 30, 255)),
    "green": ((170, 215, 90, 255), (90, 150, 40, 255)),
    "gray": ((190, 190, 175, 255), (120, 120, 110, 255)),
    "blue": ((160, 205, 255, 255), (70, 130, 210, 255)),
    "pink": ((255, 175, 190, 255), (220, 100, 130, 255)),
}


def drop(cx, cy, r):
    return union(circle(cx, cy, r), polygon([(cx - r * 0.95, cy - r * 0.3), (cx + r * 0.95, cy - r * 0.3),
                                             (cx, cy - r * 2.4)]))


def hand_shape(cx, cy, s=1.0):
    palm = rounded_rect(cx - 2.6 * s, cy - 1.2 * s, cx + 2.6 * s, cy + 3.2 * s, 1.3 * s)
    fingers = [rounded_rect(cx + dx * s - 0.6 * s, cy - 4.2 * s + abs(dx) * 0.3 * s,
                            cx + dx * s + 0.6 * s, cy, 0.6 * s) for dx in (-1.95, -0.65, 0.65, 1.95)]
    thumb = line_shape(cx + 2.3 * s, cy + 1.3 * s, cx + 4.3 * s, cy - 0.6 * s, 1.2 * s)
    return union(palm, thumb, *fingers)


def draw_hand(c, shape):
    c.fill(shape, SKIN_EDGE)
    c.fill(lambda x, y: shape(x, y) and all(shape(x + dx, y + dy) for dx, dy in
                                            ((0.5, 0), (-0.5, 0), (0, 0.5), (0, -0.5))), SKIN)
