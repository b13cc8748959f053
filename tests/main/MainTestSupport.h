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

// Runs the cycle; false when it had to be ended after timeoutMs.
inline bool runUiLoopGuarded(const UiLoopWindows& windows, int timeoutMs) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            w->close();
        }
        QCoreApplication::exit(1);
    });
    guard.start(timeoutMs);
    runUiLoop(*qApp, windows);
    return guard.isActive();
}
