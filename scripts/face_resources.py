"""The face package (faces.xml and one 24 x 24 picture per face) and the face
picker's own pictures, drawn with the shapes of make_resources.py.

The face table below is the one source of faces.xml: its order is the file's
order, the first 90 faces are offered in the picker and the rest carry
noChoice="1". Each face's picture is described by a short recipe: a round
face with eyes, mouth and extras, or a drawn object.
"""
import math
import os

from make_resources import (Canvas, circle, ellipse, intersect, minus, rect, ring,
                            rounded_rect, union, write_png)

# (id, key) in file order.
OFFERED_FACES = [
    (14, "微笑"), (1, "撇嘴"), (2, "色"), (3, "发呆"), (4, "得意"), (5, "流泪"), (6, "害羞"),
    (7, "闭嘴"), (8, "睡"), (9, "大哭"), (10, "尴尬"), (11, "发怒"), (12, "调皮"), (13, "呲牙"),
    (0, "惊讶"), (15, "难过"), (16, "酷"), (96, "冷汗"), (18, "抓狂"), (19, "吐"), (20, "偷笑"),
    (21, "可爱"), (22, "白眼"), (23, "傲慢"), (24, "饥饿"), (25, "困"), (26, "惊恐"), (27, "流汗"),
    (28, "憨笑"), (29, "大兵"), (30, "奋斗"), (31, "咒骂"), (32, "疑问"), (33, "嘘..."), (34, "晕"),
    (35, "折磨"), (36, "衰"), (37, "骷髅"), (38, "敲打"), (39, "再见"), (97, "擦汗"), (98, "抠鼻"),
    (99, "鼓掌"), (100, "糗大了"), (101, "坏笑"), (102, "左哼哼"), (103, "右哼哼"), (104, "哈欠"),
    (105, "鄙视"), (106, "委屈"), (107, "快哭了"), (108, "阴险"), (109, "亲亲"), (110, "吓"),
    (111, "可怜"), (112, "菜刀"), (89, "西瓜"), (113, "啤酒"), (114, "篮球"), (115, "乒乓"),
    (60, "咖啡"), (61, "饭"), (46, "猪头"), (63, "玫瑰"), (64, "凋谢"), (116, "示爱"), (66, "爱心"),
    (67, "心碎"), (53, "蛋糕"), (54, "闪电"), (55, "炸弹"), (56, "刀"), (57, "足球"), (117, "瓢虫"),
    (59, "便便"), (75, "月亮"), (74, "太阳"), (69, "礼物"), (49, "拥抱"), (76, "强"), (77, "弱"),
    (78, "握手"), (79, "胜利"), (118, "抱拳"), (119, "勾引"), (120, "拳头"), (121, "差劲"),
    (122, "爱你"), (123, "NO"), (124, "OK"),
]

HIDDEN_FACES = [
    (42, "爱情"), (85, "飞吻"), (43, "跳跳"), (41, "发抖"), (86, "怄火"), (125, "转圈"),
    (126, "磕头"), (127, "回头"), (128, "跳绳"), (129, "挥手"), (130, "激动"), (131, "街舞"),
    (132, "献吻"), (133, "左太极"), (134, "右太极"), (168, "药"), (142, "邮件"), (136, "双喜"),
    (143, "帅"), (152, "开车"), (149, "下面"), (137, "鞭炮"), (163, "打伞"), (147, "棒棒糖"),
    (139, "发财"), (148, "喝奶"), (170, "青蛙"), (157, "下雨"), (138, "灯笼"), (144, "喝彩"),
    (169, "手枪"), (166, "沙发"), (151, "飞机"), (160, "灯泡"), (167, "纸巾"), (158, "钞票"),
    (153, "高铁左车头"), (156, "多云"), (165, "钻戒"), (150, "香蕉"), (161, "风车"), (162, "闹钟"),
    (145, "祈祷"), (154, "车厢"), (140, "K歌"), (141, "购物"), (159, "熊猫"), (155, "高铁右车头"),
    (164, "彩球"), (146, "爆筋"),
]


