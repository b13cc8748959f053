// Windows placed beside another window or at the cursor stay on the screen:
// with the main window pushed into each corner of the small offscreen
// screen (the user dragged it there, most of it out of sight) and the cursor
// in that corner, each window the client centres over a window, puts at the
// cursor or hangs under a button opens inside the screen's available area.
// A window larger than the area starts at its top or left edge.
#include <QTimer>
#include <QTest>

#include <QCursor>
#include <QMap>
#include <QScreen>

#include <functional>

#include "../ui/LoginWndFixture.h"
#include "MainTestSupport.h"
#include "PeerServer.h"
#include "UI/Core/Frame.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/PushButton.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/chat/SessionWin.h"
#include "UI/history/BaseMsgHistoryShowBox.h"
#include "UI/history/MsgHistoryWin.h"
#include "UI/login/LoginWnd.h"
#include "UI/main/QiroMainWin.h"

namespace {
const QString kPeerId = QStringLiteral("u1002");
const QString kGroupId = QStringLiteral("g-desktop");

// Where the placed window may lie: inside the area on each axis on which it
// fits, from the area's start on an axis on which it does not.
QString offScreen(const QRect& window, const QRect& area) {
    auto axisOk = [](int start, int length, int areaStart, int areaLength) {
        return length <= areaLength ? start >= areaStart && start + length <= areaStart + areaLength
                                    : start == areaStart;
    };
    if (axisOk(window.x(), window.width(), area.x(), area.width()) &&
        axisOk(window.y(), window.height(), area.y(), area.height())) {
        return QString();
    }
    return QStringLiteral("%1,%2 %3x%4 is not inside %5,%6 %7x%8")
        .arg(window.x())
        .arg(window.y())
        .arg(window.width())
        .arg(window.height())
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height());
}

QWidget* shownWindow(const char* className) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits(className) && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

