/*
 * Turns mouse events into a selection on a picture and composes what is shown. sourcePixmap is the
 * picture itself, dimmedPixmap the version shown around the selection. mode steers it: 0 is no
 * selection, 1 a drag of both directions, 2 of the top or bottom side, 3 of the left or right
 * side, 4 a move, and a negative value a selection at rest. A press sets mode, moves change the
 * selection by it, and the release negates it. The handlers update this state before they emit, so
 * the owner hears of the new one, and drawSelection paints it.
 */
#include "GrabLabel.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "UI/Core/ImageLoader.h"

namespace {
const QColor kFrameBlue(0xff0a7cca);
const QColor kMagnifierGrey(0xffc0c0c0);
const QColor kSizeBoxGrey(0xff808080);
// Presses this close to the selection's border still belong to it.
const int kGrip = 5;

// Keeps the painter's current font and changes the size alone.
QFont fontAt(const QPainter& painter, int points) {
    QFont font = painter.font();
    font.setPointSize(points);
    return font;
}
}  // namespace

CGrabLabel::CGrabLabel(QWidget* parent) : QLabel(parent) {
    // Moves without a pressed button set the cursor over the handles.
    setMouseTracking(true);
}

void CGrabLabel::setPixmapAndSelection(QPixmap picture, int circle, int grid, int x1, int y1,
                                       int x2, int y2) {
    // The corners are inclusive, so x2 = x1 - 1 makes an empty selection.
    selection = QRect(QPoint(x1, y1), QPoint(x2, y2));
    circleMode = circle;
    gridMode = grid;
    sourcePixmap = picture;
    // Made once for a new picture. updatePixmap leaves it alone, so the area around the selection
    // keeps showing the picture given here.
    dimmedPixmap =
        picture.isNull() ? QPixmap() : QPixmap::fromImage(grayImage(picture.toImage(), 0.7f));
    pictureWidth = picture.width();
    pictureHeight = picture.height();
    setFixedSize(pictureWidth, pictureHeight);
    drawSelection(0, 0);
    // A given selection starts at rest, so the next press can grab it; with an empty one, such as
    // 0,0 to -1,-1, mode is 0 and the next press starts a new selection.
    mode = (x2 - x1 >= 0 && y2 - y1 >= 0) ? -4 : 0;
}

void CGrabLabel::updatePixmap(QPixmap picture) {
    // The picture must have the size of the one before: pictureWidth, pictureHeight and
    // dimmedPixmap are not renewed here.
    sourcePixmap = picture;
    if (!composeDeferred) {
        drawSelection(0, 0);
    }
}

QPixmap CGrabLabel::currentPixmap() const {
    // A deep copy, so painting on it does not touch the picture held here.
    return sourcePixmap.copy();
}

QPixmap CGrabLabel::plainSelection() const {
    // QPixmap::copy takes the whole picture for an empty rectangle.
    return sourcePixmap.copy(selection);
}

QPixmap CGrabLabel::selectedPixmap() const {
    QPixmap picture = plainSelection();
    // An empty selection has width 0 and gives a null pixmap here, whereas plainSelection gives
    // the whole picture.
    if (circleMode == 1) {
        picture = circleCut(picture, selection.width() / 2);
    }
    return picture;
}

// Scales to a square and masks it with a rounded rectangle whose corner radius is half the side,
// which is a circle. A selection 101 wide gives radius 50 and side 100, so it shrinks by a pixel.
QPixmap CGrabLabel::circleCut(QPixmap picture, int radius) {
    if (picture.isNull() || radius <= 0) {
        return QPixmap();
    }
    const int side = 2 * radius;
    QBitmap mask(side, side);
    mask.fill(Qt::color0);
    {
        // The painter lives in this block, so it is done with the mask before setMask reads it.
        QPainter painter(&mask);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.setPen(Qt::color1);
        painter.setBrush(Qt::color1);
        painter.drawRoundedRect(0, 0, side, side, radius, radius, Qt::AbsoluteSize);
    }
    QPixmap cut = picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    cut.setMask(mask);
    return cut;
}

