"""Pictures of the main window's guide bar, the content boxes' search area,
the address-book categories and the app centre's selector, at the sizes the
windows use them; drawn by make_resources.py with its shapes and canvas.
Their resource list is mainwin.qrc."""
import math
import os

import make_resources as mr
from face_resources import write_qrc

GUIDE_OFF = (168, 214, 233, 255)   # unchecked page glyph on the blue guide bar
GUIDE_ON = (255, 255, 255, 255)
GUIDE_HOVER = (215, 238, 248, 255)
GREY = (122, 134, 150, 255)
ACCENT = (30, 177, 233, 255)


def bubble(s):
    body = mr.rounded_rect(2 * s, 3 * s, 22 * s, 17 * s, 4 * s)
    tail = lambda x, y: 6 * s <= x <= 11 * s and 16 * s <= y <= 21 * s and x - 6 * s <= 21 * s - y
    return mr.union(body, tail)


def address_book(s):
    book = mr.rounded_rect(4 * s, 2 * s, 20 * s, 22 * s, 2 * s)
    face = mr.person(12 * s, 6 * s, 0.3 * s)
    return mr.minus(book, face)


def assistant(s):
    bag = mr.rounded_rect(2 * s, 7 * s, 22 * s, 21 * s, 3 * s)
    handle = mr.minus(mr.rounded_rect(8 * s, 3 * s, 16 * s, 9 * s, 2 * s),
                      mr.rect(10 * s, 5 * s, 14 * s, 9 * s))
    return mr.minus(mr.union(bag, handle), mr.rect(2 * s, 12.5 * s, 22 * s, 13.5 * s))


def apps(s):
    cells = [mr.rounded_rect((2 + 11 * i) * s, (2 + 11 * j) * s, (11 + 11 * i) * s,
                             (11 + 11 * j) * s, 2 * s) for i in range(2) for j in range(2)]
    return mr.union(*cells)


def circle_glyph(s):
    return mr.union(mr.ring(12 * s, 12 * s, 10 * s, 7.6 * s), mr.circle(12 * s, 12 * s, 3.5 * s))


def gear(cx, cy, r):
    teeth = [mr.circle(cx + r * math.cos(i * math.pi / 4), cy + r * math.sin(i * math.pi / 4),
                       r * 0.3) for i in range(8)]
    return mr.minus(mr.union(mr.circle(cx, cy, r * 0.85), *teeth), mr.circle(cx, cy, r * 0.4))


def clock_list(s):
    page = mr.minus(mr.rounded_rect(3 * s, 2 * s, 19 * s, 20 * s, 2 * s),
                    mr.union(*[mr.rect(6 * s, (6 + 4 * i) * s, 16 * s, (7.3 + 4 * i) * s)
                               for i in range(3)]))
    return page


def picture(path, size, layers):
    c = mr.Canvas(size, size)
    for shape, colour in layers:
        c.fill(shape, colour)
    c.save(path)


def draw(out):
    """Writes the pictures under out/Image and out/mainwin.qrc."""
    written = []

    def save(relative, size, layers):
        picture(os.path.join(out, "Image", relative), size, layers)
        written.append("Image/" + relative)

    # Page buttons: 24 x 24 glyphs, white when checked.
    pages = [("message", "Selected", "Normal", bubble), ("addressList", "Selectedr", "Normalr",
                                                         address_book),
             ("workAssistant", "Selectedr", "Normalr", assistant),
             ("application", "Selected", "Normalr", apps),
             ("circle", "Selected", "Normalr", circle_glyph)]
    for stem, on, off, glyph in pages:
        save("QiroMainWnd/%s%s.png" % (stem, on), 24, [(glyph(1.0), GUIDE_ON)])
        save("QiroMainWnd/%s%s.png" % (stem, off), 24, [(glyph(1.0), GUIDE_OFF)])
    # Settings and message-manager buttons, 22 x 22.
    for name, colour in (("Normal", GUIDE_OFF), ("Hover", GUIDE_HOVER), ("Selected", GUIDE_ON)):
        save("QiroMainWnd/set%s.png" % name, 22, [(gear(11, 11, 8), colour)])
    for name, colour in (("Normal", GUIDE_OFF), ("Hover", GUIDE_HOVER), ("Selected", GUIDE_ON)):
        save("QiroMainWnd/msgBtn%s.png" % name, 22, [(clock_list(1.0), colour)])
    # The search area's start-group button, 16 x 16: a plus in a circle.
    plus = mr.union(mr.rect(7.2, 4, 8.8, 12), mr.rect(4, 7.2, 12, 8.8))
    save("public/addGroupBtn.png", 16, [(mr.circle(8, 8, 7.5), GREY), (plus, mr.WHITE)])
    # Address-book categories, 40 x 40 round tiles.
    tiles = [("newFirend.png", (245, 152, 48, 255), mr.union(mr.person(17, 9, 0.55),
                                                               mr.rect(27, 14, 29, 24),
                                                               mr.rect(23, 18, 33, 20))),
             ("addressTree.png", mr.BLUE, mr.union(mr.rect(17, 8, 23, 14), mr.rect(7, 26, 13, 32),
                                                   mr.rect(27, 26, 33, 32), mr.rect(19.3, 14, 20.7, 20),
                                                   mr.rect(9.3, 19.3, 30.7, 20.7),
                                                   mr.rect(9.3, 20, 10.7, 26), mr.rect(29.3, 20, 30.7, 26))),
             ("groups.png", mr.TEAL, mr.union(mr.person(15, 9, 0.5), mr.person(25, 11, 0.5))),
             ("friendCorps.png", (124, 104, 222, 255),
              mr.minus(mr.rect(10, 9, 30, 31), mr.union(*[mr.rect(13 + 6 * i, 13 + 6 * j, 15 + 6 * i,
                                                                   16 + 6 * j)
                                                          for i in range(3) for j in range(3)])))]
    for name, colour, glyph in tiles:
        save("AddressBox/" + name, 40, [(mr.circle(20, 20, 20), colour), (glyph, mr.WHITE)])
    # Combo arrows, 12 x 12.
    arrow = lambda x, y: 3 <= y <= 8 and abs(x - 6) <= (8 - y) * 0.9
    for name in ("arrow_down1.png", "down_arrow.png"):
        save("public/" + name, 12, [(arrow, GREY)])
    # The search's busy animation, 24 x 24: a dot running round a ring.
    frames = []
    for step in range(8):
        angle = step * math.pi / 4

        def pixel(x, y, angle=angle):
            dx, dy = x - 11.5, y - 11.5
            r = math.hypot(dx, dy)
            if not 7 <= r <= 10.5:
                return 0
            ang = (math.atan2(dy, dx) - angle) % (2 * math.pi)
            return 1 if ang <= math.pi / 2 else 2
        frames.append([[pixel(x, y) for x in range(24)] for y in range(24)])
    gif = os.path.join(out, "Image", "public", "gif", "loading.gif")
    os.makedirs(os.path.dirname(gif), exist_ok=True)
    mr.write_gif(gif, 24, 24, frames, 10, [(0, 0, 0), ACCENT[:3], (205, 226, 240)])
    written.append("Image/public/gif/loading.gif")
    write_qrc(os.path.join(out, "mainwin.qrc"), written)
