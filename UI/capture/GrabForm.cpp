/*
 * Runs the screenshot editor from a frozen grab of the primary screen to a finished picture. The
 * constructor grabs the screen, builds the selection label, the tool bar and the hidden text box,
 * and connects the label's mouse signals to the slots here. A tool button sets tool; a press
 * inside the selection then copies the label's picture into strokeBase, and moves paint onto
 * copies of it that go back through updatePixmap. Text takes two presses, one to open the box and
 * one to burn the text in. The bar follows the label's drag mode and selection.
 */
#include "GrabForm.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextEdit>
#include <cmath>

#include "GrabLabel.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/Utility.h"
#include "ScreenSource.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/SessionWinDialogs.h"

namespace {

// The numbers serve twice: as the bit in chosenTools and, less one, as the index into kLooks and
// toolButton. ArrowTool is 3, so it sets the bit of value 8 and belongs to button 2. The order
// must match the first six rows of kLooks.
enum Tool { NoTool = 0, RectangleTool, EllipseTool, ArrowTool, BrushTool, MosaicTool, TextTool };

// The bar's buttons in order with their pictures below the skin folder:
// normal, hover, pressed, and the normal look once the tool was chosen.
struct ButtonLook {
    const char* name;
    const char* normal;
    const char* hover;
    const char* pressed;
    // Null for cancel, save and finish, which are not tools; styleButton reads it for indexes
    // below 6.
    const char* chosen;
};
// The row order is shared with toolButton and with the makeButton calls in the constructor. Moving
// a row here alone would give a button another one's pictures.
const ButtonLook kLooks[] = {
    {"rectangleButton", "/GrabPicture/menu_rect.png", "/GrabPicture/menu_rect_hot.png",
     "/GrabPicture/menu_rect_press.png", "/GrabPicture/menu_rect_press.png"},
    {"ellipseButton", "/GrabPicture/menu_ecllipse.png", "/GrabPicture/menu_ecllipse_hot.png",
     "/GrabPicture/menu_ecllipse.png", "/GrabPicture/menu_ecllipse_press.png"},
    {"arrowButton", "/GrabPicture/menu_arrow.png", "/GrabPicture/menu_arrow_hot.png",
     "/GrabPicture/menu_arrow.png", "/GrabPicture/menu_arrow_press.png"},
    {"brushButton", "/GrabPicture/menu_brush.png", "/GrabPicture/menu_brush_hot.png",
     "/GrabPicture/menu_brush.png", "/GrabPicture/menu_brush_press.png"},
    {"mosaicButton", "/GrabPicture/menu_mosaic.png", "/GrabPicture/menu_mosaic_hot.png",
     "/GrabPicture/menu_mosaic.png", "/GrabPicture/menu_mosaic_press.png"},
    {"textButton", "/GrabPicture/menu_font.png", "/GrabPicture/menu_font_hot.png",
     "/GrabPicture/menu_font.png", "/GrabPicture/menu_font_press.png"},
    {"cancelDrawButton", "/GrabPicture/menu_cancel.png", "/GrabPicture/menu_cancel_hot.png",
     "/GrabPicture/menu_cancel.png", nullptr},
    {"saveDrawButton", "/GrabPicture/menu_save.png", "/GrabPicture/menu_save_hot.png",
     "/GrabPicture/menu_save.png", nullptr},
    {"finishButton", "/GrabPicture/menu_ok.png", "/GrabPicture/menu_ok_hot.png",
     "/GrabPicture/menu_ok.png", nullptr},
};
// Must equal the rows of kLooks and the entries in toolButton, as updateSkin walks both with it.
const int kButtonCount = 9;

// The nearest float below pi / 2.
const float kQuarterTurn = 1.5707962513f;
// Presses this close to the selection's border do not draw.
const int kMargin = 5;

// Without a skin manager the pictures come from the program's own resources.
QString grabPicture(const char* relative) {
    CSkinManager* skin = CSkinManager::instance();
    const QString folder = skin ? skin->skinPath() : QStringLiteral("://Image");
    return folder + QLatin1String(relative);
}

// Rounds as the label does in its mouse handlers, so both work with the same pixel: 10.6 becomes
// 11.
QPoint pointOf(QMouseEvent* event) {
    return QPoint(qRound(event->localPos().x()), qRound(event->localPos().y()));
}

// The folder the save dialog starts in: the user's file folder, else home.
QString saveFolder() {
    // The setting is read once the application object is initialised; a stored folder that is
    // empty or no longer a directory falls back to home.
    if (orvel()->isInitialised()) {
        const QString folder = toQString(orvel()->config()->userConfig.values().fileSavePath);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            return folder;
        }
    }
    return QDir::homePath();
}

}  // namespace

