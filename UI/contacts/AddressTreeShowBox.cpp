/*
 * Shows the organization as a tree of departments and people, with each person's presence and each
 * department's online count, and opens a user card for a clicked person. Departments are loaded
 * level by level: loadDepartment replaces the children of one department, and opening a row loads
 * the next level. Presence comes in as single changes or as a whole list of states, and both end
 * in setUserState for people and updateDeptLabel for departments. These two also keep the sets of
 * people and departments last seen online, from which applyStates works out who has gone offline
 * since.
 */
#include "AddressTreeShowBox.h"

#include <QHash>
#include <QPair>
#include <QVector>
#include <QHideEvent>
#include <QShowEvent>

#include <memory>

#include "AddressUserRow.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/DataList.h"
#include "Orvel/data/Department.h"
#include "Orvel/data/State.h"
#include "Orvel/data/User.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/WindowHub.h"
#include "UserPreViewWinEx.h"

namespace {

const int kDepartmentRow = 6;
const int kUserRow = 7;
const char kDeptName[] = "DeptName";
const char kUserCount[] = "UserCount";
const char kShowOnline[] = "isShowOnlineState";

// The department ids of a state's paths, in path order.
void addPathDepartments(const CState& state, QStringList& order, QSet<QString>& seen) {
    // The seen set is shared by all states of one list, so a department is queued once however
    // many people are in it: the paths "1,4,9" and "1,4,12" give 1, 4, 9, 12.
    for (const UnicodeString& path : state.paths) {
        for (const QString& part : toQString(path).split(QLatin1Char(','))) {
            if (!seen.contains(part)) {
                seen.insert(part);
                order << part;
            }
        }
    }
}

}  // namespace

CAddressTreeShowBox::CAddressTreeShowBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseAddressTreeShowBox(parent, flags),
      CUIObservable(true),
      m_onlineText(tr("在线")),
      m_offlineText(tr("离线")) {
    // People wait in the tree as an id and a name; a row is made when it
    // comes near the view or someone asks for it, with the presence of then.
    listTree()->setRowMaker([this](const QString& id, const QString& name) {
        auto* row = new CAddressUserRow;
        row->setId(id);
        row->setHeadSize(30, 30);
        row->setName(name);
        // The row is passed explicitly because the tree gets it only when this function returns,
        // so a lookup by id could not find it yet.
        setUserState(id, row);
        return row;
    });
}

CAddressTreeShowBox::~CAddressTreeShowBox() = default;

// For example, "Sales" with 3 of 12 people online gives "Sales(3/12)", or "Sales(12)" when the
// online state is not to be shown.
QString CAddressTreeShowBox::departmentLabel(const QString& name, int online, int total,
                                             bool showOnline) {
    QString label = name + QLatin1Char('(');
    if (showOnline) {
        label += QString::number(online) + QLatin1Char('/');
    }
    return label + QString::number(total) + QLatin1Char(')');
}

bool CAddressTreeShowBox::offersAddFriend(int rowType, const QString& rowId, const QString& selfId,
                                          bool isFriend, const std::function<bool()>& talkAllowed) {
    // A department's id is no person: a friend request to it would be wrong.
    return rowType == kUserRow && !isFriend && rowId != selfId && talkAllowed();
}

void CAddressTreeShowBox::initUI() {
    loadDepartment(nullptr, nullptr);
    m_userCard = new CUserPreViewWinEx;
    m_userCard->hide();
    contentPane()->addWidget(m_userCard);
}

void CAddressTreeShowBox::showEvent(QShowEvent* event) {
    CBaseAddressTreeShowBox::showEvent(event);
    // Presence is subscribed only while the box is visible. Changes during the hidden time are
    // made up for by applyStates, which compares the new list with what was shown before.
    orvel()->subscribeState();
}

void CAddressTreeShowBox::hideEvent(QHideEvent* event) {
    CBaseAddressTreeShowBox::hideEvent(event);
    orvel()->cancelSubscribe();
}

CBaseListItemEx* CAddressTreeShowBox::newDepartmentRow(const QString& id) {
    auto* row = new CBaseListItemEx(kDepartmentRow);
    row->setId(id);
    return row;
}

