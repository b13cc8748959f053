"""Pictures of the settings windows, drawn with make_resources.py's shapes."""
import os

import make_resources as mr

BOX_GREY = (190, 194, 200, 255)


def draw(public):
    # The unticked check box (18 x 18): an empty rounded square, the ticked
    # one being the accent tick of checkbox_selected.png.
    c = mr.Canvas(18, 18)
    c.fill(mr.minus(mr.rounded_rect(2, 2, 16, 16, 2.5), mr.rounded_rect(3.2, 3.2, 14.8, 14.8, 1.5)),
           BOX_GREY)
    c.save(os.path.join(public, "checkbox_normal.png"))


if __name__ == "__main__":
    draw(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                      "resources", "Image", "public"))
