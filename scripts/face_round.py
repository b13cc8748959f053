"""Round faces: a face colour, a pair of eyes, a mouth and extras drawn on
top (tears, sweat, hands) or under (blush, hats)."""

import math

from make_resources import circle, ellipse, intersect, line_shape, minus, rect, rounded_rect, union
from face_shapes import (BLACK, BLUE, BLUSH, BROWN, DARK_GREEN, DARK_RED, FACE_COLOURS, GOLD, GRAY,
                         INK, LIGHT_GRAY, PINK, PURPLE, RED, SKIN, SKIN_EDGE, WHITE, arc, draw_hand,
                         drop, hand_shape, heart, letters, mirrored, polygon, polyline, rotated)

# --- round faces: eyes, mouths and extras -----------------------------------

EYE_Y = 9.6
LEFT_EYE, RIGHT_EYE = 8.2, 15.8


def eye_pair(c, draw):
    draw(c, LEFT_EYE, EYE_Y, -1)
    draw(c, RIGHT_EYE, EYE_Y, 1)


def eye_dot(c, x, y, side):
    c.fill(ellipse(x, y, 1.3, 1.7), INK)


def eye_happy(c, x, y, side):
    c.fill(arc(x, y + 1.4, 2.0, 1.2, 200, 340), INK)


def eye_closed(c, x, y, side):
    c.fill(line_shape(x - 1.9, y + 0.5, x + 1.9, y + 0.5, 1.2), INK)


def eye_sleepy(c, x, y, side):
    c.fill(arc(x, y - 0.6, 2.0, 1.1, 20, 160), INK)


def eye_wide(c, x, y, side):
    c.fill(circle(x, y, 2.6), INK)
    c.fill(circle(x, y, 1.9), WHITE)
    c.fill(circle(x, y + 0.2, 0.9), INK)


def eye_heart(c, x, y, side):
    c.fill(heart(x, y, 1.9), RED)


def eye_x(c, x, y, side):
    c.fill(union(line_shape(x - 1.6, y - 1.6, x + 1.6, y + 1.6, 1.1),
                 line_shape(x - 1.6, y + 1.6, x + 1.6, y - 1.6, 1.1)), INK)


def eye_spiral(c, x, y, side):
    c.fill(arc(x, y, 2.1, 0.9, 0, 300), INK)
    c.fill(circle(x, y, 0.7), INK)


def eye_squint(c, x, y, side):
    d = 1.7 * side
    c.fill(polyline([(x - d, y - 1.6), (x + d, y), (x - d, y + 1.6)], 1.1), INK)


def eye_roll(c, x, y, side):
    c.fill(circle(x, y, 2.5), INK)
    c.fill(circle(x, y, 1.8), WHITE)
    c.fill(circle(x, y - 1.1, 0.8), INK)


def eye_side(c, x, y, side, look=-1):
    c.fill(ellipse(x, y, 2.3, 1.6), WHITE)
    c.fill(circle(x + 1.2 * look, y, 0.9), INK)
    c.fill(line_shape(x - 2.3, y - 1.7, x + 2.3, y - 1.7, 0.9), INK)


def eye_side_right(c, x, y, side):
    eye_side(c, x, y, side, 1)


def eye_angry(c, x, y, side):
    eye_dot(c, x, y + 0.6, side)
    c.fill(line_shape(x - 2.2 * side, y - 2.6, x + 1.4 * side, y - 1.1, 1.1), INK)


def eye_worried(c, x, y, side):
    eye_dot(c, x, y + 0.6, side)
    c.fill(line_shape(x - 2.0 * side, y - 1.2, x + 1.4 * side, y - 2.8, 1.0), INK)


def eye_big(c, x, y, side):
    c.fill(ellipse(x, y, 1.9, 2.4), INK)
    c.fill(circle(x + 0.6, y - 0.9, 0.7), WHITE)


def eye_star(c, x, y, side):
    points = []
    for i in range(10):
        r = 2.5 if i % 2 == 0 else 1.1
        a = math.radians(-90 + i * 36)
        points.append((x + r * math.cos(a), y + r * math.sin(a)))
    c.fill(polygon(points), GOLD)
    c.fill(polygon(points), (0, 0, 0, 40))


