/*
 * Fills the member list with a group's non-administrators and reads the chosen ids back from the
 * other list. loadMembers writes to memberList() while selectedIds looks only at chosenList(), so
 * a loaded member is not reported until a row for it stands there.
 */
#include "SelGroupAdminsWin.h"

#include "Orvel/Orvel.h"
#include "Orvel/data/Group.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"

namespace {
const int kMemberRow = 1;
const int kAdministrator = 1;
const int kUserHead = 0;
}  // namespace

CSelGroupAdminsWin::CSelGroupAdminsWin(QWidget* parent, Qt::WindowFlags flags)
    : CBaseSelGroupAdminsWin(parent, flags) {}

CSelGroupAdminsWin::~CSelGroupAdminsWin() = default;

void CSelGroupAdminsWin::loadMembers(QString groupId) {
    CGroup group;
    // When the group can't be fetched the list stays as it was.
    if (!orvel()->getGroup(group, toUnicode(groupId), true)) {
        return;
    }
    // Nothing is cleared before the rows are appended, so call this once per window.
    for (const CGroupMember& member : group.members) {
        if (member.role == kAdministrator) {
            continue;
        }
        auto* row = new CBaseListItemEx(kMemberRow);
        row->setId(toQString(member.id));
        row->setCheckBoxVisible(true);
        row->setChecked(false);
        row->setName(toQString(member.name));
        // The head is looked up by the row's id, which must therefore be set first.
        row->setHeadOf(row->id(), kUserHead);
        memberList()->addRow(row);
    }
}

std::vector<UnicodeString> CSelGroupAdminsWin::selectedIds() const {
    std::vector<UnicodeString> ids;
    for (int i = 0; i < chosenList()->count(); ++i) {
        CBaseListItemEx* row = chosenList()->rowAt(i);
        // Rows without an id are left out, so the result can be shorter than the list.
        if (row && !row->id().isEmpty()) {
            ids.push_back(toUnicode(row->id()));
        }
    }
    return ids;
}

void CSelGroupAdminsWin::loadItemHead(CBaseListItemEx* row) {
    if (row) {
        row->setHeadOf(row->id(), kUserHead);
    }
}
