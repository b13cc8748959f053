/*
 * Fills a people picker from four sources: friends under their initials, the department tree,
 * partner companies with their people, and search results. initUI loads friends and top
 * departments directly; later data comes in through update, which hands it to the same loaders.
 * The friend, department and partner loaders look rows up by id before adding, so repeated or
 * overlapping data does not double a person in the same place. Whether a person can be ticked
 * follows COrvel::isGroupAllowedFor, except for partner people; for the department tree the
 * refusals are kept in m_notGroupable until the row is made.
 */
#include "CreateGroupBox.h"

#include <QSet>

#include <algorithm>
#include <memory>
#include <vector>

#include "BaseCreateGroupTreeShowBox.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/ClientConfig.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/Department.h"
#include "Orvel/data/Entrance.h"
#include "Orvel/data/Session.h"
#include "Orvel/data/User.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/SkinManager.h"
#include "UI/pinyin/Pinyin.h"

namespace {
const int kPersonRow = 1;
const int kCaptionRow = 2;
// Also the mark by which the two tree click handlers tell a branch from a person.
const int kDepartmentRow = 6;
const int kUserHead = 0;

// A tree sizes a branch row's item by the row's width: an unsized widget
// (640 px) would make every row wider than the picker's tree and push the
// people's check boxes out of sight.
const int kBranchRowWidth = 230;

// Departments and partner companies share this row type, so the same itemType test works in both
// trees.
CBaseListItemEx* newBranchRow(const QString& id, const QString& name) {
    auto* row = new CBaseListItemEx(kDepartmentRow);
    row->setId(id);
    row->setName(name);
    row->resize(kBranchRowWidth, row->height());
    return row;
}

CBaseListItemEx* newDepartmentRow(const CDepartment& dept) {
    return newBranchRow(toQString(dept.id), toQString(dept.name));
}
}  // namespace

CCreateGroupBox::CCreateGroupBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseCreateGroupBox(parent, flags), CUIObservable(true) {
    // The books tree's people wait as an id and a name until their row is
    // needed (near the view, or looked up), then get their box and head.
    booksTree()->setRowMaker([this](const QString& id, const QString& name) {
        // m_notGroupable is read when the row is made, which can be long after the person was
        // loaded. So loadDepartment has to record the refusal before it inserts the lazy row.
        CBaseListItemEx* row = newPersonRow(id, name, !m_notGroupable.contains(id));
        row->setHeadSize(30, 30);
        if (CSkinManager* skin = CSkinManager::instance()) {
            // The default picture is set first, so the row has one before setHeadOf asks for the
            // person's own.
            row->setHead(skin->defaultUserHead(), true);
        }
        row->setHeadOf(id, kUserHead);
        row->setFixedWidth(280);
        return row;
    });
    setRadius(3);
    setFixed(true);
    applyCategoryConfig();
}

CCreateGroupBox::~CCreateGroupBox() {
    clearFriendGroups();
}

// m_friendGroups owns its CUser copies. qDeleteAll frees them but leaves the pointers in the
// lists, so the map has to be cleared right after.
void CCreateGroupBox::clearFriendGroups() {
    for (const QList<CUser*>& users : qAsConst(m_friendGroups)) {
        qDeleteAll(users);
    }
    m_friendGroups.clear();
}

QString CCreateGroupBox::friendInitial(const QString& name) {
    return firstPinyinInitial(name).toUpper();
}

// Rows "0" and "1" are hidden first and stay so unless a configured entry enables them. Each
// entry's index is its row's place: the third entry moves its row to position 2, even if it is
// then hidden. An entry without a row is skipped but still uses up its index, and an empty name
// keeps the name the row has.
void CCreateGroupBox::applyCategoryConfig() {
    CBaseListWidget* list = mainList();
    list->setRowHiddenById(QStringLiteral("0"), true);
    list->setRowHiddenById(QStringLiteral("1"), true);
    CClientConfigData layout;
    if (CConfigService* config = orvel()->config()) {
        config->clientConfig.copyTo(layout);
    } else {
        // Without a config service the values of a default-constructed configuration are used.
        CClientConfig().copyTo(layout);
    }
    for (int i = 0; i < layout.addBookMenu.size(); ++i) {
        const CClientConfigItem& item = layout.addBookMenu.at(i);
        CBaseListItemEx* row = categoryRow(toQString(item.id));
        if (!row) {
            continue;
        }
        list->moveRow(row, i);
        if (!item.name.empty()) {
            row->setName(toQString(item.name));
        }
        list->setRowHidden(row, !item.enabled);
    }
}