def eye_shades(c, x, y, side):
    c.fill(rounded_rect(x - 2.8, y - 1.8, x + 2.8, y + 1.9, 1.2), BLACK)
    c.fill(circle(x - 1.0, y - 0.6, 0.6), (255, 255, 255, 160))


def eye_wink(c, x, y, side):
    (eye_dot if side < 0 else eye_happy)(c, x, y, side)


def eye_tearful(c, x, y, side):
    eye_big(c, x, y, side)
    c.fill(ellipse(x, y + 1.2, 1.9, 1.0), (120, 190, 255, 200))


EYES = {
    "dot": eye_dot, "happy": eye_happy, "closed": eye_closed, "sleepy": eye_sleepy,
    "wide": eye_wide, "heart": eye_heart, "x": eye_x, "spiral": eye_spiral,
    "squint": eye_squint, "roll": eye_roll, "left": eye_side, "right": eye_side_right,
    "angry": eye_angry, "worried": eye_worried, "big": eye_big, "star": eye_star,
    "shades": eye_shades, "wink": eye_wink, "tearful": eye_tearful,
}

MOUTH_Y = 15.5


def mouth_smile(c):
    c.fill(arc(12, 11.5, 5.0, 1.3, 35, 145), INK)


def mouth_small_smile(c):
    c.fill(arc(12, 13.5, 3.0, 1.2, 35, 145), INK)


def mouth_grin(c):
    open_mouth = intersect(circle(12, 13.2, 5.2), rect(5, 13.2, 19, 20))
    c.fill(open_mouth, DARK_RED)
    c.fill(intersect(open_mouth, rect(5, 13.2, 19, 14.8)), WHITE)
    c.fill(intersect(open_mouth, circle(12, 19.5, 2.6)), PINK)


def mouth_teeth(c):
    c.fill(rounded_rect(6.5, 13.5, 17.5, 18.5, 2.2), INK)
    c.fill(rounded_rect(7.4, 14.4, 16.6, 17.6, 1.5), WHITE)
    c.fill(line_shape(7.4, 16.0, 16.6, 16.0, 0.7), INK)
    for x in (10, 12, 14):
        c.fill(line_shape(x, 14.4, x, 17.6, 0.6), INK)


def mouth_frown(c):
    c.fill(arc(12, 20.5, 4.5, 1.3, 220, 320), INK)


def mouth_flat(c):
    c.fill(line_shape(8.5, 16.2, 15.5, 16.2, 1.3), INK)


def mouth_o(c):
    c.fill(ellipse(12, 16.4, 1.8, 2.2), INK)


def mouth_big_o(c):
    c.fill(ellipse(12, 16.6, 3.0, 3.6), DARK_RED)
    c.fill(ellipse(12, 18.6, 1.8, 1.3), PINK)


def mouth_zip(c):
    c.fill(line_shape(7.5, 16.0, 16.5, 16.0, 1.2), INK)
    for x in (9, 11, 13, 15):
        c.fill(line_shape(x, 14.8, x, 17.2, 0.8), INK)


def mouth_tongue(c):
    mouth_smile(c)
    c.fill(intersect(ellipse(13.5, 17.8, 2.2, 2.8), rect(10, 16.3, 17, 21)), RED)


def mouth_wavy(c):
    c.fill(polyline([(7, 16.5), (9, 15.2), (11, 16.8), (13, 15.2), (15, 16.8), (17, 15.5)], 1.1),
           INK)


def mouth_pout(c):
    c.fill(heart(12.8, 16.3, 1.7), RED)


def mouth_smirk(c):
    c.fill(arc(10.5, 11.5, 5.0, 1.3, 30, 95), INK)
    c.fill(line_shape(11, 16.5, 15.8, 15.0, 1.3), INK)


def mouth_curl(c):
    c.fill(polyline([(8, 17.3), (10.5, 15.8), (13, 16.4), (16, 15.0)], 1.3), INK)


def mouth_cat(c):
    c.fill(arc(10.3, 15.5, 1.7, 1.1, 0, 180), INK)
    c.fill(arc(13.7, 15.5, 1.7, 1.1, 0, 180), INK)


