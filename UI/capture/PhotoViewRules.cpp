/*
 * Works out, as pure functions on sizes and rectangles, which part of a picture a view shows and
 * at what size. The fitting functions give the starting size; the zoom and pan steps each return
 * the visible source rectangle and the size to scale it to, and partTransform turns such a pair
 * into a drawing matrix. No state is kept here, so the caller must hand each result back in: the
 * zoom and centre of one wheel step feed the next, and a pan needs the source it started from.
 */
#include "PhotoViewRules.h"

#include <QFileInfo>
#include <QtGlobal>

namespace PhotoView {

namespace {

const int kMinViewWidth = 600;
const int kMinViewHeight = 430;
const int kMaxZoomTimes = 50;
const int kMinZoomWidth = 40;

// A side of a shown picture: an extreme shape must not scale to nothing.
int atLeastOne(qint64 side) {
    // The minimum matters for thin pictures: 5000 × 1 fitted to a width of 600 would get a height
    // of 600 / 5000, which is 0 in integers.
    return int(qMax<qint64>(side, 1));
}

}  // namespace

QString saveCopyName(const QString& path) {
    return QFileInfo(path).fileName().remove(QLatin1Char('-'));
}

// Only the side on which the picture is smaller shrinks, to the width or height the picture has
// once scaled to the other side. A 2000 × 400 picture in a 1000 × 800 view gives a height of 400 *
// 1000 / 2000 = 200, which the minimum then raises to 430. A picture at least as large both ways
// leaves the view as it is, apart from the minimum.
QSize adaptView(const QSize& view, const QSize& picture) {
    const qint64 w = picture.width();
    const qint64 h = picture.height();
    qint64 vw = view.width();
    qint64 vh = view.height();
    if (w < vw && h < vh) {
        vw = w;
        vh = h;
    } else if (w < vw && h >= vh && h > 0) {
        vw = w * vh / h;
    } else if (w >= vw && h < vh && w > 0) {
        vh = h * vw / w;
    }
    return QSize(int(qMax<qint64>(vw, kMinViewWidth)), int(qMax<qint64>(vh, kMinViewHeight)));
}

QSize fittedSize(const QSize& view, const QSize& picture) {
    const qint64 w = picture.width();
    const qint64 h = picture.height();
    const qint64 vw = view.width();
    const qint64 vh = view.height();
    if (w <= vw && h <= vh) {
        return picture;
    }
    // The picture is relatively wider than the view: its width decides.
    if (vw * h < w * vh) {
        // The products are 64-bit, so large sides do not overflow before the division. For a 1200
        // × 430 picture in a 600 × 430 view, 600 * 430 is less than 1200 * 430, so the width is
        // filled and the height becomes 215.
        return QSize(int(vw), atLeastOne(h * vw / w));
    }
    return QSize(atLeastOne(w * vh / h), int(vh));
}

QSize shownSize(const QSize& view, const QSize& picture) {
    const QSize target = fittedSize(view, picture);
    return target == picture ? target : picture.scaled(target, Qt::KeepAspectRatio);
}

// On an axis of 100 with a length of 40, centre 10 gives 0, centre 50 gives 30 and centre 90 gives
// 60.
int placeSpan(double centre, int length, int axisLength) {
    const double half = length / 2.0;
    if (centre - half < 0) {
        return 0;
    }
    if (centre + half <= axisLength) {
        return int(centre - half);
    }
    return axisLength - length;
}

QPointF middleOf(const QRect& source) {
    return QPointF(source.left() + source.width() / 2.0, source.top() + source.height() / 2.0);
}

namespace {

// Places a span around centre; middle receives the exact middle of what is
// shown: the centre itself unless the span had to be held at an end.
int placeAround(double centre, int length, int axisLength, double* middle) {
    // The start is cut to a whole pixel, but the centre is passed on uncut: centre 50.5 with
    // length 40 starts at 30, whose middle is 50, yet 50.5 is what the next step receives.
    const int start = placeSpan(centre, length, axisLength);
    const bool held = centre - length / 2.0 < 0 || centre + length / 2.0 > axisLength;
    *middle = held ? start + length / 2.0 : centre;
    return start;
}

}  // namespace

ZoomStep zoomStep(const QSize& picture, const QSize& view, const QSize& zoom, const QPointF& centre,
                  int delta) {
    ZoomStep step;
    const int w = picture.width();
    const int h = picture.height();
    if (w <= 0 || h <= 0 || zoom.isEmpty()) {
        step.refused = true;
        return step;
    }
    double factor = 0.9;
    if (delta > 0) {
        // Integer division: a picture 100 wide may still grow from a zoom width of 5099 and is
        // refused from 5100 on.
        if (zoom.width() / w > kMaxZoomTimes) {
            step.refused = true;
            return step;
        }
        factor = 1.1;
    } else if (delta < 0 && zoom.width() < kMinZoomWidth) {
        step.refused = true;
        return step;
    }
    const int nw = atLeastOne(qint64(zoom.width() * factor));
    const int nh = atLeastOne(qint64(zoom.height() * factor));
    const int vw = view.width();
    const int vh = view.height();
    // An axis that is shown whole falls back to the picture's middle, whatever centre came in;
    // placeAround overwrites this only for a cropped axis.
    double mx = w / 2.0;
    double my = h / 2.0;
    step.zoom = QSize(nw, nh);
    if (nw < vw && nh < vh) {
        step.source = QRect(QPoint(0, 0), picture);
        step.target = step.zoom;
        step.keepAspect = true;
    } else if (nw < vw && nh > vh) {
        const int sh = int(double(h) * vh / nh);
        step.source = QRect(0, placeAround(centre.y(), sh, h, &my), w, sh);
        step.target = QSize(nw, vh);
        step.keepAspect = true;
    } else if (nw > vw && nh < vh) {
        // The visible share of the width is the view's share of the zoomed width: 1000 picture
        // pixels zoomed to 1200 in a view of 600 show 500 of them.
        const int sw = int(double(w) * vw / nw);
        step.source = QRect(placeAround(centre.x(), sw, w, &mx), 0, sw, h);
        step.target = QSize(vw, nh);
        step.keepAspect = true;
    } else {
        // Both sides overflow: the scale of the shorter side decides; in
        // floating point, so that a square picture zoomed in is cropped too.
        const double scale = h < w ? double(h) / nh : double(w) / nw;
        // The scale is picture pixels per screen pixel. A 1000 × 500 picture zoomed to 2000 × 1000
        // has 0.5, so a 600 × 400 view shows 300 × 200 of it.
        const int sw = int(vw * scale);
        const int sh = int(vh * scale);
        const int left = placeAround(centre.x(), sw, w, &mx);
        const int top = placeAround(centre.y(), sh, h, &my);
        step.source = QRect(left, top, sw, sh);
        step.target = QSize(vw, vh);
        step.keepAspect = false;
    }
    step.centre = QPointF(mx, my);
    return step;
}

PanStep panStep(const QSize& picture, const QSize& view, const QSize& zoom,
                const QRect& pressSource, const QPoint& pressPos, const QPoint& pos) {
    PanStep step;
    const int w = picture.width();
    const int h = picture.height();
    const int vw = view.width();
    const int vh = view.height();
    if (w <= 0 || h <= 0 || zoom.isEmpty()) {
        return step;
    }
    // The mouse's way in picture pixels, and its whole part.
    const double dx = double(pressPos.x() - pos.x()) * w / zoom.width();
    // Measured from the press position rather than the last move, so rounding does not add up
    // during a drag. The sign is reversed because the source moves against the mouse: dragging
    // right uncovers what lies to the left.
    const double dy = double(pressPos.y() - pos.y()) * h / zoom.height();
    const int idx = int(dx);
    const int idy = int(dy);
    const int maxLeft = w - pressSource.width();
    const int maxTop = h - pressSource.height();
    const int rawLeft = pressSource.left() + idx;
    const int rawTop = pressSource.top() + idy;
    const int left = qMax(qMin(rawLeft, maxLeft), 0);
    const int top = qMax(qMin(rawTop, maxTop), 0);
    // Strictly inside the limits, so at least one picture pixel lies beyond each edge of the
    // source; the widened crop below relies on that to stay within the picture.
    const bool freeX = 0 < rawLeft && rawLeft < maxLeft;
    const bool freeY = 0 < rawTop && rawTop < maxTop;

    step.source = pressSource;
    if (zoom.width() < vw) {
        if (zoom.height() <= vh) {
            // The whole picture is visible, so there is nothing to pan and moves stays false.
            return step;
        }
        step.source.moveTop(top);
        step.scaledTo = QSize(zoom.width(), vh);
        step.keepAspect = true;
    } else if (zoom.width() > vw && zoom.height() < vh) {
        step.source.moveLeft(left);
        step.scaledTo = QSize(vw, zoom.height());
        step.keepAspect = true;
    } else {
        step.source.moveTo(left, top);
        if (freeX && freeY) {
            // One picture pixel more on every side, shown from a fraction of
            // a pixel in, so a strong zoom follows the mouse smoothly.
            step.crop = step.source.adjusted(-1, -1, 1, 1);
            step.scaledTo = QSize(vw + 2 * zoom.width() / w, vh + 2 * zoom.height() / h);
            // The added 1 skips the extra border pixel and keeps the offset positive for drags
            // either way, since int() cuts towards zero. At a zoom of 2, a way of 15.5 gives 1.5 *
            // 2 = 3 screen pixels, and -15.5 gives 0.5 * 2 = 1.
            step.shownOffset = QPoint(int((dx - idx + 1) * zoom.width() / w),
                                      int((dy - idy + 1) * zoom.height() / h));
        } else {
            // Held at an edge there is no spare pixel to cut from, so the picture moves here in
            // whole picture pixels.
            step.scaledTo = QSize(vw, vh);
        }
        step.keepAspect = false;
    }
    if (step.crop.isNull()) {
        step.crop = step.source;
    }
    step.moves = true;
    return step;
}

QSize turnedSize(const QSize& picture, int rotation) {
    // An odd number of quarter turns swaps the sides; negative rotations work too, as -90 / 90 % 2
    // is -1 and so counts as true.
    return (rotation / 90) % 2 ? picture.transposed() : picture;
}

QTransform partTransform(const QSize& picture, const QSize& heldSize, int rotation,
                         const QRect& source, const QSize& target, const QPoint& offset) {
    QTransform transform;
    if (heldSize.isEmpty() || picture.isEmpty() || source.isEmpty()) {
        return transform;
    }
    const qreal w = picture.width();
    const qreal h = picture.height();
    // Each matrix multiplied on below applies after the ones before it, so the order is fixed:
    // held copy to full picture size, turn, move the source's corner to the origin, scale to the
    // target, shift by the offset. The source is in turned coordinates and must therefore come
    // after the turn.
    transform.scale(w / heldSize.width(), h / heldSize.height());
    // Clockwise turns, the turned picture's corner back at (0, 0).
    switch (((rotation % 360) + 360) % 360) {
        case 90:
            // Maps (x, y) to (h - y, x): the bottom left corner (0, h) lands on (0, 0). Here w and
            // h are the sides before the turn.
            transform *= QTransform(0, 1, -1, 0, h, 0);
            break;
        case 180:
            transform *= QTransform(-1, 0, 0, -1, w, h);
            break;
        case 270:
            transform *= QTransform(0, -1, 1, 0, 0, w);
            break;
        default:
            break;
    }
    transform *= QTransform::fromTranslate(-source.x(), -source.y());
    transform *= QTransform::fromScale(qreal(target.width()) / source.width(),
                                       qreal(target.height()) / source.height());
    transform *= QTransform::fromTranslate(-offset.x(), -offset.y());
    return transform;
}

bool holdsEnoughFor(int heldWidth, int pictureWidth, double scale) {
    if (pictureWidth <= 0) {
        return false;
    }
    // A copy fitted to a view may be a pixel narrower than the exact scale.
    return heldWidth + 1 >= scale * pictureWidth;
}

}  // namespace PhotoView
