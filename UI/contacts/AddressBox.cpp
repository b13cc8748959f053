/*
 * Shows the category rows and, below them, the friends grouped by initial, and switches the right
 * pane between the category panels and the user card. The list has two parts split at topCount():
 * the pinned categories, which the configuration arranges, and the friend part, which fillFriends
 * throws away and rebuilds from the store. Clicks, double clicks and the delete menu first ask
 * which part a row belongs to. Notifications lead either to a full rebuild of the friend part or
 * to a refresh of the red dot.
 */
#include "AddressBox.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QCursor>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <vector>

#include "AddressTreeShowBox.h"
#include "FriendCorpShowBox.h"
#include "GroupShowBox.h"
#include "NewFriendShowBox.h"
#include "UserMenu.h"
#include "UserPreViewWinEx.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/ClientConfig.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/records/ConversationType.h"
#include "Orvel/data/User.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/Menu.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/WindowHub.h"
#include "UI/pinyin/Pinyin.h"

namespace {
constexpr int kFriendRowType = 1;
constexpr int kCaptionRowType = 2;
// Category rows "0" to "5" may be named by the configuration; only "0" to
// "3" exist.
constexpr int kConfigurableRows = 6;
const char kNewFriendRowId[] = "0";
const char kUserCardId[] = "5";
}  // namespace

QString friendInitial(const QString& name) {
    return firstPinyinInitial(name).toUpper();
}

bool friendNameLess(const CUser* a, const CUser* b) {
    // QString's order is the order of the UTF-16 code units, a prefix first.
    return toQString(a->name) < toQString(b->name);
}

CAddressBox::CAddressBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseAddressBox(parent, flags), CUIObservable(true) {
    applyClientConfig();
}

CAddressBox::~CAddressBox() {
    clearFriends();
}

// The map owns its CUser objects through raw pointers, so they are deleted before the entries go.
// Pointers taken from friendsByInitial() are dead after the next loadFriends.
void CAddressBox::clearFriends() {
    for (QList<CUser*>& list : m_friendsByInitial) {
        qDeleteAll(list);
    }
    m_friendsByInitial.clear();
}

void CAddressBox::applyClientConfig() {
    CClientConfigData snapshot;
    if (CConfigService* config = orvel()->config()) {
        config->clientConfig.copyTo(snapshot);
    }
    applyAddressBookList(snapshot.addBookMenu);
}

void CAddressBox::applyAddressBookList(const CClientConfigList& list) {
    CBaseListWidget* rows = listWidget();
    // All rows are hidden first, so a category that the list does not name stays hidden; an empty
    // list hides all of them.
    for (int number = 0; number < kConfigurableRows; ++number) {
        rows->setRowHiddenById(QString::number(number), true);
    }
    for (int index = 0; index < list.size(); ++index) {
        const CClientConfigItem& entry = list.at(index);
        CBaseListItemEx* row = categoryItem(toQString(entry.id));
        if (!row) {
            continue;  // still takes its place in the order
        }
        // The target is the entry's index in the list, not a count of rows found: with the entries
        // "2", "9", "0", row "2" is moved to 0 and row "0" to 2, because the unknown "9" still
        // uses up 1.
        rows->moveRow(row, index);
        // An empty name keeps the title the row already has.
        if (!entry.name.empty()) {
            row->setName(toQString(entry.name));
        }
        rows->setRowHidden(row, !entry.enabled);
    }
}

void CAddressBox::loadFriends() {
    clearFriends();
    initPinyin();
    std::vector<CUser> stored;
    // The second argument is true on the first load only; the flag is set right after, even if
    // that load found nothing.
    const bool any = orvel()->getFriends(stored, !m_friendsLoaded);
    m_friendsLoaded = true;
    if (!any || stored.empty()) {
        return;
    }
    // Each name's initial once per rebuild; every caption sorted once.
    for (CUser& record : stored) {
        // The records in the local vector end with this method while the map lives on, so each one
        // is copied into an object the map owns.
        auto* user = new CUser;
        user->copyFrom(record);
        m_friendsByInitial[friendInitial(toQString(user->name))].append(user);
    }
    for (QList<CUser*>& list : m_friendsByInitial) {
        // Friends with equal names keep the order in which the store gave them, so a rebuild from
        // the same data does not shuffle them.
        std::stable_sort(list.begin(), list.end(), friendNameLess);
    }
}

