"""Faces that are things: food, sport, hands, weather, vehicles and more,
one drawing function each."""

import math

from make_resources import (Canvas, circle, ellipse, intersect, line_shape, minus, rect, ring,
                            rounded_rect, union)
from face_shapes import (BLACK, BLUE, BLUSH, BROWN, DARK_GREEN, DARK_RED, GOLD, GRAY, GREEN, INK,
                         LIGHT_BLUE, LIGHT_GRAY, ORANGE, PINK, PURPLE, RED, SKIN, SKIN_EDGE, WHITE,
                         arc, draw_hand, drop, flipped, heart, letters, mirrored, polygon, polyline,
                         rotated)

# --- objects ---------------------------------------------------------------

def outlined(c, shape, fill, edge, width=0.9):
    """The shape in its edge colour with the fill inset by width."""
    c.fill(shape, edge)
    inner = lambda x, y: shape(x, y) and all(shape(x + dx * width, y + dy * width) for dx, dy in
                                            ((1, 0), (-1, 0), (0, 1), (0, -1), (0.7, 0.7),
                                             (-0.7, 0.7), (0.7, -0.7), (-0.7, -0.7)))
    c.fill(inner, fill)


def draw_skull(c):
    outlined(c, union(circle(12, 10, 8.5), rounded_rect(7.5, 13, 16.5, 21, 2)), WHITE, GRAY)
    c.fill(ellipse(8.8, 10.5, 2.3, 2.6), BLACK)
    c.fill(ellipse(15.2, 10.5, 2.3, 2.6), BLACK)
    c.fill(polygon([(12, 13.2), (10.8, 15.6), (13.2, 15.6)]), BLACK)
    for x in (10, 12, 14):
        c.fill(line_shape(x, 18, x, 21, 0.8), GRAY)


def draw_cleaver(c):
    outlined(c, polygon([(3, 4), (17, 4), (17, 14), (5, 14), (3, 11)]), LIGHT_GRAY, GRAY)
    c.fill(circle(14.5, 6.8, 1.2), WHITE)
    c.fill(rounded_rect(16, 7, 23, 10.5, 1.5), BROWN)


def draw_watermelon(c):
    half = intersect(circle(12, 7, 11), rect(0, 7, 24, 24))
    c.fill(half, DARK_GREEN)
    c.fill(intersect(circle(12, 7, 9.6), rect(0, 7, 24, 24)), (200, 240, 180, 255))
    c.fill(intersect(circle(12, 7, 8.6), rect(0, 7, 24, 24)), (240, 70, 80, 255))
    for x, y in ((8, 10), (12, 12.5), (16, 10), (10, 14.5), (14, 14.5)):
        c.fill(ellipse(x, y, 0.7, 1.0), BLACK)


def draw_beer(c):
    outlined(c, rounded_rect(5, 6, 16, 22, 1.5), GOLD, BROWN)
    c.fill(arc(17, 14, 3.5, 1.8, 270, 90), BROWN)
    c.fill(union(circle(7, 5.5, 2.5), circle(10.5, 4.5, 2.8), circle(14, 5.5, 2.5),
                 rect(5, 5.5, 16, 8)), WHITE)
    for x, y in ((8, 12), (11, 16), (13, 11)):
        c.fill(circle(x, y, 0.8), (255, 240, 170, 255))


def draw_basketball(c):
    c.fill(circle(12, 12, 10.5), (235, 120, 40, 255))
    lines = union(line_shape(1.5, 12, 22.5, 12, 0.9), line_shape(12, 1.5, 12, 22.5, 0.9),
                  arc(2, 12, 7.5, 0.9, 300, 60), arc(22, 12, 7.5, 0.9, 120, 240))
    c.fill(intersect(lines, circle(12, 12, 10.5)), BLACK)


def draw_pingpong(c):
    c.fill(line_shape(16.5, 16.5, 22, 22, 3.0), BROWN)
    outlined(c, circle(10.5, 10.5, 8.5), RED, DARK_RED)
    c.fill(circle(20, 5, 2.8), WHITE)
    c.fill(ring(20, 5, 2.8, 2.2), GRAY)


def draw_coffee(c):
    outlined(c, union(rounded_rect(4, 9, 17, 21, 3), rect(4, 9, 17, 14)), WHITE, GRAY)
    c.fill(arc(17.5, 14, 3.0, 1.5, 270, 90), GRAY)
    c.fill(ellipse(10.5, 10.2, 5.6, 1.3), BROWN)
    for x in (8, 12):
        c.fill(polyline([(x, 7), (x - 1, 5), (x + 0.5, 3), (x - 0.5, 1)], 0.9), GRAY)
    c.fill(ellipse(10.5, 22, 8.5, 1.2), LIGHT_GRAY)


