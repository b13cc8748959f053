"""Pictures of the picture viewer: the tool bar's strip, its six buttons in
their normal, hover and pressed looks, and the close button; drawn by
make_resources.py with its shapes and canvas. Their resource list is
photoviewwin.qrc."""
import math
import os

import make_resources as mr
from face_resources import write_qrc
from list_pictures import polygon

BAR = (38, 42, 50, 210)
GLYPH = (226, 230, 236, 255)
HOT = (30, 177, 233, 255)
PUSH = (23, 150, 200, 255)
CLOSE_BACK = (0, 0, 0, 110)


def corners(inward):
    """Four corner brackets: pointing in (fit) or a frame's corners out."""
    parts = []
    for cx, cy, sx, sy in ((4, 4, 1, 1), (20, 4, -1, 1), (4, 20, 1, -1), (20, 20, -1, -1)):
        if inward:
            # An L whose corner points to the middle.
            x, y = cx + sx * 5, cy + sy * 5
            parts.append(mr.line_shape(x, y, x - sx * 5, y, 1.8))
            parts.append(mr.line_shape(x, y, x, y - sy * 5, 1.8))
        else:
            parts.append(mr.line_shape(cx, cy, cx + sx * 5, cy, 1.8))
            parts.append(mr.line_shape(cx, cy, cx, cy + sy * 5, 1.8))
    return mr.union(*parts)


def fit_glyph():
    return mr.union(corners(True), mr.rect(10, 10, 14, 14))


def real_size_glyph():
    # Corners pointing out around a small frame: the window grows.
    return mr.union(corners(False), mr.frame_shape(8.5, 8.5, 15.5, 15.5, 1.4))


def arrow(up):
    if up:
        head = polygon([(12, 4), (19.5, 12), (4.5, 12)])
        return mr.union(head, mr.rect(10.3, 11, 13.7, 20))
    head = polygon([(12, 20), (19.5, 12), (4.5, 12)])
    return mr.union(head, mr.rect(10.3, 4, 13.7, 13))


def save_glyph():
    shaft = mr.rect(10.9, 3.5, 13.1, 12)
    head = polygon([(12, 16), (17.5, 10.5), (6.5, 10.5)])
    tray = mr.union(mr.rect(4, 15, 5.8, 20.5), mr.rect(18.2, 15, 20, 20.5),
                    mr.rect(4, 18.7, 20, 20.5))
    return mr.union(shaft, head, tray)


def rotate_glyph():
    """Three quarters of a ring with an arrow head turning clockwise, as the
    button turns the picture."""
    anticlockwise = rotate_anticlockwise()
    return lambda x, y: anticlockwise(24 - x, y)


def rotate_anticlockwise():
    cx, cy = 12, 12.5
    ring = mr.ring(cx, cy, 8, 6.2)

    def open_quarter(x, y):
        # The gap is the upper-left quarter.
        return x < cx and y < cy

    arc = mr.minus(ring, open_quarter)
    # The head at the top end of the ring, pointing right (clockwise).
    head = polygon([(15, 5.4), (9.5, 1), (9.5, 9.8)])
    return mr.union(arc, head)


def close_glyph():
    return mr.union(mr.line_shape(13.5, 13.5, 24.5, 24.5, 2.2),
                    mr.line_shape(24.5, 13.5, 13.5, 24.5, 2.2))


def draw(out):
    """Writes the pictures under out/Image/PhotoViewWin and out/photoviewwin.qrc."""
    written = []

    def save(name, width, height, layers):
        c = mr.Canvas(width, height)
        for shape, colour in layers:
            c.fill(shape, colour)
        c.save(os.path.join(out, "Image", "PhotoViewWin", name))
        written.append("Image/PhotoViewWin/" + name)

    save("bkimage.png", 342, 50, [(mr.rounded_rect(0, 0, 342, 50, 8), BAR)])

    disc = mr.circle(19, 19, 17)
    save("closeNorbtn.png", 38, 38, [(disc, CLOSE_BACK), (close_glyph(), mr.WHITE)])
    save("closeHotbtn.png", 38, 38, [(disc, mr.CLOSE_HOT), (close_glyph(), mr.WHITE)])
    save("closePressbtn.png", 38, 38, [(disc, mr.CLOSE_PRESSED), (close_glyph(), mr.WHITE)])

    buttons = (
        (("ScreenSize_nor", "ScreenSize_hot", "ScreenSize_press"), fit_glyph()),
        (("RealSize_nor", "RealSize_hot", "RealSize_press"), real_size_glyph()),
        (("upbtnNor", "upbtnHot", "upbtnPush"), arrow(True)),
        (("DownBtnNor", "DownBtnHot", "DownBtnPush"), arrow(False)),
        (("LoadbtnNor", "LoadbtnHot", "LoadbtnPush"), save_glyph()),
        (("RotatebtnNor", "RotatebtnHot", "RotatebtnPush"), rotate_glyph()),
    )
    for names, glyph in buttons:
        for name, colour in zip(names, (GLYPH, HOT, PUSH)):
            save(name + ".png", 24, 24, [(glyph, colour)])
    write_qrc(os.path.join(out, "photoviewwin.qrc"), written)
