#!/usr/bin/env python3
"""Draws the client's own images and writes the small resource files.

Run from anywhere: python3 scripts/make_resources.py
The output under resources/ is committed; run this again only to change it.
Standard library only: shapes are rasterised with 4x4 supersampling and the
PNG files are written with zlib and struct.
"""
import math
import os
import struct
import zlib

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(TOP, "resources")


def write_png(path, width, height, pixels):
    """pixels: list of rows, each a list of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter type None
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


# --- shapes: each is a function (x, y) -> bool in image coordinates ---------

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def intersect(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def ring(cx, cy, r_out, r_in):
    return minus(circle(cx, cy, r_out), circle(cx, cy, r_in))


def person(cx, top, scale):
    """A head and shoulders silhouette."""
    head = circle(cx, top + 14 * scale, 11 * scale)
    body = intersect(ellipse(cx, top + 48 * scale, 22 * scale, 20 * scale),
                     rect(cx - 30 * scale, top + 28 * scale, cx + 30 * scale, top + 48 * scale))
    return union(head, body)


class Canvas:
    def __init__(self, width, height, samples=4):
        self.w = width
        self.h = height
        self.s = samples
        self.px = [[(0.0, 0.0, 0.0, 0.0) for _ in range(width)] for _ in range(height)]

    def fill(self, shape, color):
        """Source-over compositing of a shape in one colour (r, g, b, a 0..255)."""
        r, g, b, a = [c / 255.0 for c in color]
        n = self.s * self.s
        for y in range(self.h):
            row = self.px[y]
            for x in range(self.w):
                hits = 0
                for sy in range(self.s):
                    for sx in range(self.s):
                        if shape(x + (sx + 0.5) / self.s, y + (sy + 0.5) / self.s):
                            hits += 1
                if not hits:
                    continue
                sa = a * hits / n
                dr, dg, db, da = row[x]
                oa = sa + da * (1 - sa)
                if oa <= 0:
                    continue
                row[x] = ((r * sa + dr * da * (1 - sa)) / oa,
                          (g * sa + dg * da * (1 - sa)) / oa,
                          (b * sa + db * da * (1 - sa)) / oa, oa)

    def save(self, path):
        rows = []
        for row in self.px:
            rows.append([tuple(int(round(min(max(c, 0.0), 1.0) * 255)) for c in p) for p in row])
        write_png(path, self.w, self.h, rows)


BLUE = (58, 141, 222, 255)
TEAL = (38, 166, 154, 255)
ORANGE = (245, 152, 48, 255)
WHITE = (255, 255, 255, 255)
SOFT_WHITE = (255, 255, 255, 200)


def user_head(path):
    size = 105
    c = Canvas(size, size)
    c.fill(rounded_rect(0, 0, size, size, 14), BLUE)
    c.fill(person(size / 2, 22, 1.35), WHITE)
    c.save(path)


def group_head(path):
    size = 105
    c = Canvas(size, size)
    c.fill(rounded_rect(0, 0, size, size, 14), TEAL)
    c.fill(person(size / 2 - 18, 28, 1.0), SOFT_WHITE)
    c.fill(person(size / 2 + 18, 28, 1.0), SOFT_WHITE)
    c.fill(person(size / 2, 22, 1.3), WHITE)
    c.save(path)


def system_group_head(path):
    size = 105
    c = Canvas(size, size)
    c.fill(rounded_rect(0, 0, size, size, 14), ORANGE)
    cx = cy = size / 2
    # A gear: a ring with eight teeth around a hole.
    teeth = []
    for i in range(8):
        ang = i * math.pi / 4
        tx, ty = cx + 30 * math.cos(ang), cy + 30 * math.sin(ang)
        teeth.append(circle(tx, ty, 7.5))
    gear = minus(union(circle(cx, cy, 29), *teeth), circle(cx, cy, 12))
    c.fill(gear, WHITE)
    c.save(path)


def app_icon(path):
    size = 64
    c = Canvas(size, size)
    c.fill(rounded_rect(2, 2, size - 2, size - 2, 12), BLUE)
    # A speech bubble with three dots.
    bubble = union(rounded_rect(12, 15, 52, 43, 9),
                   lambda x, y: 18 <= x <= 30 and 42 <= y <= 52 and (x - 18) >= (y - 42) * 1.2)
    c.fill(bubble, WHITE)
    for dx in (-10, 0, 10):
        c.fill(circle(32 + dx, 29, 3.2), BLUE)
    c.save(path)


def head_mask(path):
    """The round cut-out used on head images: clear where the head shows (the
    circle), opaque around it; the head is drawn only where the mask is clear."""
    size = 140
    c = Canvas(size, size)
    c.fill(minus(rect(0, 0, size, size), circle(size / 2, size / 2, size / 2)), WHITE)
    c.save(path)


SKIN_INI = """[public]
name=default
version=1
"""

CONFIG_INI = """[setting]
host=127.0.0.1
port=8080
appName=启络
corpName=示例科技有限公司
copyright="Copyright (C) 2024 Example Tech Ltd. All rights reserved."
registerUrl=http://www.example.com/
forgetPasswordUrl=http://www.example.com/account/forget.html
webUrl=http://www.example.com/
"""


def main():
    heads = os.path.join(OUT, "Image", "heads")
    user_head(os.path.join(heads, "user_blue.png"))
    group_head(os.path.join(heads, "group_blue.png"))
    system_group_head(os.path.join(heads, "group_system.png"))
    app_icon(os.path.join(heads, "app.png"))
    head_mask(os.path.join(heads, "140mask.png"))
    # The skin file is read as GBK; plain ASCII keeps it readable either way.
    with open(os.path.join(OUT, "Image", "skin.ini"), "w", encoding="ascii", newline="\r\n") as f:
        f.write(SKIN_INI)
    # UTF-8 with a byte-order mark, read as UTF-8 by the client.
    with open(os.path.join(OUT, "config.ini"), "w", encoding="utf-8-sig", newline="\r\n") as f:
        f.write(CONFIG_INI)


if __name__ == "__main__":
    main()