def faces_xml_text():
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<plist version="1.0" encoding="utf-8">',
             "  <faces>"]
    for number, name in OFFERED_FACES:
        lines.append('    <face id="%d" key="[%s]" file="%d.png"/>' % (number, name, number))
    for number, name in HIDDEN_FACES:
        lines.append('    <face id="%d" key="[%s]" file="%d.png" noChoice="1"/>'
                     % (number, name, number))
    lines += ["  </faces>", "</plist>", ""]
    return "\n".join(lines)


# --- shapes beyond make_resources' own -------------------------------------

def seg(x0, y0, x1, y1, width):
    """A stroke of the given width with round ends."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1e-9
    half2 = (width / 2.0) ** 2

    def inside(x, y):
        t = min(max(((x - x0) * dx + (y - y0) * dy) / length2, 0.0), 1.0)
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= half2
    return inside


def polyline(points, width):
    return union(*[seg(a[0], a[1], b[0], b[1], width) for a, b in zip(points, points[1:])])


def arc(cx, cy, r, width, a0, a1):
    """A stroke along a circle from angle a0 to a1 (degrees, 0 right, 90 down)."""
    band = ring(cx, cy, r + width / 2.0, r - width / 2.0)

    def inside(x, y):
        if not band(x, y):
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return (a - a0) % 360 <= (a1 - a0) % 360
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                hit = not hit
        return hit
    return inside


def heart(cx, cy, s):
    """A heart about 2s wide centred near (cx, cy)."""
    return union(circle(cx - s * 0.5, cy - s * 0.25, s * 0.55),
                 circle(cx + s * 0.5, cy - s * 0.25, s * 0.55),
                 polygon([(cx - s * 1.02, cy - s * 0.05), (cx + s * 1.02, cy - s * 0.05),
                          (cx, cy + s * 1.05)]))


def mirrored(shape, width=24):
    return lambda x, y: shape(width - x, y)


def flipped(shape, height=24):
    return lambda x, y: shape(x, height - y)


def rotated(shape, degrees, cx=12, cy=12):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))

    def inside(x, y):
        dx, dy = x - cx, y - cy
        return shape(cx + dx * c + dy * s, cy - dx * s + dy * c)
    return inside


def shifted(shape, dx, dy):
    return lambda x, y: shape(x - dx, y - dy)


def scaled_about(shape, k, cx=12, cy=12):
    return lambda x, y: shape(cx + (x - cx) / k, cy + (y - cy) / k)


GLYPHS = {  # pixel letters, rows top to bottom
    "N": ("1001", "1101", "1011", "1001", "1001"), "O": ("0110", "1001", "1001", "1001", "0110"),
    "K": ("1001", "1010", "1100", "1010", "1001"), "Z": ("111", "001", "010", "100", "111"),
    "?": ("111", "001", "011", "000", "010"),
}


def letters(text, left, top, scale):
    """The text's glyph cells as one shape, letters one cell apart."""
    cells = []
    for ch in text:
        for row, bits in enumerate(GLYPHS[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    x0 = left + col * scale
                    y0 = top + row * scale
                    cells.append(rect(x0, y0, x0 + scale, y0 + scale))
        left += (len(GLYPHS[ch][0]) + 1) * scale
    return union(*cells)


# --- colours ---------------------------------------------------------------

INK = (70, 45, 20, 255)
YELLOW = (255, 205, 60, 255)
YELLOW_EDGE = (222, 150, 30, 255)
RED = (228, 50, 50, 255)
DARK_RED = (150, 30, 30, 255)
PINK = (255, 120, 150, 255)
BLUSH = (255, 120, 120, 150)
BLUE = (70, 160, 240, 255)
LIGHT_BLUE = (150, 210, 255, 255)
GREEN = (70, 175, 70, 255)
DARK_GREEN = (30, 115, 45, 255)
WHITE = (255, 255, 255, 255)
BLACK = (40, 40, 45, 255)
GRAY = (150, 150, 155, 255)
LIGHT_GRAY = (215, 215, 220, 255)
BROWN = (140, 85, 45, 255)
ORANGE = (245, 140, 40, 255)
PURPLE = (150, 80, 200, 255)
GOLD = (250, 190, 30, 255)
SKIN = (255, 200, 140, 255)
SKIN_EDGE = (200, 130, 70, 255)

FACE_COLOURS = {
    "yellow": (YELLOW, YELLOW_EDGE),
    "red": ((245, 95, 70, 255), (190, 40, 30, 255)),
    "green": ((170, 215, 90, 255), (90, 150, 40, 255)),
    "gray": ((190, 190, 175, 255), (120, 120, 110, 255)),
    "blue": ((160, 205, 255, 255), (70, 130, 210, 255)),
    "pink": ((255, 175, 190, 255), (220, 100, 130, 255)),
}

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
    c.fill(seg(x - 1.9, y + 0.5, x + 1.9, y + 0.5, 1.2), INK)


def eye_sleepy(c, x, y, side):
    c.fill(arc(x, y - 0.6, 2.0, 1.1, 20, 160), INK)


def eye_wide(c, x, y, side):
    c.fill(circle(x, y, 2.6), INK)
    c.fill(circle(x, y, 1.9), WHITE)
    c.fill(circle(x, y + 0.2, 0.9), INK)


def eye_heart(c, x, y, side):
    c.fill(heart(x, y, 1.9), RED)


def eye_x(c, x, y, side):
    c.fill(union(seg(x - 1.6, y - 1.6, x + 1.6, y + 1.6, 1.1),
                 seg(x - 1.6, y + 1.6, x + 1.6, y - 1.6, 1.1)), INK)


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
    c.fill(seg(x - 2.3, y - 1.7, x + 2.3, y - 1.7, 0.9), INK)


def eye_side_right(c, x, y, side):
    eye_side(c, x, y, side, 1)


def eye_angry(c, x, y, side):
    eye_dot(c, x, y + 0.6, side)
    c.fill(seg(x - 2.2 * side, y - 2.6, x + 1.4 * side, y - 1.1, 1.1), INK)


def eye_worried(c, x, y, side):
    eye_dot(c, x, y + 0.6, side)
    c.fill(seg(x - 2.0 * side, y - 1.2, x + 1.4 * side, y - 2.8, 1.0), INK)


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
    c.fill(seg(7.4, 16.0, 16.6, 16.0, 0.7), INK)
    for x in (10, 12, 14):
        c.fill(seg(x, 14.4, x, 17.6, 0.6), INK)


def mouth_frown(c):
    c.fill(arc(12, 20.5, 4.5, 1.3, 220, 320), INK)


def mouth_flat(c):
    c.fill(seg(8.5, 16.2, 15.5, 16.2, 1.3), INK)


def mouth_o(c):
    c.fill(ellipse(12, 16.4, 1.8, 2.2), INK)


def mouth_big_o(c):
    c.fill(ellipse(12, 16.6, 3.0, 3.6), DARK_RED)
    c.fill(ellipse(12, 18.6, 1.8, 1.3), PINK)


def mouth_zip(c):
    c.fill(seg(7.5, 16.0, 16.5, 16.0, 1.2), INK)
    for x in (9, 11, 13, 15):
        c.fill(seg(x, 14.8, x, 17.2, 0.8), INK)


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
    c.fill(seg(11, 16.5, 15.8, 15.0, 1.3), INK)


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
    c.fill(seg(8.5, 16.3, 15.5, 16.3, 0.6), WHITE)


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


def drop(cx, cy, r):
    return union(circle(cx, cy, r), polygon([(cx - r * 0.95, cy - r * 0.3), (cx + r * 0.95, cy - r * 0.3),
                                             (cx, cy - r * 2.4)]))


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
        c.fill(seg(x, 3.5, x, 7.5, 1.1), (90, 110, 230, 255))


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
    c.fill(seg(22, 14, 15, 4, 1.8), BROWN)
    c.fill(rotated(rounded_rect(11, 0.5, 19.5, 5, 1), 35, 15, 3), GRAY)
    c.fill(union(seg(4, 1.5, 6, 4, 1), seg(2, 5.5, 5, 6, 1)), GOLD)


def extra_bump(c):
    c.fill(circle(8, 2.5, 2.4), (255, 150, 110, 255))


def hand_shape(cx, cy, s=1.0):
    palm = rounded_rect(cx - 2.6 * s, cy - 1.2 * s, cx + 2.6 * s, cy + 3.2 * s, 1.3 * s)
    fingers = [rounded_rect(cx + dx * s - 0.6 * s, cy - 4.2 * s + abs(dx) * 0.3 * s,
                            cx + dx * s + 0.6 * s, cy, 0.6 * s) for dx in (-1.95, -0.65, 0.65, 1.95)]
    thumb = seg(cx + 2.3 * s, cy + 1.3 * s, cx + 4.3 * s, cy - 0.6 * s, 1.2 * s)
    return union(palm, thumb, *fingers)


def draw_hand(c, shape):
    c.fill(shape, SKIN_EDGE)
    c.fill(lambda x, y: shape(x, y) and all(shape(x + dx, y + dy) for dx, dy in
                                            ((0.5, 0), (-0.5, 0), (0, 0.5), (0, -0.5))), SKIN)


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
    c.fill(seg(11.2, 11.5, 12.6, 11.5, 1.4), INK)


def extra_clap(c):
    draw_hand(c, rotated(hand_shape(5.0, 19.5, 0.85), 30, 5, 19.5))
    draw_hand(c, mirrored(rotated(hand_shape(5.0, 19.5, 0.85), 30, 5, 19.5)))
    for a in (250, 270, 290):
        x, y = 12 + 10.5 * math.cos(math.radians(a)), 24 + 10.5 * math.sin(math.radians(a))
        c.fill(seg(x, y, x + (x - 12) * 0.15, y - 1.8, 0.8), GOLD)


def extra_red_face(c):
    c.fill(intersect(circle(12, 12, 10), rect(0, 0, 24, 8)), (210, 60, 60, 110))


def extra_gloom(c):
    c.fill(intersect(circle(12, 12, 10), rect(0, 0, 24, 9)), (70, 70, 150, 120))
    for x in (8, 12, 16):
        c.fill(seg(x, 1.8, x, 6.0, 0.8), (70, 70, 140, 255))


def extra_cleaver(c):
    c.fill(rounded_rect(15, 2, 23, 9, 1), LIGHT_GRAY)
    c.fill(minus(rounded_rect(14.5, 1.5, 23.5, 9.5, 1.2), rounded_rect(15, 2, 23, 9, 1)), GRAY)
    c.fill(seg(17, 9.5, 17, 14, 2.2), BROWN)


def extra_nose(c):
    c.fill(ellipse(12, 13, 0.8, 0.6), INK)


def extra_stars(c):
    for x, y in ((4.5, 3.5), (19.5, 3.5)):
        c.fill(union(seg(x - 1.8, y, x + 1.8, y, 0.8), seg(x, y - 1.8, x, y + 1.8, 0.8)), GOLD)


def extra_motion(c):
    for y in (8, 12, 16):
        c.fill(seg(0.5, y, 3.5, y, 0.9), GRAY)


def extra_bounce(c):
    c.fill(arc(12, 27, 8, 0.9, 225, 315), GRAY)
    c.fill(union(seg(2, 20, 4, 22, 0.8), seg(22, 20, 20, 22, 0.8)), GRAY)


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
    c.fill(union(seg(3, 20, 5, 18, 0.8), seg(21, 20, 19, 18, 0.8)), GRAY)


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
        c.fill(seg(x, 18, x, 21, 0.8), GRAY)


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
    lines = union(seg(1.5, 12, 22.5, 12, 0.9), seg(12, 1.5, 12, 22.5, 0.9),
                  arc(2, 12, 7.5, 0.9, 300, 60), arc(22, 12, 7.5, 0.9, 120, 240))
    c.fill(intersect(lines, circle(12, 12, 10.5)), BLACK)


def draw_pingpong(c):
    c.fill(seg(16.5, 16.5, 22, 22, 3.0), BROWN)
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
    c.fill(seg(4, 15, 20, 15, 0.9), WHITE)
    c.fill(union(seg(16, 2, 22, 9, 1), seg(18, 1.5, 23, 8, 1)), BROWN)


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
    c.fill(seg(12, 12, 12, 23, 1.5), stem_colour)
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
    c.fill(seg(x - 5.5 * s, y + 0.4 * s, x + 5.5 * s, y + 0.4 * s, 0.8 * s), DARK_RED)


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
        c.fill(seg(21, 3, x, y, 0.9), ORANGE)


def draw_knife(c):
    blade = polygon([(3, 21), (15, 7), (18, 6), (17, 9), (5, 22)])
    outlined(c, blade, LIGHT_GRAY, GRAY, 0.7)
    c.fill(seg(16.5, 7.5, 21.5, 2.5, 3), BLACK)
    c.fill(seg(14.2, 6.2, 18.8, 10.8, 1.4), GOLD)


def draw_football(c):
    c.fill(circle(12, 12, 10.5), BLACK)
    c.fill(circle(12, 12, 9.6), WHITE)
    pent = [(12 + 3.5 * math.cos(math.radians(-90 + 72 * i)),
             12 + 3.5 * math.sin(math.radians(-90 + 72 * i))) for i in range(5)]
    c.fill(polygon(pent), BLACK)
    for x, y in pent:
        c.fill(seg(x, y, 12 + (x - 12) * 2.6, 12 + (y - 12) * 2.6, 0.9), BLACK)


def draw_ladybug(c):
    c.fill(circle(12, 6, 3.5), BLACK)
    c.fill(ellipse(12, 14, 8.5, 8), RED)
    c.fill(seg(12, 6, 12, 22, 0.9), BLACK)
    for x, y in ((8, 11), (16, 11), (7.5, 16.5), (16.5, 16.5), (10, 19.5), (14, 19.5)):
        c.fill(circle(x, y, 1.5), BLACK)
    c.fill(union(seg(10.5, 3, 8.5, 0.5, 0.7), seg(13.5, 3, 15.5, 0.5, 0.7)), BLACK)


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
        c.fill(seg(12 + 7.5 * math.cos(a), 12 + 7.5 * math.sin(a),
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
        c.fill(seg(x, cy - 3.3 * s, x, cy - 0.8 * s, 0.6), SKIN_EDGE)


def thumb_up():
    return union(fist_shape(12, 15), rounded_rect(9.5, 2.5, 13.5, 13, 2))


def draw_thumb_up(c):
    draw_fist_with_lines(c, thumb_up(), 12, 15)
    c.fill(rect(3, 11, 7.5, 20), (70, 130, 210, 255))


def draw_thumb_down(c):
    draw_hand(c, flipped(thumb_up()))
    for i in range(1, 4):
        x = 7.5 + i * 2.25
        c.fill(seg(x, 9.5, x, 12, 0.6), SKIN_EDGE)
    c.fill(rect(3, 4, 7.5, 13), (70, 130, 210, 255))


def draw_handshake(c):
    left = rotated(rounded_rect(1, 9, 14, 16, 3), -20, 8, 12)
    right = rotated(rounded_rect(10, 9, 23, 16, 3), 20, 16, 12)
    draw_hand(c, left)
    c.fill(right, SKIN_EDGE)
    c.fill(rotated(rounded_rect(10.6, 9.6, 22.4, 15.4, 2.6), 20, 16, 12), (255, 220, 170, 255))
    for x in (12, 14, 16):
        c.fill(seg(x, 10.5, x + 1, 14.5, 0.6), SKIN_EDGE)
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
    c.fill(seg(7, 14, 13, 14, 1.2), SKIN_EDGE)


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
    c.fill(union(seg(14, 1, 21, 11, 1), seg(16, 0.5, 22.5, 10, 1)), BROWN)
    c.fill(seg(6, 16, 18, 16, 0.8), WHITE)


def draw_firecracker(c):
    for x, y in ((6, 9), (12, 7), (18, 9)):
        outlined(c, rounded_rect(x - 2.3, y, x + 2.3, y + 12, 1), RED, DARK_RED, 0.7)
        c.fill(rect(x - 2.3, y + 5, x + 2.3, y + 6.2), GOLD)
        c.fill(seg(x, y, x + 0.5, y - 3, 0.7), GRAY)
    c.fill(union(seg(2, 2, 4, 4, 0.8), seg(20, 2, 22, 4, 0.8)), ORANGE)


def draw_umbrella(c):
    canopy = intersect(circle(12, 12, 10.5), rect(0, 0, 24, 12))
    c.fill(canopy, PURPLE)
    c.fill(intersect(canopy, union(rect(5, 0, 8.5, 12), rect(15.5, 0, 19, 12))), (200, 140, 240, 255))
    c.fill(seg(12, 11, 12, 20, 1.2), BLACK)
    c.fill(arc(10, 20, 2, 1.2, 0, 180), BLACK)


def draw_lollipop(c):
    c.fill(seg(12, 12, 12, 23, 1.6), WHITE)
    c.fill(seg(12, 12, 12, 23, 0.8), LIGHT_GRAY)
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
        c.fill(seg(6.9, y, 9, y, 0.7), GRAY)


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
        c.fill(intersect(ellipse(12, 11.5, 8.2, 6.2), seg(x, 4, x, 19, 0.7)), DARK_RED)
    c.fill(rect(8, 18, 16, 20), GOLD)
    for x in (10, 12, 14):
        c.fill(seg(x, 20, x, 23.5, 0.8), RED)


def draw_cheer(c):
    c.fill(polygon([(3, 22), (9, 9), (16, 16)]), GOLD)
    c.fill(polygon([(3, 22), (9, 9), (11, 11)]), ORANGE)
    colours = (RED, BLUE, GREEN, PURPLE, PINK)
    spots = ((13, 4), (18, 7), (21, 12), (16, 2.5), (20, 3))
    for (x, y), col in zip(spots, colours):
        c.fill(rotated(rect(x - 1.3, y - 0.6, x + 1.3, y + 0.6), 30, x, y), col)
    c.fill(union(seg(11, 8, 12.5, 5.5, 0.8), seg(15, 11, 18, 9.5, 0.8)), GOLD)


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
    c.fill(seg(9, 19.2, 15, 19.2, 0.6), LIGHT_GRAY)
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
        c.fill(seg(15.5 + 6.3 * math.cos(a), 8 + 6.3 * math.sin(a),
                   15.5 + 8.3 * math.cos(a), 8 + 8.3 * math.sin(a), 1.2), ORANGE)
    outlined(c, cloud(10, 14, 1.05), WHITE, (150, 160, 180, 255))


def draw_ring(c):
    c.fill(ring(12, 15, 7, 5.2), GOLD)
    c.fill(ring(12, 15, 7, 6.5), ORANGE)
    c.fill(polygon([(8, 6), (16, 6), (18, 8.5), (12, 13.5), (6, 8.5)]), (120, 210, 255, 255))
    c.fill(polyline([(8, 6), (16, 6), (18, 8.5), (12, 13.5), (6, 8.5), (8, 6)], 0.6), BLUE)
    c.fill(seg(6, 8.5, 18, 8.5, 0.5), BLUE)


def draw_banana(c):
    outer = intersect(circle(12, 2, 19), minus(circle(12, 2, 19.5), circle(14, -3, 18.5)))
    outlined(c, intersect(outer, rect(1, 6, 23, 24)), (255, 220, 60, 255), (190, 140, 20, 255), 0.8)
    c.fill(union(circle(2.2, 9.5, 1.3), circle(21.8, 9.5, 1.3)), BROWN)


def draw_pinwheel(c):
    colours = (RED, BLUE, GOLD, GREEN)
    for i, colour in enumerate(colours):
        blade = polygon([(12, 12), (12, 2.5), (19, 5.5)])
        c.fill(rotated(blade, -90 * i, 12, 12), colour)
    c.fill(seg(12, 12, 12, 23.5, 1.3), BROWN)
    c.fill(circle(12, 12, 1.4), WHITE)


def draw_clock(c):
    c.fill(union(circle(5, 5, 3.5), circle(19, 5, 3.5)), GOLD)
    c.fill(union(seg(7, 20, 5, 23, 1.3), seg(17, 20, 19, 23, 1.3)), GRAY)
    outlined(c, circle(12, 13, 8.5), WHITE, RED, 1.4)
    c.fill(seg(12, 13, 12, 8, 1.1), BLACK)
    c.fill(seg(12, 13, 15.5, 14.5, 1.1), BLACK)


def draw_pray(c):
    left = polygon([(12, 2), (12, 20), (6, 21), (7.5, 8)])
    right = mirrored(left)
    draw_hand(c, left)
    draw_hand(c, right)
    c.fill(seg(12, 3, 12, 20, 0.6), SKIN_EDGE)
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
        c.fill(seg(x, 6.8, x - 1, 14.2, 0.6), ORANGE)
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


def face_picture(name):
    c = Canvas(24, 24)
    if name in FACE_RECIPES:
        round_face(c, *FACE_RECIPES[name])
    else:
        OBJECTS[name](c)
    return c


# --- the picker's own pictures ---------------------------------------------

def expression_box_background(path):
    """The picker's face: a white panel with a 1 px grey edge, inset 23 px from
    the left, top and right and 29 px from the bottom, a pointer below it whose
    tip is 119 px from the left and 20 px above the bottom, all in a soft
    shadow that fades out before the picture's edges."""
    width, height = 516, 327
    left, top, right, bottom = 23, 23, width - 23, height - 29   # panel: [left, right) x [top, bottom)
    tip_x, tip_y = 119, height - 20
    half = 9                                                      # pointer half width at the panel
    edge = (205, 208, 214)
    shadow_reach = 21.0

    def in_pointer(x, y):
        if y < bottom - 1 or y > tip_y:
            return False
        return abs(x - tip_x) <= half * (tip_y - y) / (tip_y - bottom)

    def pointer_distance(x, y):
        """Distance from (x, y) to the pointer triangle (0 inside)."""
        if in_pointer(x, y):
            return 0.0
        best = 1e9
        corners = [(tip_x - half, bottom), (tip_x + half, bottom), (tip_x, tip_y)]
        for (xa, ya), (xb, yb) in zip(corners, corners[1:] + corners[:1]):
            dx, dy = xb - xa, yb - ya
            t = min(max(((x - xa) * dx + (y - ya) * dy) / (dx * dx + dy * dy), 0.0), 1.0)
            best = min(best, math.hypot(xa + t * dx - x, ya + t * dy - y))
        return best

    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            cx, cy = x + 0.5, y + 0.5
            if left <= x < right and top <= y < bottom:
                on_edge = x in (left, right - 1) or y == top or \
                    (y == bottom - 1 and not abs(cx - tip_x) < half - 1)
                row.append(edge + (255,) if on_edge else (255, 255, 255, 255))
                continue
            # Coverage of the pointer, 4 x 4 samples, and its slanted grey edges.
            hits = edge_hits = 0
            if tip_x - half - 1 <= x <= tip_x + half + 1 and bottom <= y <= tip_y:
                for sy in range(4):
                    for sx in range(4):
                        px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
                        if in_pointer(px, py):
                            hits += 1
                            if not in_pointer(px - 1.2, py) or not in_pointer(px + 1.2, py) \
                                    or py > tip_y - 1.2:
                                edge_hits += 1
            # Shadow: distance to the panel and to the pointer.
            dx = max(left - cx, 0.0, cx - right)
            dy = max(top - cy, 0.0, cy - bottom)
            distance = min(math.hypot(dx, dy), pointer_distance(cx, cy))
            fade = max(0.0, 1.0 - distance / shadow_reach)
            shadow_alpha = 0.16 * fade * fade
            if hits:
                cover = hits / 16.0
                grey = edge_hits / hits
                colour = tuple(int(round(255 * (1 - grey) + e * grey)) for e in edge)
                a = cover + shadow_alpha * (1 - cover)
                mix = cover / a
                row.append(tuple(int(round(v * mix)) for v in colour) + (int(round(a * 255)),))
            else:
                row.append((0, 0, 0, int(round(shadow_alpha * 255))))
        rows.append(row)
    write_png(path, width, height, rows)


def item_focus_background(path):
    """A face cell under the mouse (30 x 30): a pale blue square, blue edge."""
    c = Canvas(30, 30)
    c.fill(rect(0, 0, 30, 30), (120, 180, 235, 255))
    c.fill(rect(1, 1, 29, 29), (228, 241, 252, 255))
    c.save(path)


def package_tab_icon(path):
    """The default package's tab (22 x 22): a smiling face."""
    c = Canvas(22, 22)
    c.fill(circle(11, 11, 10), YELLOW_EDGE)
    c.fill(circle(11, 11, 9), YELLOW)
    c.fill(ellipse(7.5, 8.8, 1.2, 1.6), INK)
    c.fill(ellipse(14.5, 8.8, 1.2, 1.6), INK)
    c.fill(arc(11, 10.5, 4.6, 1.3, 35, 145), INK)
    c.save(path)


def write_face_resources(out):
    """faces.xml and the face pictures under out/face/default/, the picker's
    pictures under out/Image/ExpressionBox/; returns the resource paths."""
    folder = os.path.join(out, "face", "default")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "faces.xml"), "w", encoding="utf-8-sig", newline="\n") as f:
        f.write(faces_xml_text())
    written = ["face/default/faces.xml"]
    seen = {}
    for number, name in OFFERED_FACES + HIDDEN_FACES:
        picture = face_picture(name)
        pixels = tuple(tuple(row) for row in picture.rows())
        if pixels in seen:
            raise SystemExit("face pictures %s and %s are the same" % (seen[pixels], name))
        seen[pixels] = name
        picture.save(os.path.join(folder, "%d.png" % number))
        written.append("face/default/%d.png" % number)
    box = os.path.join(out, "Image", "ExpressionBox")
    expression_box_background(os.path.join(box, "expressionboxbk.png"))
    item_focus_background(os.path.join(box, "itemfocusbk.png"))
    package_tab_icon(os.path.join(box, "smile.png"))
    written += ["Image/ExpressionBox/expressionboxbk.png", "Image/ExpressionBox/itemfocusbk.png",
                "Image/ExpressionBox/smile.png"]
    write_qrc(os.path.join(out, "faces.qrc"), written)
    return written


def write_qrc(path, files):
    """The resource list of the face package and the picker, kept apart from
    resources.qrc so that it can be written from the table."""
    lines = ["<RCC>", '  <qresource prefix="/">']
    lines += ["    <file>%s</file>" % name for name in files]
    lines += ["  </qresource>", "</RCC>", ""]
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))
