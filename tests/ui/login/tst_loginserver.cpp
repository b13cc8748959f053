// The login window against the test server: the demo account logs in and the
// window closes with success; a wrong password shows the server's text; a
// second login of a logged-in account gets the guard's refusal; "取消" while
// the answer is held stops the attempt for good.
#include <QTest>

#include <atomic>
#include <memory>

#include "ui/LoginWndFixture.h"
#include "Orvel/core/UIObserverManager.h"
#include "PeerData.h"
#include "PeerServer.h"
#include "UI/Core/PushButton.h"
#include "UI/login/LoginWnd.h"

namespace {
// The uid the server reports for "demo": compared with the saved account after a login, and used
// to build the scripted answer in the cancel test.
const QString kDemoId = QStringLiteral("u1001");
}

// All tests share one peer server and one fixture. Each test begins with no saved account and an
// empty server setting, fills a fresh window through fillDemo and presses its login button.
// Results arrive through the event loop, so the tests poll for them for up to 30 seconds.
class TestLoginServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        m_fixture.setUp();
    }
    void cleanupTestCase() { m_fixture.tearDown(); }

    void init() {
        m_fixture.clearRecords();
        LoginWndFixture::setAccounts({});
        // With host and port blank beforehand, the values demoLogsIn later finds stored can only
        // come from its own login.
        LoginWndFixture::global().setServer(L"", 0);
    }
    // The login belongs to the core and outlives the window, so without the logout the next test's
    // login would meet the guard's refusal.
    void cleanup() {
        m_peer.clearScript();
        orvel()->logout();
    }

    void demoLogsIn() {
        CLoginWnd window;
        fillDemo(window, QStringLiteral("demo123"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QElapsedTimer clock;
        clock.start();
        window.clickLogin();
        QVERIFY(window.isLoggingIn());
        QTRY_VERIFY_WITH_TIMEOUT(window.isLoginSucceeded(), 30000);
        // The time is only logged; the 30000 ms limit above is what can fail.
        qInfo("login window, press to closed with success: %lld ms", clock.elapsed());
        QVERIFY(!window.isVisible());
        QVERIFY(m_fixture.boxes.isEmpty());
        // The server and the account are stored, with the uid once logged in.
        QCOMPARE(toQString(LoginWndFixture::global().host()), QStringLiteral("127.0.0.1"));
        QCOMPARE(LoginWndFixture::global().port(), int(m_peer.httpPort()));
        const std::vector<CSavedAccount> accounts = LoginWndFixture::global().accounts();
        QCOMPARE(toQString(accounts.front().name), QStringLiteral("demo"));
        QCOMPARE(toQString(accounts.front().uid), kDemoId);
    }

    void wrongPasswordShowsServerText() {
        QString userId;
        // Asking the server's own account check for the text avoids a second copy of the wording
        // here.
        const QString expected =
            m_peer.data()->checkAccount(QStringLiteral("demo"), QStringLiteral("wrong"), &userId);
        QVERIFY(!expected.isEmpty());
        CLoginWnd window;
        fillDemo(window, QStringLiteral("wrong"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.clickLogin();
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture.boxes.size(), 1, 30000);
        QCOMPARE(m_fixture.boxes[0].title, QStringLiteral("登录失败"));
        QCOMPARE(m_fixture.boxes[0].text, expected);
        // The server's refusal is parented to the window, unlike the field check's boxes, which
        // have no parent.
        QCOMPARE(m_fixture.boxes[0].parent, &window);
        QVERIFY(!window.isLoggingIn());
        QCOMPARE(window.loginButton()->text(), QStringLiteral("登录"));
        QVERIFY(!window.isLoginSucceeded());
        QVERIFY(window.isVisible());
    }

    // The inner scope destroys the first window before the second exists, so the refusal rests on
    // the core's login state and not on an open window.
    void secondLoginRefusedByGuard() {
        {
            CLoginWnd first;
            fillDemo(first, QStringLiteral("demo123"));
            first.clickLogin();
            QTRY_VERIFY_WITH_TIMEOUT(first.isLoginSucceeded(), 30000);
        }
        CLoginWnd second;
        fillDemo(second, QStringLiteral("demo123"));
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        second.clickLogin();
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture.boxes.size(), 1, 30000);
        QCOMPARE(m_fixture.boxes[0].title, QStringLiteral("登录失败"));
        QCOMPARE(m_fixture.boxes[0].text, QStringLiteral("你已登录demo，不能重复登录！"));
        QVERIFY(!second.isLoggingIn());
        QVERIFY(!second.isLoginSucceeded());
    }

    // The server holds an accepting answer; "取消" stops the attempt, so
    // neither that answer nor anything after it closes the window.
    void cancelDuringHeldAnswer() {
        // Shared because the handler keeps its own copy, which stays valid if a failed check
        // returns from this test early.
        auto asked = std::make_shared<std::atomic<bool>>(false);
        CPeerData* data = m_peer.data();
        // The answer echoes the request's type and id, and its "0000" code makes it an accepting
        // one.
        m_peer.setHandler(QStringLiteral("login"),
                          [asked, data](const QJsonObject& request, const QString&) {
                              QJsonObject answer = data->loginData(kDemoId);
                              answer.insert(QStringLiteral("ticket"), QStringLiteral("late"));
                              asked->store(true);
                              return QJsonObject{{"type", request.value("type")},
                                                 {"action", "response"},
                                                 {"id", request.value("id")},
                                                 {"code", "0000"},
                                                 {"data", answer}};
                          });
        // Held, not delayed: however slow the machine, "取消" comes first.
        m_peer.hold(QStringLiteral("login"));
        CLoginWnd window;
        fillDemo(window, QStringLiteral("demo123"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.clickLogin();
        // Waiting until the handler has run ensures that an answer exists when the attempt is
        // cancelled.
        QTRY_VERIFY_WITH_TIMEOUT(asked->load(), 30000);
        window.clickLogin();  // "取消"
        QVERIFY(!window.isLoggingIn());
        QCOMPARE(window.loginButton()->text(), QStringLiteral("登录"));
        // The answer goes now (if the link still stands); nothing reaches the window.
        m_peer.hold(QStringLiteral("login"), false);
        // qWaitFor returns false only after the full 3000 ms without success, and it keeps
        // processing events meanwhile, so a late answer would have its chance to close the window.
        QVERIFY(!QTest::qWaitFor([&] { return window.isLoginSucceeded(); }, 3000));
        QVERIFY(window.isVisible());
        QVERIFY(!window.isLoggingIn());
        // Cancelling is not reported as a failure, so no box appears.
        QVERIFY(m_fixture.boxes.isEmpty());
    }

private:
    // Fills the form only; nothing is stored until the press. The port is read from the running
    // server, so m_peer must have started first.
    void fillDemo(CLoginWnd& window, const QString& password) {
        window.setServerHost(QStringLiteral("127.0.0.1"));
        window.setServerPort(QString::number(m_peer.httpPort()));
        window.setUserName(QStringLiteral("demo"));
        window.setPassword(password);
    }

    CPeerServer m_peer;
    LoginWndFixture m_fixture;
};

QTEST_MAIN(TestLoginServer)
#include "tst_loginserver.moc"