def mouth_sad_open(c):
    c.fill(intersect(ellipse(12, 18.8, 4.0, 3.6), rect(6, 15.2, 18, 18.8)), DARK_RED)


def mouth_yawn(c):
    c.fill(ellipse(12, 17, 3.4, 4.0), DARK_RED)
    c.fill(ellipse(12, 19.2, 2.2, 1.4), PINK)


def mouth_teeth_clenched(c):
    c.fill(rounded_rect(7, 14.5, 17, 18.2, 1.5), WHITE)
    c.fill(minus(rounded_rect(6.4, 13.9, 17.6, 18.8, 1.8), rounded_rect(7, 14.5, 17, 18.2, 1.5)),
           INK)
    c.fill(polyline([(7, 16.3), (9, 15.0), (11, 17.4), (13, 15.0), (15, 17.4), (17, 16.3)], 0.7),
           INK)


def mouth_grit(c):
    c.fill(rounded_rect(8, 15, 16, 17.6, 1), INK)
    c.fill(line_shape(8.5, 16.3, 15.5, 16.3, 0.6), WHITE)


def mouth_none(c):
    pass


MOUTHS = {
    "smile": mouth_smile, "small": mouth_small_smile, "grin": mouth_grin, "teeth": mouth_teeth,
    "frown": mouth_frown, "flat": mouth_flat, "o": mouth_o, "bigo": mouth_big_o, "zip": mouth_zip,
    "tongue": mouth_tongue, "wavy": mouth_wavy, "pout": mouth_pout, "smirk": mouth_smirk,
    "curl": mouth_curl, "cat": mouth_cat, "sadopen": mouth_sad_open, "yawn": mouth_yawn,
    "clenched": mouth_teeth_clenched, "grit": mouth_grit, "none": mouth_none,
}


def extra_blush(c):
    c.fill(ellipse(6.2, 13.2, 2.0, 1.2), BLUSH)
    c.fill(ellipse(17.8, 13.2, 2.0, 1.2), BLUSH)


def extra_sweat(c):
    c.fill(drop(19.5, 6.5, 1.9), BLUE)


def extra_big_sweat(c):
    c.fill(drop(19.0, 7.0, 2.6), BLUE)
    c.fill(drop(4.8, 9.0, 1.6), BLUE)


def extra_tear(c):
    c.fill(drop(7.0, 14.3, 1.5), BLUE)


def extra_streams(c):
    c.fill(rounded_rect(6.8, 10.5, 9.6, 22, 1.3), BLUE)
    c.fill(rounded_rect(14.4, 10.5, 17.2, 22, 1.3), BLUE)


def extra_anger(c):
    vein = union(arc(18.2, 3.7, 2.4, 1.2, 30, 150), arc(18.2, 8.3, 2.4, 1.2, 210, 330),
                 arc(15.9, 6.0, 2.4, 1.2, 300, 60), arc(20.5, 6.0, 2.4, 1.2, 120, 240))
    c.fill(vein, RED)


def extra_zzz(c):
    c.fill(letters("Z", 16.5, 0.5, 1.2), BLUE)
    c.fill(letters("Z", 20.2, -1.0, 0.8), BLUE)


def extra_question(c):
    c.fill(circle(19.5, 4.5, 4.3), WHITE)
    c.fill(letters("?", 17.4, 1.3, 1.35), BLUE)


def extra_cold(c):
    for x in (8, 11, 14):
        c.fill(line_shape(x, 3.5, x, 7.5, 1.1), (90, 110, 230, 255))


def extra_helmet(c):
    c.fill(intersect(circle(12, 11.5, 11.2), rect(0, 0, 24, 7.0)), DARK_GREEN)
    c.fill(rounded_rect(1.5, 6.0, 22.5, 8.0, 1), (20, 85, 30, 255))
    c.fill(circle(12, 3.7, 1.4), GOLD)


def extra_headband(c):
    c.fill(intersect(circle(12, 12, 10.9), rect(0, 4.0, 24, 6.4)), RED)
    c.fill(polygon([(20, 5), (23.8, 2.8), (23.5, 6.5)]), RED)