// Returns the handle near the point, or 0: 1 top left, 2 top right, 3 bottom left, 4 bottom right,
// 5 top, 6 bottom, 7 left, 8 right. pressLeft and setHoverCursor index their tables with it, so
// the numbers must agree.
int CGrabLabel::hitTestHandle(int x, int y, int x1, int y1, int x2, int y2) {
    // With inclusive corners this means a width or height of 0, where there is nothing to grab.
    if (x1 == x2 + 1 || y1 == y2 + 1) {
        return 0;
    }
    const int midX = (x1 + x2) / 2;
    const int midY = (y1 + y2) / 2;
    // Side handles come before corners, so on a small selection with several in reach the side
    // wins.
    const QPoint handles[] = {{x2, midY}, {x1, midY}, {midX, y2}, {midX, y1},
                              {x2, y2},   {x1, y2},   {x2, y1},   {x1, y1}};
    for (int i = 0; i < 8; ++i) {
        const double dx = x - handles[i].x();
        const double dy = y - handles[i].y();
        if (int(std::sqrt(dx * dx + dy * dy)) < kGrip) {
            return 8 - i;
        }
    }
    return 0;
}

// ---- mouse ----

void CGrabLabel::mousePressEvent(QMouseEvent* event) {
    const int x = qRound(event->localPos().x());
    const int y = qRound(event->localPos().y());
    if (event->button() == Qt::LeftButton) {
        anchorX = lastX = x;
        anchorY = lastY = y;
        // Takes back the sign given at rest: -4 becomes 4, and 0 stays 0.
        mode = std::abs(mode);
        if (mode == 0) {
            // Nothing is selected yet: the press point is the anchor and the drag sets both
            // directions.
            mode = 1;
        } else if (x < selection.left() - kGrip || x > selection.right() + kGrip ||
                   y < selection.top() - kGrip || y > selection.bottom() + kGrip) {
            // Far outside the selection: neither the label nor its owner acts.
            mode = -mode;
            return;
        } else {
            pressLeft(x, y);
        }
    } else if (event->button() == Qt::RightButton && circleMode == 0) {
        // Once movable is cleared a right press closes the parent. Otherwise it ends the mode and
        // shows the dimmed picture; the rectangle itself is left for the owner to reset when it
        // gets the signal.
        if (!movable && parentWidget()) {
            parentWidget()->close();
        }
        mode = 0;
        setFixedSize(pictureWidth, pictureHeight);
        setPixmap(dimmedPixmap);
    }
    emit grab_mousepress(event);
}

void CGrabLabel::pressLeft(int x, int y) {
    const int x1 = selection.left();
    const int y1 = selection.top();
    const int x2 = selection.right();
    const int y2 = selection.bottom();
    // Counts both end pixels: 100 to 199 gives 150. Fixed at the press, so a circle growing around
    // it does not creep with rounding.
    pressCenterX = x1 + (x2 - x1 + 1) / 2;
    pressCenterY = y1 + (y2 - y1 + 1) / 2;
    struct Grip {
        int mode;
        int anchorX;
        int anchorY;
    };
    // Rows follow the numbers of hitTestHandle, and the anchor is what stays put. Row 1, top left,
    // holds the opposite corner x2,y2; row 5, the top side, is mode 2 and holds y2. Row 0, no
    // handle hit, moves the selection as a whole.
    const Grip grips[] = {
        {4, x, y},   {1, x2, y2}, {1, x1, y2}, {1, x2, y1}, {1, x1, y1},
        {2, x1, y2}, {2, x1, y1}, {3, x2, y1}, {3, x1, y1},
    };
    const Grip& grip = grips[hitTestHandle(x, y, x1, y1, x2, y2)];
    mode = grip.mode;
    anchorX = grip.anchorX;
    anchorY = grip.anchorY;
}

