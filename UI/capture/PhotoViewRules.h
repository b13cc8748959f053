#pragma once
// The picture viewer's arithmetic without a window: adapting the view to a
// picture, the fitted size, the crop and size of a wheel step and of a pan
// move, where a held copy of the picture is drawn from, and the name
// proposed for a saved copy. Sizes are (width, height); source rectangles
// are in picture pixels (of the picture's own size, turned as shown), shown
// sizes in screen pixels.
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTransform>

namespace PhotoView {

// The file name of path, without its folder and with every "-" removed.
QString saveCopyName(const QString& path);

// The view a new picture is fitted into: it shrinks to the picture's side
// where the picture is smaller, never grows, and is at least 600 × 430.
QSize adaptView(const QSize& view, const QSize& picture);
// The picture scaled down into the view keeping its ratio (integer
// arithmetic), or its own size when it fits.
QSize fittedSize(const QSize& view, const QSize& picture);
// The size the picture is drawn at in the view: fittedSize, its ratio then
// kept by the toolkit's own scaling.
QSize shownSize(const QSize& view, const QSize& picture);

// The start of a length placed around centre on an axis of the given
// length: [0, length) near the start, the end's last length, otherwise the
// truncated range around the centre.
int placeSpan(double centre, int length, int axisLength);

// One wheel step.
struct ZoomStep {
    bool refused = false;
    QSize zoom;              // the whole picture's new size on screen
    QRect source;            // the part of the picture shown
    QSize target;            // the size the source is scaled to
    bool keepAspect = true;  // scaled keeping its ratio (the label may come out smaller)
    QPointF centre;          // the exact middle of the source, for the next step
};
// delta > 0 zooms in by 1.1 (refused beyond 50 times the picture's width),
// delta < 0 out by 0.9 (refused below 40 px wide), 0 out without a limit.
// The step keeps centre, the middle of the visible source, in place. The
// centre is carried as a fraction from step to step: recomputed from the
// whole-pixel source each time, it would creep by a pixel per step.
ZoomStep zoomStep(const QSize& picture, const QSize& view, const QSize& zoom, const QPointF& centre,
                  int delta);
// The middle of a source rectangle, as a fraction.
QPointF middleOf(const QRect& source);

// One move of a pan that started with pressSource at pressPos.
struct PanStep {
    bool moves = false;  // false: nothing changes
    QRect source;        // the new visible source
    QRect crop;          // what is cut from the picture
    QSize scaledTo;      // the crop's scaled size
    bool keepAspect = false;
    QPoint shownOffset;  // where the shown view starts within the scaled crop
};
PanStep panStep(const QSize& picture, const QSize& view, const QSize& zoom,
                const QRect& pressSource, const QPoint& pressPos, const QPoint& pos);

// The picture's size once turned by rotation degrees (a multiple of 90).
QSize turnedSize(const QSize& picture, int rotation);

// Maps a held copy of the picture (of heldSize: the picture's own size
// picture, or less where it was decoded reduced; never turned) into an
// output in which the part source of the turned picture covers target and
// the output starts offset into that.
QTransform partTransform(const QSize& picture, const QSize& heldSize, int rotation,
                         const QRect& source, const QSize& target, const QPoint& offset = QPoint());

// Whether a held copy of heldWidth pixels across the picture's width has at
// least the pixels an output at scale (screen pixels per picture pixel)
// needs; a copy that has them is drawn from rather than a larger one.
bool holdsEnoughFor(int heldWidth, int pictureWidth, double scale);

}  // namespace PhotoView
