"""The face package (faces.xml and one 24 x 24 picture per face) and the face
picker's own pictures, drawn with the shapes of make_resources.py.

The face table below is the one source of faces.xml: its order is the file's
order, the first 90 faces are offered in the picker and the rest carry
noChoice="1". Each face's picture is described by a short recipe: a round
face with eyes, mouth and extras (face_round.py), or a drawn object
(face_objects.py).
"""
import math
import os

from face_objects import OBJECTS
from face_round import FACE_RECIPES, round_face
from face_shapes import INK, YELLOW, YELLOW_EDGE, arc
from make_resources import Canvas, circle, ellipse, rect, write_png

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