// Position decides, not the id: with four pinned rows, a row at index 4 or later is a friend's
// unless it is a caption. A null row is none.
bool CAddressBox::isFriendRow(CBaseListItemEx* row) const {
    return row && row->itemType() != kCaptionRowType &&
           listWidget()->indexOfRow(row) >= listWidget()->topCount();
}

CBaseListItemEx* CAddressBox::categoryRow(const QString& id) const {
    CBaseListWidget* rows = listWidget();
    // The search stops at the end of the pinned block, so a friend whose id happens to be "0" is
    // never taken for the category.
    for (int index = 0; index < rows->topCount() && index < rows->count(); ++index) {
        CBaseListItemEx* row = rows->rowAt(index);
        if (row->id() == id) {
            return row;
        }
    }
    return nullptr;
}

void CAddressBox::removeFriendRows() {
    // The category rows are the pinned block: everything after it goes,
    // whatever its id.
    CBaseListWidget* rows = listWidget();
    // Rows go from the end, which leaves the indexes of the remaining ones unchanged.
    while (rows->count() > rows->topCount()) {
        rows->removeRow(rows->rowAt(rows->count() - 1));
    }
}

// Rebuilds the whole friend part: old rows out, friends read again, new rows in. Row pointers kept
// from before are invalid afterwards, which is why m_menuRow is a QPointer.
void CAddressBox::fillFriends() {
    removeFriendRows();
    loadFriends();
    CBaseListWidget* rows = listWidget();
    CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance();
    // Only the rows of this rebuild count: a friend whose id is a category
    // number or a letter neither hides behind that row nor merges with it,
    // and a friend the list names twice gets one row.
    QSet<QString> placed;
    // Captions and friends share one running position: a caption with two friends takes 0, 1 and
    // 2, the next caption 3. The map iterates in key order, so the empty initial comes before the
    // letters.
    int position = 0;
    for (auto it = m_friendsByInitial.cbegin(); it != m_friendsByInitial.cend(); ++it) {
        auto* caption = new CBaseListItemEx(kCaptionRowType);
        rows->insertRow(position++, caption);
        caption->setName(it.key());
        caption->setId(it.key());
        for (CUser* user : it.value()) {
            const QString id = toQString(user->id);
            if (placed.contains(id)) {
                continue;
            }
            placed.insert(id);
            auto* row = new CBaseListItemEx(kFriendRowType);
            rows->insertRow(position++, row);
            row->setId(id);
            row->setName(toQString(user->name));
            if (heads) {
                heads->setUserHead(row->headWidget(), user);
            }
        }
    }
}

// The category row and the main menu show the same stored flag, so call this after each change to
// it. Without a configuration service both dots are switched off.
void CAddressBox::updateNewFriendDot() {
    bool exists = false;
    if (CConfigService* config = orvel()->config()) {
        exists = config->userConfig.values().existNewFriend;
    }
    if (CBaseListItemEx* row = categoryRow(QLatin1String(kNewFriendRowId))) {
        row->setRedDotVisible(exists);
    }
    if (IWindowHub* hub = windowHub()) {
        hub->setMenuRedDot(1, exists);
    }
}

void CAddressBox::initUI() {
    CVBoxLayout* pane = rightLayout();
    const auto add = [pane](QWidget* child, const QString& id, bool hidden) {
        // The id property is what showOnlyById looks for when onItemClicked brings up the user
        // card.
        child->setProperty("id", id);
        pane->addWidget(child, 0);
        // Made during the box's own show: a child to be seen is shown here.
        child->setVisible(!hidden);
    };
    add(new CNewFriendShowBox, QStringLiteral("0"), true);
    add(new CAddressTreeShowBox, QStringLiteral("1"), false);
    add(new CGroupShowBox, QStringLiteral("2"), true);
    add(new CFriendCorpShowBox, QStringLiteral("3"), true);
    m_userCard = new CUserPreViewWinEx;
    add(m_userCard, QLatin1String(kUserCardId), true);
    // Comes after the panes are made, so the friend rows exist only from here on; the constructor
    // arranges just the categories.
    fillFriends();
    updateNewFriendDot();
}

