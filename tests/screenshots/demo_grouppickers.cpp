// Demos of group management's pickers: the contact picker with the
// organisation opened and three people chosen, and the administrator picker
// of a group with two members ticked.
#include <QTest>

#include "Orvel/Orvel.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/Department.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/GroupMember.h"
#include "Orvel/data/User.h"
#include "Screenshots.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/groups/CreateGroupBox.h"
#include "UI/groups/SelGroupAdminsWin.h"
#include "fixtures/OfflineCore.h"

namespace {

CUser person(const char* id, const char* name) {
    CUser user;
    user.id = toUnicode(QString::fromUtf8(id));
    user.name = toUnicode(QString::fromUtf8(name));
    return user;
}

// Sort, count and company id keep the defaults of CDepartment.
CDepartment department(const char* id, const char* name, const char* parent) {
    CDepartment d;
    d.id = toUnicode(QString::fromUtf8(id));
    d.name = toUnicode(QString::fromUtf8(name));
    d.parentId = toUnicode(QString::fromUtf8(parent));
    return d;
}

CGroupMember member(const char* id, const char* name, int role) {
    CGroupMember m;
    m.id = toUnicode(QString::fromUtf8(id));
    m.name = toUnicode(QString::fromUtf8(name));
    m.role = role;
    return m;
}

// 启明星科技 with 研发中心 and 市场部, five friends and a group of six.
void pickerStore() {
    // Both picker demos call this function, and the flag makes the second call in the same process
    // keep the store that the first one filled.
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    openOfflineCore(QStringLiteral("u1001"), QStringLiteral("张伟"), true);
    CDataManager* data = CDataManager::instance();
    CDepartment root = department("qm", "启明星科技", "");
    // Stores a copy of the root taken before its people and children are added; these follow as a
    // level.
    data->replaceRootDepartments(std::vector<CDepartment>{root});
    root.users = {person("u1002", "王芳")};
    root.children = {department("rd", "研发中心", "qm"), department("mk", "市场部", "qm")};
    data->replaceDepartmentLevel(root);
    CDepartment rd = department("rd", "研发中心", "qm");
    rd.users = {person("u1003", "张薇"), person("u1008", "李楠"), person("u1016", "黄磊"),
                person("u1028", "林峰")};
    // The one person whose group flag is cleared. The flag is not a parameter of person(), so this
    // record is built apart and appended to the four others.
    CUser closed = person("u1040", "周国华");
    closed.group = false;
    rd.users.push_back(closed);
    data->replaceDepartmentLevel(rd);
    // The user record is saved before the friend link, which names the person just by id. u1003
    // and u1016 are also colleagues in rd, while the three u200x people are in no department here.
    for (const CUser& f :
         {person("u1003", "张薇"), person("u1016", "黄磊"), person("u2001", "Mike"),
          person("u2002", "陈晨"), person("u2003", "蔡小琴")}) {
        data->saveUser(f);
        data->addFriend(f.id);
    }
    // These two get a user record but no friend link.
    for (const CUser& f : {person("u1008", "李楠"), person("u1028", "林峰")}) {
        data->saveUser(f);
    }
    CGroup group;
    group.id = L"g-desktop";
    group.name = L"桌面客户端组";
    group.members = {member("u1001", "张伟", 1), member("u1008", "李楠", 0),
                     member("u1003", "张薇", 0), member("u1016", "黄磊", 0),
                     member("u1028", "林峰", 0), member("u1040", "周国华", 0)};
    data->saveGroup(group, 1);
}

QWidget* contactPicker() {
    pickerStore();
    // The empty handler drops commands, as there is no server to answer them. It is installed
    // before the picker is built, so commands sent during construction meet it too.
    orvel()->setCommandSeam([](const QJsonObject&) {});
    return new CCreateGroupBox;
}

QWidget* withChosen(QWidget* shown) {
    auto* picker = static_cast<CCreateGroupBox*>(shown);
    CBaseListTree* tree = picker->booksTree();
    // Opening the row from code is followed by the picker's own click handler, called directly
    // with the same row, in place of a real mouse click.
    tree->expandRow(QStringLiteral("rd"), true);
    picker->onBooksTreeGroupClick(tree->findRow(QStringLiteral("rd")));
    // The three ids cover different origins: u1008 is a colleague but no friend, u1016 is both,
    // and u2003 is a friend outside the departments.
    for (const char* id : {"u1008", "u1016", "u2003"}) {
        picker->choose(QString::fromLatin1(id));
    }
    QTest::qWait(100);
    return nullptr;
}

QWidget* adminPicker() {
    pickerStore();
    auto* win = new CSelGroupAdminsWin;
    // The id has to be that of the group saved by pickerStore, which therefore runs first.
    win->loadMembers(QStringLiteral("g-desktop"));
    return win;
}

QWidget* withAdminsTicked(QWidget* shown) {
    auto* win = static_cast<CSelGroupAdminsWin*>(shown);
    for (const char* id : {"u1016", "u1003"}) {
        // Ticking the row and telling the window are separate steps. The window is told even if
        // the row is not found. Both people have role 0 in the stored group, unlike u1001 with
        // role 1.
        if (CBaseListItemEx* row = win->memberList()->findRow(QString::fromLatin1(id))) {
            row->setChecked(true);
        }
        win->onSelItemClicked(QString::fromLatin1(id), true);
    }
    // Runs the event loop for a moment, so that pending layout and paint events are handled before
    // the picture.
    QTest::qWait(100);
    return nullptr;
}

}  // namespace

QIRO_SCREENSHOT("groups_contactpicker", contactPicker, withChosen);
QIRO_SCREENSHOT("groups_adminpicker", adminPicker, withAdminsTicked);
