// Demos of the group settings window: the settings page of an administrator
// and of an ordinary member, and the member list in delete mode (with a name
// too long for its row) and filtered.
#include "Orvel/data/DataManager.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/GroupMember.h"
#include "Screenshots.h"
#include "UI/Core/EditBox.h"
#include "UI/groups/GroupSettingsBox.h"
#include "fixtures/OfflineCore.h"

namespace {

CGroupMember settingsMember(const char* id, const char* name, int role) {
    CGroupMember m;
    m.id = toUnicode(QString::fromUtf8(id));
    m.name = toUnicode(QString::fromUtf8(name));
    m.role = role;
    return m;
}

// demo (张伟) administers the first group and is a member of the second.
void settingsGroupsInStore() {
    openOfflineCore(QStringLiteral("u1001"), QStringLiteral("张伟"), true);
    CDataManager* data = CDataManager::instance();
    CGroup desk;
    desk.id = L"g-desktop";
    desk.name = L"桌面客户端讨论组";
    desk.intro = L"桌面组日常沟通";
    desk.fixed = true;
    desk.top = true;
    desk.members = {settingsMember("u1001", "张伟", 1),       settingsMember("u1008", "李楠", 1),
                    settingsMember("u1011", "刘阳", 0),       settingsMember("u1028", "林峰", 0),
                    settingsMember("u1038", "Alice Chen", 0), settingsMember("u1016", "黄磊", 0),
                    settingsMember("u1002", "李娜", 0)};
    // A name longer than its row, shown near the top of the list.
    desk.members.insert(
        desk.members.begin() + 2,
        settingsMember("u1045",
                       "市场营销部华东大区客户服务与渠道拓展项目组第二季度临时协调负责人王小明同学",
                       0));
    data->saveGroup(desk, 1);
    CGroup lunch;
    lunch.id = L"g-lunch";
    lunch.name = L"午饭搭子";
    lunch.disturb = 0;
    lunch.members = {settingsMember("u1003", "张薇", 1), settingsMember("u1001", "张伟", 0)};
    data->saveGroup(lunch, 2);
}

QWidget* settingsBox(const char* groupId) {
    settingsGroupsInStore();
    auto* box = new CGroupSettingsBox;
    box->setGroup(QString::fromUtf8(groupId));
    return box;
}

}  // namespace

QIRO_SCREENSHOT("groupsettings_admin", [] { return settingsBox("g-desktop"); });
QIRO_SCREENSHOT("groupsettings_member", [] { return settingsBox("g-lunch"); });
QIRO_SCREENSHOT(
    "groupsettings_delete", [] { return settingsBox("g-desktop"); },
    [](QWidget* shown) -> QWidget* {
        auto* box = static_cast<CGroupSettingsBox*>(shown);
        box->onShowMembers();
        box->onDelBtn();
        return nullptr;
    });
// The member list filtered by initials: "ln" finds 李楠 as well as 李娜.
QIRO_SCREENSHOT(
    "groupsettings_filter", [] { return settingsBox("g-desktop"); },
    [](QWidget* shown) -> QWidget* {
        auto* box = static_cast<CGroupSettingsBox*>(shown);
        box->onShowMembers();
        box->searchBar()->setText(QStringLiteral("ln"));
        return nullptr;
    });
