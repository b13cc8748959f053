#pragma once
// The base of every window and large panel: a frameless window dragged by its
// title area, resized from a band along its edges, maximized when dropped
// above the top of the desktop, with its own modal loop and taskbar flashing.
// Placed into another widget's layout it becomes a plain panel whose
// maximize requests go to its window.
#include <QFrame>
#include <QRect>

#include "CustomWidget.h"
#include "Skin.h"
#include "StyleManager.h"

class CCustomTitleBar;
class CSkinManager;
class QEventLoop;

class CFrame : public QFrame, public CStyleManager, public CCustomWidget, public CSkin {
    Q_OBJECT
public:
    explicit CFrame(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CFrame() override;

    void setTitleBar(CCustomTitleBar* bar);
    CCustomTitleBar* titleBar() const { return m_titleBar; }
    // The standard bar: minimize, maximize, restore (hidden) and close at the
    // right end of a 37 px row on a 47 px strip. The caller hands it to
    // setTitleBar and puts it into its layout.
    CCustomTitleBar* createTitleBar();
    // Only the height (bottom - top + 1) takes part in the title-area test.
    void setTitleRect(int left, int top, int right, int bottom);
    QRect titleRect() const { return m_titleRect; }
    // 0: at the mouse cursor; 1: where it is when it fits, else at the cursor;
    // anything else: the position is left alone.
    void setPlaceMode(int mode);
    int placeMode() const { return m_placeMode; }
    int borderWidth() const { return m_borderWidth; }

    virtual void showWindow();
    void updateSkin() override;
    virtual void initUI();
    virtual void setFixed(bool fixed);
    virtual void setDeleteOnClose(bool on);
    virtual bool isFixed() const;
    void applyStyleSheet(const QString& css) override;
    virtual bool showMaxRestore();
    virtual void updateRoundMask();
    virtual void resizeByMouse(QMouseEvent* event);

    bool toggleMaxRestore();
    bool isInTitleArea(int x, int y) const;
    // Taskbar attention: 20 flashes 400 ms apart while the window is not
    // active; ended by stopFlash and by activating the window.
    void startFlash();
    void stopFlash();
    // True while exec runs.
    bool isInModalLoop() const { return m_modalLoop != nullptr; }

    // The style manager part binds itself too; the frame is bound to both.
    using CStyleManager::setWidget;

    // The skin of secondary windows and popups: a 1 px border in the colour
    // "SubWindowBorderColor" of group "public", corner radius 2, and the
    // background of key backgroundKey of group. Returns the skin, left in
    // that group for the caller's further reads; null while no skin exists.
    CSkinManager* applySubWindowSkin(const QString& group, const QString& backgroundKey);

signals:
    void winClose(QWidget* frame);
    void winClose();

public slots:
    // Runs the frame application-modal until it is closed (or deleted); 0.
    virtual int exec();
    virtual void showAndActive();

protected:
    void placeWindow();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void setEdgeCursor();
    void syncTitleButtons(bool maxVisible);

    CCustomTitleBar* m_titleBar = nullptr;
    int m_lastX = 0;
    int m_lastY = 0;
    int m_pressX = 0;
    int m_pressY = 0;
    bool m_leftDown = false;
    bool m_pressInTitle = false;
    bool m_left = false;
    bool m_right = false;
    bool m_bottom = false;
    bool m_top = false;
    bool m_fixed = false;
    bool m_firstShown = false;
    QRect m_titleRect;
    int m_borderWidth = 5;
    int m_placeMode = 2;
    QEventLoop* m_modalLoop = nullptr;
};

// Same as CFrame; the login window's base derives from it.
class CWndBaseQiro : public CFrame {
    Q_OBJECT
public:
    explicit CWndBaseQiro(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

// The first widget (in QApplication::allWidgets order) whose accessible name
// equals name exactly; null when none does.
QWidget* findWidgetByAccessibleName(const QString& name);