def draw_rice(c):
    c.fill(union(circle(7, 10, 3.5), circle(12, 8, 4), circle(17, 10, 3.5), rect(4, 10, 20, 12)),
           WHITE)
    c.fill(ring(12, 8, 4, 3.3), LIGHT_GRAY)
    outlined(c, intersect(ellipse(12, 11, 10, 9), rect(0, 11, 24, 24)), (90, 130, 210, 255), BLUE)
    c.fill(line_shape(4, 15, 20, 15, 0.9), WHITE)
    c.fill(union(line_shape(16, 2, 22, 9, 1), line_shape(18, 1.5, 23, 8, 1)), BROWN)


def draw_pig(c):
    outlined(c, union(circle(12, 13, 9.5), polygon([(3, 8), (4, 1.5), (9, 5)]),
                      polygon([(21, 8), (20, 1.5), (15, 5)])), (255, 180, 190, 255),
             (220, 110, 130, 255))
    c.fill(ellipse(12, 16, 4, 3), (240, 130, 150, 255))
    c.fill(ellipse(10.5, 16, 0.9, 1.2), DARK_RED)
    c.fill(ellipse(13.5, 16, 0.9, 1.2), DARK_RED)
    c.fill(circle(8, 11, 1.2), INK)
    c.fill(circle(16, 11, 1.2), INK)


def flower(c, head, stem_colour, droop=False):
    if droop:
        c.fill(polyline([(12, 23), (12, 13), (14, 9), (17, 9)], 1.4), stem_colour)
        c.fill(ellipse(9, 17, 3, 1.3), stem_colour)
        c.fill(union(circle(17.5, 11.5, 3.4), circle(15.5, 13.5, 2.6), circle(19.5, 13.5, 2.6)),
               head)
        c.fill(union(circle(20, 18, 1.1), circle(7, 21, 1.1)), head)
        return
    c.fill(line_shape(12, 12, 12, 23, 1.5), stem_colour)
    c.fill(rotated(ellipse(15.5, 18, 3.2, 1.4), -30, 15.5, 18), stem_colour)
    c.fill(rotated(ellipse(8.5, 16.5, 3.2, 1.4), 30, 8.5, 16.5), stem_colour)
    c.fill(union(circle(12, 7.5, 6), polygon([(6, 7.5), (18, 7.5), (12, 14)])), head)
    c.fill(arc(12, 7, 3, 1, 180, 60), DARK_RED)
    c.fill(arc(12, 8, 5, 0.9, 200, 340), DARK_RED)


def draw_rose(c):
    flower(c, (220, 30, 60, 255), GREEN)


def draw_wilted(c):
    flower(c, (150, 100, 70, 255), (130, 120, 60, 255), droop=True)


def draw_lips(c, x=12, y=12, s=1.0):
    upper = union(ellipse(x - 2.8 * s, y - 0.5 * s, 4.2 * s, 2.7 * s),
                  ellipse(x + 2.8 * s, y - 0.5 * s, 4.2 * s, 2.7 * s))
    lower = ellipse(x, y + 1.2 * s, 6.6 * s, 3.3 * s)
    c.fill(intersect(union(upper, lower), rect(x - 7 * s, y - 4 * s, x + 7 * s, y + 5 * s)), RED)
    c.fill(line_shape(x - 5.5 * s, y + 0.4 * s, x + 5.5 * s, y + 0.4 * s, 0.8 * s), DARK_RED)


def draw_show_love(c):
    draw_lips(c, 10, 14, 1.2)
    c.fill(heart(18.5, 5.5, 3.0), RED)


def draw_heart(c):
    outlined(c, heart(12, 11, 9.5), RED, DARK_RED)
    c.fill(ellipse(7.5, 8, 1.8, 1.2), (255, 150, 150, 255))


def draw_broken_heart(c):
    crack = [(12, 4), (10, 9), (13.5, 12), (10.5, 16), (12, 21)]
    whole = heart(12, 11, 9.5)
    c.fill(lambda x, y: whole(x + 1.2, y) and crack_side(x + 1.2, y, crack) < 0, RED)
    c.fill(lambda x, y: whole(x - 1.2, y) and crack_side(x - 1.2, y, crack) > 0, DARK_RED)


def crack_side(x, y, crack):
    """Negative left of the zigzag line, positive right of it."""
    for (xa, ya), (xb, yb) in zip(crack, crack[1:]):
        if ya <= y <= yb:
            t = (y - ya) / ((yb - ya) or 1)
            return x - (xa + t * (xb - xa))
    return x - 12


def draw_cake(c):
    outlined(c, rounded_rect(3, 12, 21, 22, 1.5), (255, 230, 200, 255), BROWN)
    c.fill(rect(3.9, 15.5, 20.1, 17), (240, 120, 160, 255))
    c.fill(union(rect(3.9, 12.9, 20.1, 14), circle(6, 14, 1.1), circle(10, 14, 1.1),
                 circle(14, 14, 1.1), circle(18, 14, 1.1)), WHITE)
    for x in (8, 12, 16):
        c.fill(rect(x - 0.7, 6.5, x + 0.7, 12), (100, 170, 240, 255))
        c.fill(drop(x, 5.2, 1.0), ORANGE)