CGrabForm::CGrabForm(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    // Above every other window, so the frozen screen is all the user sees.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setFixed(true);
    // Taken before this window is shown, so the editor itself is not in the picture. The grab's
    // size then decides the size of the label and the form.
    screenPixmap = grabPrimaryScreen();
    screenWidth = screenPixmap.width();
    screenHeight = screenPixmap.height();

    grabLabel = new CGrabLabel(this);
    grabLabel->setObjectName(QStringLiteral("grabLabel"));
    // The label's picture covers it whole: the editor need not paint below it.
    grabLabel->setAttribute(Qt::WA_OpaquePaintEvent);
    // The corners are inclusive, so 0,0 to -1,-1 is an empty selection. The call also fixes the
    // label's size to the picture, which setGeometry below reads back.
    grabLabel->setPixmapAndSelection(screenPixmap, 0, 0, 0, 0, -1, -1);
    grabLabel->showMagnifier = true;
    grabLabel->showSizeText = true;
    setFixedSize(screenWidth, screenHeight);
    grabLabel->setGeometry(0, 0, grabLabel->width(), grabLabel->height());
    grabLabel->setFocus();
    // With several screens the primary one need not start where the window would open, so the form
    // is moved onto it to cover what it shows.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->geometry().topLeft());
    }

    textFrame = new CHBoxLayout(this);
    textFrame->setObjectName(QStringLiteral("textFrame"));
    // The edit is placed one pixel beyond the frame on every side (see
    // eventFilter), so its dashed border lies at the frame's edge.
    textEdit = new QTextEdit(textFrame);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textFrame->installEventFilter(this);
    textFrame->hide();

    drawToolBar = new CHBoxLayout(this);
    drawToolBar->setObjectName(QStringLiteral("drawToolBar"));
    drawToolBar->setFixedHeight(30);
    drawToolBar->setFixedWidth(300);
    drawToolBar->setMargin(0);
    drawToolBar->setSpacing(0);
    // This stretch and the one after the last button share the spare width: nine buttons of 25 px
    // take 225 of the 300 px and sit in the middle.
    drawToolBar->addStretch();
    rectangleButton = makeButton(kLooks[0].name, SLOT(RectangleDraw_btn()));
    ellipseButton = makeButton(kLooks[1].name, SLOT(RangleDraw_btn()));
    arrowButton = makeButton(kLooks[2].name, SLOT(ArrowsDraw_btn()));
    brushButton = makeButton(kLooks[3].name, SLOT(BrushDraw_btn()));
    mosaicButton = makeButton(kLooks[4].name, SLOT(MosaicDraw_btn()));
    textButton = makeButton(kLooks[5].name, SLOT(TextDraw_btn()));
    cancelDrawButton = makeButton(kLooks[6].name, SLOT(CancelDraw_btn()));
    saveDrawButton = makeButton(kLooks[7].name, SLOT(SaveDraw_btn()));
    finishButton = makeButton(kLooks[8].name, SLOT(OverDraw_btn()));
    drawToolBar->addStretch();
    drawToolBar->hide();

    // The label updates its mode and selection before it emits, so the slots see the state after
    // the event.
    connect(grabLabel, SIGNAL(grab_mousemove(QMouseEvent*)), this,
            SLOT(on_label_mousemove(QMouseEvent*)));
    connect(grabLabel, SIGNAL(grab_mousepress(QMouseEvent*)), this,
            SLOT(on_label_mousepress(QMouseEvent*)));
    connect(grabLabel, SIGNAL(grab_mouserelease(QMouseEvent*)), this,
            SLOT(on_label_mouserelease(QMouseEvent*)));
    connect(grabLabel, SIGNAL(grab_mouseDoubleClick(QMouseEvent*)), this,
            SLOT(on_label_mouseDoubleClick(QMouseEvent*)));
    // The form filters its own events to catch Escape; a key that a child leaves unhandled travels
    // up to the form and is caught here too.
    installEventFilter(this);

    // Used by openTextEdit, and so it is also the size in which the text lands in the picture.
    textFont = font();
    textFont.setPointSize(16);
}

