"""Pictures of the personal settings window: the pen that starts editing,
drawn white so that it reads on the darkened lower edge of the head picture.
Their resource list is personalsettings.qrc."""
import os

import make_resources as mr
from face_resources import write_qrc


def pen_glyph():
    # A pencil lying from the lower left to the upper right, with its tip
    # and a short base line, in 16 x 16.
    body = mr.line_shape(4.2, 11.8, 11.6, 4.4, 2.8)
    cap = mr.line_shape(12.4, 3.6, 13.4, 2.6, 2.8)
    tip = mr.line_shape(2.4, 13.6, 3.4, 12.6, 1.6)
    base = mr.rect(7.5, 13.2, 14, 14.4)
    return mr.union(body, cap, tip, base)


def draw(out):
    """Writes out/Image/PersonalSettingsWin/DataeditBtn.png and out/personalsettings.qrc."""
    name = "DataeditBtn.png"
    folder = os.path.join(out, "Image", "PersonalSettingsWin")
    os.makedirs(folder, exist_ok=True)
    c = mr.Canvas(16, 16)
    c.fill(pen_glyph(), mr.WHITE)
    c.save(os.path.join(folder, name))
    write_qrc(os.path.join(out, "personalsettings.qrc"), ["Image/PersonalSettingsWin/" + name])


if __name__ == "__main__":
    draw(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "resources"))
