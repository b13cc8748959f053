/*
 * Keeps a tree of departments, groups and friends and hands a clicked person or group to the
 * history box as the session to show. Clicks and organisation events both end in addDepartment(),
 * which merges records into existing rows by id, so the same data may arrive repeatedly. The rows
 * themselves hold the state: the item type selects the action on a click, the id finds the row
 * again, and a property tells a user from a group. initUI() has to run first, because the three
 * entry pointers are null until then.
 */
#include "MsgHistoryWin.h"

#include <QHash>

#include <algorithm>
#include <memory>
#include <vector>

#include "MsgHistoryShowBox.h"
#include "Orvel/Orvel.h"
#include "Orvel/data/records/ConversationType.h"
#include "Orvel/data/Department.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/User.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/SkinManager.h"

namespace {

// Entries and departments share this type, so the type alone can't tell them apart; isRoot() does.
const int kBranchRow = 6;
const int kColleagueRow = 7;
const int kHeadRow = 1;
// Written when a person, friend or group row is made and read back in onItemClicked() to get the
// conversation type.
const char kBelong[] = "belong";

CBaseListItemEx* newRootRow(const QString& id, const QString& caption) {
    auto* row = new CBaseListItemEx(kBranchRow);
    row->setId(id);
    row->setName(caption);
    return row;
}

}  // namespace

CMsgHistoryWin::CMsgHistoryWin(QWidget* parent, Qt::WindowFlags flags)
    : CBaseMsgHistoryWin(parent, flags), CUIObservable(true) {
    setWindowTitle(tr("消息管理器"));
}

CMsgHistoryWin::~CMsgHistoryWin() = default;

void CMsgHistoryWin::initUI() {
    m_contactsRoot = newRootRow(QStringLiteral("0"), tr("通讯录"));
    m_groupsRoot = newRootRow(QStringLiteral("1"), tr("群组"));
    m_friendsRoot = newRootRow(QStringLiteral("2"), tr("好友"));
    for (CBaseListItemEx* root : {m_contactsRoot, m_groupsRoot, m_friendsRoot}) {
        tree()->insertRow(root, nullptr);
    }
    setShowBox(new CMsgHistoryShowBox);
}

// Null when no box is set or it is of another class, so callers test the result.
CMsgHistoryShowBox* CMsgHistoryWin::historyShowBox() const {
    return qobject_cast<CMsgHistoryShowBox*>(showBox());
}

// Other events, failed ones and data that isn't a CDepartment are ignored. The null parent row
// makes addDepartment() look the parent up by the record's parentId.
void CMsgHistoryWin::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString, UnicodeString,
                            CDataBase* data) {
    if (type != NT_ORGANIZATION_LOADED || status != NS_SUCCESS) {
        return;
    }
    if (auto* department = dynamic_cast<CDepartment*>(data)) {
        addDepartment(department, nullptr);
    }
}

// Compares pointers, not ids: the entries use the ids "0", "1" and "2", which a department could
// have too.
bool CMsgHistoryWin::isRoot(const CBaseListItemEx* row) const {
    return row && (row == m_contactsRoot || row == m_groupsRoot || row == m_friendsRoot);
}

void CMsgHistoryWin::onItemClicked(CBaseListItemEx* row) {
    if (!row) {
        return;
    }
    const int type = row->itemType();
    if (type == kColleagueRow || type == kHeadRow) {
        if (CMsgHistoryShowBox* box = historyShowBox()) {
            box->setSession(row->id(),
                            parseConversationType(toUnicode(row->property(kBelong).toString())));
        }
        return;
    }
    // Only a click that leaves the branch expanded loads anything. An empty id must not go
    // further, since getDepartment() is called with an empty id to read the organisation's root.
    if (type != kBranchRow || row->id().isEmpty() || !tree()->isExpanded(row)) {
        return;
    }
    if (isRoot(row)) {
        // An entry is loaded once, on its first opening.
        if (!tree()->childRows(row).isEmpty()) {
            return;
        }
        if (row == m_contactsRoot) {
            addDepartment(nullptr, nullptr);
        } else if (row == m_groupsRoot) {
            addGroupRow(nullptr, nullptr);
        } else {
            addFriendRow(nullptr, nullptr);
        }
        return;
    }
    // Unlike an entry, a department is read again at each opening, and the merge keeps that from
    // doubling rows. A local record is enough, as addDepartment() copies its texts into rows and
    // keeps no pointer to it.
    CDepartment department;
    if (orvel()->getDepartment(department, toUnicode(row->id()), true)) {
        addDepartment(&department, nullptr);
    }
}

// The tree's id lookup can also return people, or an entry whose id happens to match; both are
// filtered out here.
QList<CBaseListItemEx*> CMsgHistoryWin::departmentRows(const QString& id) const {
    QList<CBaseListItemEx*> rows;
    if (!tree()) {
        return rows;
    }
    for (CBaseListItemEx* row : tree()->rowsById(id)) {
        if (row->itemType() == kBranchRow && !isRoot(row)) {
            rows << row;
        }
    }
    return rows;
}

CBaseListItemEx* CMsgHistoryWin::newDepartmentRow(const QString& id, const QString& name) {
    auto* row = new CBaseListItemEx(kBranchRow);
    row->setId(id);
    row->setName(name);
    row->setToolTip(name);
    return row;
}