def draw_lightning(c):
    bolt = polygon([(14, 1), (5, 13), (11, 13), (8, 23), (19, 9), (13, 9), (17, 1)])
    outlined(c, bolt, GOLD, ORANGE, 0.8)


def draw_bomb(c):
    c.fill(circle(10.5, 14, 8), BLACK)
    c.fill(circle(7.5, 11, 2), (120, 120, 130, 255))
    c.fill(rotated(rect(14, 4.5, 18, 7.5), 45, 16, 6), GRAY)
    c.fill(arc(20, 7, 3, 1, 180, 300), BROWN)
    for a in range(0, 360, 60):
        x, y = 21 + 2.4 * math.cos(math.radians(a)), 3 + 2.4 * math.sin(math.radians(a))
        c.fill(line_shape(21, 3, x, y, 0.9), ORANGE)


def draw_knife(c):
    blade = polygon([(3, 21), (15, 7), (18, 6), (17, 9), (5, 22)])
    outlined(c, blade, LIGHT_GRAY, GRAY, 0.7)
    c.fill(line_shape(16.5, 7.5, 21.5, 2.5, 3), BLACK)
    c.fill(line_shape(14.2, 6.2, 18.8, 10.8, 1.4), GOLD)


def draw_football(c):
    c.fill(circle(12, 12, 10.5), BLACK)
    c.fill(circle(12, 12, 9.6), WHITE)
    pent = [(12 + 3.5 * math.cos(math.radians(-90 + 72 * i)),
             12 + 3.5 * math.sin(math.radians(-90 + 72 * i))) for i in range(5)]
    c.fill(polygon(pent), BLACK)
    for x, y in pent:
        c.fill(line_shape(x, y, 12 + (x - 12) * 2.6, 12 + (y - 12) * 2.6, 0.9), BLACK)


def draw_ladybug(c):
    c.fill(circle(12, 6, 3.5), BLACK)
    c.fill(ellipse(12, 14, 8.5, 8), RED)
    c.fill(line_shape(12, 6, 12, 22, 0.9), BLACK)
    for x, y in ((8, 11), (16, 11), (7.5, 16.5), (16.5, 16.5), (10, 19.5), (14, 19.5)):
        c.fill(circle(x, y, 1.5), BLACK)
    c.fill(union(line_shape(10.5, 3, 8.5, 0.5, 0.7), line_shape(13.5, 3, 15.5, 0.5, 0.7)), BLACK)


def draw_poop(c):
    shape = union(ellipse(12, 19.5, 9, 3.5), ellipse(12, 14.5, 7, 3), ellipse(12, 10, 5, 2.6),
                  polygon([(9, 9), (15, 9), (13, 4)]))
    outlined(c, shape, BROWN, (95, 55, 25, 255), 0.8)
    c.fill(circle(9.5, 14.5, 1.0), WHITE)
    c.fill(circle(14.5, 14.5, 1.0), WHITE)


def draw_moon(c):
    outlined(c, minus(circle(11, 12, 9.5), circle(16, 9, 8)), GOLD, ORANGE, 0.8)
    c.fill(union(circle(19, 17, 0.9), circle(20, 4, 0.7)), GOLD)


def draw_sun(c):
    for i in range(8):
        a = math.radians(i * 45)
        c.fill(line_shape(12 + 7.5 * math.cos(a), 12 + 7.5 * math.sin(a),
                   12 + 10.8 * math.cos(a), 12 + 10.8 * math.sin(a), 1.8), ORANGE)
    outlined(c, circle(12, 12, 6.5), (255, 200, 40, 255), ORANGE)


def draw_gift(c):
    outlined(c, rect(3.5, 10, 20.5, 22), RED, DARK_RED, 0.8)
    outlined(c, rect(2.5, 7, 21.5, 11), RED, DARK_RED, 0.8)
    c.fill(rect(10.5, 7, 13.5, 22), GOLD)
    c.fill(union(ellipse(8.5, 5, 3.5, 2), ellipse(15.5, 5, 3.5, 2)), GOLD)
    c.fill(union(ellipse(8.5, 5, 1.8, 0.8), ellipse(15.5, 5, 1.8, 0.8)), RED)


def fist_shape(cx, cy, s=1.0):
    body = rounded_rect(cx - 4.5 * s, cy - 3.5 * s, cx + 4.5 * s, cy + 4.5 * s, 2 * s)
    return body


def draw_fist_with_lines(c, shape, cx, cy, s=1.0):
    draw_hand(c, shape)
    for i in range(1, 4):
        x = cx - 4.5 * s + i * 2.25 * s
        c.fill(line_shape(x, cy - 3.3 * s, x, cy - 0.8 * s, 0.6), SKIN_EDGE)


def thumb_up():
    return union(fist_shape(12, 15), rounded_rect(9.5, 2.5, 13.5, 13, 2))


def draw_thumb_up(c):
    draw_fist_with_lines(c, thumb_up(), 12, 15)
    c.fill(rect(3, 11, 7.5, 20), (70, 130, 210, 255))