// Puts one department, its people and its direct child departments into the tree. A null
// department means the root, which is fetched here and kept alive by the local owner until the
// call ends. Child departments get a row but not their own content; that is loaded when they are
// opened.
void CAddressTreeShowBox::loadDepartment(CDepartment* dept, CBaseListItemEx* parentRow) {
    std::unique_ptr<CDepartment> owned;
    if (!dept) {
        owned = std::make_unique<CDepartment>();
        orvel()->getDepartment(*owned, UnicodeString(), true);
        dept = owned.get();
    }
    // A record without an id gets no row of its own; it only carries the departments below it,
    // each of which is loaded in turn.
    if (dept->id.empty()) {
        for (CDepartment& child : dept->children) {
            loadDepartment(&child, nullptr);
        }
        return;
    }
    CBaseListTree* tree = listTree();
    // A department can only hang below a parent that is already in the tree. If the parent has no
    // row yet, the whole record is dropped, so parents have to be loaded first.
    if (!parentRow && !dept->parentId.empty()) {
        parentRow = tree->findRow(toQString(dept->parentId));
        if (!parentRow) {
            return;
        }
    }
    // The same department may have several rows, and all of them are refilled. Old children are
    // removed first, or a second load would list everyone twice.
    QList<CBaseListItemEx*> rows = tree->rowsById(toQString(dept->id));
    if (rows.isEmpty()) {
        CBaseListItemEx* row = newDepartmentRow(toQString(dept->id));
        setDeptRow(dept, row);
        tree->insertRow(row, parentRow);
        rows << row;
    } else {
        for (CBaseListItemEx* row : qAsConst(rows)) {
            tree->removeChildren(row);
        }
    }
    // A person listed twice gets one row, with the name given last.
    QHash<QString, int> order;
    QVector<QPair<QString, QString>> people;
    order.reserve(int(dept->users.size()));
    people.reserve(int(dept->users.size()));
    for (const CUser& user : dept->users) {
        const QString userId = toQString(user.id);
        const int at = order.value(userId, -1);
        if (at < 0) {
            order.insert(userId, people.size());
            people.append({userId, toQString(user.name)});
        } else {
            people[at].second = toQString(user.name);
        }
    }
    for (CBaseListItemEx* row : qAsConst(rows)) {
        setDeptRow(dept, row);
        // The row's children were just removed (or it is new).
        for (const auto& person : qAsConst(people)) {
            // Only the id and the name are stored here; the row maker set in the constructor
            // builds the widget later. This keeps large departments cheap to load.
            tree->insertLazyRow(person.first, person.second, row);
        }
        for (CDepartment& child : dept->children) {
            const QString childId = toQString(child.id);
            CBaseListItemEx* childRow = tree->findRow(childId);
            if (!childRow) {
                childRow = newDepartmentRow(childId);
            }
            setDeptRow(&child, childRow);
            tree->insertRow(childRow, row);
        }
    }
    if (dept->parentId.empty()) {
        // A top-level department: the tree opens its first row.
        if (CBaseListItemEx* first = tree->rowOfItem(tree->item(0))) {
            tree->expandRow(first->id(), true);
        }
    }
}

void CAddressTreeShowBox::setDeptRow(CDepartment* dept, CBaseListItemEx* row) {
    if (!dept) {
        return;
    }
    // Name, total and the show-online flag are kept on the row itself, so that a later presence
    // change can rebuild the label from a new online count alone. They must be set before
    // updateDeptLabel reads them.
    if (row) {
        row->setProperty(kDeptName, toQString(dept->name));
        row->setProperty(kUserCount, dept->userCount);
        row->setProperty(kShowOnline, dept->isShowOnlineState);
    }
    updateDeptLabel(toQString(dept->id), row);
}

void CAddressTreeShowBox::updateDeptLabel(const QString& departmentId, CBaseListItemEx* row) {
    if (!row) {
        // A department that is not in the tree is skipped before the count, so ids from a state's
        // path that were never loaded cost only this lookup.
        row = listTree()->findRow(departmentId);
        if (!row) {
            return;
        }
    }
    const int online = orvel()->countOnlineInDepartment(toUnicode(departmentId));
    // Remembers which departments had someone online at their last count; applyStates counts these
    // again even if no new state names them.
    if (online > 0) {
        m_departmentsWithOnline.insert(departmentId);
    } else {
        m_departmentsWithOnline.remove(departmentId);
    }
    const QString label =
        departmentLabel(row->property(kDeptName).toString(), online,
                        row->property(kUserCount).toInt(), row->property(kShowOnline).toBool());
    // Presence changes relabel departments by the thousand: only a changed
    // label is handed on.
    if (label != row->name()) {
        row->setName(label);
        row->setToolTip(plainToolTip(label));
    }
}

// With a row given, only that row is updated; with null, all rows already made for the person are.
// The status is asked for here and not passed in, so the store must hold the new state before the
// call.
void CAddressTreeShowBox::setUserState(const QString& userId, CBaseListItemEx* row) {
    // People whose rows wait unmade take their presence when made.
    const QList<CBaseListItemEx*> rows =
        row ? QList<CBaseListItemEx*>{row} : listTree()->madeRowsById(userId);
    // Returning here also leaves m_onlineShown alone, so a person enters that set only when a row
    // really shows them as online.
    if (rows.isEmpty()) {
        return;
    }
    // Status 0 is online; each other value is shown as offline.
    const bool online = orvel()->getUserStatus(toUnicode(userId)) == 0;
    if (online) {
        m_onlineShown.insert(userId);
    } else {
        m_onlineShown.remove(userId);
    }
    for (CBaseListItemEx* each : rows) {
        if (auto* userRow = qobject_cast<CAddressUserRow*>(each)) {
            userRow->setPresence(online, online ? m_onlineText : m_offlineText);
        } else {
            each->setSubText(online ? m_onlineText : m_offlineText);
        }
    }
}

