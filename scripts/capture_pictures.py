"""Pictures of screen capture: the screenshot editor's tool-bar buttons
(25 x 22, normal, hover and pressed looks: rectangle, ellipse, arrow, brush,
mosaic, text, save, cancel, finish) and the capture option's check box
(checked and unchecked); drawn by make_resources.py with its shapes and
canvas. Their resource list is capture.qrc."""
import os

import make_resources as mr
from face_resources import write_qrc
from list_pictures import polygon

W, H = 25, 22
# Tile and glyph colours of the three looks; the tiles are opaque so the
# buttons read on any screenshot below them.
LOOKS = {
    "": ((250, 250, 250, 255), (96, 106, 120, 255)),
    "_hot": ((226, 241, 251, 255), (30, 150, 220, 255)),
    "_press": ((196, 224, 244, 255), (10, 124, 202, 255)),
}
OK_GREEN = (46, 160, 67, 255)
CANCEL_RED = (214, 56, 56, 255)


def rect_glyph():
    return mr.frame_shape(6.5, 5.5, 18.5, 16.5, 1.5)


def ellipse_glyph():
    return mr.minus(mr.ellipse(12.5, 11, 7, 5.5), mr.ellipse(12.5, 11, 5.5, 4))


def arrow_glyph():
    shaft = mr.line_shape(6.5, 16.5, 15, 8, 1.6)
    head = polygon([(18.5, 4.5), (18.5, 11.5), (11.5, 4.5)])
    return mr.union(shaft, head)


def brush_glyph():
    handle = mr.line_shape(18, 4, 11.5, 10.5, 2.2)
    tip = polygon([(10.2, 9.6), (12.6, 12), (8.5, 17.5), (5.5, 17.5), (6, 14)])
    return mr.union(handle, tip)


def mosaic_glyph():
    cells = []
    for row in range(3):
        for col in range(3):
            if (row + col) % 2 == 0:
                x0, y0 = 7 + col * 3.8, 4.5 + row * 4.4
                cells.append(mr.rect(x0, y0, x0 + 3.8, y0 + 4.4))
    return mr.union(mr.frame_shape(7, 4.5, 18.4, 17.7, 1.0), *cells)


def font_glyph():
    """A capital A with its bar."""
    left = mr.line_shape(7.5, 17, 12.5, 4.5, 1.8)
    right = mr.line_shape(12.5, 4.5, 17.5, 17, 1.8)
    bar = mr.rect(9.5, 12, 15.5, 13.4)
    return mr.union(left, right, bar)


def save_glyph():
    """A disk: outline, label slot and shutter."""
    body = mr.frame_shape(6.5, 4.5, 18.5, 17.5, 1.4)
    shutter = mr.rect(9, 4.5, 15.5, 8.5)
    label = mr.frame_shape(9, 11.5, 16, 17.5, 1.2)
    return mr.union(body, shutter, label)


def cancel_glyph():
    return mr.union(mr.line_shape(8, 6.5, 17, 15.5, 2), mr.line_shape(17, 6.5, 8, 15.5, 2))


def ok_glyph():
    return mr.union(mr.line_shape(7, 11.5, 11, 15.5, 2.2), mr.line_shape(11, 15.5, 18.5, 6.5, 2.2))


def check_box(checked):
    """14 x 14: a rounded square, filled blue with a white tick when checked."""
    c = mr.Canvas(14, 14)
    box = mr.rounded_rect(0.5, 0.5, 13.5, 13.5, 2)
    if checked:
        c.fill(box, (30, 150, 220, 255))
        tick = mr.union(mr.line_shape(3.5, 7, 6, 9.8, 1.8), mr.line_shape(6, 9.8, 10.8, 4, 1.8))
        c.fill(tick, mr.WHITE)
    else:
        c.fill(box, (170, 176, 184, 255))
        c.fill(mr.rounded_rect(1.6, 1.6, 12.4, 12.4, 1.2), mr.WHITE)
    return c


def draw(out):
    """Writes the pictures under out/Image and out/capture.qrc."""
    written = []

    def save(relative, canvas):
        canvas.save(os.path.join(out, "Image", relative))
        written.append("Image/" + relative)

    glyphs = (("rect", rect_glyph(), None), ("ecllipse", ellipse_glyph(), None),
              ("arrow", arrow_glyph(), None), ("brush", brush_glyph(), None),
              ("mosaic", mosaic_glyph(), None), ("font", font_glyph(), None),
              ("save", save_glyph(), None), ("cancel", cancel_glyph(), CANCEL_RED),
              ("ok", ok_glyph(), OK_GREEN))
    for stem, glyph, own_colour in glyphs:
        for suffix, (tile, colour) in LOOKS.items():
            c = mr.Canvas(W, H)
            c.fill(mr.rect(0, 0, W, H), tile)
            c.fill(glyph, own_colour or colour)
            save("GrabPicture/menu_%s%s.png" % (stem, suffix), c)
    save("sessionWin/checkbox_select.png", check_box(True))
    save("sessionWin/checkbox_nor.png", check_box(False))
    write_qrc(os.path.join(out, "capture.qrc"), written)
