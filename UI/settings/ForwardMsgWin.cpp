/*
 * Offers conversations as forwarding targets and keeps the confirmed choice for the caller. Recent
 * sessions and search answers both become lists of borrowed CSession pointers, which are split by
 * kind and turned into rows. A search is asynchronous: typing sends the request, and the answer
 * comes back through update(), where it counts only if the search bar still holds the same text. A
 * confirmed click fills the target and sets the forward flag before closing, so isForward() should
 * be checked before targetSession() is used.
 */
#include "ForwardMsgWin.h"

#include "Orvel/Orvel.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/MessageBox.h"

namespace {
// The row type is how a click tells a section title from a conversation, so the two values must
// differ.
constexpr int kHeaderRowType = 13;
constexpr int kConversationRowType = 14;
}  // namespace

CForwardMsgWin::CForwardMsgWin(QWidget* parent, Qt::WindowFlags flags)
    : CBaseRelayWin(parent, flags), CUIObservable(true) {}

CForwardMsgWin::~CForwardMsgWin() = default;

void CForwardMsgWin::initUI() {
    showRecentSessions();
}

CSession CForwardMsgWin::targetSession() const {
    return CSession(m_target);
}

void CForwardMsgWin::addSection(const QString& title,
                                const std::vector<const CSession*>& entries) {
    if (entries.empty()) {
        return;
    }
    auto* header = new CBaseListItemEx(kHeaderRowType);
    header->setName(title);
    targetList()->addRow(header);
    for (const CSession* entry : entries) {
        auto* row = new CBaseListItemEx(kConversationRowType);
        const QString id = toQString(entry->id);
        row->setName(toQString(entry->name));
        row->setId(id);
        // The kind travels with the row as text, and onClickItem parses it back into the target,
        // so both conversions must agree.
        row->setProperty("belong", toQString(conversationTypeName(entry->belong)));
        targetList()->addRow(row);
        if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
            heads->setHead(row->headWidget(), id, entry->belong);
        }
    }
}

void CForwardMsgWin::addSections(const std::vector<const CSession*>& entries) {
    std::vector<const CSession*> people;
    std::vector<const CSession*> groups;
    // Entries of other kinds are dropped. For user A, group G, user B the lists become A, B and G.
    for (const CSession* entry : entries) {
        if (entry->belong == ConversationUser) {
            people.push_back(entry);
        } else if (entry->belong == ConversationGroup) {
            groups.push_back(entry);
        }
    }
    addSection(tr("联系人"), people);
    addSection(tr("群聊"), groups);
}

void CForwardMsgWin::showRecentSessions() {
    targetList()->clearAll();
    std::vector<CSession> sessions;
    orvel()->getSessions(sessions);
    std::vector<const CSession*> entries;
    entries.reserve(sessions.size());
    for (const CSession& session : sessions) {
        // These pointers stay valid because sessions is not changed again and outlives the
        // addSections call, which copies what the rows need.
        entries.push_back(&session);
    }
    addSections(entries);
}

void CForwardMsgWin::onSearchKeyChanged(QString text) {
    if (text.isEmpty()) {
        showRecentSessions();
        return;
    }
    orvel()->searchUser(toUnicode(text));
}

void CForwardMsgWin::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                            UnicodeString, CDataBase* data) {
    if (type != NT_USER_SEARCH || status != NS_SUCCESS) {
        return;
    }
    // Data that is missing or of another type becomes a null list, which is then handled like an
    // answer without hits.
    showSearchResult(dynamic_cast<CDataList*>(data), toQString(text1));
}

void CForwardMsgWin::showSearchResult(CDataList* results, const QString& key) {
    // An answer for an older text (or for a cleared bar) is not what is shown.
    if (key != searchKey()) {
        return;
    }
    targetList()->clearAll();
    std::vector<const CSession*> entries;
    if (results) {
        for (CDataBase* element : results->elements) {
            if (auto* entry = dynamic_cast<const CSession*>(element)) {
                entries.push_back(entry);
            }
        }
    }
    // An answer without a conversation in it brings back the recent list, even though the search
    // text stays in the bar.
    if (entries.empty()) {
        showRecentSessions();
        return;
    }
    addSections(entries);
}

void CForwardMsgWin::onClickItem(CBaseListItemEx* row) {
    if (!row || row->itemType() != kConversationRowType) {
        return;
    }
    // Everything needed is copied before the question: while the box waits, a search answer can
    // refill the list and this row may go with it.
    const QString id = row->id();
    const QString name = row->name();
    const QString belong = row->property("belong").toString();
    // The box shows its text as plain text, so a name with markup stays text.
    if (!CMessageBox::showMessage(tr("转发"), tr("是否转发给：") + name, this, true, true, true)) {
        return;
    }
    // Set nowhere else, so closing the dialog in another way leaves isForward() false.
    m_forward = true;
    m_target.id = toUnicode(id);
    m_target.name = toUnicode(name);
    m_target.belong = parseConversationType(toUnicode(belong));
    close();
}