void CCreateGroupBox::initUI() {
    CBaseCreateGroupBox::initUI();
    loadFriends();
    loadDepartment(nullptr, nullptr);
    // Set after the first load because buildFriendGroups passes !m_listsBuilt to getFriends: true
    // during this call, false for later reloads.
    m_listsBuilt = true;
}

// The tick comes from isSelected, so somebody already chosen in one list appears ticked when a row
// is made in another. With enabled false the check box still shows but cannot be used. The picture
// is left to the caller.
CBaseListItemEx* CCreateGroupBox::newPersonRow(const QString& id, const QString& name,
                                               bool enabled) {
    auto* row = new CBaseListItemEx(kPersonRow);
    row->setId(id);
    row->setCheckBoxVisible(true);
    row->setChecked(isSelected(id));
    row->setCheckBoxEnabled(enabled);
    row->setName(name);
    return row;
}

// A null dept means the root, which is fetched here and kept alive by owned until the call ends. A
// department with an empty id is just a container: its children are loaded one by one as
// departments in their own right.
void CCreateGroupBox::loadDepartment(CDepartment* dept, CBaseListItemEx* parentRow) {
    std::unique_ptr<CDepartment> owned;
    if (!dept) {
        owned = std::make_unique<CDepartment>();
        orvel()->getDepartment(*owned, UnicodeString(), true);
        dept = owned.get();
    }
    if (dept->id.empty()) {
        for (CDepartment& child : dept->children) {
            loadDepartment(&child, nullptr);
        }
        return;
    }
    CBaseListTree* tree = booksTree();
    // A department whose parent has no row yet has no place in the tree, so it is left out.
    if (!parentRow && !dept->parentId.empty()) {
        parentRow = tree->findRow(toQString(dept->parentId));
        if (!parentRow) {
            return;
        }
    }
    // One department can have several rows, and each of them gets the new name and the missing
    // people.
    QList<CBaseListItemEx*> rows = tree->rowsById(toQString(dept->id));
    if (rows.isEmpty()) {
        CBaseListItemEx* row = newDepartmentRow(*dept);
        tree->insertRow(row, parentRow);
        rows << row;
    }
    for (CBaseListItemEx* row : qAsConst(rows)) {
        row->setName(toQString(dept->name));
        // The ids already under the row, once: looking each user up among
        // the children would cost a scan per user in a large department.
        const QStringList childIds = tree->childIds(row);
        QSet<QString> present(childIds.cbegin(), childIds.cend());
        for (const CUser& user : dept->users) {
            const QString userId = toQString(user.id);
            if (present.contains(userId)) {
                continue;
            }
            // The set is brought up to date before insertLazyRow, because the row maker reads it.
            // Removing the id matters too: a person once refused may be allowed now.
            if (COrvel::isGroupAllowedFor(&user)) {
                m_notGroupable.remove(userId);
            } else {
                m_notGroupable.insert(userId);
            }
            tree->insertLazyRow(userId, toQString(user.name), row);
            // Added at once, so a user listed twice in the same department gets one row.
            present.insert(userId);
        }
        for (const CDepartment& child : dept->children) {
            const QString childId = toQString(child.id);
            if (present.contains(childId)) {
                continue;
            }
            // A row the tree already has for this child is used again instead of creating a second
            // one. The child's own people are not added here; they come when that department is
            // itself passed to loadDepartment, as after a click on its row.
            CBaseListItemEx* childRow = tree->findRow(childId);
            if (!childRow) {
                childRow = newDepartmentRow(child);
            }
            tree->insertRow(childRow, row);
            present.insert(childId);
        }
    }
    if (dept->parentId.empty()) {
        // A top-level department: the tree opens its first row.
        if (CBaseListItemEx* first = tree->rowOfItem(tree->item(0))) {
            tree->expandRow(first->id(), true);
        }
    }
}

