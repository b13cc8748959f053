// The login window without a server: the field check and its precedence with
// nothing reaching the core, filling from config.txt and the first saved
// account, auto login from the constructor, typed names, the saved-account
// popup, the links, the page slide, Return, and the two notifications.
#include <QTimer>
#include <QTest>

#include <QApplication>
#include <QCheckBox>
#include <QMovie>
#include <QToolButton>

#include "ui/LoginWndFixture.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/Label.h"
#include "UI/Core/LineEdit.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/PushButton.h"
#include "UI/login/LoginWnd.h"
#include "UI/login/UserNameSelWin.h"
#include "business/ClosedPort.h"

namespace {

const QString kEmptyFields = QStringLiteral("用户名、密码不能为空......");
const QString kNoServer = QStringLiteral("服务器、端口不能为空......");
const QString kBadPort = QStringLiteral("端口必须是 1 到 65535 之间的整数......");

// Runs action on the saved-account popup once it is open (its modal run
// blocks the caller) and returns what the popup looked like.
struct PopupSeen {
    QRect geometry;
    QStringList rowIds;
    QStringList rowNames;
};
PopupSeen runPopup(CLoginWnd& window, const std::function<void(CUserNameSelWin*)>& action) {
    PopupSeen seen;
    bool ran = false;
    std::function<void()> poll;
    poll = [&] {
        CUserNameSelWin* popup = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<CUserNameSelWin*>(top)) {
                if (candidate->isVisible() && candidate->isInModalLoop()) {
                    popup = candidate;
                }
            }
        }
        if (!popup) {
            QTimer::singleShot(5, poll);
            return;
        }
        ran = true;
        seen.geometry = popup->geometry();
        for (int i = 0; i < popup->listWidget()->count(); ++i) {
            CBaseListItemEx* row = popup->listWidget()->rowAt(i);
            seen.rowIds << row->id();
            seen.rowNames << row->name();
        }
        action(popup);
    };
    QTimer::singleShot(0, poll);
    window.onUserNameIconClicked();
    if (!ran) {
        qWarning("the popup never opened");
    }
    return seen;
}

void clickRow(CUserNameSelWin* popup, int index) {
    CBaseListWidget* list = popup->listWidget();
    const QRect rect = list->visualItemRect(list->item(index));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

bool shown(QWidget* widget) {
    return !widget->isHidden();
}

}  // namespace

class TestLoginWnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_fixture.setUp();
        QVERIFY(m_closed.port() > 0);
    }
    void cleanupTestCase() { m_fixture.tearDown(); }

    void init() {
        m_fixture.clearRecords();
        LoginWndFixture::setAccounts({});
        LoginWndFixture::global().setServer(L"127.0.0.1", m_closed.port());
    }
    void cleanup() { orvel()->logout(); }

    // What a user sees first: sizes, texts, the idle page and the server page
    // outside the window.
    void idlePageAsBuilt() {
        CLoginWnd window;
        QCOMPARE(window.size(), QSize(290, 420));
        QCOMPARE(window.objectName(), QStringLiteral("loginWin"));
        QCOMPARE(window.windowTitle(), QStringLiteral("登录"));
        QVERIFY(window.isFixed());
        QCOMPARE(window.loginButton()->text(), QStringLiteral("登录"));
        QVERIFY(!shown(window.loggingInLabel()));
        QVERIFY(!shown(window.loadingAnimation()));
        QCOMPARE(window.serverPage()->geometry(), QRect(580, 0, 290, 420));
        QCOMPARE(window.headButton()->objectName(), QStringLiteral("headButton"));
        QCOMPARE(window.headButton()->size(), QSize(105, 105));
        QCOMPARE(window.headButton()->pos(), QPoint(92, 15));
        QCOMPARE(window.autoLoginBox()->text(), QStringLiteral("自动登录"));
        QCOMPARE(window.forgetLink()->text(), QStringLiteral("忘记密码?"));
        QCOMPARE(window.registerLink()->text(), QStringLiteral("注册"));
        QVERIFY(shown(window.linkSeparator()));
        QCOMPARE(window.passwordEdit()->lineEdit()->echoMode(), QLineEdit::Password);
        // No saved account: empty fields, the grey head, the box unticked.
        QCOMPARE(window.userName(), QString());
        QCOMPARE(window.password(), QString());
        QVERIFY(!window.isAutoLogin());
        QVERIFY(window.headButton()->imagePath().endsWith(QStringLiteral("/heads/user_gray.png")));
        // Typing goes to the name first.
        QCOMPARE(window.focusWidget(), static_cast<CEditBox*>(window.userNameEdit())->lineEdit());
        // The loading animation plays a real animation.
        QVERIFY(window.loadingAnimation()->movie()->isValid());
        QVERIFY(window.loadingAnimation()->movie()->frameCount() > 1);
    }

    void loggingInLook() {
        CLoginWnd window;
        window.setLoggingIn(true);
        QCOMPARE(window.loginButton()->text(), QStringLiteral("取消"));
        QVERIFY(shown(window.loggingInLabel()));
        QVERIFY(shown(window.loadingAnimation()));
        QCOMPARE(window.loadingAnimation()->movie()->state(), QMovie::Running);
        for (QWidget* hidden : {window.userNameEdit(), static_cast<QWidget*>(window.passwordEdit()),
                                static_cast<QWidget*>(window.autoLoginBox()),
                                static_cast<QWidget*>(window.forgetLink()),
                                static_cast<QWidget*>(window.registerLink()),
                                static_cast<QWidget*>(window.linkSeparator())}) {
            QVERIFY2(!shown(hidden), qPrintable(hidden->objectName()));
        }
        QVERIFY(window.loginButton()->styleSheet().contains(QStringLiteral("#fff45e69")));
        window.setLoggingIn(false);
        QCOMPARE(window.loginButton()->text(), QStringLiteral("登录"));
        QVERIFY(!shown(window.loadingAnimation()));
        QCOMPARE(window.loadingAnimation()->movie()->state(), QMovie::NotRunning);
        QVERIFY(shown(window.userNameEdit()));
        QVERIFY(shown(window.linkSeparator()));
        QVERIFY(window.loginButton()->styleSheet().contains(QStringLiteral("#ff1eb1e9")));
    }

    // The field check, untrimmed; the server group's message wins; a port
    // outside 1..65535 is refused. A refused press reaches nothing of the core.
    void fieldCheck_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << "" << kNoServer;
        QTest::newRow("no name") << ""
                                 << "pw"
                                 << "127.0.0.1"
                                 << "8080" << kEmptyFields;
        QTest::newRow("no password") << "me"
                                     << ""
                                     << "127.0.0.1"
                                     << "8080" << kEmptyFields;
        QTest::newRow("no host") << "me"
                                 << "pw"
                                 << ""
                                 << "8080" << kNoServer;
        QTest::newRow("no port") << "me"
                                 << "pw"
                                 << "127.0.0.1"
                                 << "" << kNoServer;
        QTest::newRow("no password, no port") << "me"
                                              << ""
                                              << "127.0.0.1"
                                              << "" << kNoServer;
        QTest::newRow("port not a number") << "me"
                                           << "pw"
                                           << "127.0.0.1"
                                           << "80a" << kBadPort;
        QTest::newRow("port 0") << "me"
                                << "pw"
                                << "127.0.0.1"
                                << "0" << kBadPort;
        QTest::newRow("port 65536") << "me"
                                    << "pw"
                                    << "127.0.0.1"
                                    << "65536" << kBadPort;
        QTest::newRow("port negative") << "me"
                                       << "pw"
                                       << "127.0.0.1"
                                       << "-1" << kBadPort;
        QTest::newRow("empty before bad port") << ""
                                               << "pw"
                                               << "127.0.0.1"
                                               << "x" << kEmptyFields;
        QTest::newRow("blanks count") << " "
                                      << " "
                                      << "127.0.0.1"
                                      << "port" << kBadPort;
    }
    void fieldCheck() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, message);
        CLoginWnd window;
        window.setUserName(name);
        window.setPassword(password);
        window.setServerHost(host);
        window.setServerPort(port);
        const int portBefore = LoginWndFixture::global().port();
        window.clickLogin();
        QCOMPARE(m_fixture.boxes.size(), 1);
        QCOMPARE(m_fixture.boxes[0].title, QStringLiteral("登录失败"));
        QCOMPARE(m_fixture.boxes[0].text, message);
        QCOMPARE(m_fixture.boxes[0].parent, nullptr);
        QVERIFY(!m_fixture.boxes[0].showCancel);
        QVERIFY(m_fixture.boxes[0].showOk);
        QVERIFY(!window.isLoggingIn());
        QCOMPARE(window.userName(), name);
        QCOMPARE(window.password(), password);
        // Nothing stored: no account, the server as it was.
        QCOMPARE(LoginWndFixture::savedNames(), QStringList());
        QCOMPARE(LoginWndFixture::global().port(), portBefore);
    }

    // A press with every field filled (blanks count) stores the server, saves
    // the account and starts the login; "取消" returns to idle.
    void acceptedPressStartsLogin() {
        CLoginWnd window;
        window.setUserName(QStringLiteral(" "));
        window.setPassword(QStringLiteral(" "));
        window.setServerHost(QStringLiteral("127.0.0.1"));
        window.setServerPort(QString::number(m_closed.port()));
        window.setAutoLogin(true);
        window.clickLogin();
        QVERIFY(m_fixture.boxes.isEmpty());
        QVERIFY(window.isLoggingIn());
        QCOMPARE(LoginWndFixture::savedNames(), QStringList{" "});
        QCOMPARE(LoginWndFixture::global().port(), int(m_closed.port()));
        QCOMPARE(toQString(LoginWndFixture::global().accounts().front().password),
                 QStringLiteral(" "));
        window.clickLogin();
        QVERIFY(!window.isLoggingIn());
        QCOMPARE(window.loginButton()->text(), QStringLiteral("登录"));
        // "取消" logged the attempt out, which forgets what it remembered.
        const CSavedAccount cancelled = LoginWndFixture::global().accounts().front();
        QCOMPARE(toQString(cancelled.password), QString());
        QVERIFY(!cancelled.autoLogin);
    }

    void fillsFromConfig() {
        LoginWndFixture::setAccounts({{"alice", "", "u-a", false}, {"bob", "pb", "u-b", true}});
        LoginWndFixture::global().setServer(L"10.1.2.3", 9099);
        CLoginWnd window;
        QCOMPARE(window.serverHost(), QStringLiteral("10.1.2.3"));
        QCOMPARE(window.serverPort(), QStringLiteral("9099"));
        // The server page, built when first asked for, shows the same values,
        // and its fields are what the window reads from then on.
        QCOMPARE(window.hostEdit()->text(), QStringLiteral("10.1.2.3"));
        QCOMPARE(window.portEdit()->text(), QStringLiteral("9099"));
        window.portEdit()->setText(QStringLiteral("9100"));
        QCOMPARE(window.serverPort(), QStringLiteral("9100"));
        window.setServerHost(QStringLiteral("10.1.2.4"));
        QCOMPARE(window.hostEdit()->text(), QStringLiteral("10.1.2.4"));
        QCOMPARE(window.userName(), QStringLiteral("alice"));
        QCOMPARE(window.password(), QString());
        QVERIFY(!window.isAutoLogin());
        QVERIFY(!window.isLoggingIn());
        QVERIFY(m_fixture.askedHeads.contains(QStringLiteral("u-a/0")));
        QCOMPARE(window.headButton()->headId(), QStringLiteral("u-a"));
        QVERIFY(m_fixture.boxes.isEmpty());
        QCOMPARE(window.focusWidget(), window.passwordEdit()->lineEdit());
    }

    // Auto login runs inside the constructor when the first account has the
    // flag, a name and a password; with an empty password the form is only
    // filled.
    void autoLoginFromConstructor_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("loggingIn");
        QTest::newRow("with password") << "secret" << true;
        QTest::newRow("without password") << "" << false;
    }
    void autoLoginFromConstructor() {
        QFETCH(QString, password);
        QFETCH(bool, loggingIn);
        LoginWndFixture::setAccounts({{"carol", password, "u-c", true}});
        // The saved password is the one the account was saved with only when
        // the file keeps it.
        const QString stored = toQString(LoginWndFixture::global().accounts().front().password);
        QCOMPARE(stored, password);
        CLoginWnd window;
        QVERIFY(window.isAutoLogin());
        QCOMPARE(window.userName(), QStringLiteral("carol"));
        QCOMPARE(window.isLoggingIn(), loggingIn);
        QCOMPARE(window.loginButton()->text(),
                 loggingIn ? QStringLiteral("取消") : QStringLiteral("登录"));
        QCOMPARE(shown(window.loggingInLabel()), loggingIn);
        // Link visibility is decided after the auto login: hidden while logging in.
        QCOMPARE(shown(window.forgetLink()), !loggingIn);
        QVERIFY(m_fixture.boxes.isEmpty());
    }

    // Typing a saved name fills its password and head; one more character
    // empties the password; the check box stays.
    void typedNames() {
        LoginWndFixture::setAccounts({{"dave", "pd", "u-d", true}, {"erin", "", "u-e", false}});
        LoginWndFixture::global().setServer(L"", 0);  // no auto login from the constructor
        CLoginWnd window;
        QVERIFY(!window.isLoggingIn());
        m_fixture.boxes.clear();
        window.setUserName(QString());
        window.setAutoLogin(false);
        m_fixture.askedHeads.clear();
        CLineEdit* edit = static_cast<CEditBox*>(window.userNameEdit())->lineEdit();
        QTest::keyClicks(edit, QStringLiteral("dave"));
        QCOMPARE(window.password(), QStringLiteral("pd"));
        QVERIFY(m_fixture.askedHeads.contains(QStringLiteral("u-d/0")));
        QVERIFY(!window.isAutoLogin());
        QTest::keyClicks(edit, QStringLiteral("x"));
        QCOMPARE(window.password(), QString());
        QCOMPARE(window.headButton()->headId(), QStringLiteral("u-d"));
        // Case matters.
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("DAVE"));
        QCOMPARE(window.password(), QString());
    }

    void popupHeightAndPlace_data() {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<int>("height");
        QTest::newRow("none") << 0 << 50;
        QTest::newRow("two") << 2 << 100;
        QTest::newRow("many") << 6 << 158;
    }
    void popupHeightAndPlace() {
        QFETCH(int, accounts);
        QFETCH(int, height);
        QList<SavedAccountRow> rows;
        for (int i = 0; i < accounts; ++i) {
            rows.append(
                {QStringLiteral("user%1").arg(i), QString(), QStringLiteral("u%1").arg(i), false});
        }
        LoginWndFixture::setAccounts(rows);
        CLoginWnd window;
        window.move(100, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString nameBefore = window.userName();
        const PopupSeen seen = runPopup(window, [](CUserNameSelWin* popup) { popup->close(); });
        QWidget* field = window.userNameEdit();
        const QPoint fieldTop = field->mapToGlobal(QPoint(0, 0));
        QCOMPARE(seen.geometry,
                 QRect(fieldTop.x(), fieldTop.y() + field->height() + 2, field->width(), height));
        QCOMPARE(seen.rowIds.size(), accounts);
        if (accounts) {
            QCOMPARE(seen.rowIds.front(), QStringLiteral("user0@#@u0"));
        }
        // Closing it changes nothing.
        QCOMPARE(window.userName(), nameBefore);
        QCOMPARE(LoginWndFixture::savedNames().size(), accounts);
    }

    // Picking a row fills the form from that account; no login starts.
    void popupPick() {
        LoginWndFixture::setAccounts(
            {{"frank", "pf", "u-f", false}, {"gina@#@x", "pg", "u-g", true}});
        CLoginWnd window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const PopupSeen seen = runPopup(window, [](CUserNameSelWin* popup) { clickRow(popup, 1); });
        QCOMPARE(seen.rowNames, (QStringList{"frank", "gina@#@x"}));
        QCOMPARE(window.userName(), QStringLiteral("gina@#@x"));
        QCOMPARE(window.password(), QStringLiteral("pg"));
        QVERIFY(window.isAutoLogin());
        QCOMPARE(window.headButton()->headId(), QStringLiteral("u-g"));
        QVERIFY(!window.isLoggingIn());
    }

    // Deleting writes config.txt at once; deleting the shown account empties
    // the name, shows the default head and lets the next account fill in.
    void popupDelete_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("shownPassword");
        QTest::newRow("another account") << 1 << QStringList{"hank@#@1"} << "hank@#@1"
                                         << "ph";
        QTest::newRow("the shown account") << 0 << QStringList{"hank"} << "hank"
                                           << "pi";
    }
    void popupDelete() {
        QFETCH(int, row);
        QFETCH(QStringList, left);
        QFETCH(QString, shownName);
        QFETCH(QString, shownPassword);
        // "hank@#@1" and "hank" would be one name if ids were cut at "@#@".
        LoginWndFixture::setAccounts(
            {{"hank@#@1", "ph", "u-h", false}, {"hank", "pi", "u-i", false}});
        CLoginWnd window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        runPopup(window, [row](CUserNameSelWin* popup) {
            QTest::mouseClick(popup->listWidget()->rowAt(row)->delButton(), Qt::LeftButton);
        });
        QCOMPARE(LoginWndFixture::savedNames(), left);
        QCOMPARE(LoginWndFixture::namesInFile(), left);
        QCOMPARE(window.userName(), shownName);
        QCOMPARE(window.password(), shownPassword);
    }

    void popupDeleteLastAccount() {
        LoginWndFixture::setAccounts({{"ivy", "pv", "u-v", false}});
        CLoginWnd window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        m_fixture.askedHeads.clear();
        runPopup(window, [](CUserNameSelWin* popup) {
            QTest::mouseClick(popup->listWidget()->rowAt(0)->delButton(), Qt::LeftButton);
        });
        QCOMPARE(LoginWndFixture::namesInFile(), QStringList());
        QCOMPARE(window.userName(), QString());
        QCOMPARE(window.password(), QStringLiteral("pv"));  // kept when nothing remains
        QCOMPARE(window.headButton()->headId(), QString());
        QVERIFY(m_fixture.askedHeads.contains(QStringLiteral("/0")));
    }

    // Each link opens its built-in address; an empty address hides its link
    // and the separator, also after a login attempt.
    void links() {
        CConfigService* config = orvel()->config();
        const UnicodeString registerUrl = config->settings.registerUrl;
        {
            CLoginWnd window;
            QTest::mouseClick(window.forgetLink(), Qt::LeftButton);
            QTest::mouseClick(window.registerLink(), Qt::LeftButton);
            QCOMPARE(m_fixture.urls.opened,
                     (QList<QUrl>{QUrl(toQString(config->settings.forgetPasswordUrl)),
                                  QUrl(toQString(registerUrl))}));
        }
        config->settings.registerUrl.clear();
        {
            CLoginWnd window;
            QVERIFY(!shown(window.registerLink()));
            QVERIFY(!shown(window.linkSeparator()));
            QVERIFY(shown(window.forgetLink()));
            window.setLoggingIn(true);
            window.setLoggingIn(false);
            QVERIFY(!shown(window.registerLink()));
            QVERIFY(!shown(window.linkSeparator()));
            QVERIFY(shown(window.forgetLink()));
        }
        config->settings.registerUrl = registerUrl;
    }

    // The server page slides in over the login page in 300 ms and back; back
    // before it was ever opened does nothing.
    void pageSlide() {
        CLoginWnd window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.onReturnLogin(false);
        QCOMPARE(window.serverPage()->geometry(), QRect(580, 0, 290, 420));
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(window.settingsButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.serverPage()->geometry(), QRect(0, 0, 290, 420), 30000);
        QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
        auto* back = window.serverPage()->findChild<QToolButton*>(QStringLiteral("returnBack"));
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.serverPage()->geometry(), QRect(580, 0, 290, 420), 30000);
    }

    // Return and Enter press the login button, from a field or with the
    // server page over the login page.
    void returnKeyPressesLogin() {
        CLoginWnd window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setServerHost(QString());
        QTest::keyClick(window.passwordEdit()->lineEdit(), Qt::Key_Return);
        QCOMPARE(m_fixture.boxes.size(), 1);
        window.onConfigBtnClicked(false);
        QTest::keyClick(window.hostEdit()->lineEdit(), Qt::Key_Enter);
        QCOMPARE(m_fixture.boxes.size(), 2);
        QCOMPARE(m_fixture.boxes[1].text, kNoServer);
    }

    // A failure leaves the logging-in state and shows the module's texts over
    // the window; arriving while idle it only shows them. Success closes.
    void notifications() {
        CLoginWnd window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setLoggingIn(true);
        window.update(NT_LOGIN, NS_STARTED, UnicodeString(), UnicodeString(), nullptr);
        QVERIFY(window.isLoggingIn());
        window.update(NT_LOGIN, NS_FAILURE, L"登录失败", L"<b>密码错误</b>", nullptr);
        QVERIFY(!window.isLoggingIn());
        QCOMPARE(m_fixture.boxes.size(), 1);
        QCOMPARE(m_fixture.boxes[0].title, QStringLiteral("登录失败"));
        QCOMPARE(m_fixture.boxes[0].text, QStringLiteral("<b>密码错误</b>"));
        QCOMPARE(m_fixture.boxes[0].parent, &window);
        window.update(NT_LOGIN, NS_FAILURE, L"登录失败", L"again", nullptr);
        QVERIFY(!window.isLoggingIn());
        QCOMPARE(m_fixture.boxes.size(), 2);
        QCOMPARE(LoginWndFixture::savedNames(), QStringList());
        window.update(NT_FORCED_OFFLINE, NS_SUCCESS, UnicodeString(), UnicodeString(), nullptr);
        QVERIFY(!window.isLoginSucceeded());
        QVERIFY(window.isVisible());
        // Idle, a success can only be from an attempt that was cancelled.
        window.update(NT_LOGIN, NS_SUCCESS, UnicodeString(), UnicodeString(), nullptr);
        QVERIFY(!window.isLoginSucceeded());
        QVERIFY(window.isVisible());
        window.setLoggingIn(true);
        window.update(NT_LOGIN, NS_SUCCESS, UnicodeString(), UnicodeString(), nullptr);
        QVERIFY(window.isLoginSucceeded());
        QVERIFY(!window.isVisible());
    }

private:
    LoginWndFixture m_fixture;
    ClosedPort m_closed;
};

QTEST_MAIN(TestLoginWnd)
#include "tst_loginwnd.moc"
