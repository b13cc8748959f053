// Demos of screen capture: the screenshot editor over a made-up desktop (a
// chat window on a coloured background) with a selection, the tool bar and
// one drawing of each tool; the same editor while a corner of the selection
// is dragged, showing the magnifier and the size box; and the capture option
// popup opened below the cursor over a chat window.
#include <QApplication>
#include <QCursor>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <cmath>

#include "Screenshots.h"
#include "UI/Core/PushButton.h"
#include "UI/capture/GrabForm.h"
#include "UI/capture/GrabLabel.h"
#include "UI/capture/ScreenSource.h"
#include "UI/chat/SessionWin.h"
#include "UI/chat/TextEdit.h"

namespace {

void send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void drag(QWidget* w, QPoint from, QPoint to, bool releaseAtEnd = true) {
    send(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 8; ++i) {
        send(w, QEvent::MouseMove, from + (to - from) * i / 8, Qt::LeftButton);
    }
    if (releaseAtEnd) {
        send(w, QEvent::MouseButtonRelease, to, Qt::LeftButton);
    }
}

CSessionWin* chatWindow() {
    auto* win = new CSessionWin(QStringLiteral("u-capture-demo"));
    win->setTitle(QStringLiteral("李娜"));
    QTextCursor(win->textEdit()->document()).insertText(QStringLiteral("截图发你看一下"));
    return win;
}

// A desktop: a soft gradient with a chat window and two coloured tiles.
QPixmap desktopPicture() {
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    QPixmap desktop(size);
    QPainter painter(&desktop);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0x3a, 0x6e, 0xa5));
    gradient.setColorAt(1, QColor(0x9c, 0xc3, 0xe6));
    painter.fillRect(desktop.rect(), gradient);
    painter.fillRect(60, 80, 260, 180, QColor(0xf5, 0xa6, 0x23));
    painter.fillRect(900, 520, 300, 200, QColor(0x4c, 0xaf, 0x50));
    CSessionWin* win = chatWindow();
    win->resize(692, 590);
    win->updateSkin();
    painter.drawPixmap(380, 110, win->grab());
    delete win;
    return desktop;
}

CGrabForm* editorOnDesktop() {
    const QPixmap desktop = desktopPicture();
    setScreenSource([desktop] { return desktop; });
    auto* editor = new CGrabForm(nullptr, Qt::WindowFlags());
    setScreenSource({});
    return editor;
}

QWidget* annotate(QWidget* shown) {
    auto* editor = static_cast<CGrabForm*>(shown);
    QWidget* label = editor->label();
    drag(label, QPoint(360, 90), QPoint(1100, 620));
    editor->toolButton(0)->click();
    drag(label, QPoint(420, 180), QPoint(640, 300));
    editor->toolButton(1)->click();
    drag(label, QPoint(700, 200), QPoint(900, 300));
    editor->toolButton(2)->click();
    drag(label, QPoint(980, 560), QPoint(800, 420));
    editor->toolButton(3)->click();
    send(label, QEvent::MouseButtonPress, QPoint(420, 420), Qt::LeftButton);
    for (int i = 0; i <= 40; ++i) {
        send(label, QEvent::MouseMove, QPoint(420 + i * 5, 430 + int(20 * std::sin(i / 4.0))),
             Qt::LeftButton);
    }
    send(label, QEvent::MouseButtonRelease, QPoint(620, 430), Qt::LeftButton);
    editor->toolButton(4)->click();
    drag(label, QPoint(440, 520), QPoint(640, 520));
    editor->toolButton(5)->click();
    send(label, QEvent::MouseButtonPress, QPoint(700, 340), Qt::LeftButton);
    send(label, QEvent::MouseButtonRelease, QPoint(700, 340), Qt::LeftButton);
    editor->textInput()->insertPlainText(QStringLiteral("这里改一下"));
    // A press elsewhere burns the text in; a last one leaves it open for typing.
    send(label, QEvent::MouseButtonPress, QPoint(400, 600), Qt::LeftButton);
    send(label, QEvent::MouseButtonRelease, QPoint(400, 600), Qt::LeftButton);
    send(label, QEvent::MouseButtonPress, QPoint(760, 560), Qt::LeftButton);
    send(label, QEvent::MouseButtonRelease, QPoint(760, 560), Qt::LeftButton);
    editor->textInput()->insertPlainText(QStringLiteral("OK"));
    return nullptr;
}

QWidget* resizeWithMagnifier(QWidget* shown) {
    auto* editor = static_cast<CGrabForm*>(shown);
    QWidget* label = editor->label();
    drag(label, QPoint(360, 90), QPoint(900, 500));
    // Dragging the bottom right corner further: magnifier and size box.
    drag(label, QPoint(900, 500), QPoint(1000, 560), false);
    return nullptr;
}

QIRO_SCREENSHOT(
    "capture_editor", [] { return editorOnDesktop(); }, annotate);
QIRO_SCREENSHOT(
    "capture_magnifier", [] { return editorOnDesktop(); }, resizeWithMagnifier);
QIRO_SCREENSHOT(
    "capture_option",
    [] {
        CSessionWin* win = chatWindow();
        win->move(100, 80);
        return static_cast<QWidget*>(win);
    },
    [](QWidget* shown) -> QWidget* {
        auto* win = static_cast<CSessionWin*>(shown);
        QWidget* arrow = win->findChild<QWidget*>(QStringLiteral("btnSwitchCatchMode"));
        QCursor::setPos(arrow ? arrow->mapToGlobal(arrow->rect().center())
                              : win->mapToGlobal(QPoint(80, 470)));
        win->onOpenCatchScreenOption();
        QTest::qWait(300);
        return grabScreenAround(win);
    });

}  // namespace