void CAddressTreeShowBox::applyUserState(CState* state) {
    if (!state) {
        return;
    }
    setUserState(toQString(state->id), nullptr);
    // Every department along the path is labelled again, not just the last one: "1,4,9" updates 1,
    // 4 and 9.
    for (const UnicodeString& path : state->paths) {
        for (const QString& part : toQString(path).split(QLatin1Char(','))) {
            updateDeptLabel(part, nullptr);
        }
    }
}

void CAddressTreeShowBox::applyStates(CDataList* states) {
    // A copy, because setUserState changes m_onlineShown while the loops below run, and the second
    // loop needs the people shown online before this list came.
    const QSet<QString> shownBefore = m_onlineShown;
    QSet<QString> named;
    QStringList departments;
    QSet<QString> seen;
    for (const CDataBase* element : states->elements) {
        const auto* state = dynamic_cast<const CState*>(element);
        if (!state) {
            continue;
        }
        const QString userId = toQString(state->id);
        named.insert(userId);
        setUserState(userId, nullptr);
        addPathDepartments(*state, departments, seen);
    }
    // The state list was emptied on hide: people it does not name now are
    // offline, and the departments that counted them count again.
    for (const QString& userId : shownBefore) {
        if (!named.contains(userId)) {
            setUserState(userId, nullptr);
        }
    }
    // Adds the departments that had people online but are on no path in the new list. If the only
    // person online in department 7 has gone, no state mentions 7, and without this its label
    // would keep the old count.
    for (const QString& departmentId : QSet<QString>(m_departmentsWithOnline)) {
        if (!seen.contains(departmentId)) {
            seen.insert(departmentId);
            departments << departmentId;
        }
    }
    // Labels are done last and once per department: 200 people in the same department cause one
    // count, not 200.
    for (const QString& departmentId : qAsConst(departments)) {
        updateDeptLabel(departmentId, nullptr);
    }
}

void CAddressTreeShowBox::onItemClicked(CBaseListItemEx* row) {
    if (!row) {
        return;
    }
    if (row->itemType() == kDepartmentRow) {
        // A collapsed department loads nothing; an expanded one is fetched again on each click,
        // which replaces its children with the current ones.
        if (!listTree()->isExpanded(row)) {
            return;
        }
        auto dept = std::make_unique<CDepartment>();
        if (orvel()->getDepartment(*dept, toUnicode(row->id()), true)) {
            // No parent row is passed: loadDepartment finds the existing rows by the department's
            // own id.
            loadDepartment(dept.get(), nullptr);
        }
    } else if (row->itemType() == kUserRow) {
        CUser user;
        // A person the store cannot deliver leaves the current pane and card as they are.
        if (orvel()->getUser(user, toUnicode(row->id()), true) && m_userCard) {
            contentPane()->showOnly(m_userCard);
            m_userCard->setUser(toQString(user.id));
        }
    }
}

void CAddressTreeShowBox::onItemDoubleClicked(CBaseListItemEx* row) {
    IWindowHub* hub = windowHub();
    if (row && row->itemType() == kUserRow && hub) {
        hub->openSession(row->id(), 0, false);
    }
}

void CAddressTreeShowBox::showListMenu() {
    CBaseListItemEx* row = listTree()->contextMenuRow();
    if (!row) {
        return;
    }
    CUser self;
    orvel()->getCurrentUser(self);
    const QString rowId = row->id();
    // Whether the person is a friend is asked right away, but permission to talk goes in as a
    // callback, so it is asked only if the other conditions hold.
    const bool offered = offersAddFriend(
        row->itemType(), rowId, toQString(self.id), orvel()->isFriend(toUnicode(rowId)),
        [&rowId] { return orvel()->isTalkAllowed(toUnicode(rowId)); });
    if (!offered) {
        return;
    }
    // The slot is handed over by its name as text, so onAddFriend has to remain a slot with this
    // exact signature.
    runAddFriendMenu(rowId, SLOT(onAddFriend()));
}

void CAddressTreeShowBox::onAddFriend() {
    addFriendFromMenu(listTree());
}

void CAddressTreeShowBox::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString,
                                 UnicodeString, CDataBase* data) {
    // Unlike the address book's own handler, this one also stops on missing data, since all three
    // cases work on the object delivered. Data of an unexpected type turns into null in the casts
    // and is ignored, for a single state by the check in applyUserState.
    if (status != NS_SUCCESS || !data) {
        return;
    }
    switch (type) {
        case NT_ORGANIZATION_LOADED:
            if (auto* dept = dynamic_cast<CDepartment*>(data)) {
                loadDepartment(dept, nullptr);
            }
            break;
        case NT_STATES_LOADED:
            if (auto* states = dynamic_cast<CDataList*>(data)) {
                applyStates(states);
            }
            break;
        case NT_STATE_CHANGED:
            applyUserState(dynamic_cast<CState*>(data));
            break;
        default:
            break;
    }
}
