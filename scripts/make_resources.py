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


def png_bytes(width, height, pixels):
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
    return png


def write_png(path, width, height, pixels):
    png = png_bytes(width, height, pixels)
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

    def rows(self):
        """The pixels as rows of (r, g, b, a) tuples, 0..255."""
        return [[tuple(int(round(min(max(c, 0.0), 1.0) * 255)) for c in p) for p in row]
                for row in self.px]

    def save(self, path):
        write_png(path, self.w, self.h, self.rows())


BLUE = (58, 141, 222, 255)
TEAL = (38, 166, 154, 255)
ORANGE = (245, 152, 48, 255)
WHITE = (255, 255, 255, 255)
SOFT_WHITE = (255, 255, 255, 200)


def user_head(path, colour=BLUE):
    size = 105
    c = Canvas(size, size)
    c.fill(rounded_rect(0, 0, size, size, 14), colour)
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


def scaled(shape, k):
    """The shape drawn k times as large."""
    return lambda x, y: shape(x / k, y / k)


def app_canvas(size, colour=BLUE):
    """The app's mark, drawn for 64 pixels and scaled to size."""
    k = size / 64
    c = Canvas(size, size)
    c.fill(scaled(rounded_rect(2, 2, 62, 62, 12), k), colour)
    # A speech bubble with three dots.
    bubble = union(rounded_rect(12, 15, 52, 43, 9),
                   lambda x, y: 18 <= x <= 30 and 42 <= y <= 52 and (x - 18) >= (y - 42) * 1.2)
    c.fill(scaled(bubble, k), WHITE)
    for dx in (-10, 0, 10):
        c.fill(scaled(circle(32 + dx, 29, 3.2), k), colour)
    return c


def app_icon(path):
    """The default icon of a company application whose own icon is not there
    yet: four tiles on a rounded square, 64 x 64."""
    c = Canvas(64, 64)
    c.fill(rounded_rect(2, 2, 62, 62, 12), (96, 125, 160, 255))
    for x, y in ((14, 14), (35, 14), (14, 35)):
        c.fill(rounded_rect(x, y, x + 15, y + 15, 4), WHITE)
    c.fill(circle(42.5, 42.5, 8), SOFT_WHITE)
    c.save(path)


