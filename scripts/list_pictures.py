"""Pictures of the list rows, the combo box and the tab strip, at the sizes the
rows use them; drawn by make_resources.py with its shapes and canvas."""
import os

import make_resources as mr

GREY = (150, 156, 166, 255)
DARK = (96, 106, 120, 255)
ACCENT = (30, 177, 233, 255)
RED = (232, 72, 85, 255)
LIGHT = (205, 208, 214, 255)
ORANGE = (245, 152, 48, 255)


def polygon(points):
    """Even-odd test against a closed polygon given as (x, y) corners."""
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def picture(folder, name, width, height, layers):
    c = mr.Canvas(width, height)
    for shape, colour in layers:
        c.fill(shape, colour)
    c.save(os.path.join(folder, name))


def tick(x0, y0, scale, width):
    return mr.union(mr.line_shape(x0, y0 + 4 * scale, x0 + 3 * scale, y0 + 7 * scale, width),
                    mr.line_shape(x0 + 3 * scale, y0 + 7 * scale, x0 + 9 * scale, y0, width))


def draw(folder):
    # Department rows: closed points right, open points down (16 x 16).
    closed = polygon([(5.5, 3.5), (11.5, 8), (5.5, 12.5)])
    opened = polygon([(3.5, 5.5), (12.5, 5.5), (8, 11.5)])
    picture(folder, "treeClose_n.png", 16, 16, [(closed, GREY)])
    picture(folder, "treeClose_h.png", 16, 16, [(closed, ACCENT)])
    picture(folder, "treeOpen_n.png", 16, 16, [(opened, GREY)])
    picture(folder, "treeOpen_h.png", 16, 16, [(opened, ACCENT)])

    # Delete button of rows (18 x 18): a cross in a circle.
    cross = mr.union(mr.line_shape(6.5, 6.5, 11.5, 11.5, 1.6), mr.line_shape(11.5, 6.5, 6.5, 11.5, 1.6))
    picture(folder, "itemDelBtn_n.png", 18, 18, [(mr.circle(9, 9, 8), LIGHT), (cross, mr.WHITE)])
    picture(folder, "itemDelBtn_h.png", 18, 18, [(mr.circle(9, 9, 8), RED), (cross, mr.WHITE)])

    # Selection check box of rows (18 x 18): checked, unchecked, disabled.
    box_tick = tick(4.5, 5.5, 1.0, 1.8)
    picture(folder, "itemSelBtn_p.png", 18, 18, [(mr.circle(9, 9, 8), ACCENT), (box_tick, mr.WHITE)])
    picture(folder, "itemSelBtn_n.png", 18, 18, [(mr.ring(9, 9, 8, 6.8), GREY)])
    picture(folder, "itemSelBtn_d.png", 18, 18, [(mr.circle(9, 9, 8), LIGHT), (box_tick, mr.WHITE)])

    # Conversation icons (18 x 18): a bell crossed out, and a pin.
    bell = mr.union(mr.rounded_rect(5, 4, 13, 13, 3.5), mr.rect(3.5, 11, 14.5, 13), mr.circle(9, 14.5, 1.6))
    slash = mr.line_shape(3.5, 15, 14.5, 3, 1.5)
    picture(folder, "noDisturb.png", 18, 18, [(mr.minus(bell, mr.line_shape(3.5, 15, 14.5, 3, 3.5)), GREY),
                                              (slash, GREY)])
    pin = mr.union(polygon([(9, 2.5), (14.5, 8), (3.5, 8)]), mr.rect(7.8, 8, 10.2, 15.5))
    picture(folder, "setTop.png", 18, 18, [(pin, ORANGE)])

    # Tick of the current combo-box entry (18 x 18).
    picture(folder, "checkbox_selected.png", 18, 18, [(tick(4.5, 5, 1.0, 1.8), ACCENT)])

    # Combo-box arrow (11 x 7) and the tab strip's arrows (7 x 13).
    picture(folder, "arrow_down.png", 11, 7, [(polygon([(1, 1.5), (10, 1.5), (5.5, 6)]), DARK)])
    picture(folder, "Arrowleft_nor.png", 7, 13, [(polygon([(6, 1.5), (6, 11.5), (1, 6.5)]), DARK)])
    picture(folder, "Arrowright_nor.png", 7, 13, [(polygon([(1, 1.5), (1, 11.5), (6, 6.5)]), DARK)])