// Loads when the row is expanded after the click, so closing a branch asks for nothing. If
// getDepartment returns false no rows are added here, and a later NT_ORGANIZATION_LOADED reaches
// the same loader.
void CCreateGroupBox::onBooksTreeGroupClick(CBaseListItemEx* row) {
    if (!row || row->itemType() != kDepartmentRow || !booksTree()->isExpanded(row)) {
        return;
    }
    CDepartment level;
    if (orvel()->getDepartment(level, toUnicode(row->id()), true)) {
        loadDepartment(&level, nullptr);
    }
}

// The old groups are dropped first, so they stay empty if getFriends fails. initPinyin has to run
// before friendInitial is used on the names.
void CCreateGroupBox::buildFriendGroups() {
    clearFriendGroups();
    initPinyin();
    std::vector<CUser> friends;
    if (!orvel()->getFriends(friends, !m_listsBuilt)) {
        return;
    }
    for (const CUser& person : friends) {
        // The friends vector ends with this method, so the groups hold heap copies, freed by
        // clearFriendGroups.
        auto* copy = new CUser;
        copy->copyFrom(person);
        m_friendGroups[friendInitial(toQString(copy->name))].append(copy);
    }
    // Plain UTF-16 order; a name that is a prefix of another comes first.
    for (QList<CUser*>& group : m_friendGroups) {
        // The stable sort keeps friends with equal names in the order getFriends gave them.
        std::stable_sort(group.begin(), group.end(), [](const CUser* a, const CUser* b) {
            return toQString(a->name) < toQString(b->name);
        });
    }
}

// position counts the rows that should stand above the next one and moves on for rows already
// present too, so a new friend lands in the right place. With A holding Al and Ann, the caption
// goes to 0, Al to 1, Ann to 2 and the next caption to 3. If Amy joins later, she is inserted at
// 2, before Ann. A caption's id is its initial, which is how it is found again.
void CCreateGroupBox::loadFriends() {
    buildFriendGroups();
    CBaseListWidget* list = mainList();
    int position = 0;
    for (auto group = m_friendGroups.constBegin(); group != m_friendGroups.constEnd(); ++group) {
        const QString& initial = group.key();
        if (!list->findRow(initial)) {
            auto* caption = new CBaseListItemEx(kCaptionRow);
            caption->setName(initial);
            caption->setId(initial);
            list->insertRow(position, caption);
        }
        ++position;
        for (CUser* person : group.value()) {
            const QString userId = toQString(person->id);
            if (!list->findRow(userId)) {
                CBaseListItemEx* row = newPersonRow(userId, toQString(person->name),
                                                    COrvel::isGroupAllowedFor(person));
                row->setHeadOf(userId, kUserHead);
                list->insertRow(position, row);
            }
            ++position;
        }
    }
}

// Asks for the companies while the tree has no top-level row. The answer is added by update,
// through addPartnerRows.
void CCreateGroupBox::onFriendCorpSelected() {
    if (partnerTree()->childRows(nullptr).isEmpty()) {
        orvel()->getPartners();
    }
}

// The people arrive later as NT_PARTNER_USERS. A repeated click asks again, but people already in
// the tree are skipped then.
void CCreateGroupBox::onGroupTreeGroupClick(CBaseListItemEx* row) {
    if (row && row->itemType() == kDepartmentRow) {
        orvel()->getPartnerUsers(toUnicode(row->id()));
    }
}

// Accepts companies and people in one list and tells them apart by type. A company's row has to
// exist before its people, since a person with no company row is skipped.
void CCreateGroupBox::addPartnerRows(CDataList* list) {
    if (!list) {
        return;
    }
    CBaseListTree* tree = partnerTree();
    for (CDataBase* element : list->elements) {
        if (auto* company = dynamic_cast<CEntrance*>(element)) {
            const QString id = toQString(company->id);
            if (!tree->findRow(id)) {
                tree->insertRow(newBranchRow(id, toQString(company->name)), nullptr);
            }
            continue;
        }
        auto* person = dynamic_cast<CUser*>(element);
        if (!person) {
            continue;
        }
        const QString userId = toQString(person->id);
        for (const CEntrance& entrance : person->entrances) {
            CBaseListItemEx* companyRow = tree->findRow(toQString(entrance.id));
            // The second test is repeated for each company, so a person belonging to X and Y goes
            // under X and is skipped at Y. One person has at most one row added here.
            if (!companyRow || tree->findRow(userId)) {
                continue;
            }
            // Partner people are always offered.
            CBaseListItemEx* row = newPersonRow(userId, toQString(person->name), true);
            row->setHeadOf(userId, kUserHead);
            tree->insertRow(row, companyRow);
        }
    }
}

