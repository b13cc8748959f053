/*
 * Fills the login form from the global configuration and the first saved account, passes the typed
 * values to the core, and turns its login notifications into a closed window or a message. The
 * login button goes first through the base slot; comparing isLoggingIn() before and after it tells
 * whether to log in, log out or do nothing. update() later ends a running attempt. The saved
 * accounts are read from the configuration each time they are needed, so a deletion shows at the
 * next read.
 */
#include "LoginWnd.h"

#include <QDesktopServices>
#include <QUrl>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/LineEdit.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/WindowHelpers.h"
#include "UserNameSelWin.h"

namespace {

// Before the core is initialised this is an empty list, so callers can loop over it without their
// own check.
std::vector<CSavedAccount> savedAccounts() {
    if (!orvel()->isInitialised()) {
        return {};
    }
    return orvel()->config()->globalConfig.accounts();
}

// Our own built-in addresses; an empty one means the page does not exist.
void openPage(const UnicodeString& url) {
    const QString text = toQString(url);
    if (!text.isEmpty()) {
        QDesktopServices::openUrl(QUrl(text, QUrl::TolerantMode));
    }
}

}  // namespace

// The server fields are filled before the accounts because an automatic login reads them at once:
// clickLogin() has run its slot when it returns. Its outcome comes later, through update().
CLoginWnd::CLoginWnd(QWidget* parent, Qt::WindowFlags flags)
    : CBaseLoginWnd(parent, flags), CUIObservable(true) {
    UnicodeString forgetPasswordUrl;
    UnicodeString registerUrl;
    if (orvel()->isInitialised()) {
        CConfigService* config = orvel()->config();
        setServerHost(toQString(config->globalConfig.host()));
        setServerPort(QString::number(config->globalConfig.port()));
        forgetPasswordUrl = config->settings.forgetPasswordUrl;
        registerUrl = config->settings.registerUrl;
    }
    const std::vector<CSavedAccount> accounts = savedAccounts();
    if (!accounts.empty()) {
        const CSavedAccount& first = accounts.front();
        fillFrom(first);
        // The tick alone is not enough: an account saved without a name or a password only fills
        // the form and waits for the user.
        if (first.autoLogin && !first.name.empty() && !first.password.empty()) {
            clickLogin();
        }
    }
    // Both addresses are still empty when the core is not initialised, so both links are hidden
    // then too.
    setForgetPasswordHidden(forgetPasswordUrl.empty());
    setRegisterHidden(registerUrl.empty());
    // Typing can start at once: in the name, or in the password when a saved
    // account filled the name.
    auto* nameBox = static_cast<CEditBox*>(userNameEdit());
    (userName().isEmpty() ? nameBox : passwordEdit())->lineEdit()->setFocus();
}

CLoginWnd::~CLoginWnd() = default;

// The setters emit no textEdited, so filling the form does not count as typing a name, which would
// clear the password.
void CLoginWnd::fillFrom(const CSavedAccount& account) {
    setAutoLogin(account.autoLogin);
    setUserName(toQString(account.name));
    setPassword(toQString(account.password));
    showUserHead(toQString(account.uid));
}

void CLoginWnd::showUserHead(const QString& uid) {
    if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
        heads->setHead(headButton(), uid, 0);
    }
}

// The base slot may refuse the click or switch the logging-in state. Idle before and logging in
// after starts a login; logging in before and idle after logs out; idle both times does nothing.
// The result is true in each case, so it does not tell whether a login began.
bool CLoginWnd::onLoginBtnCliced(bool checked) {
    const bool wasLoggingIn = isLoggingIn();
    if (!CBaseLoginWnd::onLoginBtnCliced(checked)) {
        return true;
    }
    if (!isLoggingIn()) {
        // "取消": stop the attempt, so a late answer changes nothing.
        if (wasLoggingIn) {
            orvel()->logout();
        }
        return true;
    }
    // The address is set before login() so that the attempt uses the host and port now in the
    // fields. toInt() gives 0 for text that is not a number.
    orvel()->setServerAddress(toUnicode(serverHost()), serverPort().toInt());
    orvel()->login(toUnicode(userName()), toUnicode(password()), isAutoLogin());
    return true;
}