def draw_thumb_down(c):
    draw_hand(c, flipped(thumb_up()))
    for i in range(1, 4):
        x = 7.5 + i * 2.25
        c.fill(line_shape(x, 9.5, x, 12, 0.6), SKIN_EDGE)
    c.fill(rect(3, 4, 7.5, 13), (70, 130, 210, 255))


def draw_handshake(c):
    left = rotated(rounded_rect(1, 9, 14, 16, 3), -20, 8, 12)
    right = rotated(rounded_rect(10, 9, 23, 16, 3), 20, 16, 12)
    draw_hand(c, left)
    c.fill(right, SKIN_EDGE)
    c.fill(rotated(rounded_rect(10.6, 9.6, 22.4, 15.4, 2.6), 20, 16, 12), (255, 220, 170, 255))
    for x in (12, 14, 16):
        c.fill(line_shape(x, 10.5, x + 1, 14.5, 0.6), SKIN_EDGE)
    c.fill(rect(0, 17, 5, 23), (70, 130, 210, 255))
    c.fill(rect(19, 17, 24, 23), (220, 80, 80, 255))


def draw_victory(c):
    shape = union(fist_shape(12, 17, 0.9),
                  rotated(rounded_rect(8.5, 2, 11.5, 14, 1.5), -15, 10, 14),
                  rotated(rounded_rect(12.5, 2, 15.5, 14, 1.5), 15, 14, 14))
    draw_hand(c, shape)


def draw_salute(c):
    palm = rounded_rect(11, 5, 19, 19, 3)
    draw_hand(c, palm)
    fist = fist_shape(9, 13, 0.9)
    draw_fist_with_lines(c, fist, 9, 13, 0.9)
    c.fill(rect(4, 19, 20, 23), (190, 40, 40, 255))


def draw_beckon(c):
    draw_fist_with_lines(c, fist_shape(10, 16), 10, 16)
    c.fill(arc(14, 8, 3.5, 2.2, 180, 90), SKIN_EDGE)
    c.fill(arc(14, 8, 3.5, 1.2, 180, 90), SKIN)


def draw_fist(c):
    shape = fist_shape(12, 12, 1.4)
    draw_fist_with_lines(c, shape, 12, 12, 1.4)
    c.fill(line_shape(7, 14, 13, 14, 1.2), SKIN_EDGE)


def draw_pinky(c):
    shape = union(fist_shape(11, 16), rounded_rect(13.5, 4, 16, 13, 1.2))
    draw_hand(c, shape)
    c.fill(rect(5, 20.5, 17, 23.5), (70, 130, 210, 255))


def draw_love_you(c):
    shape = union(fist_shape(12, 16),
                  rounded_rect(7.5, 3, 10.3, 13, 1.3),    # index finger
                  rounded_rect(14.5, 5, 17, 13, 1.2),     # little finger
                  rotated(rounded_rect(1, 12, 9, 14.8, 1.3), 20, 7.5, 14))  # thumb
    draw_hand(c, shape)
    c.fill(heart(19.5, 4, 2.3), RED)


def draw_badge(c, text, colour, edge):
    outlined(c, circle(12, 12, 11), colour, edge, 1.2)
    c.fill(letters(text, 12 - 4.5 * 1.8, 7.5, 1.8), WHITE)


def draw_no(c):
    draw_badge(c, "NO", RED, DARK_RED)


def draw_ok(c):
    draw_badge(c, "OK", GREEN, DARK_GREEN)


def draw_love_hearts(c):
    outlined(c, heart(9, 10, 6.5), RED, DARK_RED)
    outlined(c, heart(16, 15, 6), PINK, (210, 70, 110, 255))


def draw_flying_kiss(c):
    draw_lips(c, 9, 15, 1.0)
    c.fill(heart(17, 6, 3.2), PINK)
    c.fill(heart(21, 12, 1.6), PINK)


def taichi(c, mirror):
    shape_dark = union(intersect(circle(12, 12, 10.5), rect(0, 0, 12, 24)), circle(12, 17.25, 5.25))
    dark = minus(shape_dark, circle(12, 6.75, 5.25))
    if mirror:
        dark = mirrored(dark)
    c.fill(circle(12, 12, 11), BLACK)
    c.fill(circle(12, 12, 10.5), WHITE)
    c.fill(dark, BLACK)
    c.fill(circle(12, 6.75, 1.6), BLACK)
    c.fill(circle(12, 17.25, 1.6), WHITE)
    arrow = polygon([(1, 20), (5, 23.5), (0.5, 24)]) if not mirror else \
        polygon([(23, 20), (19, 23.5), (23.5, 24)])
    c.fill(arrow, RED)


def draw_pill(c):
    capsule = rotated(rounded_rect(3, 8.5, 21, 15.5, 3.5), -40)
    c.fill(capsule, DARK_RED)
    c.fill(lambda x, y: rotated(rounded_rect(3.7, 9.2, 20.3, 14.8, 2.9), -40)(x, y) and x + y < 24,
           RED)
    c.fill(lambda x, y: rotated(rounded_rect(3.7, 9.2, 20.3, 14.8, 2.9), -40)(x, y) and x + y >= 24,
           WHITE)