// The result goes with the form, so the caller has to copy it before destroying the editor. A
// deleted child leaves its parent's list, so the label is not deleted twice.
CGrabForm::~CGrabForm() {
    delete grabLabel;
    delete finishedPixmap;
}

// slot has to come from the SLOT macro, since this form of connect looks the slot up by its text
// at run time.
CPushButton* CGrabForm::makeButton(const char* name, const char* slot) {
    auto* button = new CPushButton(drawToolBar);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(25, 22);
    button->setCursor(Qt::PointingHandCursor);
    drawToolBar->addWidget(button);
    connect(button, SIGNAL(clicked(bool)), this, slot);
    return button;
}

QWidget* CGrabForm::toolBar() const {
    return drawToolBar;
}

QWidget* CGrabForm::textFrameWidget() const {
    return textFrame;
}

// Gives null outside 0 to 8. The const method sees its pointers through a const array, hence the
// cast on return.
CPushButton* CGrabForm::toolButton(int index) const {
    const CPushButton* const buttons[kButtonCount] = {
        rectangleButton, ellipseButton,    arrowButton,    brushButton, mosaicButton,
        textButton,      cancelDrawButton, saveDrawButton, finishButton};
    return index >= 0 && index < kButtonCount ? const_cast<CPushButton*>(buttons[index]) : nullptr;
}

// Sets the buttons' pictures again from the current skin folder. Without a skin manager the border
// colour stays as it was, while the rest is still applied.
void CGrabForm::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (skin) {
        skin->beginGroup(QStringLiteral("public"));
        setBorderColor(QColor(skin->stringValue(QStringLiteral("SubWindowBorderColor"))));
    }
    setBorderWidth(1);
    setRadius(2);
    for (int i = 0; i < kButtonCount; ++i) {
        styleButton(i);
    }
}

void CGrabForm::styleButton(int index) {
    const ButtonLook& look = kLooks[index];
    // The bit for a button is its index plus one: the text button, index 5, looks at bit 6, value
    // 64. The last three are kept out because they have no chosen picture.
    const bool chosen = index < 6 && (chosenTools & (1 << (index + 1)));
    CStyleManager style(toolButton(index));
    // The button takes the size of its normal picture.
    style.setBackgroundImage(grabPicture(look.normal), true, true);
    // Comes after the normal picture, which has given the button its size by then.
    if (chosen) {
        style.setBackgroundImage(grabPicture(look.chosen));
    }
    style.setHoverBackgroundImage(grabPicture(look.hover));
    style.setPressedBackgroundImage(grabPicture(look.pressed));
}

void CGrabForm::showEvent(QShowEvent* event) {
    CFrame::showEvent(event);
    // Keys (Escape) must reach the editor without a click first.
    raise();
    activateWindow();
    grabLabel->setFocus();
}

// ---- tools ----

void CGrabForm::chooseTool(int number) {
    // number must be 1 to 6, as number - 1 indexes kLooks below without a check.
    tool = number;
    // The selection stays put from now on, and a right press ends the capture.
    grabLabel->movable = false;
    chosenTools |= 1 << number;
    CStyleManager style(toolButton(number - 1));
    style.setBackgroundImage(grabPicture(kLooks[number - 1].chosen));
}

void CGrabForm::RectangleDraw_btn() {
    chooseTool(RectangleTool);
}

void CGrabForm::RangleDraw_btn() {
    chooseTool(EllipseTool);
}

void CGrabForm::ArrowsDraw_btn() {
    chooseTool(ArrowTool);
}

void CGrabForm::BrushDraw_btn() {
    chooseTool(BrushTool);
}

void CGrabForm::MosaicDraw_btn() {
    chooseTool(MosaicTool);
}

void CGrabForm::TextDraw_btn() {
    chooseTool(TextTool);
}

// ---- placement ----

