"""The message view's pictures: the two sets of bubble slices, the strip
under a map's address, the send-state and tip pictures, the placeholders of
pictures and maps, the rich-link card's arrow and mark and the loading
animation (an animated GIF written here with its own LZW coder)."""
import math
import os

from make_resources import (Canvas, WHITE, circle, intersect, line_shape, minus, rect,
                            rounded_rect, union)

# The message view's background (the chat window's list colour): slices paint
# it outside the bubble's rounded body, and the skin colour of the side fills
# the rest (the bubble's own background shows through).
VIEW_BACK = (249, 249, 250, 255)
SIDE_COLOUR = {"left": (224, 224, 224, 255), "right": (135, 222, 255, 255)}
RADIUS = 4
TAIL = 8  # width of the tail zone in the 17 px column


def bubble_slice(path, width, height, body, corner, tail, colour):
    """body: the rectangle of the bubble's body inside this slice (may reach
    past the slice); corner: the body's corner point to round, or None; tail:
    (tip x, tip y, base x) of the pointer drawn in the side's colour, or None."""
    c = Canvas(width, height)
    x0, y0, x1, y1 = body
    if corner is None:
        inside = rect(x0, y0, x1, y1)
    else:
        inside = rounded_rect(x0, y0, x1, y1, RADIUS)
    c.fill(minus(rect(0, 0, width, height), inside), VIEW_BACK)
    if tail:
        tip_x, tip_y, base_x = tail

        def pointer(x, y):
            # A triangle from the tip to the body's edge, 8 px high at the base.
            span = abs(base_x - tip_x)
            t = abs(x - tip_x) / span if span else 0
            between = min(tip_x, base_x) <= x <= max(tip_x, base_x) + 0.5
            return between and abs(y - tip_y) <= 4 * t + 0.3
        c.fill(pointer, colour)
    c.save(path)


def bubble_slices(folder, side):
    """Left bubbles have the 17 px column with the tail on the left, right
    bubbles on the right. A body far larger than a slice stands for "the body
    goes on past this edge"."""
    colour = SIDE_COLOUR[side]
    big = 1000
    out = os.path.join(folder, side)
    if side == "left":
        bubble_slice(os.path.join(out, "left_top.png"), 17, 18, (TAIL, 0, big, big), True,
                     (1, 12, TAIL), colour)
        bubble_slice(os.path.join(out, "left_center.png"), 17, 2, (TAIL, -big, big, big), None,
                     None, colour)
        bubble_slice(os.path.join(out, "left_bottom.png"), 17, 8, (TAIL, -big, big, 8), True,
                     None, colour)
        bubble_slice(os.path.join(out, "right_top.png"), 9, 9, (-big, 0, 9, big), True, None,
                     colour)
        bubble_slice(os.path.join(out, "right_center.png"), 9, 2, (-big, -big, 9, big), None,
                     None, colour)
        bubble_slice(os.path.join(out, "right_bottom.png"), 9, 9, (-big, -big, 9, 9), True, None,
                     colour)
    else:
        bubble_slice(os.path.join(out, "left_top.png"), 9, 9, (0, 0, big, big), True, None,
                     colour)
        bubble_slice(os.path.join(out, "left_center.png"), 9, 2, (0, -big, big, big), None, None,
                     colour)
        bubble_slice(os.path.join(out, "left_bottom.png"), 9, 9, (0, -big, big, 9), True, None,
                     colour)
        bubble_slice(os.path.join(out, "right_top.png"), 17, 18, (-big, 0, 17 - TAIL, big), True,
                     (16, 12, 17 - TAIL), colour)
        bubble_slice(os.path.join(out, "right_center.png"), 17, 2, (-big, -big, 17 - TAIL, big),
                     None, None, colour)
        bubble_slice(os.path.join(out, "right_bottom.png"), 17, 9, (-big, -big, 17 - TAIL, 9),
                     True, None, colour)
    # The centre edges only belong to the body: fully transparent.
    for name in ("center_top", "center_bottom"):
        Canvas(4, 5).save(os.path.join(out, name + ".png"))


def map_text_background(path):
    """The dark see-through strip under a map's address."""
    c = Canvas(110, 30)
    c.fill(rect(0, 0, 110, 30), (0, 0, 0, 140))
    c.save(path)