def draw_mail(c):
    outlined(c, rect(2, 5, 22, 19), WHITE, GRAY)
    c.fill(polyline([(2.5, 5.5), (12, 13), (21.5, 5.5)], 1.1), GRAY)
    c.fill(rect(16, 7.5, 20, 11.5), RED)


def draw_double_happiness(c):
    c.fill(rotated(rect(3, 3, 21, 21), 45), RED)
    for y in (8, 12, 16):
        c.fill(rect(7, y - 0.7, 17, y + 0.7), GOLD)
    for x in (9.5, 14.5):
        c.fill(rect(x - 0.7, 6.5, x + 0.7, 17.5), GOLD)


def draw_car(c, colour=(220, 60, 60, 255)):
    body = union(rounded_rect(1.5, 11, 22.5, 18, 2.5), rounded_rect(5.5, 6, 17, 13, 2.5))
    outlined(c, body, colour, DARK_RED, 0.8)
    c.fill(rounded_rect(7, 7.5, 11, 11.5, 1), LIGHT_BLUE)
    c.fill(rounded_rect(12, 7.5, 15.5, 11.5, 1), LIGHT_BLUE)
    for x in (6.5, 17.5):
        c.fill(circle(x, 18.5, 3), BLACK)
        c.fill(circle(x, 18.5, 1.2), LIGHT_GRAY)


def draw_noodles(c):
    c.fill(intersect(ellipse(12, 11, 10, 10), rect(0, 11, 24, 24)), (235, 120, 60, 255))
    c.fill(ellipse(12, 11, 10, 2.2), (255, 230, 150, 255))
    for x in (7, 10, 13, 16):
        c.fill(polyline([(x, 11), (x + 1, 8), (x, 5), (x + 1, 2)], 0.9), (240, 210, 120, 255))
    c.fill(union(line_shape(14, 1, 21, 11, 1), line_shape(16, 0.5, 22.5, 10, 1)), BROWN)
    c.fill(line_shape(6, 16, 18, 16, 0.8), WHITE)


def draw_firecracker(c):
    for x, y in ((6, 9), (12, 7), (18, 9)):
        outlined(c, rounded_rect(x - 2.3, y, x + 2.3, y + 12, 1), RED, DARK_RED, 0.7)
        c.fill(rect(x - 2.3, y + 5, x + 2.3, y + 6.2), GOLD)
        c.fill(line_shape(x, y, x + 0.5, y - 3, 0.7), GRAY)
    c.fill(union(line_shape(2, 2, 4, 4, 0.8), line_shape(20, 2, 22, 4, 0.8)), ORANGE)


def draw_umbrella(c):
    canopy = intersect(circle(12, 12, 10.5), rect(0, 0, 24, 12))
    c.fill(canopy, PURPLE)
    c.fill(intersect(canopy, union(rect(5, 0, 8.5, 12), rect(15.5, 0, 19, 12))), (200, 140, 240, 255))
    c.fill(line_shape(12, 11, 12, 20, 1.2), BLACK)
    c.fill(arc(10, 20, 2, 1.2, 0, 180), BLACK)


def draw_lollipop(c):
    c.fill(line_shape(12, 12, 12, 23, 1.6), WHITE)
    c.fill(line_shape(12, 12, 12, 23, 0.8), LIGHT_GRAY)
    c.fill(circle(12, 9, 7.5), (255, 120, 180, 255))
    spiral = lambda x, y: ((math.atan2(y - 9, x - 12) / (2 * math.pi) * 2.5 +
                            math.hypot(x - 12, y - 9) / 2.5) % 1.0) < 0.45
    c.fill(intersect(circle(12, 9, 7.0), spiral), WHITE)


def draw_coin(c):
    outlined(c, circle(12, 12, 10.5), GOLD, ORANGE, 1.0)
    c.fill(ring(12, 12, 7.5, 6.6), ORANGE)
    c.fill(rect(9.5, 9.5, 14.5, 14.5), ORANGE)
    c.fill(rect(10.6, 10.6, 13.4, 13.4), GOLD)


def draw_milk(c):
    outlined(c, rounded_rect(6, 7, 18, 23, 3), WHITE, GRAY)
    c.fill(rect(6.9, 13, 17.1, 22.1), (250, 250, 240, 255))
    c.fill(rect(7.5, 5, 16.5, 8), (120, 190, 255, 255))
    c.fill(union(ellipse(12, 3.5, 2.4, 2.6)), (255, 190, 150, 255))
    for y in (11, 15, 19):
        c.fill(line_shape(6.9, y, 9, y, 0.7), GRAY)


