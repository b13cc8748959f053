/*
 * Fills the profile card for one person and carries out its buttons. setUser() picks the record,
 * from the caller or the store, decides which buttons apply, and hands the texts to showUser().
 * Later notifications reach update(), which lets through those for m_userId and feeds a changed
 * record back into setUser(). The click handlers close the card before they act, and
 * nudgeTowardCursor() corrects its position once it is shown.
 */
#include "PersonalDataWinEx.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "Orvel/Orvel.h"
#include "Orvel/core/ClientConfig.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/Session.h"
#include "Orvel/data/User.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/Core/WindowHub.h"

namespace {
const int kNudge = 5;
const int kUserHeadKind = 0;
}  // namespace

CPersonalDataWinEx::CPersonalDataWinEx(QWidget* parent)
    : CPersonalDataWin(parent), CUIObservable(true) {
    // A hover card: it must not take the focus from the window under it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setDeleteOnClose(true);
    setPlaceMode(0);
    setFixed(true);
    // Works on rows the base constructor has already built. Calling it again would shorten the
    // card again for the disabled rows.
    applyClientConfig();
    connect(this, SIGNAL(AddClicked()), this, SLOT(onAddClicked()));
    connect(this, SIGNAL(TopClicked()), this, SLOT(onTopClicked()));
    connect(this, SIGNAL(SendClicked()), this, SLOT(onSendClicked()));
}

CPersonalDataWinEx::~CPersonalDataWinEx() = default;

// Works on a copy of the configuration. Without a config service the list of a default-made
// snapshot is applied.
void CPersonalDataWinEx::applyClientConfig() {
    CClientConfigData snapshot;
    if (CConfigService* config = orvel()->config()) {
        config->clientConfig.copyTo(snapshot);
    }
    applyCardList(snapshot.card);
}

// A disabled item hides its row; an enabled one only renames it, and an empty name keeps the
// built-in caption. A row once hidden is not brought back here.
void CPersonalDataWinEx::applyCardList(const CClientConfigList& card) {
    for (const CClientConfigItem& item : card) {
        if (!item.enabled) {
            setRowHidden(toQString(item.id), true);
        } else if (!item.name.empty()) {
            setRowTitle(toQString(item.id), toQString(item.name));
        }
    }
}

// An empty id with a record is the refresh used by update(): the person and the head image stay,
// while texts and buttons are set anew. An empty id without a record does nothing.
void CPersonalDataWinEx::setUser(const QString& userId, CUser* user) {
    if (!userId.isEmpty()) {
        m_userId = userId;
    }
    CUser shown;
    if (user) {
        shown.copyFrom(*user);
    } else if (userId.isEmpty() || !orvel()->getUser(shown, toUnicode(m_userId), true)) {
        // The server's answer comes as event 2.
        return;
    }
    CUser self;
    orvel()->getCurrentUser(self);
    // The empty test keeps a record without an id from passing as the user's own when the current
    // user's id is empty too.
    const bool own = !shown.id.empty() && shown.id == self.id;
    setAddFriendHidden(orvel()->isFriend(shown.id) || own || !COrvel::isTalkAllowedFor(&shown));
    setSendHidden(own);
    CSession entry;
    // A person without a session counts as not pinned.
    const bool pinned = orvel()->getSession(shown.id, entry) && entry.top;
    setTopText(pinned ? tr("取消置顶") : tr("聊天置顶"));
    setTopHidden(own);
    if (!userId.isEmpty()) {
        CPhoto head;
        orvel()->loadHeadImage(toUnicode(userId), kUserHeadKind, head);
        setHeadBackground(head.image);
    }
    showUser(shown);
}

void CPersonalDataWinEx::showUser(CUser& user) {
    setName(toQString(user.name));
    setSignature(toQString(user.signature));
    setMobile(toQString(user.mobile));
    setEmail(toQString(user.email));
    setTelephone(toQString(user.telephone));
    setQQ(toQString(user.qq));
    setWeiXin(toQString(user.weiXin));
    setIdNumber(toQString(user.idNumber));
    setRoom(toQString(user.room));
    fillCompanyTabs(corpTabs(), user);
}

void CPersonalDataWinEx::onCorpTabClicked(QString companyId) {
    showCompanyPosts(rows(), m_userId, companyId);
}

// For a card at x 100 and 230 px wide, right() is 329. A cursor at x 332 moves the corner to 105,
// and the card then spans 105 to 334 and covers it.
QPoint CPersonalDataWinEx::nudgeTowardCursor(const QRect& card, const QPoint& cursor) {
    QPoint corner = card.topLeft();
    if (cursor.x() < card.left()) {
        corner.rx() -= kNudge;
    } else if (cursor.x() > card.right()) {
        corner.rx() += kNudge;
    }
    if (cursor.y() < card.top()) {
        corner.ry() -= kNudge;
    } else if (cursor.y() > card.bottom()) {
        corner.ry() += kNudge;
    }
    return corner;
}

QPoint CPersonalDataWinEx::placeAtCursor(const QPoint& cursor, const QSize& size,
                                         const QRect& screen) {
    const QRect placed =
        fitRectToScreen(cursor.x(), cursor.y(), size.width(), size.height(), screen);
    // Only the corner of the fitted rectangle is used; the size stays the one asked for.
    return nudgeTowardCursor(QRect(placed.topLeft(), size), cursor);
}

void CPersonalDataWinEx::showWindow() {
    // Comes first, because the nudge starts from the frame geometry this call leaves behind.
    CPersonalDataWin::showWindow();
    const QPoint cursor = QCursor::pos();
    moveOnScreen(this, nudgeTowardCursor(frameGeometry(), cursor), cursor);
}

void CPersonalDataWinEx::onSendClicked() {
    // Copied before close(): the card is set to delete itself on closing, so no member is used
    // after it. The other two handlers do the same.
    const QString id = m_userId;
    close();
    if (IWindowHub* hub = windowHub()) {
        hub->openSession(id, 0, false);
    }
}

void CPersonalDataWinEx::onTopClicked() {
    const QString id = m_userId;
    close();
    CSession entry;
    if (orvel()->getSession(toUnicode(id), entry)) {
        // The new state is the opposite of the session's stored one, not derived from the button's
        // text. Without a session nothing happens.
        orvel()->setUserTop(entry.id, !entry.top);
    }
}

void CPersonalDataWinEx::onAddClicked() {
    const QString id = m_userId;
    close();
    if (IWindowHub* hub = windowHub()) {
        hub->showAddFriend(id);
    }
}

void CPersonalDataWinEx::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                                UnicodeString, CDataBase* data) {
    if (status != NS_SUCCESS || toQString(text1) != m_userId || !data) {
        return;
    }
    if (type == NT_USER_CHANGED) {
        if (auto* user = dynamic_cast<CUser*>(data)) {
            setUser(QString(), user);
        }
    } else if (type == NT_HEAD_IMAGE_READY) {
        if (auto* photo = dynamic_cast<CPhoto*>(data)) {
            setHeadBackground(photo->image);
        }
    }
}