def error_picture(path):
    c = Canvas(20, 19)
    c.fill(circle(10, 9.5, 8.5), (232, 72, 85, 255))
    c.fill(line_shape(10, 5, 10, 10.5, 2.2), WHITE)
    c.fill(circle(10, 13.8, 1.3), WHITE)
    c.save(path)


def cross(path, size, inset, width, colour, back=None):
    c = Canvas(size, size)
    if back:
        c.fill(circle(size / 2, size / 2, size / 2), back)
    c.fill(line_shape(inset, inset, size - inset, size - inset, width), colour)
    c.fill(line_shape(inset, size - inset, size - inset, inset, width), colour)
    c.save(path)


def picture_placeholder(path):
    """A grey card with a hill under a sun: a picture still on its way."""
    c = Canvas(71, 100)
    c.fill(rect(0, 0, 71, 100), (236, 238, 241, 255))
    c.fill(rounded_rect(15, 33, 56, 67, 3), (189, 195, 203, 255))
    c.fill(rect(18, 36, 53, 64), (236, 238, 241, 255))
    c.fill(circle(45, 42, 3), (189, 195, 203, 255))
    c.fill(intersect(lambda x, y: y >= 64 - (14 - abs(x - 29)) * 1.2, rect(18, 36, 53, 64)),
           (189, 195, 203, 255))
    c.save(path)


def map_placeholder(path):
    """A pale street map with a pin in the middle."""
    w, h = 257, 129
    c = Canvas(w, h, samples=2)
    c.fill(rect(0, 0, w, h), (237, 234, 226, 255))
    c.fill(rect(150, 0, 257, 40), (200, 225, 190, 255))
    c.fill(rect(0, 90, 70, 129), (170, 210, 235, 255))
    for x0, y0, x1, y1, width in ((0, 64, 257, 70, 7), (96, 0, 110, 129, 9),
                                  (0, 20, 257, 28, 4), (190, 0, 230, 129, 4)):
        c.fill(line_shape(x0, y0, x1, y1, width), WHITE)
    pin = union(circle(128, 52, 9), lambda x, y: abs(x - 128) <= (66 - y) * 0.6 and 52 <= y <= 66)
    c.fill(pin, (232, 72, 85, 255))
    c.fill(circle(128, 52, 3.5), WHITE)
    c.save(path)


def arrow_right(path):
    c = Canvas(8, 13)
    c.fill(union(line_shape(2, 2, 6, 6.5, 1.8), line_shape(6, 6.5, 2, 11, 1.8)),
           (150, 150, 150, 255))
    c.save(path)


def new_mark(path):
    """A red corner with a white star: a notice not yet read."""
    c = Canvas(30, 30)
    c.fill(lambda x, y: x - y >= 4, (232, 72, 85, 255))

    def star(x, y):
        cx, cy = 22, 8
        a = math.atan2(y - cy, x - cx)
        r = math.hypot(x - cx, y - cy)
        return r <= 2.2 + 2.3 * (0.5 + 0.5 * math.cos(5 * (a + math.pi / 2)))
    c.fill(star, WHITE)
    c.save(path)


# --- the animated GIF ---------------------------------------------------------