def extra_steam(c):
    for x in (5.5, 18.5):
        c.fill(polyline([(x, 5.5), (x - 1.2, 3.5), (x + 0.3, 2.0), (x - 0.8, 0.3)], 1.1), GRAY)


def extra_finger_lips(c):
    c.fill(rounded_rect(11, 11.5, 13.6, 22.5, 1.3), SKIN)
    c.fill(minus(rounded_rect(10.5, 11, 14.1, 23, 1.6), rounded_rect(11, 11.5, 13.6, 22.5, 1.3)),
           SKIN_EDGE)


def extra_hammer(c):
    c.fill(line_shape(22, 14, 15, 4, 1.8), BROWN)
    c.fill(rotated(rounded_rect(11, 0.5, 19.5, 5, 1), 35, 15, 3), GRAY)
    c.fill(union(line_shape(4, 1.5, 6, 4, 1), line_shape(2, 5.5, 5, 6, 1)), GOLD)


def extra_bump(c):
    c.fill(circle(8, 2.5, 2.4), (255, 150, 110, 255))


def extra_wave(c):
    draw_hand(c, rotated(hand_shape(19.0, 17.5, 1.0), -20, 19, 17.5))
    c.fill(arc(19, 16, 6.3, 0.8, 240, 290), GRAY)


def extra_tissue(c):
    draw_hand(c, hand_shape(19.5, 18.0, 0.9))
    c.fill(polygon([(14, 3), (21, 2), (22, 8), (15, 9)]), WHITE)
    c.fill(polyline([(14, 3), (21, 2), (22, 8), (15, 9), (14, 3)], 0.7), GRAY)


def extra_nose_pick(c):
    c.fill(rounded_rect(12.2, 12.5, 14.6, 22.5, 1.2), SKIN_EDGE)
    c.fill(rounded_rect(12.7, 13.2, 14.1, 22.0, 0.7), SKIN)
    c.fill(line_shape(11.2, 11.5, 12.6, 11.5, 1.4), INK)


def extra_clap(c):
    draw_hand(c, rotated(hand_shape(5.0, 19.5, 0.85), 30, 5, 19.5))
    draw_hand(c, mirrored(rotated(hand_shape(5.0, 19.5, 0.85), 30, 5, 19.5)))
    for a in (250, 270, 290):
        x, y = 12 + 10.5 * math.cos(math.radians(a)), 24 + 10.5 * math.sin(math.radians(a))
        c.fill(line_shape(x, y, x + (x - 12) * 0.15, y - 1.8, 0.8), GOLD)


def extra_red_face(c):
    c.fill(intersect(circle(12, 12, 10), rect(0, 0, 24, 8)), (210, 60, 60, 110))


def extra_gloom(c):
    c.fill(intersect(circle(12, 12, 10), rect(0, 0, 24, 9)), (70, 70, 150, 120))
    for x in (8, 12, 16):
        c.fill(line_shape(x, 1.8, x, 6.0, 0.8), (70, 70, 140, 255))


def extra_cleaver(c):
    c.fill(rounded_rect(15, 2, 23, 9, 1), LIGHT_GRAY)
    c.fill(minus(rounded_rect(14.5, 1.5, 23.5, 9.5, 1.2), rounded_rect(15, 2, 23, 9, 1)), GRAY)
    c.fill(line_shape(17, 9.5, 17, 14, 2.2), BROWN)


def extra_nose(c):
    c.fill(ellipse(12, 13, 0.8, 0.6), INK)


def extra_stars(c):
    for x, y in ((4.5, 3.5), (19.5, 3.5)):
        c.fill(union(line_shape(x - 1.8, y, x + 1.8, y, 0.8), line_shape(x, y - 1.8, x, y + 1.8, 0.8)), GOLD)


def extra_motion(c):
    for y in (8, 12, 16):
        c.fill(line_shape(0.5, y, 3.5, y, 0.9), GRAY)


def extra_bounce(c):
    c.fill(arc(12, 27, 8, 0.9, 225, 315), GRAY)
    c.fill(union(line_shape(2, 20, 4, 22, 0.8), line_shape(22, 20, 20, 22, 0.8)), GRAY)