void CAddressBox::onItemClicked(CBaseListItemEx* row) {
    if (!row || row->itemType() == kCaptionRowType) {
        return;
    }
    if (!isFriendRow(row)) {
        CBaseAddressBox::onItemClicked(row);
        // A current panel of another type, or one without a list view, is left as it is.
        if (auto* panel = qobject_cast<CBaseAddressShowBox*>(currentPanel())) {
            if (QAbstractItemView* view = panel->listView()) {
                view->scrollToTop();
            }
        }
        // Opening this category counts as having seen the requests. The stored flag is cleared
        // first, because updateNewFriendDot reads it back.
        if (row->id() == QLatin1String(kNewFriendRowId)) {
            if (CConfigService* config = orvel()->config()) {
                config->userConfig.update(
                    [](CUserSettings& settings) { settings.existNewFriend = false; });
            }
            updateNewFriendDot();
        }
        return;
    }
    // Only friend rows get here: captions and categories have returned above. The card is filled
    // before it is shown, so the previous friend does not appear first.
    if (m_userCard) {
        m_userCard->setUser(row->id(), nullptr);
        rightLayout()->showOnlyById(QLatin1String(kUserCardId));
    }
}

void CAddressBox::onItemDoubleClicked(CBaseListItemEx* row) {
    IWindowHub* hub = windowHub();
    if (hub && isFriendRow(row)) {
        hub->openSession(row->id(), 0, false);
    }
}

bool CAddressBox::eventFilter(QObject* watched, QEvent* event) {
    // The base box takes the list's context-menu event before the list sees
    // it, so the row under the click is noted here.
    CBaseListWidget* list = listWidget();
    if (event->type() == QEvent::ContextMenu && (watched == list || watched == list->viewport())) {
        const QPoint global = static_cast<QContextMenuEvent*>(event)->globalPos();
        // The event may have been sent to the list or to its viewport, whose local coordinates can
        // differ; going through the global position gives the right row for both.
        m_menuRow = list->rowAtPoint(list->viewport()->mapFromGlobal(global));
    }
    return CBaseAddressBox::eventFilter(watched, event);
}

void CAddressBox::onItemContextMenu() {
    if (!isFriendRow(m_menuRow.data())) {
        return;
    }
    // The menu lives on the stack, and exec keeps it alive until it is closed. The slot is
    // connected by its name as text, so renaming onRemoveFriend breaks this at run time, not when
    // compiling.
    CMenu menu(nullptr);
    QAction* remove = menu.addAction(tr("删除"));
    connect(remove, SIGNAL(triggered(bool)), this, SLOT(onRemoveFriend(bool)));
    menu.exec(QCursor::pos());
}

void CAddressBox::onRemoveFriend(bool) {
    CBaseListItemEx* row = m_menuRow.data();
    // Checked again because a notification may have rebuilt the rows while the menu was open; the
    // QPointer is null then and nothing is deleted.
    if (!isFriendRow(row)) {
        return;
    }
    // The box's own loop may deliver event 4, which rebuilds the rows: keep
    // what is needed now.
    const QString id = row->id();
    const QString name = row->name();
    if (!CMessageBox::showMessage(tr("删除好友"), tr("是否删除好友%1?").arg(name), this, true, true,
                                  true)) {
        return;
    }
    orvel()->deleteFriend(toUnicode(id));
    // The list is rebuilt at once and does not wait for a notification; one that arrives later
    // just rebuilds it again.
    fillFriends();
}

void CAddressBox::onSearchItemClicked(QString id, QVariant params) {
    CBaseAddressBox::onSearchItemClicked(id, params);
    if (IWindowHub* hub = windowHub()) {
        // The params carry the conversation type as text, so a search result can open other kinds
        // of session than the type 0 used for a double-clicked friend.
        hub->openSession(id, parseConversationType(toUnicode(params.toString())), false);
    }
}

void CAddressBox::onSearchItemContextMenu() {
    CBaseListItemEx* row = searchListWidget()->contextMenuRow();
    CUserMenu* menu = CUserMenu::instance();
    if (row && menu) {
        menu->showMenu(row->id(), true, true, true, nullptr);
    }
}

void CAddressBox::onAddGroupBtnClicked(bool) {
    clearSearchKey();
    if (IWindowHub* hub = windowHub()) {
        hub->startCreateGroup();
    }
}

void CAddressBox::update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString, UnicodeString,
                         CDataBase*) {
    // A failed operation changes nothing on the page: the rows and dots shown before stay.
    if (status != NS_SUCCESS) {
        return;
    }
    switch (type) {
        // Each change to the friend list rebuilds all friend rows, while a new request touches
        // only the dots.
        case NT_FRIEND_LIST:
        case NT_FRIEND_REFUSED_OR_REMOVED:
        case NT_FRIEND_ADDED:
            fillFriends();
            break;
        case NT_FRIEND_REQUEST:
            updateNewFriendDot();
            break;
        default:
            break;
    }
}