// Closes every window but the main window.
void closeOthers(QWidget* mainWin) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != mainWin && w->isVisible()) {
            w->close();
        }
    }
    QCoreApplication::processEvents();
}

}  // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        m_fixture.setUp();
        new CMsgShowWinManager;
        new CFaceManager;
        CBaseQiroMainWin::setTrayAvailability([] { return true; });
        m_area = QGuiApplication::primaryScreen()->availableGeometry();
        // The main window is larger than this screen.
        QVERIFY(m_area.width() < 912 || m_area.height() < 590);

        QVERIFY(loginAsDemo(m_peer.httpPort()));
        m_main = new CQiroMainWin;
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main));
    }

    void cleanupTestCase() {
        delete m_main;
        closeAllWindows();
        CBaseQiroMainWin::setTrayAvailability(nullptr);
        delete CFaceManager::instance();
        delete CMsgShowWinManager::instance();
        m_fixture.tearDown();
    }

    void cleanup() { closeOthers(m_main); }

    void placedWindowStaysOnTheScreen_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QPoint>("corner");
        const QStringList windows = {"personal settings", "message manager", "about",
                                     "message box",       "profile card",    "split chat",
                                     "face picker",       "capture option",  "group settings",
                                     "group files",       "calendar"};
        // The corner of the screen the main window's visible part and the
        // cursor are in, as fractions: 0 left or top, 1 right or bottom.
        const QList<QPair<QString, QPoint>> corners = {{"top left", {0, 0}},
                                                       {"top right", {1, 0}},
                                                       {"bottom left", {0, 1}},
                                                       {"bottom right", {1, 1}}};
        for (const QString& window : windows) {
            for (const auto& corner : corners) {
                QTest::newRow(qPrintable(window + ", " + corner.first)) << window << corner.second;
            }
        }
    }

    void placedWindowStaysOnTheScreen() {
        QFETCH(QString, window);
        QFETCH(QPoint, corner);
        m_corner = corner;
        m_main->move(intoCorner(m_main->frameGeometry().size()));
        const QPoint cursor(corner.x() ? m_area.right() : m_area.left(),
                            corner.y() ? m_area.bottom() : m_area.top());
        QCursor::setPos(cursor);
        QCOMPARE(QCursor::pos(), cursor);

        QWidget* placed = open(window);
        QVERIFY2(placed, qPrintable(window));
        QVERIFY(placed->isWindow());
        const QString fault = offScreen(placed->frameGeometry(), m_area);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

private:
    // Opens the window as the user would from the main window (or from a
    // chat window standing where the main window stands) and returns it.
    QWidget* open(const QString& window) {
        if (window == "personal settings") {
            m_main->showPersonalSettings();
            return shownWindow("CPersonalSettingsWin");
        }
        if (window == "message manager") {
            m_main->showMessageManager();
            return shownWindow("CMsgHistoryWin");
        }
        if (window == "about") {
            m_main->onAboutTrayMenuClicked();
            return shownWindow("CBaseAboutWin");
        }
        if (window == "message box") {
            // The real box, modal: looked at while it runs, then closed.
            CMessageBox::setAnswerer({});
            QRect seen;
            QTimer::singleShot(0, [&seen] {
                if (QWidget* box = shownWindow("CMessageBox")) {
                    seen = box->frameGeometry();
                    box->close();
                }
            });
            CMessageBox::showMessage(QStringLiteral("提示"), QStringLiteral("内容"), m_main, true,
                                     false, true);
            CMessageBox::setAnswerer(
                [](const QString&, const QString&, QWidget*, bool, bool) { return true; });
            m_lastBox.resize(seen.size());
            m_lastBox.move(seen.topLeft());
            return seen.isNull() ? nullptr : &m_lastBox;
        }
        if (window == "profile card") {
            m_main->showUserData(kPeerId, nullptr);
            return shownWindow("CPersonalDataWinEx");
        }
        if (window == "split chat") {
            m_main->openSession(kPeerId, 0, true);
            return qobject_cast<CFrame*>(CMsgShowWinManager::instance()->findWin(kPeerId));
        }
        // Windows a chat window opens, with the chat pushed into the corner.
        struct FromChat {
            QString conversation;
            int type;
            std::function<void(CSessionWin*)> open;
            const char* className;
        };
        const QMap<QString, FromChat> fromChat = {
            {"group settings",
             {kGroupId, 1, [](CSessionWin* chat) { chat->openGroupSettings(true); },
              "CGroupSettingsBox"}},
            {"group files",
             {kGroupId, 1, [](CSessionWin* chat) { chat->groupShareButton()->click(); },
              "CGroupShareWin"}},
            {"face picker",
             {kPeerId, 0, [](CSessionWin* chat) { chat->expressionButton()->click(); },
              "CFaceWin"}},
            {"capture option",
             {kPeerId, 0, [](CSessionWin* chat) { chat->onOpenCatchScreenOption(); },
              "CCatchScreenOption"}}};
        if (fromChat.contains(window)) {
            const FromChat& entry = fromChat[window];
            CSessionWin* chat = chatAtMainWindow(entry.conversation, entry.type);
            if (!chat) {
                return nullptr;
            }
            entry.open(chat);
            return shownWindow(entry.className);
        }
        if (window == "calendar") {
            m_main->showMessageManager();
            auto* manager = qobject_cast<CMsgHistoryWin*>(shownWindow("CMsgHistoryWin"));
            if (!manager || !manager->showBox()) {
                return nullptr;
            }
            manager->move(intoCorner(manager->frameGeometry().size()));
            manager->showBox()->calendarButton()->click();
            return shownWindow("CCalendarWidget");
        }
        return nullptr;
    }

    // Where a window of that size leaves only 240 x 160 of itself on the
    // screen, in the corner of the current row.
    QPoint intoCorner(const QSize& size) const {
        const QSize visible(240, 160);
        return QPoint(m_corner.x() ? m_area.right() + 1 - visible.width()
                                   : m_area.left() + visible.width() - size.width(),
                      m_corner.y() ? m_area.bottom() + 1 - visible.height()
                                   : m_area.top() + visible.height() - size.height());
    }

    // A split chat window of the conversation, pushed into the corner as the
    // main window is.
    CSessionWin* chatAtMainWindow(const QString& id, int type) {
        m_main->openSession(id, type, true);
        auto* chat = qobject_cast<CSessionWin*>(CMsgShowWinManager::instance()->findWin(id));
        if (chat) {
            chat->move(intoCorner(chat->frameGeometry().size()));
            QCoreApplication::processEvents();
        }
        return chat;
    }

    CPeerServer m_peer;
    LoginWndFixture m_fixture;
    CQiroMainWin* m_main = nullptr;
    QRect m_area;
    QPoint m_corner;
    // Stands for the modal box after it has gone.
    QWidget m_lastBox;
};

QTEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