void CGrabForm::placeToolBar() {
    const int mode = grabLabel->dragMode();
    const QRect s = grabLabel->selectionRect();
    // The bar shows for a selection at rest or pressed in its body. It hides while sides are being
    // dragged and when nothing is selected.
    if (!((mode < 0 || mode == 4) && !s.isEmpty())) {
        drawToolBar->hide();
        return;
    }
    // A right edge at 1000 puts the 300 px bar at 740 to 1039; one below 260 puts it at 0. For the
    // height, on a screen 1080 high a bottom of 1045 gives 1079 and the bar goes below, while 1046
    // gives 1080 and it goes above.
    const int left = qMax(s.right() - 260, 0);
    // Below the selection, or above it when the bottom of the screen is near.
    const int top = s.bottom() + 30 + 4 >= screenHeight ? s.top() - 30 : s.bottom();
    drawToolBar->move(left, top);
    drawToolBar->show();
    drawToolBar->raise();
}

void CGrabForm::resizeEvent(QResizeEvent* event) {
    CFrame::resizeEvent(event);
    if (grabLabel) {
        // Form and label both have the picture's size, so the offset is 0 and form, label and
        // picture share coordinates. burnInText relies on that.
        grabLabel->move(((width() - 1) - (grabLabel->width() - 1)) / 2,
                        ((height() - 1) - (grabLabel->height() - 1)) / 2);
    }
}

bool CGrabForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    if (watched == textFrame && event->type() == QEvent::Resize) {
        // Runs when openTextEdit sizes the frame: a frame at 300,200 puts the edit's corner at
        // 299,199.
        textEdit->setGeometry(textFrame->rect().adjusted(-1, -1, 1, 1));
    }
    return CFrame::eventFilter(watched, event);
}

// ---- the label's mouse ----

void CGrabForm::on_label_mousepress(QMouseEvent* event) {
    const QPoint p = pointOf(event);
    const QRect s = grabLabel->selectionRect();
    if (event->button() == Qt::RightButton) {
        // The first right press drops the selection and the drawings by going back to the
        // untouched grab; the next, with nothing selected, closes. With a tool chosen the label
        // has already closed the form before this slot runs.
        if (!s.isEmpty()) {
            grabLabel->setPixmapAndSelection(screenPixmap, 0, 0, 0, 0, -1, -1);
        } else {
            close();
        }
        return;
    }
    // A selection from 100 to 300 draws from 106 to 294. The label's handles reach less than 5 px
    // from the border, so a press that draws does not also grab a handle.
    const bool inside = s.left() + kMargin < p.x() && p.x() < s.right() - kMargin &&
                        s.top() + kMargin < p.y() && p.y() < s.bottom() - kMargin;
    if (inside && tool != NoTool) {
        drawing = true;
        // startX and startY stay the fixed corner of a shape, while prevX and prevY follow the
        // pointer for brush and mosaic.
        startX = prevX = p.x();
        startY = prevY = p.y();
        strokeBase = grabLabel->currentPixmap();
        if (tool == TextTool) {
            // The second press ends the input: it burns the text in and closes the box without
            // opening a new one.
            if (textEditOpen) {
                burnInText(strokeBase);
                closeTextEdit();
            } else {
                openTextEdit(p.x(), p.y());
            }
        }
    }
    placeToolBar();
}

void CGrabForm::on_label_mousemove(QMouseEvent* event) {
    if (drawing) {
        drawStroke(pointOf(event));
    }
    placeToolBar();
}

void CGrabForm::on_label_mouserelease(QMouseEvent*) {
    // What the last move painted stays, as the label holds it as its picture and the next press
    // fetches it as the new base.
    drawing = false;
    placeToolBar();
}

void CGrabForm::on_label_mouseDoubleClick(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // With nothing selected the result is the whole screen, since an empty rectangle copies
        // the whole picture.
        OverDraw_btn();
    }
}

