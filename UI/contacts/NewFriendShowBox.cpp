/*
 * Lists friend requests, one row per requester id, and turns clicks into a card, a session or an
 * answer to the server. Rows come from the stored requests when initUI() runs and later from
 * update(); both go through addHelloRow(), which keeps the request's message id in the row as a
 * property. onAccpetClicked() reads that property back, so the row itself links a click to the
 * request it answers.
 */
#include "NewFriendShowBox.h"

#include "Orvel/Orvel.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/records/Hello.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/WindowHub.h"
#include "UserPreViewWinEx.h"

namespace {
constexpr int kRequestRow = 8;
const char kMsgId[] = "msgId";
}  // namespace

CNewFriendShowBox::CNewFriendShowBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseNewFriendShowBox(parent, flags), CUIObservable(true) {}

CNewFriendShowBox::~CNewFriendShowBox() = default;

// A null request loads the stored list by calling this method again per entry; those pointers are
// non-null, so the recursion ends one level down.
void CNewFriendShowBox::addHelloRow(CHello* hello) {
    if (!hello) {
        std::vector<CHello> stored;
        if (orvel()->getHelloList(stored)) {
            for (CHello& request : stored) {
                addHelloRow(&request);
            }
        }
        return;
    }
    const QString id = toQString(hello->id);
    CBaseListItemEx* row = listWidget()->findRow(id);
    if (!row) {
        row = new CBaseListItemEx(kRequestRow);
        row->setId(id);
        listWidget()->addRow(row);
        if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
            heads->setHead(row->headWidget(), id, 0);
        }
    }
    // A later request of the same person carries its own message id: accepting
    // with the first one's would answer a request the server has replaced.
    row->setName(toQString(hello->name));
    row->setProperty(kMsgId, toQString(hello->mesSvrId));
    // Written both ways: a later request whose status is not 1 takes the accepted state back.
    row->setAccepted(hello->status == 1);
}

void CNewFriendShowBox::initUI() {
    CBaseNewFriendShowBox::initUI();
    addHelloRow();
    m_card = new CUserPreViewWinEx;
    m_card->hide();
    m_card->setProperty("id", QStringLiteral("userView"));
    contentPane()->addWidget(m_card);
}

void CNewFriendShowBox::onItemClicked(QString id) {
    // Null until initUI() has made the card.
    if (!m_card) {
        return;
    }
    contentPane()->showOnlyById(QStringLiteral("userView"));
    m_card->setUser(id);
}

void CNewFriendShowBox::onItemDoubleClicked(CBaseListItemEx* row) {
    IWindowHub* hub = windowHub();
    if (row && hub) {
        hub->openSession(row->id(), 0, false);
    }
}

void CNewFriendShowBox::onAccpetClicked(QString id) {
    CBaseListItemEx* row = listWidget()->findRow(id);
    if (!row) {
        return;
    }
    // The row changes with the server's answer (event 29), not now.
    orvel()->acceptFriend(toUnicode(row->property(kMsgId).toString()));
}

void CNewFriendShowBox::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                               UnicodeString, CDataBase* data) {
    if (status != NS_SUCCESS) {
        return;
    }
    if (type == NT_FRIEND_REQUEST) {
        // The cast result is tested because addHelloRow(nullptr) would load the whole stored list
        // instead.
        if (auto* hello = dynamic_cast<CHello*>(data)) {
            addHelloRow(hello);
        }
    } else if (type == NT_FRIEND_ADDED) {
        if (CBaseListItemEx* row = listWidget()->findRow(toQString(text1))) {
            row->setAccepted(true);
        }
    }
}
