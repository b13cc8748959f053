"""The message history's row pictures: the mark of a file that is no longer
on the disk (a file-tab row) and the dark strip under a picture tile's
caption. Their resource list is msghistory.qrc."""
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


def draw(out):
    """Writes the pictures under out/Image/MsgHistoryWin and out/msghistory.qrc."""
    folder = os.path.join(out, "Image", "MsgHistoryWin")
    os.makedirs(folder, exist_ok=True)
    error_picture(os.path.join(folder, "error.png"))
    caption_strip(os.path.join(folder, "img_bg.png"))
    write_qrc(os.path.join(out, "msghistory.qrc"),
              ["Image/MsgHistoryWin/error.png", "Image/MsgHistoryWin/img_bg.png"])


if __name__ == "__main__":
    draw(mr.OUT)
