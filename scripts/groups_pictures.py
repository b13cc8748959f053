"""Pictures of the group windows, drawn with make_resources.py's shapes: the
group settings window's arrows (the back arrow of its title bar and the
arrows of the rows that open the member and administrator lists, 6 x 13
each) and the shared-files window's busy mark."""
import math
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


def two_bubble_gif(path):
    """The shared-files window's busy mark, 48 x 24: two round bubbles that
    swell and shrink in turn, twelve frames."""
    width, height = 48, 24
    frames = []
    for step in range(12):
        phase = step * 2 * math.pi / 12
        radii = (6 + 4 * math.sin(phase), 6 - 4 * math.sin(phase))
        centres = ((14, 12), (34, 12))

        def pixel(x, y):
            for index, ((cx, cy), r) in enumerate(zip(centres, radii)):
                if math.hypot(x - cx, y - cy) <= r:
                    return 1 + index
            return 0
        frames.append([[pixel(x + 0.5, y + 0.5) for x in range(width)] for y in range(height)])
    mr.write_gif(path, width, height, frames, 8, [(0, 0, 0), (28, 205, 237), (150, 214, 230)])


def draw(public):
    chevron(os.path.join(public, "ReturnBack.png"), True)
    chevron(os.path.join(public, "GotoForward.png"), False)
    gif = os.path.join(public, "gif")
    os.makedirs(gif, exist_ok=True)
    two_bubble_gif(os.path.join(gif, "twoBubble.gif"))


if __name__ == "__main__":
    draw(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                      "resources", "Image", "public"))