def draw_frog(c):
    c.fill(union(circle(7, 6.5, 4), circle(17, 6.5, 4), ellipse(12, 14, 10.5, 8.5)), DARK_GREEN)
    c.fill(union(circle(7, 6.5, 3.3), circle(17, 6.5, 3.3), ellipse(12, 14, 9.8, 7.8)),
           (110, 200, 80, 255))
    c.fill(circle(7, 6.5, 2.2), WHITE)
    c.fill(circle(17, 6.5, 2.2), WHITE)
    c.fill(circle(7, 7, 1.1), BLACK)
    c.fill(circle(17, 7, 1.1), BLACK)
    c.fill(arc(12, 11, 6.5, 1.2, 30, 150), DARK_GREEN)
    c.fill(ellipse(5, 15, 1.6, 1), BLUSH)
    c.fill(ellipse(19, 15, 1.6, 1), BLUSH)


def cloud(cx, cy, s=1.0):
    return union(circle(cx - 4 * s, cy + 1 * s, 3.5 * s), circle(cx, cy - 1.5 * s, 4.8 * s),
                 circle(cx + 4.5 * s, cy + 1 * s, 3.5 * s),
                 rounded_rect(cx - 7.5 * s, cy, cx + 8 * s, cy + 4.5 * s, 2 * s))


def draw_rain(c):
    outlined(c, cloud(12, 7), (200, 210, 225, 255), (120, 130, 150, 255))
    for x, y in ((6, 15), (11, 17), (16, 15), (8.5, 21), (14, 22)):
        c.fill(drop(x, y + 1.2, 1.2), BLUE)


def draw_lantern(c):
    c.fill(rect(11.2, 0.5, 12.8, 4), BROWN)
    c.fill(rect(7, 3, 17, 5), GOLD)
    outlined(c, ellipse(12, 11.5, 9, 7), RED, DARK_RED)
    for x in (8.5, 12, 15.5):
        c.fill(intersect(ellipse(12, 11.5, 8.2, 6.2), line_shape(x, 4, x, 19, 0.7)), DARK_RED)
    c.fill(rect(8, 18, 16, 20), GOLD)
    for x in (10, 12, 14):
        c.fill(line_shape(x, 20, x, 23.5, 0.8), RED)


def draw_cheer(c):
    c.fill(polygon([(3, 22), (9, 9), (16, 16)]), GOLD)
    c.fill(polygon([(3, 22), (9, 9), (11, 11)]), ORANGE)
    colours = (RED, BLUE, GREEN, PURPLE, PINK)
    spots = ((13, 4), (18, 7), (21, 12), (16, 2.5), (20, 3))
    for (x, y), col in zip(spots, colours):
        c.fill(rotated(rect(x - 1.3, y - 0.6, x + 1.3, y + 0.6), 30, x, y), col)
    c.fill(union(line_shape(11, 8, 12.5, 5.5, 0.8), line_shape(15, 11, 18, 9.5, 0.8)), GOLD)


def draw_pistol(c):
    gun = union(rounded_rect(2, 6, 21, 11, 1), rotated(rounded_rect(3, 9, 8.5, 20, 1.5), -12, 5, 9))
    outlined(c, gun, (80, 85, 95, 255), BLACK, 0.7)
    c.fill(arc(10.5, 11, 2.5, 0.9, 0, 180), BLACK)
    c.fill(rect(19, 4.5, 20.5, 6), BLACK)


def draw_sofa(c):
    colour, edge = (210, 110, 60, 255), (150, 70, 30, 255)
    outlined(c, rounded_rect(4, 6, 20, 15, 2), colour, edge)
    outlined(c, rounded_rect(1, 10, 6, 19, 2), colour, edge)
    outlined(c, rounded_rect(18, 10, 23, 19, 2), colour, edge)
    outlined(c, rect(5, 14, 19, 19), (235, 150, 90, 255), edge)
    c.fill(union(rect(3, 19, 4.5, 22), rect(19.5, 19, 21, 22)), BROWN)


def draw_plane(c):
    plane = union(rounded_rect(2, 10.5, 22, 13.5, 1.5), polygon([(9, 11), (15, 11), (8, 2), (6, 2)]),
                  polygon([(9, 13), (15, 13), (8, 22), (6, 22)]),
                  polygon([(2.5, 11), (5.5, 11), (3, 6.5), (1.5, 6.5)]))
    outlined(c, rotated(plane, -30), WHITE, BLUE, 0.8)


def draw_bulb(c):
    outlined(c, union(circle(12, 9, 7), polygon([(7, 12), (17, 12), (15, 17), (9, 17)])),
             (255, 235, 120, 255), ORANGE)
    c.fill(rounded_rect(8.5, 17, 15.5, 22, 1.2), GRAY)
    c.fill(line_shape(9, 19.2, 15, 19.2, 0.6), LIGHT_GRAY)
    c.fill(polyline([(10, 12), (11, 9.5), (12, 12), (13, 9.5), (14, 12)], 0.7), ORANGE)


