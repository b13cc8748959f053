"""Pictures of the chat window: the tool-bar buttons in their normal, hover
and pressed looks, the member-panel toggles, the member rows' head, the title
arrow and the member strip's add button; drawn by make_resources.py with its
shapes and canvas. Their resource list is sessionwin.qrc."""
import os

import make_resources as mr
from face_resources import write_qrc
from list_pictures import polygon

NORMAL = (122, 134, 150, 255)
HOT = (30, 177, 233, 255)
PUSH = (23, 150, 200, 255)
LIGHT = (205, 208, 214, 255)
DARK = (96, 106, 120, 255)


def smiley():
    face = mr.ring(9, 9, 8, 6.6)
    eyes = mr.union(mr.circle(6.3, 7, 1.2), mr.circle(11.7, 7, 1.2))
    mouth = mr.intersect(mr.ring(9, 9.3, 4.8, 3.6), mr.rect(0, 10, 18, 18))
    return mr.union(face, eyes, mouth)


def scissors():
    rings = mr.union(mr.ring(5, 13.5, 3, 1.8), mr.ring(13, 13.5, 3, 1.8))
    blades = mr.union(mr.line_shape(6.5, 11, 13.5, 1.5, 1.5), mr.line_shape(11.5, 11, 4.5, 1.5, 1.5))
    return mr.union(rings, blades)


def small_arrow():
    return polygon([(0.2, 0.4), (4.8, 0.4), (2.5, 2.9)])


def folder():
    back = mr.union(mr.rounded_rect(1.5, 4, 16.5, 15, 1.5), mr.rounded_rect(1.5, 2.5, 7.5, 5.5, 1))
    return mr.minus(back, mr.rect(3, 7, 15, 13.5))


def shared_folder():
    people = mr.union(mr.person(6.5, 6.5, 0.22), mr.person(11.5, 6.5, 0.22))
    return mr.union(folder(), people)


def shake():
    body = mr.minus(mr.rounded_rect(5, 2, 13, 16, 1.5), mr.rect(6.5, 3.8, 11.5, 13))
    waves = mr.union(mr.line_shape(2.5, 5, 2.5, 13, 1.3), mr.line_shape(15.5, 5, 15.5, 13, 1.3))
    return mr.union(body, waves, mr.circle(9, 14.6, 0.7))


def panel(opening):
    """A window outline with a side column and an arrow into or out of it."""
    outline = mr.frame_shape(1.5, 2.5, 16.5, 15.5, 1.3)
    column = mr.rect(11, 2.5, 12.3, 15.5)
    if opening:
        arrow = polygon([(8.5, 6), (8.5, 12), (5, 9)])
    else:
        arrow = polygon([(5, 6), (5, 12), (8.5, 9)])
    return mr.union(outline, column, arrow)


def member_head():
    # 13 x 14: a small head and shoulders.
    return mr.person(6.5, 1, 0.3)


def draw(out):
    """Writes the pictures under out/Image and out/sessionwin.qrc."""
    written = []

    def save(relative, width, height, layers):
        c = mr.Canvas(width, height)
        for shape, colour in layers:
            c.fill(shape, colour)
        c.save(os.path.join(out, "Image", relative))
        written.append("Image/" + relative)

    looks3 = (("normal", NORMAL), ("hot", HOT), ("push", PUSH))
    for stem, glyph in (("expression", smiley()), ("catchScreen", scissors()),
                        ("sendFile", folder()), ("shake", shake())):
        for look, colour in looks3:
            save("sessionWin/%s_%s.png" % (stem, look), 18, 18, [(glyph, colour)])
    for look, colour in (("nor", NORMAL), ("hot", HOT), ("push", PUSH)):
        save("sessionWin/groupshare_%s.png" % look, 18, 18, [(shared_folder(), colour)])
    for look, colour in (("nor", NORMAL), ("hot", HOT), ("pushdown", PUSH)):
        save("sessionWin/switchCatchmode_%s.png" % look, 5, 3, [(small_arrow(), colour)])
    for stem, opening in (("memberList_open", True), ("memberList_close", False)):
        for suffix, colour in (("", NORMAL), ("_hover", HOT), ("_focus", PUSH)):
            save("sessionWin/%s%s.png" % (stem, suffix), 18, 18, [(panel(opening), colour)])
    save("sessionWin/groupMember.png", 13, 14, [(member_head(), NORMAL)])

    # The title arrow, 11 x 7, pointing up while the member strip shows.
    save("public/arrow_up.png", 11, 7, [(polygon([(1, 5.5), (10, 5.5), (5.5, 1)]), DARK)])
    # The member strip's add button, 52 x 52: a dashed-looking round tile with a plus.
    plus = mr.union(mr.rect(24.8, 15, 27.2, 37), mr.rect(15, 24.8, 37, 27.2))
    save("public/chat_AddMember.png", 52, 52,
         [(mr.ring(26, 26, 25, 23.6), LIGHT), (plus, LIGHT)])
    save("public/chat_AddMember_Hover.png", 52, 52,
         [(mr.ring(26, 26, 25, 23.6), HOT), (plus, HOT)])
    write_qrc(os.path.join(out, "sessionwin.qrc"), written)
