// Demos of the login window: the login page filled in, the logging-in state,
// the server page slid over it, the saved-account popup under the user-name
// box, and the logo panel.
#include <QLabel>
#include <QPainter>
#include <QTest>

#include "Orvel/core/GlobalConfig.h"
#include "Screenshots.h"
#include "UI/Core/LogoWin.h"
#include "UI/login/LoginWnd.h"
#include "UI/login/UserNameSelWin.h"

namespace {

QWidget* filledLoginWindow() {
    auto* window = new CLoginWnd;
    window->setServerHost(QStringLiteral("127.0.0.1"));
    window->setServerPort(QStringLiteral("8080"));
    window->setUserName(QStringLiteral("demo"));
    window->setPassword(QStringLiteral("demo123"));
    window->setAutoLogin(true);
    // Without the core the built-in page addresses are unknown; the program
    // shows both links.
    window->setForgetPasswordHidden(false);
    window->setRegisterHidden(false);
    return window;
}

CSavedAccount account(const char* name, const char* uid) {
    CSavedAccount saved;
    saved.name = toUnicode(QString::fromUtf8(name));
    saved.uid = toUnicode(QString::fromUtf8(uid));
    return saved;
}

// The login window with the popup where the window would place it, in one
// picture.
QWidget* withPopup(QWidget* shown) {
    auto* window = static_cast<CLoginWnd*>(shown);
    auto* popup = new CUserNameSelWin(window);
    const int rows = popup->addAccounts(
        {account("demo", "u1001"), account("test", "u1002"), account("张伟@corp", "")});
    QWidget* field = window->userNameEdit();
    const QPoint fieldTop = field->mapTo(window, QPoint(0, 0));
    const QRect place(fieldTop.x(), fieldTop.y() + field->height() + 2, field->width(),
                      CUserNameSelWin::popupHeight(rows));
    popup->resize(place.size());
    popup->show();
    QTest::qWait(200);
    QPixmap picture = window->grab();
    QPainter painter(&picture);
    painter.drawPixmap(place.topLeft(), popup->grab());
    painter.end();
    popup->close();
    auto* label = new QLabel(window);
    label->setPixmap(picture);
    label->resize(picture.size());
    return label;
}

}  // namespace

QIRO_SCREENSHOT("login_page", filledLoginWindow);
QIRO_SCREENSHOT("login_logging_in", filledLoginWindow, [](QWidget* shown) -> QWidget* {
    static_cast<CLoginWnd*>(shown)->setLoggingIn(true);
    QTest::qWait(300);
    return nullptr;
});
QIRO_SCREENSHOT("login_server_page", filledLoginWindow, [](QWidget* shown) -> QWidget* {
    static_cast<CLoginWnd*>(shown)->onConfigBtnClicked(false);
    QTest::qWait(500);
    return nullptr;
});
QIRO_SCREENSHOT("login_popup", filledLoginWindow, withPopup);
QIRO_SCREENSHOT("logo_win", [] {
    auto* panel = new CLogoWin(nullptr, true);
    panel->resize(520, 420);
    return panel;
});
