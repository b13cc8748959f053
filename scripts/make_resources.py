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


# --- file-type icons (32 x 32): a page with a folded corner in the type's
# colour and its name in a small pixel font, or a picture for images ---------

GLYPHS = {  # 3 x 5 pixel letters, rows top to bottom
    "A": ("010", "101", "111", "101", "101"), "C": ("011", "100", "100", "100", "011"),
    "D": ("110", "101", "101", "101", "110"), "E": ("111", "100", "110", "100", "111"),
    "F": ("111", "100", "110", "100", "100"), "H": ("101", "101", "111", "101", "101"),
    "I": ("111", "010", "010", "010", "111"),
    "L": ("100", "100", "100", "100", "111"), "M": ("101", "111", "111", "101", "101"),
    "O": ("010", "101", "101", "101", "010"), "P": ("110", "101", "110", "100", "100"),
    "R": ("110", "101", "110", "101", "101"), "S": ("011", "100", "010", "001", "110"),
    "T": ("111", "010", "010", "010", "010"), "X": ("101", "101", "010", "101", "101"),
    "Z": ("111", "001", "010", "100", "111"), "3": ("110", "001", "010", "001", "110"),
    "4": ("101", "101", "111", "001", "001"), "?": ("110", "001", "010", "000", "010"),
}


def pixel_text(text, left, top, scale):
    """The text's glyph cells as one shape, letters one cell apart."""
    cells = []
    for i, ch in enumerate(text):
        for row, bits in enumerate(GLYPHS[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    x0 = left + (i * 4 + col) * scale
                    y0 = top + row * scale
                    cells.append(rect(x0, y0, x0 + scale, y0 + scale))
    return union(*cells)


def page_shape():
    """A sheet of paper with its top-right corner folded down."""
    body = rounded_rect(6, 1, 26, 31, 2)
    return minus(body, lambda x, y: x - 19 > y - 1)


def fold_shape():
    return lambda x, y: 19 <= x <= 26 and 1 <= y <= 8 and x - 19 <= y - 1


def file_icon(path, label, colour):
    """The page in a pale tint of the type's colour, a band in the colour
    across it and the type's name in white on the band."""
    c = Canvas(32, 32)
    r, g, b, _ = colour
    c.fill(page_shape(), colour)
    c.fill(intersect(page_shape(), rounded_rect(7.2, 2.2, 24.8, 29.8, 1)),
           (255 - (255 - r) // 6, 255 - (255 - g) // 6, 255 - (255 - b) // 6, 255))
    c.fill(fold_shape(), colour)
    c.fill(rounded_rect(1, 14, 31, 28, 2), colour)
    scale = 2
    width = (len(label) * 4 - 1) * scale
    c.fill(pixel_text(label, 16 - width / 2, 16, scale), WHITE)
    c.save(path)


def image_icon(path):
    """A framed picture of a hill under a sun: any picture file."""
    c = Canvas(32, 32)
    c.fill(rounded_rect(3, 5, 29, 27, 3), (46, 160, 67, 255))
    c.fill(rect(6, 8, 26, 24), (214, 239, 255, 255))
    c.fill(circle(21, 12.5, 2.6), (255, 196, 0, 255))
    c.fill(intersect(lambda x, y: y >= 24 - (10 - abs(x - 12)) * 1.3, rect(6, 8, 26, 24)),
           (46, 160, 67, 255))
    c.fill(intersect(lambda x, y: y >= 24 - (6 - abs(x - 21)) * 1.1, rect(6, 8, 26, 24)),
           (30, 120, 50, 255))
    c.save(path)


FILE_ICONS = [  # icon file, label, colour
    ("doc.png", "DOC", (43, 87, 154, 255)),
    ("xls.png", "XLS", (33, 115, 70, 255)),
    ("ppt.png", "PPT", (208, 68, 35, 255)),
    ("pdf.png", "PDF", (220, 40, 40, 255)),
    ("txt.png", "TXT", (110, 118, 129, 255)),
    ("xml.png", "XML", (0, 137, 150, 255)),
    ("htm.png", "HTM", (228, 120, 30, 255)),
    ("zip.png", "ZIP", (150, 110, 50, 255)),
    ("rar.png", "RAR", (120, 60, 150, 255)),
    ("exe.png", "EXE", (60, 70, 90, 255)),
    ("mp3.png", "MP3", (225, 60, 130, 255)),
    ("mp4.png", "MP4", (100, 70, 200, 255)),
    ("unknow.png", "?", (150, 156, 165, 255)),
]


def file_type_icons(folder):
    for name, label, colour in FILE_ICONS:
        file_icon(os.path.join(folder, name), label, colour)
    image_icon(os.path.join(folder, "img.png"))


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
    file_type_icons(os.path.join(OUT, "Image", "public", "fileext"))
    # The skin file is read as GBK; plain ASCII keeps it readable either way.
    with open(os.path.join(OUT, "Image", "skin.ini"), "w", encoding="ascii", newline="\r\n") as f:
        f.write(SKIN_INI)
    # UTF-8 with a byte-order mark, read as UTF-8 by the client.
    with open(os.path.join(OUT, "config.ini"), "w", encoding="utf-8-sig", newline="\r\n") as f:
        f.write(CONFIG_INI)


if __name__ == "__main__":
    main()