void CGrabLabel::mouseMoveEvent(QMouseEvent* event) {
    const int x = qRound(event->localPos().x());
    const int y = qRound(event->localPos().y());
    if (mode >= 1 && mode <= 3) {
        dragSides(x, y);
    } else if (mode == 4) {
        // When not movable the drag has no effect on the selection, which lets the owner draw with
        // it.
        if (movable) {
            moveSelection(x, y);
        }
    } else {
        setHoverCursor(x, y);
    }
    // The owner may hand over a new picture while it hears of the move (the
    // editor does on every move of a drawing): the picture is then composed
    // once, after the owner, instead of once before and once for the owner.
    // The result is the same, as the owner only reads the undimmed picture.
    composeDeferred = true;
    emit grab_mousemove(event);
    composeDeferred = false;
    drawSelection(x, y);
}

void CGrabLabel::dragSides(int x, int y) {
    const int maxX = pictureWidth - 1;
    const int maxY = pictureHeight - 1;
    int left = selection.left();
    int right = selection.right();
    int top = selection.top();
    int bottom = selection.bottom();
    const bool circle = circleMode == 1;
    // Pointer and anchor are sorted, so a drag across the anchor turns the rectangle over: anchor
    // 100 with pointer 60 gives 60 to 100, and pointer -5 gives 0 to 100. Mode 2 leaves left and
    // right as they were, mode 3 top and bottom.
    if (mode == 1 || !circle) {
        if (mode != 2) {
            left = qMax(qMin(x, anchorX), 0);
            right = qMin(qMax(x, anchorX), maxX);
        }
        if (mode != 3) {
            top = qMax(qMin(y, anchorY), 0);
            bottom = qMin(qMax(y, anchorY), maxY);
        }
    } else if (mode == 2) {
        // A circle's edge grows the square around the centre it had at the press.
        top = qMin(y, anchorY);
        bottom = qMax(y, anchorY);
        // Halving drops an odd pixel: a span of 61 gives half 30 and 60 across, which the last
        // step evens out.
        const int half = (bottom - top) / 2;
        left = pressCenterX - half;
        right = pressCenterX + half;
    } else {
        left = qMin(x, anchorX);
        right = qMax(x, anchorX);
        const int half = (right - left) / 2;
        top = pressCenterY - half;
        bottom = pressCenterY + half;
    }
    if (circle) {
        // Clamped before the spans are compared, since a square cut off at the picture's edge is
        // no longer square.
        top = qMax(top, 0);
        bottom = qMin(bottom, maxY);
        left = qMax(left, 0);
        right = qMin(right, maxX);
        // The shorter side wins.
        if (bottom - top < right - left) {
            // The top left corner stays; the right or the bottom side gives way.
            right = left + (bottom - top);
        } else {
            bottom = top + (right - left);
        }
    }
    selection = QRect(QPoint(left, top), QPoint(right, bottom));
}

void CGrabLabel::moveSelection(int x, int y) {
    const int dx = x - lastX;
    const int dy = y - lastY;
    // Follows the pointer even while the selection is stopped at an edge, so it moves again as
    // soon as the pointer turns back.
    lastX = x;
    lastY = y;
    // Along one axis: the selection keeps its size and stops at the edges.
    auto shift = [](int& low, int& high, int delta, int limit) {
        // high is inclusive, so extent is the size less one. With limit 1000, 850 to 949 moved by
        // 80 would end at 1029 and becomes 900 to 999.
        const int extent = high - low;
        if (low + delta < 0) {
            low = 0;
            high = extent;
        } else if (high + delta >= limit) {
            high = limit - 1;
            low = limit - 1 - extent;
        } else {
            low += delta;
            high += delta;
        }
    };
    int x1 = selection.left();
    int x2 = selection.right();
    int y1 = selection.top();
    int y2 = selection.bottom();
    shift(x1, x2, dx, pictureWidth);
    shift(y1, y2, dy, pictureHeight);
    selection = QRect(QPoint(x1, y1), QPoint(x2, y2));
}

