"""The message history's pictures: the mark of a file that is no longer on the
disk (a file-tab row), the dark strip under a picture tile's caption, and the
message manager's title icon, search magnifier, calendar button and paging
buttons. Their resource list is msghistory.qrc."""
import os

import make_resources as mr
from face_resources import write_qrc
from session_view_resources import error_picture


def caption_strip(path):
    """100 x 22: dark enough for the light caption, the picture still seen
    through it, a little darker towards the bottom edge."""
    c = mr.Canvas(100, 22, samples=1)
    for y in range(22):
        alpha = 110 + int(50 * y / 21)
        c.fill(mr.rect(0, y, 100, y + 1), (20, 24, 28, alpha))
    c.save(path)


GLYPH = (103, 112, 125, 255)
HOVER = (58, 141, 222, 255)
DISABLED = (200, 204, 210, 255)


def title_icon(path):
    """15 x 16: a speech bubble with two lines of text and a small clock."""
    c = mr.Canvas(15, 16)
    c.fill(mr.union(mr.rounded_rect(0.5, 1.5, 14.5, 11.5, 2.5),
                    mr.line_shape(3.5, 11, 2.5, 14.5, 2.2)), mr.BLUE)
    c.fill(mr.rect(3.5, 4.5, 11.5, 5.6), mr.WHITE)
    c.fill(mr.rect(3.5, 7.5, 9, 8.6), mr.WHITE)
    c.save(path)


def search_icon(path):
    """12 x 12: the magnifier of the search field."""
    c = mr.Canvas(12, 12)
    c.fill(mr.ring(5, 5, 4, 2.7), GLYPH)
    c.fill(mr.line_shape(7.8, 7.8, 11, 11, 1.8), GLYPH)
    c.save(path)


def calendar_button(path):
    """18 x 18: a calendar sheet with rings and a grid of days."""
    c = mr.Canvas(18, 18)
    c.fill(mr.minus(mr.rounded_rect(1.5, 3, 16.5, 16.5, 1.5),
                    mr.rect(3, 7.5, 15, 15)), GLYPH)
    c.fill(mr.rect(1.5, 3, 16.5, 6.5), GLYPH)
    for x in (5, 13):
        c.fill(mr.rounded_rect(x - 0.9, 1, x + 0.9, 4.5, 0.8), GLYPH)
    for row in range(2):
        for col in range(3):
            x = 4.5 + col * 3.6
            y = 8.8 + row * 3.2
            c.fill(mr.rect(x, y, x + 1.8, y + 1.6), HOVER if (row, col) == (1, 2) else GLYPH)
    c.save(path)


def paging_glyph(kind):
    """The arrow of a paging button on an 18 x 18 canvas: first (bar and
    arrow to the left), previous, next, last."""
    left = lambda x0: mr.union(mr.line_shape(x0 + 4, 5, x0, 9, 2), mr.line_shape(x0, 9, x0 + 4, 13, 2))
    right = lambda x0: mr.union(mr.line_shape(x0, 5, x0 + 4, 9, 2), mr.line_shape(x0 + 4, 9, x0, 13, 2))
    if kind == "First":
        return mr.union(mr.rect(4.5, 4.5, 6.3, 13.5), left(8))
    if kind == "Pre":
        return left(7)
    if kind == "Next":
        return right(7)
    return mr.union(right(6), mr.rect(11.7, 4.5, 13.5, 13.5))


def paging_buttons(folder):
    """btnFirst, btnPre, btnNext, btnLast in three states, 18 x 18: a grey
    arrow, blue on a light disc under the mouse, pale when disabled."""
    for kind in ("First", "Pre", "Next", "Last"):
        glyph = paging_glyph(kind)
        for state, back, colour in (("Normal", None, GLYPH),
                                    ("Hover", (58, 141, 222, 40), HOVER),
                                    ("Disabled", None, DISABLED)):
            c = mr.Canvas(18, 18)
            if back:
                c.fill(mr.circle(9, 9, 8.5), back)
            c.fill(glyph, colour)
            c.save(os.path.join(folder, "btn%s_%s.png" % (kind, state)))


def manager_pictures(folder):
    """The message manager's own pictures; returns their resource paths."""
    title_icon(os.path.join(folder, "topIcon.png"))
    search_icon(os.path.join(folder, "search.png"))
    calendar_button(os.path.join(folder, "btnCalendar.png"))
    paging_buttons(folder)
    names = ["topIcon.png", "search.png", "btnCalendar.png"]
    for kind in ("First", "Pre", "Next", "Last"):
        for state in ("Normal", "Hover", "Disabled"):
            names.append("btn%s_%s.png" % (kind, state))
    return ["Image/MsgHistoryWin/" + name for name in names]


def draw(out):
    """Writes the pictures under out/Image/MsgHistoryWin and out/msghistory.qrc."""
    folder = os.path.join(out, "Image", "MsgHistoryWin")
    os.makedirs(folder, exist_ok=True)
    error_picture(os.path.join(folder, "error.png"))
    caption_strip(os.path.join(folder, "img_bg.png"))
    write_qrc(os.path.join(out, "msghistory.qrc"),
              ["Image/MsgHistoryWin/error.png", "Image/MsgHistoryWin/img_bg.png"]
              + manager_pictures(folder))


if __name__ == "__main__":
    draw(mr.OUT)
