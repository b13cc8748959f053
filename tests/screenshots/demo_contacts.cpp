// Demo of the address book's organisation tree: the company open with 研发中心
// and 客户端部 expanded, presence from a loaded state list (online people in
// colour, offline ones grey, departments counting their online people, 市场部
// without a count), and the card of a colleague who works for two companies.
#include <QCursor>
#include <QTest>

#include "Orvel/Orvel.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/Department.h"
#include "Orvel/data/State.h"
#include "Orvel/data/User.h"
#include "Screenshots.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/contacts/AddressTreeShowBox.h"
#include "fixtures/OfflineCore.h"

namespace {

CUser person(const char* id, const char* name, const char* mobile) {
    CUser user;
    user.id = toUnicode(QString::fromUtf8(id));
    user.name = toUnicode(QString::fromUtf8(name));
    user.mobile = toUnicode(QString::fromUtf8(mobile));
    user.email = user.id + L"@qiming.example";
    return user;
}

// The count is passed in and not taken from the users listed later: the client department says 9
// although five people are stored in it. The counts do add up across levels: qm-rd has one person
// of its own plus 9 + 8 + 6, which makes 24, and qm has one person plus 2 + 24 + 12 + 5, which
// makes 44. Keep these sums when changing a number.
CDepartment department(const char* id, const char* name, const char* parent, int sort, int users) {
    CDepartment d;
    d.id = toUnicode(QString::fromUtf8(id));
    d.name = toUnicode(QString::fromUtf8(name));
    d.parentId = toUnicode(QString::fromUtf8(parent));
    d.corpId = L"qm";
    d.sort = sort;
    d.userCount = users;
    return d;
}

// 郭靖 works for two companies: the card shows both as tabs.
CUser twoCompanyPerson() {
    CUser user = person("u1025", "郭靖", "13800001025");
    user.telephone = L"021-60001025";
    user.room = L"808室";
    CEntrance first;
    first.id = L"qm";
    first.name = L"启明星科技";
    CEntrance second;
    second.id = L"qmc";
    second.name = L"启明星云服务";
    user.entrances = {first, second};
    // Positions are tied to the entrances above through corpId: lead and office carry qm, cloud
    // carries qmc.
    CPosition lead;
    lead.corpId = L"qm";
    lead.departmentName = L"研发中心";
    lead.name = L"技术总监";
    CPosition office;
    office.corpId = L"qm";
    office.departmentName = L"总经理办公室";
    office.name = L"助理";
    CPosition cloud;
    cloud.corpId = L"qmc";
    cloud.departmentName = L"架构组";
    cloud.name = L"顾问";
    user.positions = {lead, office, cloud};
    return user;
}

// The core with a private data root and a store holding the organisation.
void organisationInStore() {
    // Comes before the first use of the data manager, so that the organisation goes into the store
    // opened here.
    openOfflineCore(QStringLiteral("u1001"), QStringLiteral("张伟"), true);
    CDataManager* data = CDataManager::instance();

    CDepartment qm = department("qm", "启明星科技有限公司", "", 1, 44);
    // The vector copies qm while it has no users or children yet. Those are set afterwards and
    // stored as a level of their own.
    data->replaceRootDepartments(std::vector<CDepartment>{qm});
    qm.users = {person("u1040", "周国华", "13800001040")};
    qm.children = {department("qm-gm", "总经理办公室", "qm", 1, 2),
                   department("qm-rd", "研发中心", "qm", 2, 24),
                   department("v-oa-mk", "市场部", "qm", 3, 12),
                   department("qm-hr", "行政人事部", "qm", 4, 5)};
    data->replaceDepartmentLevel(qm);
    // Describes the same department as the child row in qm's level, so name, sort and count are
    // repeated unchanged; otherwise the two levels would disagree.
    CDepartment rd = department("qm-rd", "研发中心", "qm", 2, 24);
    rd.users = {twoCompanyPerson()};
    rd.children = {department("qm-rd-client", "客户端部", "qm-rd", 1, 9),
                   department("qm-rd-server", "服务端部", "qm-rd", 2, 8),
                   department("qm-rd-qa", "测试部", "qm-rd", 3, 6)};
    data->replaceDepartmentLevel(rd);
    CDepartment client = department("qm-rd-client", "客户端部", "qm-rd", 1, 9);
    client.users = {person("u1001", "张伟", "13800001001"), person("u1008", "李楠", "13800001008"),
                    person("u1003", "张薇", "13800001003"), person("u1016", "黄磊", "13800001016"),
                    person("u1028", "林峰", "13800001028")};
    data->replaceDepartmentLevel(client);
}

std::vector<CState> onlineStates() {
    std::vector<CState> states;
    for (const char* id : {"u1001", "u1008", "u1025", "u1040"}) {
        CState state;
        state.id = toUnicode(QString::fromUtf8(id));
        state.status = 0;
        state.time = 1;
        const QString user = QString::fromUtf8(id);
        // A path runs from the company down to the person's own department, joined by commas, and
        // has to agree with where organisationInStore puts the person. Here qm occurs in all four
        // paths, qm-rd in three and qm-rd-client in two.
        state.paths.push_back(user == "u1040"   ? L"qm"
                              : user == "u1025" ? L"qm,qm-rd"
                                                : L"qm,qm-rd,qm-rd-client");
        states.push_back(state);
    }
    return states;
}

// Clicks the centre of the row with this id. An id the tree does not hold is skipped without a
// message, so a mistyped one shows up just as a wrong picture.
void click(CBaseListTree* tree, const QString& id) {
    CBaseListItemEx* row = tree->findRow(id);
    if (!row) {
        return;
    }
    tree->settle();
    const QPoint at = tree->visualItemRect(row->listItem()).center();
    // QTest hands the click to the viewport without moving the real pointer, so the pointer is put
    // there first for code that asks QCursor for its position.
    QCursor::setPos(tree->viewport()->mapToGlobal(at));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

QWidget* addressTree() {
    organisationInStore();
    auto* panel = new CAddressTreeShowBox;
    panel->resize(860, 620);
    panel->move(40, 40);
    return panel;
}

QWidget* expandedWithCard(QWidget* shown) {
    auto* panel = static_cast<CAddressTreeShowBox*>(shown);
    CDataList states;
    for (const CState& state : onlineStates()) {
        CDataManager::instance()->saveState(state);
        // The list holds pointers and is read after the loop, when the vector from onlineStates is
        // gone, so each state gets a heap copy.
        auto* copy = new CState;
        copy->copyFrom(state);
        states.elements.push_back(copy);
    }
    panel->update(NT_STATES_LOADED, NS_SUCCESS, UnicodeString(), UnicodeString(), &states);
    // Parents before children: the client department and u1025 both sit under qm-rd. The person
    // comes last, so that the card is what the final click leaves open.
    click(panel->listTree(), QStringLiteral("qm-rd"));
    click(panel->listTree(), QStringLiteral("qm-rd-client"));
    click(panel->listTree(), QStringLiteral("u1025"));
    return nullptr;
}

}  // namespace

QIRO_SCREENSHOT(QStringLiteral("contacts_tree_card"), addressTree, expandedWithCard);