def extra_shiver(c):
    c.fill(arc(12, 12, 11.6, 0.8, 150, 210), BLUE)
    c.fill(arc(12, 12, 11.6, 0.8, 330, 30), BLUE)


def extra_turn(c):
    c.fill(arc(12, 12, 11.4, 1.1, 200, 340), PURPLE)
    c.fill(polygon([(21.5, 7.5), (23.8, 3.2), (19.2, 3.6)]), PURPLE)


def extra_rope(c):
    c.fill(arc(12, 12, 11.6, 1.0, 100, 80), (200, 80, 160, 255))


def extra_cap(c):
    c.fill(intersect(circle(12, 12, 11.0), rect(0, 0, 24, 6.2)), (60, 90, 220, 255))
    c.fill(rounded_rect(12, 5.2, 23.5, 7.2, 1), (40, 60, 180, 255))


def extra_bow_ground(c):
    c.fill(rect(0, 22.5, 24, 24), BROWN)
    c.fill(union(line_shape(3, 20, 5, 18, 0.8), line_shape(21, 20, 19, 18, 0.8)), GRAY)


def extra_kiss_heart(c):
    c.fill(heart(19.8, 18.5, 2.6), RED)


def extra_hair(c):
    c.fill(intersect(circle(12, 12, 11.2), polygon([(0, 0), (24, 0), (24, 5.5), (6, 7.5), (0, 11)])),
           BLACK)


def extra_veins(c):
    extra_anger(c)
    vein = union(arc(5.8, 14.3, 1.8, 1.0, 30, 150), arc(5.8, 17.7, 1.8, 1.0, 210, 330),
                 arc(4.1, 16.0, 1.8, 1.0, 300, 60), arc(7.5, 16.0, 1.8, 1.0, 120, 240))
    c.fill(vein, RED)


EXTRAS = {
    "blush": extra_blush, "sweat": extra_sweat, "bigsweat": extra_big_sweat, "tear": extra_tear,
    "streams": extra_streams, "anger": extra_anger, "zzz": extra_zzz, "question": extra_question,
    "cold": extra_cold, "helmet": extra_helmet, "headband": extra_headband, "steam": extra_steam,
    "shh": extra_finger_lips, "hammer": extra_hammer, "bump": extra_bump, "wave": extra_wave,
    "tissue": extra_tissue, "nosepick": extra_nose_pick, "clap": extra_clap,
    "redface": extra_red_face, "gloom": extra_gloom, "cleaver": extra_cleaver, "nose": extra_nose,
    "stars": extra_stars, "motion": extra_motion, "bounce": extra_bounce, "shiver": extra_shiver,
    "turn": extra_turn, "rope": extra_rope, "cap": extra_cap, "ground": extra_bow_ground,
    "kissheart": extra_kiss_heart, "hair": extra_hair, "veins": extra_veins,
}

# Extras drawn before the eyes and mouth (they lie on the skin).
UNDER = {"redface", "gloom", "blush", "hair", "helmet", "headband", "cap"}


def round_face(c, colour, eyes, mouth, extras, centre=(12, 12)):
    fill, edge = FACE_COLOURS[colour]
    cx, cy = centre
    c.fill(circle(cx, cy, 11.0), edge)
    c.fill(circle(cx, cy, 10.0), fill)
    for name in extras:
        if name in UNDER:
            EXTRAS[name](c)
    eye_pair(c, EYES[eyes])
    MOUTHS[mouth](c)
    for name in extras:
        if name not in UNDER:
            EXTRAS[name](c)


