#pragma once
// The screenshot editor: a frameless window of the primary screen's size
// showing a frozen grab of that screen on the selection surface. The user
// selects a part, draws on it with six tools (rectangle, ellipse, arrow,
// brush, mosaic, text) and then hands the part over (Finish, or a left double
// click), saves it to a file, or gives up (Cancel, Escape, a right press).
// The caller runs it with exec and reads resultPixmap afterwards.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointF>
#include <QPolygonF>

#include "UI/Core/Frame.h"

class CGrabLabel;
class CHBoxLayout;
class CPushButton;
class QMouseEvent;
class QTextEdit;

class CGrabForm : public CFrame {
    Q_OBJECT
public:
    // Grabs the primary screen at once (see ScreenSource.h); screenGrab() is
    // null when the desktop cannot be grabbed, and the caller then does not
    // run the editor.
    CGrabForm(QWidget* parent, Qt::WindowFlags flags);
    ~CGrabForm() override;

    // The result of Finish; null otherwise. The editor keeps ownership.
    QPixmap* resultPixmap() const { return finishedPixmap; }
    const QPixmap& screenGrab() const { return screenPixmap; }

    void placeToolBar();
    // (c, d) turned about (a, b) by angle radians, in single precision.
    static QPointF rotatePoint(float a, float b, float c, float d, float angle);
    // The six corners of the filled arrow from start to end; empty for a
    // zero length.
    static QPolygonF arrowPolygon(const QPointF& start, const QPointF& end);

    CGrabLabel* label() const { return grabLabel; }
    QWidget* toolBar() const;
    QWidget* textFrameWidget() const;
    QTextEdit* textInput() const { return textEdit; }
    bool isTextEditOpen() const { return textEditOpen; }
    int currentTool() const { return tool; }
    // 0 rectangle ... 5 text, 6 cancel, 7 save, 8 finish: the bar's order.
    CPushButton* toolButton(int index) const;

    void updateSkin() override;

signals:
    void GetGrabPixmap();

public slots:
    void on_label_mousemove(QMouseEvent* event);
    void on_label_mousepress(QMouseEvent* event);
    void on_label_mouserelease(QMouseEvent* event);
    void on_label_mouseDoubleClick(QMouseEvent* event);
    void RectangleDraw_btn();
    // The ellipse tool.
    void RangleDraw_btn();
    void ArrowsDraw_btn();
    void BrushDraw_btn();
    void MosaicDraw_btn();
    void TextDraw_btn();
    void SaveDraw_btn();
    void CancelDraw_btn();
    void OverDraw_btn();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CPushButton* makeButton(const char* name, const char* slot);
    void chooseTool(int number);
    void styleButton(int index);
    void drawStroke(const QPoint& pointer);
    void openTextEdit(int x, int y);
    void closeTextEdit();
    // Paints the typed text onto base, as the screen shows it through the
    // transparent edit, and makes that the label's picture.
    void burnInText(const QPixmap& base);

    QPixmap screenPixmap;
    int screenWidth = 0;
    int screenHeight = 0;
    CGrabLabel* grabLabel = nullptr;
    CHBoxLayout* drawToolBar = nullptr;
    CHBoxLayout* textFrame = nullptr;
    QTextEdit* textEdit = nullptr;
    CPushButton* rectangleButton = nullptr;
    CPushButton* ellipseButton = nullptr;
    CPushButton* arrowButton = nullptr;
    CPushButton* brushButton = nullptr;
    CPushButton* mosaicButton = nullptr;
    CPushButton* textButton = nullptr;
    CPushButton* saveDrawButton = nullptr;
    CPushButton* cancelDrawButton = nullptr;
    CPushButton* finishButton = nullptr;
    QPixmap* finishedPixmap = nullptr;
    bool drawing = false;
    int tool = 0;
    int startX = 0;
    int startY = 0;
    int prevX = 0;
    int prevY = 0;
    bool textEditOpen = false;
    QPixmap strokeBase;
    QColor penColor{0xffff0000};
    QFont textFont;
    // Tools chosen so far (bit n for tool n): their buttons keep the
    // pressed look, also when the skin is applied later.
    int chosenTools = 0;
};