def draw_tissue(c):
    outlined(c, rect(2.5, 11, 21.5, 21), (120, 190, 230, 255), (60, 130, 180, 255))
    c.fill(ellipse(12, 11.5, 5, 1.2), (60, 130, 180, 255))
    c.fill(polygon([(8, 11), (16, 11), (18, 3), (13, 5), (9, 2)]), WHITE)
    c.fill(polyline([(8, 11), (9, 2), (13, 5), (18, 3), (16, 11)], 0.6), GRAY)


def draw_banknote(c):
    outlined(c, rotated(rect(1.5, 6, 22.5, 18), -10), (140, 205, 140, 255), DARK_GREEN)
    c.fill(rotated(ring(12, 12, 4, 3), -10), DARK_GREEN)
    c.fill(rotated(rect(11.3, 9.5, 12.7, 14.5), -10), DARK_GREEN)


def train_head(c):
    body = union(rounded_rect(6, 7, 23.5, 19, 1.5), polygon([(6, 7), (6, 19), (0.5, 19), (0.5, 15)]))
    outlined(c, body, WHITE, (60, 90, 160, 255), 0.8)
    c.fill(polygon([(2.5, 14.5), (7, 9), (10, 9), (10, 14.5)]), (60, 90, 160, 255))
    c.fill(rect(12, 9.5, 15, 13), LIGHT_BLUE)
    c.fill(rect(17, 9.5, 20, 13), LIGHT_BLUE)
    c.fill(rect(1, 15.8, 23.5, 17), BLUE)
    for x in (8, 19):
        c.fill(circle(x, 20, 1.6), BLACK)


def draw_train_left(c):
    train_head(c)


def draw_train_right(c):
    mirror = Canvas(24, 24)
    train_head(mirror)
    c.px = [list(reversed(row)) for row in mirror.px]


def draw_cloudy(c):
    c.fill(circle(15.5, 8, 5), (255, 200, 40, 255))
    for i in range(6):
        a = math.radians(-150 + i * 40)
        c.fill(line_shape(15.5 + 6.3 * math.cos(a), 8 + 6.3 * math.sin(a),
                   15.5 + 8.3 * math.cos(a), 8 + 8.3 * math.sin(a), 1.2), ORANGE)
    outlined(c, cloud(10, 14, 1.05), WHITE, (150, 160, 180, 255))


def draw_ring(c):
    c.fill(ring(12, 15, 7, 5.2), GOLD)
    c.fill(ring(12, 15, 7, 6.5), ORANGE)
    c.fill(polygon([(8, 6), (16, 6), (18, 8.5), (12, 13.5), (6, 8.5)]), (120, 210, 255, 255))
    c.fill(polyline([(8, 6), (16, 6), (18, 8.5), (12, 13.5), (6, 8.5), (8, 6)], 0.6), BLUE)
    c.fill(line_shape(6, 8.5, 18, 8.5, 0.5), BLUE)


def draw_banana(c):
    outer = intersect(circle(12, 2, 19), minus(circle(12, 2, 19.5), circle(14, -3, 18.5)))
    outlined(c, intersect(outer, rect(1, 6, 23, 24)), (255, 220, 60, 255), (190, 140, 20, 255), 0.8)
    c.fill(union(circle(2.2, 9.5, 1.3), circle(21.8, 9.5, 1.3)), BROWN)


def draw_pinwheel(c):
    colours = (RED, BLUE, GOLD, GREEN)
    for i, colour in enumerate(colours):
        blade = polygon([(12, 12), (12, 2.5), (19, 5.5)])
        c.fill(rotated(blade, -90 * i, 12, 12), colour)
    c.fill(line_shape(12, 12, 12, 23.5, 1.3), BROWN)
    c.fill(circle(12, 12, 1.4), WHITE)


def draw_clock(c):
    c.fill(union(circle(5, 5, 3.5), circle(19, 5, 3.5)), GOLD)
    c.fill(union(line_shape(7, 20, 5, 23, 1.3), line_shape(17, 20, 19, 23, 1.3)), GRAY)
    outlined(c, circle(12, 13, 8.5), WHITE, RED, 1.4)
    c.fill(line_shape(12, 13, 12, 8, 1.1), BLACK)
    c.fill(line_shape(12, 13, 15.5, 14.5, 1.1), BLACK)


def draw_pray(c):
    left = polygon([(12, 2), (12, 20), (6, 21), (7.5, 8)])
    right = mirrored(left)
    draw_hand(c, left)
    draw_hand(c, right)
    c.fill(line_shape(12, 3, 12, 20, 0.6), SKIN_EDGE)
    c.fill(rect(4.5, 20, 19.5, 23.5), (150, 100, 200, 255))


def draw_carriage(c):
    outlined(c, rounded_rect(0.5, 6, 23.5, 19, 1.5), WHITE, (60, 90, 160, 255), 0.8)
    for x in (2.5, 8.5, 14.5):
        c.fill(rect(x, 8.5, x + 4.5, 12.5), LIGHT_BLUE)
    c.fill(rect(20, 8.5, 22, 16), (60, 90, 160, 255))
    c.fill(rect(0.5, 15, 23.5, 16.2), BLUE)
    for x in (5, 19):
        c.fill(circle(x, 20, 1.6), BLACK)


