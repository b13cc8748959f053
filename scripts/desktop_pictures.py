"""The launcher icon in the desktop's hicolor theme: the app's mark at each
size the theme has a folder for, installed with the program."""
import os

from make_resources import app_canvas

# The sizes desktops look up for launchers, menus and task bars.
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
ICON_NAME = "qiro"


def draw(out):
    for size in ICON_SIZES:
        folder = os.path.join(out, "desktop", "hicolor", "%dx%d" % (size, size), "apps")
        app_canvas(size).save(os.path.join(folder, ICON_NAME + ".png"))


if __name__ == "__main__":
    draw(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "resources"))
