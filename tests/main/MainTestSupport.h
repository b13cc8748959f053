#pragma once
// What the tests of the whole login/main-window cycle share: the demo account
// logged in through the real login window against the test server, and the
// cycle run with a guard, so that one that hangs fails instead of blocking
// the suite.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QTest>

#include "Startup.h"
#include "UI/login/LoginWnd.h"

// The server page and the demo account filled in, as a user types them.
inline void fillDemoLogin(CLoginWnd* login, int httpPort) {
    login->setServerHost(QStringLiteral("127.0.0.1"));
    login->setServerPort(QString::number(httpPort));
    login->setUserName(QStringLiteral("demo"));
    login->setPassword(QStringLiteral("demo123"));
}

// The demo account logged in through a real login window.
inline bool loginAsDemo(int httpPort) {
    CLoginWnd login;
    fillDemoLogin(&login, httpPort);
    login.show();
    login.clickLogin();
    return QTest::qWaitFor([&login] { return login.isLoginSucceeded(); }, 15000);
}

// Closes every window and deletes those that go on closing, before the
// singletons they use go away.
inline void closeAllWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        w->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // One may take others with it.
    QList<QPointer<QWidget>> left;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        left << w;
    }
    for (const QPointer<QWidget>& w : left) {
        if (w && w->testAttribute(Qt::WA_DeleteOnClose)) {
            delete w.data();
        }
    }
}

// Ends a cycle that hangs, so that it fails instead of blocking the suite. The
// limit is for one step of the cycle, not the whole: each window the cycle
// makes starts it anew, and so does a test at each step of its own work
// within the cycle.
class UiLoopGuard {
public:
    explicit UiLoopGuard(int stepMs) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(stepMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_fired = true;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                w->close();
            }
            QCoreApplication::exit(1);
        });
    }

    void nextStep() { m_timer.start(); }

    // Runs the cycle; false when it had to be ended.
    bool run(UiLoopWindows windows) {
        windows.newLoginWindow = [this, make = windows.newLoginWindow] {
            m_timer.start();
            return make();
        };
        windows.newMainWindow = [this, make = windows.newMainWindow] {
            m_timer.start();
            return make();
        };
        m_fired = false;
        m_timer.start();
        runUiLoop(*qApp, windows);
        m_timer.stop();
        return !m_fired;
    }

private:
    QTimer m_timer;
    bool m_fired = false;
};

// Runs the cycle; false when one of its steps took longer than stepMs.
inline bool runUiLoopGuarded(const UiLoopWindows& windows, int stepMs) {
    UiLoopGuard guard(stepMs);
    return guard.run(windows);
}