void CGrabLabel::setHoverCursor(int x, int y) {
    const int x1 = selection.left();
    const int y1 = selection.top();
    const int x2 = selection.right();
    const int y2 = selection.bottom();
    // The same 5 px margin as the editor's test for drawing, so with a tool chosen the arrow shows
    // where a press draws.
    if (x1 + kGrip < x && x < x2 - kGrip && y1 + kGrip < y && y < y2 - kGrip) {
        setCursor(movable ? Qt::SizeAllCursor : Qt::ArrowCursor);
        return;
    }
    // Indexed by hitTestHandle: FDiag fits top left and bottom right, BDiag the other two corners.
    static const Qt::CursorShape kShapes[] = {
        Qt::ArrowCursor,     Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
        Qt::SizeBDiagCursor, Qt::SizeFDiagCursor, Qt::SizeVerCursor,
        Qt::SizeVerCursor,   Qt::SizeHorCursor,   Qt::SizeHorCursor};
    setCursor(kShapes[hitTestHandle(x, y, x1, y1, x2, y2)]);
}

void CGrabLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (mode > 0) {
        // A click that made no selection starts over, so the next press can
        // make one.
        mode = selection.isEmpty() ? 0 : -mode;
    }
    setCursor(Qt::ArrowCursor);
    emit grab_mouserelease(event);
}

void CGrabLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    // Not passed to the base class, whose default handles it as a press and would start a drag.
    emit grab_mouseDoubleClick(event);
}

// ---- composition ----

QString CGrabLabel::sizeText(const QRect& r) {
    // Both edge pixels count: 100 to 300 by 50 to 150 reads 201*101.
    return QStringLiteral("%1*%2").arg(r.width()).arg(r.height());
}

QString CGrabLabel::colourText(const QColor& colour) {
    // Red, blue, green: the order the label names.
    return QStringLiteral("RBG(%1,%2,%3)").arg(colour.red()).arg(colour.blue()).arg(colour.green());
}

QColor CGrabLabel::colourAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= pictureWidth || y >= pictureHeight) {
        return QColor(Qt::black);
    }
    // One pixel, not the whole picture, is converted on every move.
    return sourcePixmap.copy(x, y, 1, 1).toImage().pixelColor(0, 0);
}

// Paints on a copy of the dimmed picture, so frame, handles and texts do not get into sourcePixmap
// and the result. The frame comes last to lie above the size box. x and y are used for the
// magnifier alone.
void CGrabLabel::drawSelection(int x, int y) {
    if (dimmedPixmap.isNull()) {
        return;
    }
    QPixmap canvas = dimmedPixmap.copy();
    QPainter painter(&canvas);
    // The selection's content; an empty selection would copy the whole
    // picture only to stretch it into nothing.
    if (!selection.isEmpty()) {
        if (circleMode == 1) {
            // The cut has an even side; for an odd width the target rectangle stretches it back by
            // a pixel.
            const QPixmap inner = circleCut(sourcePixmap.copy(selection), selection.width() / 2);
            if (!inner.isNull()) {
                painter.drawPixmap(selection, inner);
            }
        } else {
            // Straight from the picture: same pixels, without a copy of the part.
            painter.drawPixmap(selection, sourcePixmap, selection);
        }
    }
    // Modes 1 to 3 drag sides; at rest and during a move there is no magnifier.
    if (showMagnifier && mode >= 1 && mode <= 3) {
        drawMagnifier(painter, x, y);
    }
    if (showSizeText && mode != 0) {
        drawSizeBox(painter);
    }
    if (!selection.isEmpty()) {
        drawFrameAndHandles(painter);
    }
    painter.end();
    setPixmap(canvas);
}

