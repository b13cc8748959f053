"""The tray icon's offline picture: the app's mark in grey, as an icon file
whose entries are PNG images (read by Qt's ico plugin)."""
import os
import struct

from make_resources import app_canvas, png_bytes

OFFLINE_GREY = (150, 156, 166, 255)


def write_png_ico(path, canvases):
    """An icon file with one PNG entry per canvas."""
    images = [png_bytes(c.w, c.h, c.rows()) for c in canvases]
    out = struct.pack("<HHH", 0, 1, len(canvases))
    offset = 6 + 16 * len(canvases)
    for c, image in zip(canvases, images):
        out += struct.pack("<BBBBHHII", c.w % 256, c.h % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def draw(public):
    write_png_ico(os.path.join(public, "trayicon_offline.ico"),
                  [app_canvas(size, OFFLINE_GREY) for size in (16, 32, 48)])


if __name__ == "__main__":
    draw(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                      "resources", "Image", "public"))
