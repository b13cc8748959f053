#pragma once
// The selection surface of the screenshot editor and the avatar dialog: a
// label showing one picture at its natural size, dimmed outside the
// selection, with a blue frame and eight handles. Dragging creates the
// selection, drags inside it move it, drags on a handle resize it; in circle
// mode it stays square and its content is cut round. Every mouse event is
// then passed on to the owner through the four grab_mouse* signals.
#include <QLabel>
#include <QPixmap>
#include <QRect>

class CGrabLabel : public QLabel {
    Q_OBJECT
public:
    explicit CGrabLabel(QWidget* parent);

    // x2 < x1 or y2 < y1 gives no selection (owners pass 0, 0, -1, -1).
    void setPixmapAndSelection(QPixmap picture, int circleMode, int gridMode, int x1, int y1,
                               int x2, int y2);
    // The owner's drawings: the dimmed copy, the size, the selection and the
    // drag mode stay.
    void updatePixmap(QPixmap picture);
    QPixmap currentPixmap() const;
    QRect selectionRect() const { return selection; }
    int dragMode() const { return mode; }
    // The picture within the selection (the whole picture for an empty one).
    QPixmap plainSelection() const;
    // plainSelection, cut round in circle mode.
    QPixmap selectedPixmap() const;

    static QPixmap circleCut(QPixmap picture, int radius);
    // 0 none, 1 top left, 2 top right, 3 bottom left, 4 bottom right,
    // 5 top middle, 6 bottom middle, 7 left middle, 8 right middle.
    static int hitTestHandle(int x, int y, int x1, int y1, int x2, int y2);
    // Rebuilds the shown picture for the pointer at (x, y).
    void drawSelection(int x, int y);

    // The magnifier's texts: "200*100" for a selection 200 px wide and 100 px
    // high; "RBG(r,b,g)", the channels in the order of those letters.
    static QString sizeText(const QRect& selection);
    static QString colourText(const QColor& colour);
    // The picture's colour at (x, y); black outside it.
    QColor colourAt(int x, int y) const;

    bool showMagnifier = false;
    bool showSizeText = false;
    bool movable = true;

signals:
    void grab_mousemove(QMouseEvent* event);
    void grab_mousepress(QMouseEvent* event);
    void grab_mouserelease(QMouseEvent* event);
    void grab_mouseDoubleClick(QMouseEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void pressLeft(int x, int y);
    void moveSelection(int x, int y);
    // Modes 1 to 3: the new sides from the pointer, clamped and squared.
    void dragSides(int x, int y);
    void setHoverCursor(int x, int y);
    void drawMagnifier(class QPainter& painter, int x, int y);
    void drawSizeBox(class QPainter& painter);
    void drawFrameAndHandles(class QPainter& painter);

    int anchorX = 0;
    int anchorY = 0;
    int pressCenterX = 0;
    int pressCenterY = 0;
    int lastX = 0;
    int lastY = 0;
    int mode = 0;
    int circleMode = 0;
    int gridMode = 0;
    QPixmap sourcePixmap;
    QPixmap dimmedPixmap;
    int pictureWidth = 0;
    int pictureHeight = 0;
    QRect selection{0, 0, 0, 0};
    // Set while the owner hears of a move; see mouseMoveEvent.
    bool composeDeferred = false;
};