// Paints the stroke in progress onto a copy of strokeBase. Shapes leave strokeBase alone, so a
// move replaces the shape of the move before instead of adding to it.
void CGrabForm::drawStroke(const QPoint& pointer) {
    // The text tool draws nothing on moves, and its burn-in stays.
    if (tool == TextTool) {
        return;
    }
    const QRect s = grabLabel->selectionRect();
    // Held to the selection, so a drag past the border ends on it: with a right edge of 300, x 340
    // becomes 300.
    const QPoint p(qBound(s.left(), pointer.x(), s.right()),
                   qBound(s.top(), pointer.y(), s.bottom()));
    QPixmap canvas = strokeBase.copy();
    QPainter painter(&canvas);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(QPen(QBrush(penColor), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    // Sorted into a top left corner and a size, as the drag may go left or up: 200,150 to 120,180
    // gives 120,150 with 80 by 30.
    const QRect spanned(qMin(startX, p.x()), qMin(startY, p.y()), qAbs(p.x() - startX),
                        qAbs(p.y() - startY));
    const bool stroke = tool == BrushTool || tool == MosaicTool;
    switch (tool) {
        case RectangleTool:
            painter.drawRect(spanned);
            break;
        case EllipseTool:
            painter.drawEllipse(spanned);
            break;
        case ArrowTool: {
            // Back at the press point the arrow has no length; the base is then shown unchanged,
            // which removes the arrow of the move before.
            const QPolygonF arrow = arrowPolygon(QPointF(startX, startY), QPointF(p));
            if (!arrow.isEmpty()) {
                painter.setBrush(penColor);
                painter.drawPolygon(arrow, Qt::OddEvenFill);
            }
            break;
        }
        case BrushTool:
            painter.drawLine(prevX, prevY, p.x(), p.y());
            break;
        // Covers the path with a 10 px grey line; the pixels below are painted over, not averaged.
        case MosaicTool: {
            const QPen previous = painter.pen();
            painter.setPen(
                QPen(QBrush(QColor(0xffc0c0c0)), 10, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.drawLine(prevX, prevY, p.x(), p.y());
            painter.setPen(previous);
            break;
        }
        default:
            break;
    }
    // The painter lets go of the canvas before it is shared with strokeBase and the label.
    painter.end();
    if (stroke) {
        // Strokes grow: the next move starts from this picture.
        prevX = p.x();
        prevY = p.y();
        strokeBase = canvas;
    }
    grabLabel->updatePixmap(canvas);
}

// In screen coordinates y grows downwards, so 1,0 turned about 0,0 by a positive quarter turn
// becomes about 0,1, the point below.
QPointF CGrabForm::rotatePoint(float a, float b, float c, float d, float angle) {
    const float cosine = std::cos(angle);
    const float sine = std::sin(angle);
    return QPointF(a + (c - a) * cosine - (d - b) * sine, b + (c - a) * sine + (d - b) * cosine);
}

// ux, uy is the unit direction; minus and plus are the unit vectors across it on either side. The
// tail starts as a point and widens up to the head. From 0,0 to 100,0 the head begins at 85 with a
// = 5 and b = 10, so the corners are 0,0 then 85,-5 then 85,-10 then 100,0 then 85,10 then 85,5.
QPolygonF CGrabForm::arrowPolygon(const QPointF& start, const QPointF& end) {
    const float sx = float(start.x());
    const float sy = float(start.y());
    const float dx = float(end.x()) - sx;
    const float dy = float(end.y()) - sy;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Guards the divisions by length below.
    if (length == 0.0f) {
        return QPolygonF();
    }
    const float ux = dx / length;
    const float uy = dy / length;
    // The head is 15 px long, or 90 % of a shorter arrow.
    const float t = length > 15.0f ? length - 15.0f : 0.1f * length;
    const float bx = sx + ux * t;
    const float by = sy + uy * t;
    // Half the width of shaft and head: fixed at 5 and 10 once the arrow is longer than about 55.6
    // px, in proportion below that. At 40 px they are 4 and 8.
    const bool full = 0.9f * length > 50.0f;
    const float a = full ? 5.0f : 0.1f * length;
    const float b = full ? 10.0f : 0.2f * length;
    const QPointF minus = rotatePoint(0, 0, ux, uy, -kQuarterTurn);
    const QPointF plus = rotatePoint(0, 0, ux, uy, kQuarterTurn);
    const float mx = float(minus.x());
    const float my = float(minus.y());
    const float px = float(plus.x());
    const float py = float(plus.y());
    QPolygonF corners;
    corners << QPointF(sx, sy) << QPointF(bx + a * mx, by + a * my)
            << QPointF(bx + b * mx, by + b * my) << end << QPointF(bx + b * px, by + b * py)
            << QPointF(bx + a * px, by + a * py);
    return corners;
}

// ---- text ----

void CGrabForm::openTextEdit(int x, int y) {
    const QRect s = grabLabel->selectionRect();
    // closeTextEdit hides the edit as well as its frame, so both have to be shown again.
    textEdit->show();
    textEdit->setPlainText(QString());
    textEdit->setContextMenuPolicy(Qt::NoContextMenu);
    textEdit->clear();
    textEdit->moveCursor(QTextCursor::Start);
    textEdit->setTextColor(penColor);
    // With the selection's corner at 500,400 a press at 300,200 gives 195 by 200 px. The press was
    // at least 6 px inside the border, so the frame is not empty.
    textFrame->setGeometry(QRect(QPoint(x, y), QPoint(s.right() - 6, s.bottom() - 1)));
    textFrame->show();
    textFrame->raise();
    CStyleManager style(textEdit);
    style.setBackgroundColor(QColor(0x00, 0x00, 0x00, 0x00));
    style.setBorderStyle(3);
    style.setBorderWidth(2);
    style.setBorderColor(penColor);
    textEdit->setFocus();
    textEdit->setFont(textFont);
    textEditOpen = true;
}

// Empties the box, so burnInText has to run first or the typed text is lost.
void CGrabForm::closeTextEdit() {
    textEdit->setPlainText(QString());
    textEdit->clear();
    textEdit->repaint();
    textFrame->hide();
    textEdit->hide();
    textEditOpen = false;
}

void CGrabForm::burnInText(const QPixmap& base) {
    // Takes the focus off the edit, so its caret is not painted into the picture.
    setFocus();
    textEdit->repaint();
    // Inside the dashed border, which lies within 1 px of the frame's edge.
    const QRect inner = textFrame->geometry().adjusted(3, 3, -3, -3);
    // base may be strokeBase itself; it is copied before strokeBase is replaced below.
    QPixmap canvas = base.copy();
    // Empty when the box is 6 px or less wide or high, as after a press close to the right or
    // bottom border; the picture then keeps its content.
    if (!inner.isEmpty()) {
        // A frame at 300,200 has its inner corner at 303,203 and the edit starts at 299,199, so
        // the source begins at 4,4 within the edit.
        const QRect source(textEdit->mapFrom(this, inner.topLeft()), inner.size());
        QPainter painter(&canvas);
        // The edit is transparent: only the typed text lands on the picture.
        textEdit->render(&painter, inner.topLeft(), QRegion(source), QWidget::DrawChildren);
    }
    strokeBase = canvas;
    grabLabel->updatePixmap(canvas);
}

// ---- exits ----

void CGrabForm::OverDraw_btn() {
    // Text still being typed is part of the result.
    if (textEditOpen) {
        burnInText(grabLabel->currentPixmap());
    }
    // The new result has to be in place before the signal and close, so that resultPixmap already
    // returns it. It is cut from the label's picture, not from the composed view, so frame,
    // handles and size text are not in it.
    delete finishedPixmap;
    finishedPixmap = new QPixmap(grabLabel->selectedPixmap());
    emit GetGrabPixmap();
    close();
}

void CGrabForm::SaveDraw_btn() {
    if (textEditOpen) {
        burnInText(grabLabel->currentPixmap());
    }
    // The proposed name is the current time to the second, year first, so names sort by time.
    const QString proposed =
        QDir(saveFolder())
            .filePath(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) +
                      QStringLiteral(".bmp"));
    const QString name = SessionWinDialogs::saveFileName(
        this, tr("保存图像"), proposed, QStringLiteral("Images (*.png *.bmp *.jpg *.tif *.GIF )"));
    if (name.isEmpty()) {
        return;
    }
    // Encoded first and written whole: an old file of the name stays as it
    // was when the disk refuses the new one.
    QByteArray bytes;
    // The encoding runs first because it fills bytes; if it fails, nothing is written.
    if (!encodeImage(grabLabel->selectedPixmap().toImage(), name, -1, bytes) ||
        !writeFileWhole(name, bytes, FileDurability::Now)) {
        // Nothing is lost: the editor stays open for another try.
        CMessageBox::showMessage(tr("提示"), tr("保存图像失败!"), this, true, false, true);
        return;
    }
    // finishedPixmap is not set here, so after a save resultPixmap gives null, as after a cancel.
    close();
}

void CGrabForm::CancelDraw_btn() {
    close();
}
