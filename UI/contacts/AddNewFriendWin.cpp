/*
 * Fills the add-friend dialog for one person and turns its closing into a friend request. setUser
 * copies the person's id and name into the dialog's fields, sendRequest reads them back together
 * with the edited greeting, and closeEvent sends only if the dialog was accepted.
 */
#include "AddNewFriendWin.h"

#include <QCloseEvent>
#include <QTextCursor>
#include <QTextEdit>

#include "Orvel/Orvel.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/User.h"
#include "UI/Core/HeadWidgetManagerEx.h"

namespace {
const int kUserHeadKind = 0;
}

CAddNewFriendWin::CAddNewFriendWin(QWidget* parent, Qt::WindowFlags flags)
    : CBaseAddNewFriendWin(parent, flags) {}

void CAddNewFriendWin::setUser(const QString& userId) {
    CUser person;
    // Returns before any field is touched, so a fresh dialog keeps its empty id and sendRequest
    // later stops there.
    if (!orvel()->getUser(person, toUnicode(userId), false)) {
        return;
    }
    CUser self;
    orvel()->getCurrentUser(self);
    CPhoto head;
    if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
        heads->loadHead(userId, kUserHeadKind, &head);
    }
    setHeadImage(head.image);
    setUserName(toQString(person.name));
    setUserId(toQString(person.id));

    const QString prefix = tr("我是");
    QTextEdit* edit = verifyEdit();
    edit->setPlainText(prefix + toQString(self.name));
    // The own name selected: typing at once replaces it and keeps "我是".
    QTextCursor cursor = edit->textCursor();
    // Untranslated, the prefix is 2 characters long, so the anchor stands at 2; a translated
    // prefix moves it by its own length.
    cursor.setPosition(prefix.size());
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    edit->setFocus(Qt::OtherFocusReason);
}

void CAddNewFriendWin::sendRequest() {
    // Without a person there is no one to ask.
    if (userId().isEmpty()) {
        return;
    }
    orvel()->addFriend(toUnicode(userId()), toUnicode(userName()),
                       toUnicode(verifyEdit()->toPlainText()));
}

void CAddNewFriendWin::closeEvent(QCloseEvent* event) {
    CBaseAddNewFriendWin::closeEvent(event);
    if (isAccepted()) {
        sendRequest();
    }
}