void CCreateGroupBox::onSearKeyChanged(QString key) {
    CBaseContentBox::onSearKeyChanged(key);
    if (!key.isEmpty()) {
        // Set before the request, so an answer that arrives during the call is not overwritten by
        // the waiting state.
        setSearchState(Searching);
        orvel()->searchUser(toUnicode(key));
    }
}

void CCreateGroupBox::showSearchResults(CDataList* list, QString text) {
    // Drops answers to an outdated key: after typing "li" and then "lin", the results for "li" are
    // ignored.
    if (text != searchKey()) {
        return;
    }
    int shown = 0;
    if (list) {
        for (CDataBase* element : list->elements) {
            auto* entry = dynamic_cast<CSession*>(element);
            if (!entry || entry->belong != ConversationUser) {
                continue;
            }
            if (shown == 0) {
                setSearchState(ShowResults);
            }
            // The same "group" permission as in the trees; a person the
            // store does not know yet is asked for and waits disabled.
            CUser stored;
            const bool known = orvel()->getUser(stored, entry->id, false);
            const QString id = toQString(entry->id);
            CBaseListItemEx* row = newPersonRow(id, toQString(entry->name),
                                                known && COrvel::isGroupAllowedFor(&stored));
            row->setHeadOf(id, kUserHead);
            searchList()->addRow(row);
            ++shown;
        }
    }
    // Reached with nothing shown when the list is null, is empty or holds no person entries.
    if (shown == 0) {
        setSearchState(NoResults);
    }
}

// Settles the check boxes of people who were unknown when their result was shown. It runs on
// NT_USER_CHANGED and does nothing if the person is not among the current results.
void CCreateGroupBox::applyKnownUser(const CUser& user) {
    for (CBaseListItemEx* row : searchList()->rowsById(toQString(user.id))) {
        row->setCheckBoxEnabled(COrvel::isGroupAllowedFor(&user));
    }
}

void CCreateGroupBox::onSearchItemClicked(QString, QVariant) {}

void CCreateGroupBox::onCreateResultsItem(CBaseListItemEx* row) {
    if (!row) {
        return;
    }
    row->setHeadOf(row->id(), kUserHead);
    CUser user;
    // The name the row came with stays when the store does not have the person.
    if (orvel()->getUser(user, toUnicode(row->id()), false)) {
        row->setName(toQString(user.name));
    }
}

void CCreateGroupBox::onDelResultsItem(CBaseListItemEx*) {}

void CCreateGroupBox::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                             UnicodeString, CDataBase* data) {
    // Has to come before the general status test, which would drop the failure and leave the
    // picker waiting. The check for an empty key keeps a failed search with empty text from
    // showing "no results" when nothing is being searched.
    if (type == NT_USER_SEARCH && status != NS_SUCCESS) {
        // A failed search for the text shown ends the waiting.
        if (toQString(text1) == searchKey() && !searchKey().isEmpty()) {
            setSearchState(NoResults);
        }
        return;
    }
    if (status != NS_SUCCESS) {
        return;
    }
    switch (type) {
        case NT_ORGANIZATION_LOADED:
            // If the data is missing or of another type the cast gives null, and loadDepartment
            // then reads the root again.
            loadDepartment(dynamic_cast<CDepartment*>(data), nullptr);
            break;
        case NT_FRIEND_LIST:
            loadFriends();
            break;
        case NT_PARTNER_COMPANIES:
        case NT_PARTNER_USERS:
            addPartnerRows(dynamic_cast<CDataList*>(data));
            break;
        case NT_USER_SEARCH:
            showSearchResults(dynamic_cast<CDataList*>(data), toQString(text1));
            break;
        case NT_USER_CHANGED:
            if (auto* user = dynamic_cast<CUser*>(data)) {
                applyKnownUser(*user);
            }
            break;
        default:
            break;
    }
}