// Works in three steps: get a record, find or make its rows, then merge people and direct child
// departments into each row. Deeper levels follow when a child is opened.
void CMsgHistoryWin::addDepartment(CDepartment* department, CBaseListItemEx* parentRow) {
    // Keeps the record read here alive until the function ends, as department then points into it.
    std::unique_ptr<CDepartment> owned;
    if (!department) {
        owned = std::make_unique<CDepartment>();
        if (!orvel()->getDepartment(*owned, UnicodeString(), true)) {
            return;
        }
        department = owned.get();
    }
    CBaseListTree* list = tree();
    QList<CBaseListItemEx*> rows;
    // A record without an id stands for the organisation itself and maps to the contacts entry.
    if (department->id.empty()) {
        rows << m_contactsRoot;
    } else {
        CBaseListItemEx* parent = parentRow;
        if (!parent) {
            if (department->parentId.empty()) {
                parent = m_contactsRoot;
            } else {
                const QList<CBaseListItemEx*> parents =
                    departmentRows(toQString(department->parentId));
                parent = parents.isEmpty() ? nullptr : parents.first();
            }
        }
        // With parentId "5" and no row "5" in the tree, the record is dropped before any row is
        // added or renamed.
        if (!parent) {
            return;
        }
        rows = departmentRows(toQString(department->id));
        if (rows.isEmpty()) {
            const QString name = toQString(department->name);
            CBaseListItemEx* row = newDepartmentRow(toQString(department->id), name);
            list->insertRow(row, parent);
            rows << row;
        }
    }
    const QString defaultHead =
        CSkinManager::instance() ? CSkinManager::instance()->defaultUserHead() : QString();
    for (CBaseListItemEx* row : qAsConst(rows)) {
        if (!row) {
            continue;
        }
        // The contacts entry keeps its translated caption instead of taking the record's name.
        if (row != m_contactsRoot) {
            const QString name = toQString(department->name);
            row->setName(name);
            row->setToolTip(name);
        }
        // One look-up table per row instead of a search of its children per
        // person: departments may hold thousands.
        QHash<QString, CBaseListItemEx*> people;
        // Only people go into the table, so a child department with the same id is never renamed
        // as a person.
        for (CBaseListItemEx* child : list->childRows(row)) {
            if (child->itemType() == kColleagueRow) {
                people.insert(child->id(), child);
            }
        }
        for (const CUser& user : department->users) {
            const QString userId = toQString(user.id);
            const QString name = toQString(user.name);
            if (CBaseListItemEx* known = people.value(userId)) {
                known->setName(name);
                continue;
            }
            auto* person = new CBaseListItemEx(kColleagueRow);
            person->setId(userId);
            person->setName(name);
            person->setHeadSize(30, 30);
            if (!defaultHead.isEmpty()) {
                person->setHead(defaultHead, true);
            }
            person->setHeadOf(userId, 0);
            person->setProperty(kBelong, QStringLiteral("user"));
            list->insertRow(person, row);
            // Added at once, so an id listed twice in the record renames this row instead of
            // making a second one.
            people.insert(userId, person);
        }
        for (const CDepartment& child : department->children) {
            const QString childId = toQString(child.id);
            const QString name = toQString(child.name);
            // Searches the whole tree, not just below this row: a department already shown
            // elsewhere is renamed there and not inserted again.
            const QList<CBaseListItemEx*> known = departmentRows(childId);
            if (!known.isEmpty()) {
                known.first()->setName(name);
            } else {
                list->insertRow(newDepartmentRow(childId, name), row);
            }
        }
    }
}

// A null group makes the function call itself once for each stored group. If the read fails the
// entry stays empty, so its next opening tries again.
void CMsgHistoryWin::addGroupRow(CGroup* group, CBaseListItemEx* row) {
    if (!group) {
        std::vector<CGroup> groups;
        if (orvel()->getGroups(groups, true)) {
            for (CGroup& each : groups) {
                addGroupRow(&each, nullptr);
            }
        }
        return;
    }
    putHeadRow(m_groupsRoot, row, toQString(group->id), toQString(group->name), true);
}

void CMsgHistoryWin::addFriendRow(CUser* user, CBaseListItemEx* row) {
    if (!user) {
        std::vector<CUser> friends;
        if (orvel()->getFriends(friends, true)) {
            // Sorting pointers spares copying the records. They point into the friends vector,
            // which must not change size until the loop is done.
            QList<CUser*> ordered;
            for (CUser& each : friends) {
                ordered << &each;
            }
            sortById(ordered);
            for (CUser* each : qAsConst(ordered)) {
                addFriendRow(each, nullptr);
            }
        }
        return;
    }
    putHeadRow(m_friendsRoot, row, toQString(user->id), toQString(user->name), false);
}

// A given row is simply renamed. Otherwise the search stays below root, so a friend and a group
// with the same id keep separate rows.
void CMsgHistoryWin::putHeadRow(CBaseListItemEx* root, CBaseListItemEx* row, const QString& id,
                                const QString& name, bool group) {
    if (!row) {
        row = tree()->findChildRow(root, id);
    }
    if (row) {
        row->setName(name);
        return;
    }
    auto* made = new CBaseListItemEx(kHeadRow);
    made->setId(id);
    made->setName(name);
    if (group) {
        made->setToolTip(name);
    }
    made->setHeadOf(id, group ? 1 : 0);
    made->setProperty(kBelong, group ? QStringLiteral("group") : QStringLiteral("user"));
    tree()->insertRow(made, root);
}

// Ids compare as text, not as numbers: "10" comes before "9". Neither pointer may be null.
bool CMsgHistoryWin::idLessThan(const CUser* a, const CUser* b) {
    // QString compares UTF-16 code units; the wide text would compare code
    // points, which orders characters beyond U+FFFF differently.
    return toQString(a->id) < toQString(b->id);
}

// Stable, so records with equal ids keep the order they came in.
void CMsgHistoryWin::sortById(QList<CUser*>& users) {
    std::stable_sort(users.begin(), users.end(), &CMsgHistoryWin::idLessThan);
}
