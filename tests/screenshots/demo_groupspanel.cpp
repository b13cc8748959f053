// Demos of the address book's group panel: the user's groups with the card of
// a group that has administrators and members, and the user menu of a
// colleague over a list.
#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "Orvel/Orvel.h"
#include "Orvel/business/BusinessManager.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/store/DbUpgrade.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/GroupMember.h"
#include "Orvel/data/User.h"
#include "Screenshots.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/Entrance.h"
#include "Orvel/data/records/Hello.h"
#include "UI/Core/BaseListTree.h"
#include "UI/contacts/FriendCorpShowBox.h"
#include "UI/contacts/GroupShowBox.h"
#include "UI/contacts/NewFriendShowBox.h"
#include "UI/contacts/UserMenu.h"

namespace {

// Takes plain string literals, decodes them as UTF-8 and converts them to the core's string type,
// so Chinese names survive. The role number is stored as given; the groups below use 1 and 0.
CGroupMember member(const char* id, const char* name, int role) {
    CGroupMember m;
    m.id = toUnicode(QString::fromUtf8(id));
    m.name = toUnicode(QString::fromUtf8(name));
    m.role = role;
    return m;
}

// Takes the member list by value and moves it into the group, so a braced list at the call is
// built once and handed on. Every group made here is marked fixed.
CGroup group(const char* id, const char* name, std::vector<CGroupMember> members) {
    CGroup g;
    g.id = toUnicode(QString::fromUtf8(id));
    g.name = toUnicode(QString::fromUtf8(name));
    g.fixed = true;
    g.members = std::move(members);
    return g;
}

// The core with a private data root and a store holding four groups.
void groupsInStore() {
    // Each demo that needs the core calls this function, so initialisation runs only if nothing
    // has done it in this process. The data root has to be in the environment before init(), and
    // the directory object is static because QTemporaryDir removes its folder when destroyed.
    if (!orvel()->isInitialised()) {
        static QTemporaryDir root;
        qputenv("XDG_DATA_HOME", root.path().toLocal8Bit());
        orvel()->init();
    }
    CConfigService* config = orvel()->config();
    CDataManager* data = CDataManager::instance();
    // Switch the user first: the database path is read from the configuration just below, after
    // the switch. Closing before opening lets a second demo in the same run go through these steps
    // again.
    config->switchUser(L"u1001");
    data->store.close();
    data->store.open(config->paths.dbFile);
    // The upgrade runs on the freshly opened store before any group is written to it.
    CBusinessManager::instance()->dbUpgrade()->upgrade(UnicodeString());
    // The current user has the same id as the configuration's user and as the first member of
    // g-desktop, so the demo user belongs to the group whose card is shown.
    CUser self;
    self.id = L"u1001";
    self.name = L"张伟";
    data->setCurrentUser(self);
    data->saveGroup(group("g-desktop", "桌面客户端组",
                          {member("u1001", "张伟", 1), member("u1008", "李楠", 1),
                           member("u1003", "张薇", 0), member("u1016", "黄磊", 0),
                           member("u1028", "林峰", 0), member("u1040", "周国华", 0)}),
                    1);
    data->saveGroup(group("g-lunch", "午饭群", {member("u1008", "李楠", 1)}), 2);
    // The last two groups are saved with no members, so the list also holds groups without a
    // member list.
    data->saveGroup(group("g-all", "启明星全体", {}), 3);
    data->saveGroup(group("g-rd", "研发中心技术交流", {}), 4);
}

// Fills the store before the panel is constructed. Nothing here hands the groups to the panel, so
// it has to find them in the data layer itself.
QWidget* groupPanel() {
    groupsInStore();
    auto* panel = new CGroupShowBox;
    panel->resize(860, 620);
    return panel;
}

// The cast holds because this step is registered together with groupPanel.
QWidget* withCard(QWidget* shown) {
    auto* panel = static_cast<CGroupShowBox*>(shown);
    CBaseListWidget* list = panel->listWidget();
    if (CBaseListItemEx* row = list->findRow(QStringLiteral("g-desktop"))) {
        list->setCurrentRow(row);
    }
    // Runs the click handler directly with the group's id, which must match the one saved in
    // groupsInStore. Moving the current row above does not replace this call, and a row that is
    // not found only skips the highlight.
    panel->onItemClicked(QStringLiteral("g-desktop"));
    QTest::qWait(100);
    return nullptr;
}

// Takes the picture from inside the menu's own run. The timer is armed first; 300 ms later its
// callback grabs the screen and closes the popup, which lets showMenu come back with the result
// already in grabbed. Arming it after showMenu would be too late.
QWidget* userMenu(QWidget* shown) {
    static CUserMenuHolder holder;
    auto* panel = static_cast<CGroupShowBox*>(shown);
    QWidget* grabbed = nullptr;
    // The callback writes to a local by reference, so it must fire before this function returns.
    // With the panel as context, the timer is dropped if the panel goes away.
    QTimer::singleShot(300, panel, [&grabbed, panel] {
        grabbed = grabScreenAround(panel);
        if (QWidget* menu = QApplication::activePopupWidget()) {
            menu->close();
        }
    });
    // The extra action and its list live on the stack with no parent, so the menu may use them
    // only until showMenu returns.
    QAction mention(QStringLiteral("@李楠"), nullptr);
    QList<QAction*> extra{&mention};
    QCursor::setPos(panel->mapToGlobal(QPoint(120, 160)));
    holder.menu()->showMenu(QStringLiteral("u1008"), true, true, true, &extra);
    return grabbed;
}

CUser colleague(const char* id, const char* name, std::vector<CEntrance> companies = {}) {
    CUser user;
    user.id = toUnicode(QString::fromUtf8(id));
    user.name = toUnicode(QString::fromUtf8(name));
    user.mobile = L"13800001234";
    user.email = user.id + L"@partner.example";
    user.entrances = std::move(companies);
    return user;
}

CEntrance company(const char* id, const char* name) {
    CEntrance e;
    e.id = toUnicode(QString::fromUtf8(id));
    e.name = toUnicode(QString::fromUtf8(name));
    return e;
}

QWidget* requestPanel() {
    groupsInStore();
    CDataManager* data = CDataManager::instance();
    // The third column is the request status as text, which keeps the array to one element type;
    // toInt() turns it into a number below.
    const char* const people[][3] = {{"u2001", "赵敏", "0"}, {"u2002", "孙悦", "1"},
                                     {"u2003", "钱多多", "0"}};
    qint64 time = 1765600000000LL;
    for (const auto& p : people) {
        CHello hello;
        hello.id = toUnicode(QString::fromUtf8(p[0]));
        hello.name = toUnicode(QString::fromUtf8(p[1]));
        hello.mesSvrId = hello.id + L"-hello";
        hello.status = QString::fromLatin1(p[2]).toInt();
        // Adds a minute before assigning, so the first request gets 1765600060000 and the third
        // 1765600180000, each with its own time.
        hello.time = time += 60000;
        data->saveHello(hello);
        // Each sender is also saved as a user under the same id, so details such as mobile and
        // mail can be looked up for the card.
        data->saveUser(colleague(p[0], p[1]));
    }
    auto* panel = new CNewFriendShowBox;
    panel->resize(860, 620);
    return panel;
}

QWidget* requestCard(QWidget* shown) {
    static_cast<CNewFriendShowBox*>(shown)->onItemClicked(QStringLiteral("u2003"));
    QTest::qWait(100);
    return nullptr;
}

QWidget* partnerPanel() {
    groupsInStore();
    auto* panel = new CFriendCorpShowBox;
    panel->resize(860, 620);
    return panel;
}

// Feeds the panel as the core's notifications would: companies first, then the users of p-hx, then
// that row is expanded. The users' update names its company by id, so the company must already be
// there.
QWidget* partnersOpen(QWidget* shown) {
    auto* panel = static_cast<CFriendCorpShowBox*>(shown);
    CDataList companies;
    companies.elements.push_back(new CEntrance(company("p-hx", "华星物流有限公司")));
    companies.elements.push_back(new CEntrance(company("p-yd", "云帆软件")));
    panel->update(NT_PARTNER_COMPANIES, NS_SUCCESS, L"", L"", &companies);
    CDataList people;
    // This user belongs to both companies and is the one whose card is opened, so she is saved to
    // the store as well as put in the list.
    const CUser shared = colleague("u3001", "韩梅梅", {company("p-hx", "华星物流有限公司"),
                                                       company("p-yd", "云帆软件")});
    CDataManager::instance()->saveUser(shared);
    people.elements.push_back(new CUser(shared));
    people.elements.push_back(
        new CUser(colleague("u3002", "李雷", {company("p-hx", "华星物流有限公司")})));
    panel->update(NT_PARTNER_USERS, NS_SUCCESS, L"p-hx", L"", &people);
    panel->listTree()->expandRow(QStringLiteral("p-hx"), true);
    if (CBaseListItemEx* row = panel->listTree()->findRow(QStringLiteral("u3001"))) {
        panel->onItemClicked(row);
    }
    QTest::qWait(100);
    return nullptr;
}

}  // namespace

// Each entry pairs a builder with a step that casts to the builder's panel type, so the two must
// be changed together.
QIRO_SCREENSHOT(QStringLiteral("contacts_requests_card"), requestPanel, requestCard);
QIRO_SCREENSHOT(QStringLiteral("contacts_partners_card"), partnerPanel, partnersOpen);
QIRO_SCREENSHOT(QStringLiteral("contacts_groups_card"), groupPanel, withCard);
QIRO_SCREENSHOT(QStringLiteral("contacts_user_menu"), groupPanel, userMenu);
