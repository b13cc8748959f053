/*
 * Fills the group card from a record or from the store and keeps it current. setGroup is the way
 * in: it remembers the id, gets the data and sets head and texts, or empties the card when the
 * store has no such group. Server answers for the remembered id return through update into
 * setGroup, and Clicked opens the chat of that same id.
 */
#include "GroupPreViewWinEx.h"

#include "Orvel/Orvel.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/GroupMember.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/WindowHub.h"

// Both results are cleared first, so earlier contents do not matter. Members A with role 1, B with
// role 0 and C with role 2 give admins "A,C" and members "B".
void splitGroupMemberNames(const CGroup& group, QString& admins, QString& members) {
    admins.clear();
    members.clear();
    for (const CGroupMember& member : group.members) {
        QString& text = member.role != 0 ? admins : members;
        if (!text.isEmpty()) {
            text += QLatin1Char(',');
        }
        text += toQString(member.name);
    }
}

CGroupPreViewWinEx::CGroupPreViewWinEx(QWidget* parent)
    : CGroupPreViewWin(parent), CUIObservable(true) {}

CGroupPreViewWinEx::~CGroupPreViewWinEx() = default;

void CGroupPreViewWinEx::setGroup(const QString& groupId, CGroup* group) {
    // An empty id keeps the current group. A record passed along must belong to the card's id,
    // because the head is chosen by m_groupId while the texts come from the record.
    if (!groupId.isEmpty()) {
        m_groupId = groupId;
    }
    CGroup shown;
    if (group) {
        shown.copyFrom(*group);
    } else if (!orvel()->getGroup(shown, toUnicode(m_groupId), true)) {
        // Another group's names under this id would mislead; the server's
        // answer fills the card when the row is clicked again.
        clearCard();
        return;
    }
    headWidget()->setHeadSize(105, 105);
    if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
        heads->setHead(headWidget(), m_groupId, 1);
    }
    setGroupName(toQString(shown.name));
    QString admins;
    QString members;
    splitGroupMemberNames(shown, admins, members);
    setAdmins(admins);
    setMembers(members);
}

void CGroupPreViewWinEx::clearCard() {
    setGroupName(QString());
    setAdmins(QString());
    setMembers(QString());
    CHeadWidget* head = headWidget();
    // Undoes what setHead did for the previous group before the default picture goes in; without a
    // skin manager the picture is not replaced.
    if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
        heads->removeHead(head);
    }
    head->setHeadId(QString());
    if (CSkinManager* skin = CSkinManager::instance()) {
        QSize size = head->size();
        head->setHeadImage(skin->defaultGroupHead(), CHeadWidgetManager::maskPath(), &size);
    }
}

void CGroupPreViewWinEx::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString,
                                UnicodeString, CDataBase* data) {
    // The server's copy of the shown group: a card emptied for a group the
    // store lacked shows it now, and a shown one takes the fresh names.
    auto* group = dynamic_cast<CGroup*>(data);
    // The check for an empty id keeps a card that has no group yet from accepting a record whose
    // id is empty too.
    if (type == NT_GROUP_DETAILS && status == NS_SUCCESS && group && !m_groupId.isEmpty() &&
        toQString(group->id) == m_groupId) {
        // Passing the record on skips getGroup, so an answer does not start another request.
        setGroup(m_groupId, group);
    }
}

// Replaces the base slot without calling it, so this card does not emit SendClicked.
void CGroupPreViewWinEx::Clicked() {
    if (IWindowHub* hub = windowHub()) {
        hub->openSession(m_groupId, 1, false);
    }
}
