"""Pictures of the group settings window, drawn with make_resources.py's
shapes: the back arrow of its title bar and the arrows of the rows that open
the member and administrator lists (6 x 13 each)."""
import os

import make_resources as mr

ARROW_GREY = (100, 100, 100, 255)


def chevron(path, pointing_left):
    c = mr.Canvas(6, 13)
    if pointing_left:
        shape = mr.union(mr.line_shape(5, 1, 1, 6.5, 1.4), mr.line_shape(1, 6.5, 5, 12, 1.4))
    else:
        shape = mr.union(mr.line_shape(1, 1, 5, 6.5, 1.4), mr.line_shape(5, 6.5, 1, 12, 1.4))
    c.fill(shape, ARROW_GREY)
    c.save(path)


def draw(public):
    chevron(os.path.join(public, "ReturnBack.png"), True)
    chevron(os.path.join(public, "GotoForward.png"), False)


if __name__ == "__main__":
    draw(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                      "resources", "Image", "public"))
