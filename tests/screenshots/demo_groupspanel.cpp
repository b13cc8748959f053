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
#include "Orvel/data/DbUpgrade.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/GroupMember.h"
#include "Orvel/data/User.h"
#include "Screenshots.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/contacts/GroupShowBox.h"
#include "UI/contacts/UserMenu.h"

namespace {

CGroupMember member(const char* id, const char* name, int role) {
    CGroupMember m;
    m.id = toUnicode(QString::fromUtf8(id));
    m.name = toUnicode(QString::fromUtf8(name));
    m.role = role;
    return m;
}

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
    if (!orvel()->isInitialised()) {
        static QTemporaryDir root;
        qputenv("XDG_DATA_HOME", root.path().toLocal8Bit());
        orvel()->init();
    }
    CConfigService* config = orvel()->config();
    CDataManager* data = CDataManager::instance();
    config->switchUser(L"u1001");
    data->store.close();
    data->store.open(config->paths.dbFile);
    CBusinessManager::instance()->dbUpgrade()->upgrade(UnicodeString());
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
    data->saveGroup(group("g-all", "启明星全体", {}), 3);
    data->saveGroup(group("g-rd", "研发中心技术交流", {}), 4);
}

QWidget* groupPanel() {
    groupsInStore();
    auto* panel = new CGroupShowBox;
    panel->resize(860, 620);
    return panel;
}

QWidget* withCard(QWidget* shown) {
    auto* panel = static_cast<CGroupShowBox*>(shown);
    CBaseListWidget* list = panel->listWidget();
    if (CBaseListItemEx* row = list->findRow(QStringLiteral("g-desktop"))) {
        list->setCurrentRow(row);
    }
    panel->onItemClicked(QStringLiteral("g-desktop"));
    QTest::qWait(100);
    return nullptr;
}

QWidget* userMenu(QWidget* shown) {
    static CUserMenuHolder holder;
    auto* panel = static_cast<CGroupShowBox*>(shown);
    QWidget* grabbed = nullptr;
    QTimer::singleShot(300, panel, [&grabbed, panel] {
        grabbed = grabScreenAround(panel);
        if (QWidget* menu = QApplication::activePopupWidget()) {
            menu->close();
        }
    });
    QAction mention(QStringLiteral("@李楠"), nullptr);
    QList<QAction*> extra{&mention};
    QCursor::setPos(panel->mapToGlobal(QPoint(120, 160)));
    holder.menu()->showMenu(QStringLiteral("u1008"), true, true, true, &extra);
    return grabbed;
}

}  // namespace

QIRO_SCREENSHOT(QStringLiteral("contacts_groups_card"), groupPanel, withCard);
QIRO_SCREENSHOT(QStringLiteral("contacts_user_menu"), groupPanel, userMenu);