def draw_microphone(c):
    c.fill(rotated(rounded_rect(10.5, 10, 13.5, 23, 1.3), -30, 12, 10), BLACK)
    c.fill(circle(14.5, 7, 5.5), (110, 110, 120, 255))
    grid = lambda x, y: (int(x + y) % 2 == 0)
    c.fill(intersect(circle(14.5, 7, 4.6), grid), (170, 170, 180, 255))
    c.fill(letters("K", 1.5, 1.5, 1.2), PURPLE)


def draw_cart(c):
    basket = polygon([(5, 6), (21.5, 6), (19, 15), (7, 15)])
    c.fill(polyline([(1, 3), (4.5, 3.5), (7.5, 17.5), (19, 17.5)], 1.3), GRAY)
    outlined(c, basket, (255, 170, 60, 255), ORANGE, 0.9)
    for x in (10, 14, 18):
        c.fill(line_shape(x, 6.8, x - 1, 14.2, 0.6), ORANGE)
    for x in (9, 17):
        c.fill(circle(x, 20.5, 1.8), BLACK)


def draw_panda(c):
    c.fill(union(circle(5.5, 5.5, 3.5), circle(18.5, 5.5, 3.5)), BLACK)
    c.fill(circle(12, 13, 9.8), (120, 120, 120, 255))
    c.fill(circle(12, 13, 9.2), WHITE)
    c.fill(rotated(ellipse(8, 11.5, 2.6, 3.4), 30, 8, 11.5), BLACK)
    c.fill(rotated(ellipse(16, 11.5, 2.6, 3.4), -30, 16, 11.5), BLACK)
    c.fill(circle(8.4, 11, 0.9), WHITE)
    c.fill(circle(15.6, 11, 0.9), WHITE)
    c.fill(ellipse(12, 16, 1.5, 1), BLACK)
    c.fill(arc(12, 15.8, 2.2, 0.8, 40, 140), BLACK)


def draw_colour_ball(c):
    colours = (RED, ORANGE, GOLD, GREEN, BLUE, PURPLE)
    for i, colour in enumerate(colours):
        band = lambda x, y, i=i: circle(12, 12, 10.5)(x, y) and \
            int(((math.degrees(math.atan2(y - 12, x - 12)) + 360) % 360) // 60) == i
        c.fill(band, colour)
    c.fill(circle(8.5, 8.5, 2.2), (255, 255, 255, 170))
    c.fill(ring(12, 12, 10.8, 10.0), (0, 0, 0, 80))


OBJECTS = {
    "骷髅": draw_skull, "菜刀": draw_cleaver, "西瓜": draw_watermelon, "啤酒": draw_beer,
    "篮球": draw_basketball, "乒乓": draw_pingpong, "咖啡": draw_coffee, "饭": draw_rice,
    "猪头": draw_pig, "玫瑰": draw_rose, "凋谢": draw_wilted, "示爱": draw_show_love,
    "爱心": draw_heart, "心碎": draw_broken_heart, "蛋糕": draw_cake, "闪电": draw_lightning,
    "炸弹": draw_bomb, "刀": draw_knife, "足球": draw_football, "瓢虫": draw_ladybug,
    "便便": draw_poop, "月亮": draw_moon, "太阳": draw_sun, "礼物": draw_gift, "强": draw_thumb_up,
    "弱": draw_thumb_down, "握手": draw_handshake, "胜利": draw_victory, "抱拳": draw_salute,
    "勾引": draw_beckon, "拳头": draw_fist, "差劲": draw_pinky, "爱你": draw_love_you,
    "NO": draw_no, "OK": draw_ok, "爱情": draw_love_hearts, "飞吻": draw_flying_kiss,
    "左太极": lambda c: taichi(c, False), "右太极": lambda c: taichi(c, True), "药": draw_pill,
    "邮件": draw_mail, "双喜": draw_double_happiness, "开车": draw_car, "下面": draw_noodles,
    "鞭炮": draw_firecracker, "打伞": draw_umbrella, "棒棒糖": draw_lollipop, "发财": draw_coin,
    "喝奶": draw_milk, "青蛙": draw_frog, "下雨": draw_rain, "灯笼": draw_lantern,
    "喝彩": draw_cheer, "手枪": draw_pistol, "沙发": draw_sofa, "飞机": draw_plane,
    "灯泡": draw_bulb, "纸巾": draw_tissue, "钞票": draw_banknote, "高铁左车头": draw_train_left,
    "多云": draw_cloudy, "钻戒": draw_ring, "香蕉": draw_banana, "风车": draw_pinwheel,
    "闹钟": draw_clock, "祈祷": draw_pray, "车厢": draw_carriage, "K歌": draw_microphone,
    "购物": draw_cart, "熊猫": draw_panda, "高铁右车头": draw_train_right, "彩球": draw_colour_ball,
}