def lzw_encode(indices, min_code_size):
    clear = 1 << min_code_size
    end = clear + 1
    codes = []
    table = {}
    next_code = end + 1
    size = min_code_size + 1
    codes.append((clear, size))
    prefix = None
    for index in indices:
        key = (prefix, index)
        if prefix is None:
            prefix = index
            continue
        if key in table:
            prefix = table[key]
            continue
        codes.append((prefix, size))
        if next_code < 4096:
            table[key] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            codes.append((clear, size))
            table = {}
            next_code = end + 1
            size = min_code_size + 1
        prefix = index
    if prefix is not None:
        codes.append((prefix, size))
    codes.append((end, size))
    out = bytearray()
    bits = 0
    nbits = 0
    for code, width in codes:
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def write_gif(path, width, height, palette, frames, delay_cs):
    """palette: up to 16 (r, g, b); index 0 is transparent. frames: lists of
    palette indices, row by row."""
    colours = list(palette) + [(0, 0, 0)] * (16 - len(palette))
    data = bytearray(b"GIF89a")
    data += width.to_bytes(2, "little") + height.to_bytes(2, "little")
    data += bytes((0xF3, 0, 0))  # global table of 16 colours
    for r, g, b in colours:
        data += bytes((r, g, b))
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for frame in frames:
        data += b"\x21\xF9\x04" + bytes((0x09,)) + delay_cs.to_bytes(2, "little") + b"\x00\x00"
        data += b"\x2C" + (0).to_bytes(2, "little") * 2
        data += width.to_bytes(2, "little") + height.to_bytes(2, "little") + b"\x00"
        data += b"\x04"
        encoded = lzw_encode(frame, 4)
        for i in range(0, len(encoded), 255):
            block = encoded[i:i + 255]
            data += bytes((len(block),)) + block
        data += b"\x00"
    data += b"\x3B"
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def loading_gif(path):
    """Eight dots round a ring, the bright one turning: 16 x 16, 8 frames."""
    shades = [(58, 141, 222), (96, 163, 230), (134, 185, 236), (172, 207, 242), (205, 226, 247),
              (222, 235, 249), (230, 239, 250), (236, 243, 251)]
    palette = [(255, 255, 255)] + shades
    frames = []
    for step in range(8):
        c = Canvas(16, 16)
        for dot in range(8):
            a = 2 * math.pi * dot / 8
            shade = shades[(step - dot) % 8]
            c.fill(circle(8 + 5.5 * math.sin(a), 8 - 5.5 * math.cos(a), 1.6), shade + (255,))
        frame = []
        for row in c.rows():
            for r, g, b, a in row:
                if a < 128:
                    frame.append(0)
                else:
                    best = min(range(1, len(palette)),
                               key=lambda i: sum((p - q) ** 2 for p, q in zip(palette[i], (r, g, b))))
                    frame.append(best)
        frames.append(frame)
    write_gif(path, 16, 16, palette, frames, 10)


def write_session_view_resources(out):
    """Every picture of the message view; returns the resource paths."""
    image = os.path.join(out, "Image")
    view = os.path.join(image, "SessionView")
    written = []
    for side in ("left", "right"):
        bubble_slices(os.path.join(view, "bubble"), side)
        for name in ("left_top", "left_center", "left_bottom", "center_top", "center_bottom",
                     "right_top", "right_center", "right_bottom"):
            written.append("Image/SessionView/bubble/%s/%s.png" % (side, name))
    map_text_background(os.path.join(image, "public", "map_text_bg.png"))
    written.append("Image/public/map_text_bg.png")
    loading_gif(os.path.join(view, "loading.gif"))
    error_picture(os.path.join(view, "error.png"))
    picture_placeholder(os.path.join(view, "defualt_img.png"))
    map_placeholder(os.path.join(view, "defualt_map.png"))
    grey = (150, 150, 150, 255)
    cross(os.path.join(view, "tip_close_n.png"), 8, 1.5, 1.4, (170, 140, 60, 255))
    cross(os.path.join(view, "tip_close_h.png"), 8, 1.5, 1.6, (120, 90, 20, 255))
    cross(os.path.join(view, "tip_close_p.png"), 8, 1.5, 1.6, (80, 60, 10, 255))
    cross(os.path.join(view, "new_msg_close.png"), 12, 3, 1.4, grey)
    arrow_right(os.path.join(view, "arrow_right.png"))
    new_mark(os.path.join(view, "new_richLink.png"))
    for name in ("loading.gif", "error.png", "defualt_img.png", "defualt_map.png",
                 "tip_close_n.png", "tip_close_h.png", "tip_close_p.png", "new_msg_close.png",
                 "arrow_right.png", "new_richLink.png"):
        written.append("Image/SessionView/" + name)
    lines = ["<RCC>", '  <qresource prefix="/">']
    lines += ["    <file>%s</file>" % name for name in written]
    lines += ["  </qresource>", "</RCC>", ""]
    with open(os.path.join(out, "sessionview.qrc"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))
    return written


if __name__ == "__main__":
    import sys
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from make_resources import OUT
    write_session_view_resources(OUT)
