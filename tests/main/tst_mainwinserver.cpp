// The login/main-window cycle against the test server: the demo account logs
// in through the real login window, the main window opens for that user, and
// a "kick" from the server brings the forced-offline box, one logout and a
// new login window.
#include <QtTest>

#include <QPointer>

#include "../ui/LoginWndFixture.h"
#include "PeerServer.h"
#include "Startup.h"
#include "UI/Core/HeadButton.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/login/LoginWnd.h"
#include "UI/main/QiroMainWin.h"

namespace {
const QString kDemoId = QStringLiteral("u1001");
}

class TestMainWinServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        m_fixture.setUp();
        new CMsgShowWinManager;
        // Hiding to the tray needs a tray host; the cycle must not depend on it.
        CBaseQiroMainWin::setTrayAvailability([] { return true; });
    }
    void cleanupTestCase() {
        CBaseQiroMainWin::setTrayAvailability(nullptr);
        delete CMsgShowWinManager::instance();
        m_fixture.tearDown();
    }

    void loginOpensMainWindowAndKickReturnsToLogin() {
        int loginWindows = 0;
        QPointer<CQiroMainWin> mainWin;
        bool mainShown = false;
        QString headToolTip;
        int kicked = 0;

        UiLoopWindows windows;
        windows.newLoginWindow = [&]() -> CBaseLoginWnd* {
            auto* login = new CLoginWnd;
            const int index = ++loginWindows;
            if (index == 1) {
                login->setServerHost(QStringLiteral("127.0.0.1"));
                login->setServerPort(QString::number(m_peer.httpPort()));
                login->setUserName(QStringLiteral("demo"));
                login->setPassword(QStringLiteral("demo123"));
                QTimer::singleShot(0, login, [login] { login->clickLogin(); });
            } else {
                // The login window after the kick: seen, then closed, which
                // ends the cycle.
                QTimer::singleShot(0, login, [login] { login->close(); });
            }
            return login;
        };
        windows.newMainWindow = [&]() -> CBaseQiroMainWin* {
            mainWin = new CQiroMainWin;
            auto* poll = new QTimer(mainWin);
            connect(poll, &QTimer::timeout, mainWin, [&, poll] {
                if (!mainWin->isVisible() || !mainWin->contentBoxById(0)) {
                    return;
                }
                poll->stop();
                mainShown = true;
                headToolTip = mainWin->headButton()->toolTip();
                kicked = m_peer.kick(kDemoId);
            });
            poll->start(20);
            return mainWin;
        };
        // A cycle that hangs fails instead of blocking the suite.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                w->close();
            }
            QCoreApplication::exit(1);
        });
        guard.start(60000);

        runUiLoop(*qApp, windows);
        QVERIFY2(guard.isActive(), "the cycle did not end by itself");
        guard.stop();

        QVERIFY(mainShown);
        QVERIFY(!headToolTip.isEmpty());
        QCOMPARE(kicked, 1);
        QCOMPARE(loginWindows, 2);
        // One box for the forced offline, over the main window.
        QCOMPARE(m_fixture.boxes.size(), 1);
        QVERIFY(!m_fixture.boxes[0].text.isEmpty());
        QVERIFY(!m_fixture.boxes[0].showCancel && m_fixture.boxes[0].showOk);
        QTRY_VERIFY(mainWin.isNull());
        QVERIFY(!CQiroMainWin::instance());
    }

private:
    CPeerServer m_peer;
    LoginWndFixture m_fixture;
};

QTEST_MAIN(TestMainWinServer)
#include "tst_mainwinserver.moc"