void CGrabLabel::drawMagnifier(QPainter& painter, int x, int y) {
    const int w = pictureWidth;
    const int h = pictureHeight;
    QPixmap zoom;
    // Within 12 px of an edge there is no enlarged picture, but the box, the lines and the texts
    // are still drawn.
    if (12 < x && x < w - 12 && 12 < y && y < h - 12) {
        // 32 by 16 pixels are enlarged five times. The pointer's pixel is column 16 and row 8
        // counted from 0, so it starts at 80,40, where the two lines cross.
        zoom = sourcePixmap.copy(QRect(QPoint(x - 16, y - 8), QPoint(x + 15, y + 7)))
                   .scaled(160, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Right of and below the pointer, or left of and above it near the
    // right and bottom edges.
    const int left = (x + 9 >= w - 170 ? x - 180 : x) + 10;
    // Zoom and text together take 160 by 120 px. In a picture 1920 wide, x 1740 puts the left side
    // at 1750, while x 1741 puts it at 1571 and the box ends at 1730, before the pointer.
    const int top = (y + 9 >= h - 130 ? y - 140 : y) + 10;
    if (!zoom.isNull()) {
        painter.drawPixmap(QRect(left, top, 160, 80), zoom);
    }
    const QPen previousPen = painter.pen();
    painter.setPen(QPen(QBrush(kMagnifierGrey), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(left, top, 159, 79);
    painter.drawLine(left + 80, top, left + 80, top + 79);
    painter.drawLine(left, top + 40, left + 159, top + 40);
    painter.setPen(previousPen);
    painter.fillRect(QRect(QPoint(left, top + 80), QPoint(left + 159, top + 119)), Qt::black);

    painter.setPen(QPen(QBrush(Qt::white), 2));
    painter.setFont(fontAt(painter, 15));
    painter.drawText(left + 2, top + 99, sizeText(selection));
    painter.drawText(left + 2, top + 116, colourText(colourAt(x, y)));
    painter.setPen(previousPen);
}

void CGrabLabel::drawSizeBox(QPainter& painter) {
    const int x1 = selection.left();
    // Inside the selection's top when there is no room above it.
    const int base = selection.top() < 25 ? selection.top() + 25 : selection.top();
    const QPen previousPen = painter.pen();
    const QFont previousFont = painter.font();
    // The box is 20 px high: a top of 100 gives rows 79 to 98, just above the frame; a top of 10
    // gives base 35 and rows 14 to 33, inside it.
    painter.fillRect(QRect(QPoint(x1, base - 21), QPoint(x1 + 79, base - 2)), kSizeBoxGrey);
    painter.setPen(Qt::white);
    painter.setFont(fontAt(painter, 12));
    painter.drawText(x1 + 5, base - 3, sizeText(selection));
    painter.setPen(previousPen);
    painter.setFont(previousFont);
}

void CGrabLabel::drawFrameAndHandles(QPainter& painter) {
    const int x1 = selection.left();
    const int y1 = selection.top();
    const int x2 = selection.right();
    const int y2 = selection.bottom();
    const QPen previousPen = painter.pen();
    const QBrush previousBrush = painter.brush();
    painter.setPen(QPen(kFrameBlue, 1, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    // A 1 px outline covers one pixel more than the width given, so x2 - x1 puts the right line on
    // x2, the last selected column.
    painter.drawRect(x1, y1, x2 - x1, y2 - y1);
    if (gridMode == 1) {
        const int w = x2 - x1 + 1;
        const int h = y2 - y1 + 1;
        painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
        painter.drawLine(x1 + w / 3, y1, x1 + w / 3, y2);
        painter.drawLine(x1 + 2 * w / 3, y1, x1 + 2 * w / 3, y2);
        painter.drawLine(x1, y1 + h / 3, x2, y1 + h / 3);
        painter.drawLine(x1, y1 + 2 * h / 3, x2, y1 + 2 * h / 3);
        // Replaces the dashed white pen, so the handles get the frame's outline.
        painter.setPen(QPen(kFrameBlue, 1, Qt::SolidLine));
    }
    painter.setBrush(kFrameBlue);
    const int midX = (x1 + x2) / 2;
    const int midY = (y1 + y2) / 2;
    // The same eight points as in hitTestHandle; the two lists must agree, or the squares would
    // not be where presses grab.
    const QPoint handles[] = {{x1, y1},   {x2, y1},   {x1, y2},   {x2, y2},
                              {midX, y1}, {midX, y2}, {x1, midY}, {x2, midY}};
    for (const QPoint& p : handles) {
        // With its outline the square covers 4 by 4 px, from 2 before the point to 1 after it.
        painter.drawRect(p.x() - 2, p.y() - 2, 3, 3);
    }
    painter.setPen(previousPen);
    painter.setBrush(previousBrush);
}