# key -> (face colour, eyes, mouth, extras)
FACE_RECIPES = {
    "微笑": ("yellow", "dot", "smile", []),
    "撇嘴": ("yellow", "dot", "curl", []),
    "色": ("yellow", "heart", "tongue", []),
    "发呆": ("yellow", "wide", "flat", []),
    "得意": ("yellow", "happy", "smirk", ["blush"]),
    "流泪": ("yellow", "dot", "frown", ["tear"]),
    "害羞": ("yellow", "happy", "small", ["blush"]),
    "闭嘴": ("yellow", "dot", "zip", []),
    "睡": ("yellow", "closed", "o", ["zzz"]),
    "大哭": ("yellow", "squint", "bigo", ["streams"]),
    "尴尬": ("yellow", "dot", "wavy", ["sweat", "blush"]),
    "发怒": ("red", "angry", "clenched", ["anger"]),
    "调皮": ("yellow", "wink", "tongue", []),
    "呲牙": ("yellow", "happy", "teeth", []),
    "惊讶": ("yellow", "wide", "o", []),
    "难过": ("yellow", "worried", "frown", []),
    "酷": ("yellow", "shades", "smirk", []),
    "冷汗": ("blue", "dot", "flat", ["cold", "sweat"]),
    "抓狂": ("red", "x", "clenched", ["steam"]),
    "吐": ("green", "squint", "bigo", []),
    "偷笑": ("yellow", "happy", "cat", ["blush"]),
    "可爱": ("pink", "big", "cat", ["blush"]),
    "白眼": ("yellow", "roll", "flat", []),
    "傲慢": ("yellow", "sleepy", "curl", []),
    "饥饿": ("yellow", "dot", "tongue", ["sweat"]),
    "困": ("yellow", "sleepy", "yawn", []),
    "惊恐": ("blue", "wide", "bigo", []),
    "流汗": ("yellow", "dot", "small", ["bigsweat"]),
    "憨笑": ("yellow", "happy", "grin", []),
    "大兵": ("yellow", "dot", "flat", ["helmet"]),
    "奋斗": ("yellow", "angry", "grit", ["headband"]),
    "咒骂": ("red", "angry", "bigo", ["steam", "anger"]),
    "疑问": ("yellow", "dot", "o", ["question"]),
    "嘘...": ("yellow", "dot", "none", ["shh"]),
    "晕": ("yellow", "spiral", "wavy", []),
    "折磨": ("gray", "x", "wavy", ["sweat"]),
    "衰": ("gray", "sleepy", "frown", ["gloom"]),
    "敲打": ("yellow", "x", "o", ["hammer", "bump"]),
    "再见": ("yellow", "happy", "smile", ["wave"]),
    "擦汗": ("yellow", "closed", "small", ["tissue", "sweat"]),
    "抠鼻": ("yellow", "sleepy", "flat", ["nosepick"]),
    "鼓掌": ("yellow", "happy", "grin", ["clap"]),
    "糗大了": ("yellow", "x", "wavy", ["redface", "bigsweat"]),
    "坏笑": ("yellow", "angry", "smirk", []),
    "左哼哼": ("yellow", "left", "curl", []),
    "右哼哼": ("yellow", "right", "curl", []),
    "哈欠": ("yellow", "closed", "yawn", ["tear"]),
    "鄙视": ("yellow", "left", "frown", []),
    "委屈": ("yellow", "tearful", "wavy", []),
    "快哭了": ("yellow", "tearful", "frown", []),
    "阴险": ("yellow", "right", "smirk", ["gloom"]),
    "亲亲": ("yellow", "closed", "pout", ["blush"]),
    "吓": ("blue", "wide", "sadopen", ["bigsweat"]),
    "可怜": ("yellow", "tearful", "small", []),
    "拥抱": ("yellow", "happy", "smile", ["clap", "blush"]),
    "跳跳": ("yellow", "happy", "grin", ["bounce"]),
    "发抖": ("blue", "worried", "wavy", ["shiver"]),
    "怄火": ("red", "angry", "frown", ["steam"]),
    "转圈": ("yellow", "spiral", "smile", ["turn"]),
    "磕头": ("yellow", "closed", "flat", ["ground"]),
    "回头": ("yellow", "right", "small", ["motion"]),
    "跳绳": ("yellow", "dot", "grin", ["rope"]),
    "挥手": ("yellow", "wink", "grin", ["wave"]),
    "激动": ("yellow", "star", "grin", ["stars"]),
    "街舞": ("yellow", "shades", "grin", ["cap"]),
    "献吻": ("yellow", "wink", "pout", ["kissheart"]),
    "帅": ("yellow", "dot", "smirk", ["hair"]),
    "爆筋": ("red", "angry", "grit", ["veins"]),
}