def write_ico(path, canvases):
    """A Windows icon with one 32-bit BMP entry per canvas (rows bottom-up,
    BGRA, then an all-clear AND mask)."""
    images = []
    for c in canvases:
        header = struct.pack("<IiiHHIIiiII", 40, c.w, c.h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = bytearray()
        for row in reversed(c.rows()):
            for r, g, b, a in row:
                pixels += bytes((b, g, r, a))
        mask = bytes(((c.w + 31) // 32) * 4 * c.h)
        images.append(header + bytes(pixels) + mask)
    out = struct.pack("<HHH", 0, 1, len(canvases))
    offset = 6 + 16 * len(canvases)
    for c, image in zip(canvases, images):
        out += struct.pack("<BBBBHHII", c.w % 256, c.h % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def logo_desk_icon(path):
    """The desktop and window icon: the app's mark at the usual icon sizes.
    The largest comes first: a plain picture load takes the first image, and
    the about and new-version boxes show the mark at 90 x 90."""
    write_ico(path, [app_canvas(size) for size in (96, 48, 32, 16)])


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

# --- title bar and edit box pictures ------------------------------------------
# Title-bar buttons are 30 x 30 so they sit in the 37 px button row; hover and
# pressed states differ by their backdrop. The close button turns red.

TITLE_ICON = (96, 106, 120, 255)
HOVER_BACK = (0, 0, 0, 28)
PRESSED_BACK = (0, 0, 0, 52)
CLOSE_HOT = (232, 72, 85, 255)
CLOSE_PRESSED = (196, 43, 28, 255)


def line_shape(x0, y0, x1, y1, width):
    """A straight stroke with round ends."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def frame_shape(x0, y0, x1, y1, width):
    return minus(rect(x0, y0, x1, y1), rect(x0 + width, y0 + width, x1 - width, y1 - width))


def title_button(path, glyph, back=None, glyph_color=TITLE_ICON):
    size = 30
    c = Canvas(size, size)
    if back:
        c.fill(rounded_rect(1, 1, size - 1, size - 1, 3), back)
    c.fill(glyph, glyph_color)
    c.save(path)


def title_bar_buttons(folder):
    minimize = rect(9.5, 14.5, 20.5, 16)
    maximize = frame_shape(9.5, 9.5, 20.5, 20.5, 1.5)
    restore = union(frame_shape(9.5, 12.5, 17.5, 20.5, 1.5),
                    minus(frame_shape(12.5, 9.5, 20.5, 17.5, 1.5), rect(9.5, 12.5, 17.5, 20.5)))
    close = union(line_shape(10, 10, 20, 20, 1.6), line_shape(20, 10, 10, 20, 1.6))
    title_button(os.path.join(folder, "min_n.png"), minimize)
    title_button(os.path.join(folder, "min_h.png"), minimize, HOVER_BACK)
    for name, glyph in (("max", maximize), ("restore", restore)):
        title_button(os.path.join(folder, name + "_n.png"), glyph)
        title_button(os.path.join(folder, name + "_h.png"), glyph, HOVER_BACK)
        title_button(os.path.join(folder, name + "_p.png"), glyph, PRESSED_BACK)
    title_button(os.path.join(folder, "closeNorbtn.png"), close)
    title_button(os.path.join(folder, "closeHotbtn.png"), close, CLOSE_HOT, WHITE)
    title_button(os.path.join(folder, "closePressbtn.png"), close, CLOSE_PRESSED, WHITE)


def edit_box_icons(folder):
    # The edit box's default icon: a pencil, 20 x 20.
    c = Canvas(20, 20)
    c.fill(line_shape(5, 15, 14, 6, 3.2), TITLE_ICON)
    c.fill(line_shape(15, 5, 16, 4, 3.2), BLUE)
    c.fill(rect(3.5, 16.5, 16.5, 17.5), TITLE_ICON)
    c.save(os.path.join(folder, "DataeditBtn.png"))
    # The search field's magnifier, 16 x 16.
    c = Canvas(16, 16)
    c.fill(ring(6.5, 6.5, 5, 3.4), (122, 134, 150, 255))
    c.fill(line_shape(10.2, 10.2, 14, 14, 2), (122, 134, 150, 255))
    c.save(os.path.join(folder, "search.png"))
    # The clear button, 16 x 16: a gray disc with a white cross.
    cross = union(line_shape(5.5, 5.5, 10.5, 10.5, 1.4), line_shape(10.5, 5.5, 5.5, 10.5, 1.4))
    for name, disc in (("n", (190, 196, 204, 255)), ("h", (150, 158, 170, 255)),
                       ("p", (120, 128, 140, 255))):
        c = Canvas(16, 16)
        c.fill(circle(8, 8, 7), disc)
        c.fill(cross, WHITE)
        c.save(os.path.join(folder, "clearSearch_" + name + ".png"))


def user_sign_background(path):
    # The name strip behind a profile's name: black, clear at the top and
    # darkening downwards, stretched over the strip.
    width, height = 21, 70
    rows = []
    for y in range(height):
        alpha = round(160 * y / (height - 1))
        rows.append([(0, 0, 0, alpha)] * width)
    write_png(path, width, height, rows)


# --- the login window -------------------------------------------------------

LOGIN_TOP = (24, 132, 214)
LOGIN_BOTTOM = (64, 190, 240)
GRAY_HEAD = (176, 184, 196, 255)


def start_logo(path):
    """The placeholder panels' logo, 100 x 100: the app's mark."""
    app_canvas(100).save(path)


def login_background(path):
    """The login page: a blue gradient with two faint circles."""
    w, h = 290, 420
    c = Canvas(w, h, samples=2)
    for y in range(h):
        t = y / (h - 1)
        colour = tuple(((a + (b - a) * t) / 255.0) for a, b in zip(LOGIN_TOP, LOGIN_BOTTOM))
        c.px[y] = [colour + (1.0,) for _ in range(w)]
    c.fill(circle(250, 60, 120), (255, 255, 255, 18))
    c.fill(circle(30, 400, 150), (255, 255, 255, 14))
    c.save(path)


def padlock(cx, top):
    body = rounded_rect(cx - 6.5, top + 7, cx + 6.5, top + 16, 1.5)
    shackle = minus(ring(cx, top + 7, 5, 3.2), rect(cx - 6, top + 7, cx + 6, top + 14))
    hole = circle(cx, top + 11.5, 1.4)
    return minus(union(body, shackle), hole)


def gear(cx, cy, r):
    teeth = [circle(cx + r * math.cos(i * math.pi / 4), cy + r * math.sin(i * math.pi / 4),
                    r * 0.28) for i in range(8)]
    return minus(union(circle(cx, cy, r * 0.85), *teeth), circle(cx, cy, r * 0.38))


def write_gif(path, width, height, frames, delay_cs, palette):
    """An endlessly looping GIF. frames: lists of rows of palette indices;
    index 0 is transparent. Codes are LZW-packed as GIF readers expect."""
    min_size = max(2, (len(palette) - 1).bit_length())
    colours = list(palette) + [(0, 0, 0)] * ((1 << min_size) - len(palette))
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0xF0 | (min_size - 1), 0, 0)
    for r, g, b in colours:
        out += bytes((r, g, b))
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        out += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 0x09, delay_cs, 0, 0)
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        data = lzw_encode([i for row in frame for i in row], min_size)
        out += bytes((min_size,))
        for i in range(0, len(data), 255):
            chunk = data[i:i + 255]
            out += bytes((len(chunk),)) + chunk
        out += b"\x00"
    out += b"\x3b"
    with open(path, "wb") as f:
        f.write(bytes(out))


def lzw_encode(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    bits = bytearray()
    acc = [0, 0]  # bit buffer, bits held
    state = {}

    def reset():
        state["table"] = {(i,): i for i in range(clear)}
        state["size"] = min_size + 1
        state["next"] = end + 1

    def put(code):
        acc[0] |= code << acc[1]
        acc[1] += state["size"]
        while acc[1] >= 8:
            bits.append(acc[0] & 0xFF)
            acc[0] >>= 8
            acc[1] -= 8

    def put_data(code):
        # Readers widen the code after the entry this code makes, so the
        # writer widens at the same point.
        put(code)
        if state["next"] >= (1 << state["size"]) and state["size"] < 12:
            state["size"] += 1

    reset()
    put(clear)
    word = ()
    for k in indices:
        longer = word + (k,)
        if longer in state["table"]:
            word = longer
            continue
        put_data(state["table"][word])
        if state["next"] < 4095:
            state["table"][longer] = state["next"]
            state["next"] += 1
        else:
            put(clear)
            reset()
        word = (k,)
    if word:
        put_data(state["table"][word])
    put(end)
    if acc[1]:
        bits.append(acc[0] & 0xFF)
    return bytes(bits)


def loading_gif(path):
    """The busy ring around the head, 150 x 150: a white arc turning over a
    faint track, twelve frames."""
    size, centre = 150, 75
    frames = []
    for step in range(12):
        start = step * math.pi / 6

        def arc(x, y, start=start):
            dx, dy = x - centre, y - centre
            r = math.hypot(dx, dy)
            if not 61 <= r <= 67:
                return 0
            ang = (math.atan2(dy, dx) - start) % (2 * math.pi)
            return 1 if ang <= math.pi / 2 else 2
        frames.append([[arc(x + 0.5, y + 0.5) for x in range(size)] for y in range(size)])
    write_gif(path, size, size, frames, 8, [(0, 0, 0), (255, 255, 255), (120, 196, 240)])


def login_window_images(folder):
    login_background(os.path.join(folder, "login.png"))
    c = Canvas(117, 117)
    c.fill(ring(58.5, 58.5, 58.5, 53.5), (255, 255, 255, 110))
    c.save(os.path.join(folder, "headMask.png"))
    loading_gif(os.path.join(folder, "loading.gif"))
    for suffix, alpha in (("n", 170), ("h", 255)):
        c = Canvas(18, 18)
        c.fill(person(9, 0.5, 0.36), (255, 255, 255, alpha))
        c.save(os.path.join(folder, "personimage_" + suffix + ".png"))
        c = Canvas(18, 18)
        c.fill(padlock(9, 0.5), (255, 255, 255, alpha))
        c.save(os.path.join(folder, "password_" + suffix + ".png"))
    c = Canvas(14, 14)
    c.fill(frame_shape(1, 1, 13, 13, 1.2), WHITE)
    c.save(os.path.join(folder, "remember_pswd_n.png"))
    c = Canvas(14, 14)
    c.fill(rounded_rect(1, 1, 13, 13, 2), WHITE)
    c.fill(union(line_shape(3.8, 7.2, 6, 9.6, 1.6), line_shape(6, 9.6, 10.4, 4.4, 1.6)),
           LOGIN_TOP + (255,))
    c.save(os.path.join(folder, "remember_pswd_s.png"))
    for suffix, alpha in (("n", 200), ("h", 255), ("p", 150)):
        c = Canvas(12, 12)
        c.fill(gear(6, 6, 4.6), (255, 255, 255, alpha))
        c.save(os.path.join(folder, "set_" + suffix + ".png"))
    # A white cross with a soft dark edge, so that it shows on the blue login
    # page and on the white server page alike.
    cross = union(line_shape(7, 9, 15, 17, 1.5), line_shape(15, 9, 7, 17, 1.5))
    edge = union(line_shape(7, 9, 15, 17, 3.2), line_shape(15, 9, 7, 17, 3.2))
    for name, back in (("closeNorbtn", None), ("closeHotbtn", CLOSE_HOT),
                       ("closePressbtn", CLOSE_PRESSED)):
        c = Canvas(22, 26)
        if back:
            c.fill(rect(0, 0, 22, 26), back)
        else:
            c.fill(edge, (60, 70, 84, 150))
        c.fill(cross, WHITE)
        c.save(os.path.join(folder, name + ".png"))
    c = Canvas(6, 13)
    c.fill(union(line_shape(5, 1, 1, 6.5, 1.4), line_shape(1, 6.5, 5, 12, 1.4)),
           (100, 100, 100, 255))
    c.save(os.path.join(folder, "ReturnBack.png"))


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


# --- the skin file ----------------------------------------------------------
# Every group and key the client knows, in file order: (group, title comment,
# [(key, value as written, comment or None)]). Values the windows rely on are
# the shipped ones; the rest are our own colours. A few lines keep the quirks
# the reader must cope with: a blank before the semicolon (HotBkcolor_Confirm),
# a blank after the equals sign, a quoted value, six-digit colours and one
# line without semicolon (below).
SKIN_GROUPS = [
    ("public", "公共颜色", [
        ("MainWindowBorderColor", "#ff2b3e55", "主窗口外边框"),
        ("SubWindowBorderColor", "#ffc0c1c2", "其它窗口外边框"),
        ("BorderColorBetweenControl", "#ffe0e0e0", "控件之间的分隔线"),
        ("SessionBubbleColor_left", "#ffe0e0e0", "左侧气泡"),
        ("SessionBubbleColor_right", "#ff87deff", "右侧气泡"),
    ]),
    ("ButtonCommonAttribute", "按钮公共属性", [
        ("NorBkcolor_Confirm", "#ff1eb1e9", "确定按钮背景"),
        ("HotBkcolor_Confirm", "#ff1ccdde ", "确定按钮悬停背景"),
        ("PressDownbkcolor_Confirm", "#ff1cb6de", "确定按钮按下背景"),
        ("Disiblebkcolor_Confirm", "#ff5edce8", "确定按钮禁用背景"),
        ("NorTextColor_Confirm", "#ffffffff", "确定按钮文字"),
        ("BorderSize_Confirm", "1", "确定按钮边框宽度"),
        ("BorderColor_Confirm", "#fff5f5f5", "确定按钮边框"),
        ("NorBkcolor_Cancel", "#ffffffff", "取消按钮背景"),
        ("HotBkcolor_Cancel", "#fff5f5f5", "取消按钮悬停背景"),
        ("PressDownbkcolor_Cancel", "#ffececec", "取消按钮按下背景"),
        ("Disiblebkcolor_Cancel", "#ffe3e3e3", "取消按钮禁用背景"),
        ("NorTextColor_Cancel", "#ff000000", "取消按钮文字"),
        ("BorderSize_Cancel", "1", "取消按钮边框宽度"),
        ("BorderColor_Cancel", "#ffe1e1e1", "取消按钮边框"),
    ]),
    ("CBaseLoginWnd", "登录窗口", [
        ("UnderLine_EeditFocus", "#ff1eb1e9", "输入框下划线(有焦点)"),
        ("UnderLine_EeditUnFocus", "#ffeaedf1", "输入框下划线(无焦点)"),
        ("NorBkcolor_Confirm", "#ff1eb1e9", "登录按钮背景"),
        ("HotBkcolor_Confirm", "#ff1aabe2", None),
        ("PressDownbkcolor_Confirm", "#ff17a6dd", None),
        ("NorTextColor_Confirm", "#ffffffff", None),
        ("NorBkcolor_Cancel", "#fff45e69", "取消登录按钮背景"),
        ("HotBkcolor_Cancel", "#ffef5863", None),
        ("PressDownbkcolor_Cancel", "#ffe74e59", None),
        ("NorTextColor_Cancel", "#ffffffff", None),
        ("BorderSize_Cancel", "0", None),
        ("BorderColor_Cancel", "#fff45e69", None),
    ]),
    ("CBaseQiroMainWin", "主窗口", [
        ("LeftGuideBkColor", "#ff2189b0", "左侧导航栏"),
        ("SearchAreaBkColor", "#ffdfe3e8", None),
        ("SearchAreaTextColor", "#ff333333", None),
        ("ChatListBkColor", "#ffeaedf1", None),
        ("ChatListItemNorBkColor", "#ffeaedf1", None),
        ("ChatListItemHotBkColor", "#ffe0e4e9", None),
        ("ChatListItemSelectBkColor", "#fffff1bd", None),
        ("ChatListItemTitleTextColor", "#ff353535", None),
        ("ChatListItemDesTextColor", " #ff999999", None),
        ("ChatListItemDateTextColor", "#ffa6a6a6", None),
    ]),
    ("CBaseAddressBox", "通讯录", [
        ("AddressListBkColor", "#ffeaedf1", None),
        ("AddressListItemNorBkColor", "#ffeaedf1", None),
        ("AddressListItemHotBkColor", "#ffe0e4e9", None),
        ("AddressListItemSelectBkColor", "#fffff1bd", None),
        ("AddressListItemTitleTextColor", "#ff353535", None),
        ("AddressListLabelItemBkColor", "#ffd7dee7", None),
        ("AddressListLabelItemTextColor", "#ff666666", None),
        ("JobTipListBkColor", "#ffeaedf1", None),
        ("JobTipListItemNorBkColor", "#ffeaedf1", None),
        ("JobTipListItemHotBkColor", "#ffe0e4e9", None),
        ("JobTipListItemSelectBkColor", "#fffff1bd", None),
        ("JobTipListHeadTextColor", "#ff353535", None),
        ("JobTipListItemTitleTextColor", "#ff353535", None),
        ("JobTipListItemDesTextColor", "#ff999999", None),
        ("JobTipListItemDateTextColor", "#ffa6a6a6", None),
        ("ConversationLayoutDefBkColor", "#fff4f6f5", "会话区默认背景"),
        ("SearchListBkColor", "#ffeaedf1", "搜索结果列表背景"),
        ("SearchListItemNorBkColor", "#ffeaedf1", None),
        ("SearchListItemHotBkColor", "#ffe0e4e9", None),
        ("SearchListItemSelectBkColor", "#fffff1bd", None),
        ("SearchListItemTitleTextColor", "#ff353535", None),
        ("SearchListLabelItemBkcolor", "#ffd7dee7", None),
        ("SearchListLabelItemTextColor", "#ff666666", None),
    ]),
    ("CBaseNewFriendShowBox", "新的朋友", [
        ("NewFriendListBkColor", "#ffffffff", None),
        ("NewFriendListItemNorBkColor", "#ffffffff", None),
        ("NewFriendListItemHotBkColor", "#ffe0e4e9", None),
        ("NewFriendListItemSelectBkColor", "#fffff1bd", None),
        ("NewFriendListItemTitleTextColor", "#ff353535", None),
    ]),
    ("CBaseAddressTreeShowBox", "组织架构", [
        ("AddressTreeBkColor", "#ffffffff", None),
        ("AddressTreeItemNorBkColor", "#ffffffff", None),
        ("AddressTreeItemHotBkColor", "#ffe0e4e9", None),
        ("AddressTreeItemSelectBkColor", "#fffff1bd", None),
        ("AddressTreeItemTextColor", "#ff353535", None),
    ]),
    ("CBaseGroupShowBox", "群组", [
        ("GroupListBkColor", "#ffffffff", None),
        ("GroupListItemNorBkColor", "#ffffffff", None),
        ("GroupListItemHotBkColor", "#ffe0e4e9", None),
        ("GroupListItemSelectBkColor", "#fffff1bd", None),
        ("GroupListItemTitleTextColor", "#ff353535", None),
    ]),
    ("CBaseFriendCorpShowBox", "合作伙伴", [
        ("PartnerTreeBkColor", "#ffffffff", None),
        ("PartnerTreeItemNorBkColor", "#ffffffff", None),
        ("PartnerTreeItemHotBkColor", "#ffe0e4e9", None),
        ("PartnerTreeItemSelectBkColor", "#fffff1bd", None),
        ("PartnerTreeItemTextColor", "#ff353535", None),
    ]),
    ("CBaseCreateGroupBox", "选择联系人", [
        ("SearchAreaBkColor", "#ffdfe3e8", None),
        ("SearchAreaTextColor", "#ff333333", None),
        ("SearchAreaTipTextColor", "#ff999999", None),
        ("LeftListBkColor", "#ffeaedf1", None),
        ("LeftListItemNorBkColor", "#ffeaedf1", None),
        ("LeftListItemHotBkColor", "#ffe0e4e9", None),
        ("LeftListItemSelectBkColor", "#fffff1bd", None),
        ("LeftListItemTitleTextColor", "#ff353535", None),
        ("LeftListLabelItemBkColor", "#ffd7dee7", None),
        ("LeftListLabelItemTextColor", "#ff666666", None),
        ("SearchListBkColor", "#fff4f6f5", None),
        ("SearchListItemNorBkColor", "#fff4f6f5", None),
        ("SearchListItemHotBkColor", "#ffe0e4e9", None),
        ("SearchListItemSelectBkColor", "#fffff1bd", None),
        ("SearchListItemTitleTextColor", "#ff353535", None),
        ("AddressTreeBkColor", "#fff4f6f5", None),
        ("AddressTreeItemNorBkColor", "#fff4f6f5", None),
        ("AddressTreeItemHotBkColor", "#ffe0e4e9", None),
        ("AddressTreeItemSelectBkColor", "#fffff1bd", None),
        ("AddressTreeItemTextColor", "#ff353535", None),
        ("PartnerTreeBkColor", "#fff4f6f5", None),
        ("PartnerTreeItemNorBkColor", "#fff4f6f5", None),
        ("PartnerTreeItemHotBkColor", "#ffe0e4e9", None),
        ("PartnerTreeItemSelectBkColor", "#fffff1bd", None),
        ("PartnerTreeItemTextColor", "#ff353535", None),
        ("SelectTreeBkColor", "#ffffffff", None),
        ("SelectTreeItemNorBkColor", "#ffffffff", None),
        ("SelectTreeItemHotBkColor", "#ffffffff", None),
        ("SelectTreeItemSelectBkColor", "#ffffffff", None),
        ("SelectTreeItemTextColor", "#ff353535", None),
    ]),
    ("CBaseSessionWin", "聊天窗口", [
        ("ListViewBkColor", "#fff9f9fa", "消息列表背景"),
        ("TitleTextColor", "#ff000000", None),
        ("MessageRemindItemBkcolor", "#ffdadada", None),
        ("MessageRemindTextColor", "#ffffffff", None),
        ("MessageRemindTextFont", "12", None),
        ("ChaterNameTextColor", "#ff999999", None),
        ("ChaterNameTextFont", "12", None),
        ("TimeTextColor", "#ffa6a6a6", None),
        ("TimeTextFont", "12", None),
        ("ChatLeftItemBkColor", "#ffffffff", None),
        ("ChatRightItemBkColor", "#ffb6e6fb", None),
        ("ChatItemTextColor", "#ff000000", None),
        ("ChatItemTextFont", "17", None),
        ("FileItemBkColor", "#ffffffff", None),
        ("FileNameTextColor", "#ff333333", None),
        ("FileNameTextFont", "14", None),
        ("FileSizeTextColor", "#ffa6a6a6", None),
        ("FileSizeTextFont", "12", None),
        ("FileTipTextColor", "#ff288add", None),
        ("FileTipTextFont", "12", None),
        ("VoiceLeftItemBkColor", "#ffffffff", None),
        ("VoiceRightItemBkColor", "#ffb6e6fb", None),
        ("SendBtnNorBkcolor", "#fff5f5f5", "发送按钮"),
        ("SendBtnHotBkcolor", "#ff1eb1e9", None),
        ("SendBtnPressDownbkcolor", "#ff17a6dd", None),
        ("SendBtnNorTextColor", "#ff606060", None),
        ("SendBtnHotTextColor", "#ffffffff", None),
        ("SendBtnBorderSize", "1", None),
        ("SendBtnBorderColor", "#ffe3e3e3", None),
    ]),
    ("CAppChatWin", "应用消息窗口", [
        ("ListViewBkColor", "#fff9f9fa", None),
        ("TitleTextColor", "#ff000000", None),
        ("TimeTextColor", "#ffa6a6a6", None),
        ("TimeTextFont", "12", None),
    ]),
    ("CBaseApplicationWin", "应用中心", [
        ("AppListBkColor", "#ffffffff", None),
        ("AppListItemNorBkColor", "#ffffffff", None),
        ("AppListItemHotBkColor", "#ffe0e4e9", None),
        ("AppListItemSelectBkColor", "#fffff1bd", None),
        ("AppListItemTitleTextColor", "#ff353535", None),
    ]),
    ("CBaseGroupSettingsBox", "群设置", [
        ("barColor", "#ffe3e7e5", None),
        ("winBkColor", "#fff0f0f0", None),
        ("TextColor", "#ff434444", None),
        ("ListBkColor", "#ffffffff", None),
        ("ListItemNorBkColor", "#ffffffff", None),
        ("ListItemHotBkColor", "#ffe0e4e9", None),
        ("ListItemSelectBkColor", "#fffff1bd", None),
        ("ListItemTitleTextColor", "#ff353535", None),
        ("DelBtnNorBkColor", '"#ff858585"', "删除按钮"),
        ("DelBtnHotBkColor", "#ff7d7c7c", None),
        ("DelBtnPressBkColor", "#ff737171", None),
        ("SearchAreaBkColor", "#ffffffff", None),
        ("SearchAreaTextColor", "#ff333333", None),
        ("SearchAreaTipTextColor", "#ff999999", None),
        ("SearchListItemHotBkColor", "#ffe0e4e9", None),
        ("SearchListItemSelectBkColor", "#fffff1bd", None),
    ]),
    ("CBaseMsgHistoryWin", "消息管理器", [
        ("ListBkColor", "#ffeaedf1", None),
        ("ListItemNorBkColor", "#ffeaedf1", None),
        ("ListItemHotBkColor", "#ffe0e4e9", None),
        ("ListItemSelectBkColor", "#fffff1bd", None),
        ("ListItemTitleTextColor", "#ff353535", None),
        ("ListItemDesTextColor", "#ff999999", None),
        ("ListItemDateTextColor", "#ffa6a6a6", None),
    ]),
    ("CBaseSelGroupAdminsWin", "选择群管理员", [
        ("ListBkColor", "#ffeaedf1", None),
        ("ListItemNorBkColor", "#ffeaedf1", None),
        ("ListItemHotBkColor", "#ffe0e4e9", None),
        ("ListItemSelectBkColor", "#fffff1bd", None),
        ("ListItemTitleTextColor", "#ff353535", None),
    ]),
    ("CPersonalDataWin", "个人资料", [
        ("DownWindowColor", "#ffffffff", None),
        ("LabeltextColor", "#ff747474", None),
        ("SplitcolumnColor", "#fff2f2f2", None),
    ]),
    ("CSetAvatar", "设置头像", [
        ("ChooseBtn_NorColor", "#ffffffff", None),
        ("ChooseBtn_HotColor", "#fff5f5f5", None),
        ("ChooseBtn_BorderColor", "#ffe1e1e1", None),
        ("ChooseBtn_TextColor", "#ff000000", None),
        ("ChooseBtn_HotTextColor", "#ff000000", None),
        ("CameraBtn_NorColor", "#ffffffff", None),
        ("CameraBtn_HotColor", "#fff5f5f5", None),
        ("CameraBtn_BorderColor", "#ffe1e1e1", None),
        ("CameraBtn_TextColor", "#ff000000", None),
        ("CameraBtn_HotTextColor", "#ff000000", None),
        ("SaveBtn_NorColor", "#ff1eb1e9", None),
        ("SaveBtn_HotColor", "#ff1ccdde", None),
        ("SaveBtn_BorderColor", "#ff1eb1e9", None),
        ("SaveBtn_TextColor", "#ffffffff", None),
        ("SaveBtn_HotTextColor", "#ffffffff", None),
        ("CancelBtn_NorColor", "#ffffffff", None),
        ("CancelBtn_HotColor", "#fff5f5f5", None),
        ("CancelBtn_BorderColor", "#ffe1e1e1", None),
        ("CancelBtn_TextColor", "#ff000000", None),
        ("CancelBtn_HotTextColor", "#ff000000", None),
    ]),
    ("CCameraForm", "拍照", [
        ("SaveBtn_NorColor", "#ffffffff", None),
        ("SaveBtn_HotColor", "#ff1ccdde", None),
        ("SaveBtn_BorderColor", "#E5E5E5", None),
        ("SaveBtn_TextColor", "#ff888888", None),
        ("SaveBtn_HotTextColor", "#fffffbf0", None),
        ("CancelBtn_NorColor", "#ffffffff", None),
        ("CancelBtn_HotColor", "#ff1ccdde", None),
        ("CancelBtn_BorderColor", "#E5E5E5", None),
        ("CancelBtn_TextColor", "#ff888888", None),
        ("CancelBtn_HotTextColor", "#fffffbf0", None),
        ("CameraBtn_NorColor", "#ffffffff", None),
        ("CameraBtn_HotColor", "#ff1ccdde", None),
        ("CameraBtn_BorderColor", "#E5E5E5", None),
        ("CameraBtn_TextColor", "#ff888888", None),
        ("CameraBtn_HotTextColor", "#fffbf0", None),
        ("CameraAgainBtn_NorColor", "#ffffffff", None),
        ("CameraAgainBtn_HotColor", "#ff1ccdde", None),
        ("CameraAgainBtn_BorderColor", "#E5E5E5", None),
        ("CameraAgainBtn_TextColor", "#ff888888", None),
        ("CameraAgainBtn_HotTextColor", "#fffbf0", None),
    ]),
    ("CForwardSearch", "转发搜索", [
        ("ListItemBkColor", "#ffffffff", None),
        ("ListItemHotBkColor", "#ffe0e4e9", None),
        ("ListItemSelectedBkColor", "#fffff1bd", None),
        ("SearchAreaBkColor", "#E5E5E5", None),
        ("SearchAreaTextColor", "#333333", None),
        ("SearchAreaTipTextColor", "#999999", None),
    ]),
    ("@PersonWnd", "@成员", [
        ("ListItemBkColor", "#ffffffff", None),
        ("ListItemHotBkColor", "#ffe0e4e9", None),
        ("ListItemSelectedBkColor", "#fffff1bd", None),
    ]),
    ("CAddGroupManagerWnd", "添加群管理员", [
        ("ListBkColor", "#ffeaedf1", None),
        ("ListItemNorBkColor", "#ffeaedf1", None),
        ("ListItemHotBkColor", "#ffe0e4e9", None),
        ("ListItemSelectBkColor", "#fffff1bd", None),
        ("ListItemTitleTextColor", "#ff353535", None),
    ]),
    ("CQuickReplyWnd", "快捷回复", [
        ("ListItemBkColor", "#ffeaedf1", None),
        ("ListItemHotBkColor", "#ff337fd1", None),
        ("ListItemSelectedBkColor", "#ff337fd1", None),
    ]),
    ("CBaseClearCacheWin", "清除缓存", [
        ("FontColor", "#ff434141", None),
        ("NorBkcolor", "#ffffffff", None),
        ("BtnBkColor", "#ff1eb1e9", None),
        ("BtnHotBkColor", "#ff1ccdde", None),
        ("SplitLineColor", "#ffe6e6e6", None),
    ]),
    ("CBaseSystemSettingsWin", "系统设置", [
        ("SplitLineColor", "#ffe6e6e6", None),
        ("FontColor", "#ff434141", None),
        ("GroupNameFontColor", "#ffA3A3A3", None),
        ("UpdataBtnFontColor", "#ff529ef0", None),
        ("NorBkcolor", "#ffffffff", None),
        ("ListItemHotBkColor", "#fff1f1f1", None),
        ("EditHoverColor", "#ffa7a7a7", None),
        ("RedBtnBkColor", "#fff24450", None),
    ]),
    ("CBasePersonalSettingsWin", "个人设置", [
        ("SplitLineColor", "#ffe6e6e6", None),
        ("FontColor", "#ff434141", None),
        ("EditFontColor", "#ffA3A3A3", None),
        ("GroupNameFontColor", "#ffA3A3A3", None),
        ("NorBkcolor", "#ffffffff", None),
        ("EditHeadBtnBkColor", "#ff3f3f3f", None),
        ("BorderColor_Cancel", "#ffbfbfbf", None),
        ("BtnSveBkColor", "#ff1bcdde", None),
        ("BtnCloseBkColor", "#ffffffff", None),
    ]),
    ("CBaseGroupShareWin", "群文件", [
        ("SplitLineColor", "#ffe6e6e6", None),
        ("FileNameFontColor", "#ff333333", None),
        ("FileTimeFontColor", "#ffA6A6A6", None),
        ("UpBtnBkColor", "#ff1ccded", None),
        ("NorBkcolor", "#fff4f6f5", None),
        ("DownBtnFontColor", "#ff288add", None),
        ("ItemHotBkColor", "#ffe1e2e3", None),
        ("ItemSelectBkColor", "#ffc4c5c6", None),
        ("ItemBtnBkColor", "#00ffffff", None),
        ("TitleBkColor", "#ffe4e8e6", None),
    ]),
    ("CBaseMessageBoxWin", "消息提醒框", [
        ("SplitLineColor", "#ffd1d1d1", None),
        ("MsgFontColor", "#ff000000", None),
        ("BtnFontColor", "#ff1e72d1", None),
        ("NorBkcolor", "#fff5f5f5", None),
        ("ItemHotBkColor", "#ffe2e2e2", None),
        ("ItemSelectBkColor", "#ffe2e2e2", None),
        ("ItemBtnBkColor", "#00ffffff", None),
        ("ItemNameFontColor", "#ff353535", None),
        ("ItemSubFontColor", "#ffa0a0a0", None),
        ("TitleBkColor", "#fff5f5f5", None),
    ]),
    ("CBaseQuickReplyWin", "快捷回复窗口", [
        ("SplitLineColor", "#ffe0e0e0", None),
        ("NorFontColor", "#ff353535", None),
        ("NorBkcolor", "#fff5f5f5", None),
        ("ItemNorBkColor", "#ffeaedf1", None),
        ("ItemHotBkColor", "#ff337fd1", None),
        ("ItemSelectBkColor", "#ff337fd1", None),
        ("BarLabelFontColor", "#ff000000", None),
        ("WinBkColor", "#ffffffff", None),
        ("TextEditColor", "#ff00a0e9", None),
        ("BtnBkColor", "#ff1eb1e9", None),
        ("BtnHotBkColor", "#ff1ccdde", None),
        ("ComboboxColor", "#ffdbdbdb", None),
        ("ComboboxColorLabelText", "#ff424141", None),
        ("ComboboxColorListText", "#ff828181", None),
    ]),
    ("CBaseComboBox", "下拉框", [
        ("ListFontColor", "#ff828181", None),
    ]),
    ("CBaseRelayWin", "转发窗口", [
        ("SplitLineColor", "#ffe0e0e0", None),
        ("NorFontColor", "#ff353535", None),
        ("NorBkcolor", "#ffeaebed", None),
        ("ListBKColor", "#fff5f5f5", None),
        ("ItemNorBkColor", "#ffeaedf1", None),
        ("ItemHotBkColor", "#ffe0e4e9", None),
        ("ItemSelectBkColor", "#fffff1bd", None),
        ("ClientItemFontColor", "#ff353535", None),
        ("GroupItemFontBkColor", "#ff414141", None),
    ]),
    ("CBaseNewVersionWin", "新版本提示", [
        ("NorBkcolor", "#fff4f6f5", None),
        ("VersionFontColor", "#ff262825", None),
        ("FontColor", "#ff787878", None),
        ("SplitLineColor", "#ffd1d1d1", None),
    ]),
    ("CBaseAboutWin", "关于", [
        ("NorBkcolor", "#ffffffff", None),
        ("NameFontColor", "#ff000000", None),
        ("TitleFontColor", "#ff919191", None),
        ("FontColor", "#ff787878", None),
    ]),
]

# The one setting written without its semicolon: the reader then takes the
# blanks and the comment into the value.
SKIN_LINE_WITHOUT_SEMICOLON = ("CBaseAddressBox", "SearchListBkColor")


def skin_ini_text():
    lines = ["// 皮肤配置文件: 颜色为 #AARRGGBB, 尺寸为整数", ""]
    for group, title, entries in SKIN_GROUPS:
        if group not in ("public", "ButtonCommonAttribute"):
            lines.append("/" * 60)
        lines.append("// " + title)
        lines.append("[" + group + "]")
        for key, value, comment in entries:
            if (group, key) == SKIN_LINE_WITHOUT_SEMICOLON:
                line = key + "=" + value + "      //" + (comment or "")
            else:
                line = key + "=" + value + ";"
                if comment:
                    line += "    //" + comment
            lines.append(line)
        lines.append("")
    return "\r\n".join(lines)


def write_skin_ini(path):
    """The skin file is GBK with CR LF line ends, as the client reads it."""
    with open(path, "wb") as f:
        f.write(skin_ini_text().encode("gbk"))


def main():
    heads = os.path.join(OUT, "Image", "heads")
    user_head(os.path.join(heads, "user_blue.png"))
    group_head(os.path.join(heads, "group_blue.png"))
    system_group_head(os.path.join(heads, "group_system.png"))
    app_icon(os.path.join(heads, "app.png"))
    head_mask(os.path.join(heads, "140mask.png"))
    file_type_icons(os.path.join(OUT, "Image", "public", "fileext"))
    logo_desk_icon(os.path.join(OUT, "Image", "public", "logo_desk.ico"))
    public = os.path.join(OUT, "Image", "public")
    title_bar_buttons(public)
    edit_box_icons(public)
    start_logo(os.path.join(public, "StartLogo.png"))
    user_sign_background(os.path.join(public, "user_sign_bg.png"))
    # The head shown before an account is known.
    user_head(os.path.join(heads, "user_gray.png"), GRAY_HEAD)
    login = os.path.join(OUT, "Image", "loginWnd")
    os.makedirs(login, exist_ok=True)
    login_window_images(login)
    import list_pictures  # the rows' pictures use the shapes above
    list_pictures.draw(public)
    write_skin_ini(os.path.join(OUT, "Image", "skin.ini"))
    from face_resources import write_face_resources
    write_face_resources(OUT)
    from sound_resources import write_sound_resources
    write_sound_resources(OUT)
    import main_pictures  # the main window's pictures use the shapes above
    main_pictures.draw(OUT)
    from session_view_resources import write_session_view_resources
    write_session_view_resources(OUT)
    import tray_pictures  # the offline tray icon is the app's mark in grey
    tray_pictures.draw(public)
    import session_win_pictures  # the chat window's pictures use the shapes above
    session_win_pictures.draw(OUT)
    import photo_view_pictures  # the picture viewer's pictures use the shapes above
    photo_view_pictures.draw(OUT)
    import capture_pictures  # the screenshot editor's buttons use the shapes above
    capture_pictures.draw(OUT)
    import history_pictures  # the history rows' pictures use the shapes above
    history_pictures.draw(OUT)
    import settings_pictures  # the settings windows' pictures use the shapes above
    settings_pictures.draw(public)
    import desktop_pictures  # the installed launcher icon is the app's mark
    desktop_pictures.draw(OUT)
    import groups_pictures  # the group windows' pictures use the shapes above
    groups_pictures.draw(public)
    import personal_settings_pictures  # the profile window's pen uses the shapes above
    personal_settings_pictures.draw(OUT)
    # UTF-8 with a byte-order mark, read as UTF-8 by the client.
    with open(os.path.join(OUT, "config.ini"), "w", encoding="utf-8-sig", newline="\r\n") as f:
        f.write(CONFIG_INI)


if __name__ == "__main__":
    main()