void CLoginWnd::onForgetBtnClicked(bool) {
    if (orvel()->isInitialised()) {
        openPage(orvel()->config()->settings.forgetPasswordUrl);
    }
}

void CLoginWnd::onRegisteBtnClicked(bool) {
    if (orvel()->isInitialised()) {
        openPage(orvel()->config()->settings.registerUrl);
    }
}

void CLoginWnd::onAutoLoginStateChanged(int) {
    // The tick is read when a login starts.
}

// The password is cleared on each edit, so that one account's password is not left beside another
// name. With "ann" saved, typing "an" leaves it empty, "ann" fills it in and "anna" clears it
// again.
void CLoginWnd::onUserNamEdited(QString text) {
    setPassword(QString());
    const UnicodeString typed = toUnicode(text);
    for (const CSavedAccount& account : savedAccounts()) {
        if (account.name == typed) {
            setPassword(toQString(account.password));
            showUserHead(toQString(account.uid));
        }
    }
}

void CLoginWnd::onUserNameIconClicked() {
    // The popup stays alive on the stack after exec() returns, since the chosen id and its row are
    // read from it below. Closing it without a choice leaves both ids empty, and nothing changes.
    CUserNameSelWin popup;
    const int height = CUserNameSelWin::popupHeight(popup.addAccounts(savedAccounts()));
    QWidget* field = userNameEdit();
    const QPoint topLeft = field->mapToGlobal(QPoint(0, 0));
    popup.resize(field->width(), height);
    // The popup opens 2 pixels under the field: a field 30 high at y = 300 puts it at y = 332.
    moveOnScreen(&popup, QPoint(topLeft.x(), topLeft.y() + field->height() + 2), topLeft);
    popup.exec();

    // The name travels with the row, so a name holding the separator works.
    const QString selectedId = popup.selectedId();
    const QString deletedId = popup.deletedId();
    if (!selectedId.isEmpty()) {
        CBaseListItemEx* row = popup.row(selectedId);
        if (!row) {
            return;
        }
        const UnicodeString name = toUnicode(row->name());
        for (const CSavedAccount& account : savedAccounts()) {
            if (account.name == name) {
                fillFrom(account);
            }
        }
    } else if (!deletedId.isEmpty()) {
        CBaseListItemEx* row = popup.row(deletedId);
        if (!row || !orvel()->isInitialised()) {
            return;
        }
        const QString name = row->name();
        // The list is saved right after the removal, before the form is touched. A form showing
        // another name is left alone; otherwise the accounts are read again, so with "ann" and
        // "bob" saved, deleting "ann" puts "bob" in the form.
        CGlobalConfig& global = orvel()->config()->globalConfig;
        global.removeAccount(toUnicode(name));
        global.save();
        if (userName() == name) {
            setUserName(QString());
            showUserHead(QString());
            const std::vector<CSavedAccount> remaining = savedAccounts();
            if (!remaining.empty()) {
                fillFrom(remaining.front());
            }
        }
    }
}

// Ignores notifications of other types. A failure shows its two texts even when no attempt is
// running, and the form leaves the logging-in state before the message appears.
void CLoginWnd::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                       UnicodeString text2, CDataBase*) {
    if (type != NT_LOGIN) {
        return;
    }
    if (status == NS_FAILURE) {
        // Only leaves the logging-in state: a failure never starts a new login.
        if (isLoggingIn()) {
            setLoggingIn(false);
        }
        CMessageBox::showMessage(toQString(text1), toQString(text2), this, true, false, true);
    } else if (status == NS_SUCCESS && isLoggingIn()) {
        // Only a running attempt can succeed: a success posted before "取消"
        // belongs to the attempt that was stopped, and the core is logged out.
        closeWithResult(true);
    }
}
