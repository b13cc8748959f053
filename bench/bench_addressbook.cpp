// The organisation tree of the address book on 50,000 stored users in 2,000
// departments (one company with 40 departments of 49 sub-departments; the
// first sub-department holds 5,000 people, the others share the rest), each
// beside a QTreeView on a QStandardItemModel in the same run that shows the
// same rows, labels and presence, read through the same facade calls:
//
//  (a) one click opening the department of 5,000 people, until it is painted;
//  (b) the first show, then every department opened through the click's
//      handler (without scrolling each into view), then event 30 with the
//      states of all 50,000 people: time and the growth of the resident
//      memory;
//  (c) 10,000 event-31 changes delivered in one tick of the UI bus, on the
//      fully opened tree;
//  (d) the contact picker's books tree opened fully, against the address
//      tree opening the same departments (without presence), then 1,000
//      clicks ticking and unticking people of two departments, against a
//      tree view whose clicks tick an item and list it in a second view.
//
// QIRO_BENCH_DEPARTMENTS=n opens only n departments in (b) and (c), and
// QIRO_BENCH_PHASES=n prints where the time of (a) goes (store read, rows
// made n times, settling, painting): both for a quick look only.
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardItemModel>
#include <QTest>
#include <QListView>
#include <QTreeView>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

#include "Orvel/Orvel.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/Department.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/State.h"
#include "Orvel/data/User.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/contacts/AddressTreeShowBox.h"
#include "UI/groups/CreateGroupBox.h"
#include "bench/LargeOrganisation.h"
#include "fixtures/OfflineCore.h"

namespace {

using namespace largeorg;
const QSize kPanelSize(900, 700);
const QString kRoot = QStringLiteral("corp-1");
// Must equal subId(0, 0), since storeOrganisation recognises the large department by comparing ids
// with this one.
const QString kLarge = QStringLiteral("d0.0");
constexpr int kChanges = 10000;

QString topId(int t) {
    return QStringLiteral("d%1").arg(t);
}
// Department 3 and sub-department 7 give "d3.7", below "d3".
QString subId(int t, int s) {
    return QStringLiteral("d%1.%2").arg(t).arg(s);
}

struct Member {
    QString id;
    QString path;  // "corp-1,dT,dT.S" or "corp-1,dT"
};

// Every department id in the order a user opens them (each after its
// parent), and every user with the path of the department holding them.
struct Organisation {
    QStringList departments;
    std::vector<Member> members;
};
// Filled once by storeOrganisation and only read by the benchmarks. Its order matters:
// departmentsToOpen cuts a prefix from it, and changes picks members by index.
Organisation g_org;

// The number alone makes the user: 7 gives id "u7" and name "用户7". Callers pass each number once,
// which keeps the ids unique.
CUser makeUser(int number) {
    CUser user;
    user.id = toUnicode(QStringLiteral("u%1").arg(number));
    user.name = toUnicode(QStringLiteral("用户%1").arg(number));
    user.mobile = toUnicode(QStringLiteral("1380000%1").arg(number));
    return user;
}

// Makes the department's own record only; its users and children are added by the caller before
// the level is stored.
CDepartment makeDepartment(const QString& id, const QString& parent, int sort, int users) {
    CDepartment d;
    d.id = toUnicode(id);
    d.name = toUnicode(QStringLiteral("部门 ") + id);
    d.parentId = toUnicode(parent);
    d.corpId = toUnicode(kRoot);
    d.sort = sort;
    d.userCount = users;
    return d;
}

// The core made without a server, its store filled level by level.
void storeOrganisation() {
    openOfflineCore(QStringLiteral("me"), QStringLiteral("我"), true);
    CDataManager* data = CDataManager::instance();

    // Users per department: 5,000 in the first sub-department, the other
    // 45,000 spread over the other 1,999 departments.
    const int others = kDepartments - 1;
    // 45,000 users over 1,999 departments is 22 each with 1,022 left over, so the first 1,022
    // departments asked about get 23 and the remaining 977 get 22.
    const int rest = kUsers - kLargeDepartmentUsers;
    int next = 0;
    int spread = 0;
    // Each call for an ordinary department uses up one place in the spread, so it must be called
    // exactly once per department or the total no longer comes to 50,000.
    const auto usersFor = [&](const QString& id) {
        if (id == kLarge) {
            return kLargeDepartmentUsers;
        }
        return rest / others + (spread++ < rest % others ? 1 : 0);
    };
    // Replaces the count given to makeDepartment with the number of users directly in this
    // department; users of sub-departments are not added. Numbers run on from one call to the
    // next: d0 takes u0 to u22, d0.0 takes u23 to u5022 and d0.1 starts at u5023.
    const auto fill = [&](CDepartment& d, const QString& path) {
        const int count = usersFor(toQString(d.id));
        d.userCount = count;
        for (int i = 0; i < count; ++i) {
            d.users.push_back(makeUser(next));
            g_org.members.push_back({toQString(d.users.back().id), path});
            ++next;
        }
    };

    CDepartment company = makeDepartment(kRoot, QString(), 1, kUsers);
    // The company is stored as a root before the levels below it; its own level follows at the
    // end, once its children are known.
    data->replaceRootDepartments(std::vector<CDepartment>{company});
    std::vector<int> topCounts(kTopDepartments);
    std::vector<std::vector<int>> subCounts(kTopDepartments, std::vector<int>(kSubDepartments));
    for (int t = 0; t < kTopDepartments; ++t) {
        CDepartment top = makeDepartment(topId(t), kRoot, t, 0);
        fill(top, kRoot + "," + topId(t));
        g_org.departments << topId(t);
        for (int s = 0; s < kSubDepartments; ++s) {
            CDepartment sub = makeDepartment(subId(t, s), topId(t), s, 0);
            fill(sub, kRoot + "," + topId(t) + "," + subId(t, s));
            subCounts[t][s] = sub.userCount;
            g_org.departments << subId(t, s);
            data->replaceDepartmentLevel(sub);
            // The parent's level lists the child by its record and count only, without its users.
            // The count is known only after fill, so the link is made here and not earlier.
            CDepartment link = makeDepartment(subId(t, s), topId(t), s, sub.userCount);
            top.children.push_back(link);
        }
        topCounts[t] = top.userCount;
        // Stored after the inner loop, because the level must already hold its 49 children.
        data->replaceDepartmentLevel(top);
    }
    for (int t = 0; t < kTopDepartments; ++t) {
        company.children.push_back(makeDepartment(topId(t), kRoot, t, topCounts[t]));
    }
    data->replaceDepartmentLevel(company);
}

// The second field of statm is the resident size in pages: 25,600 pages of 4,096 bytes come to 100
// MB. A field that is not there reads as 0. Heap that was freed but not given back to the system
// still counts.
double residentMb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Two people in three online, as an organisation in working hours.
CState stateOf(const Member& member, bool online, qint64 time) {
    CState state;
    state.id = toUnicode(member.id);
    state.paths.push_back(toUnicode(member.path));
    // 0 stands for online here, the same value ModelTree::setPresence compares with.
    state.status = online ? 0 : 1;
    state.time = time;
    return state;
}

// The tree is settled and scrolled before the rectangle is read, as either step can move the row.
// QTest::mouseClick sends its events without moving the cursor, so the cursor is placed by hand
// for code that asks where it is.
void clickRow(CBaseListTree* tree, CBaseListItemEx* row) {
    tree->settle();
    tree->scrollToItem(row->listItem());
    const QPoint at = tree->visualItemRect(row->listItem()).center();
    QCursor::setPos(tree->viewport()->mapToGlobal(at));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// What a click on a closed department runs (the tree opens the row, then the
// panel's click handler loads it), without scrolling each department into
// view first: scrolling builds the rows that come into view, which the
// baseline's view would not do either.
void openWithoutScrolling(CAddressTreeShowBox* panel, CBaseListItemEx* row) {
    CBaseListTree* tree = panel->listTree();
    // A row that is already open is left alone, so a repeated call neither closes it nor loads it
    // again.
    if (!tree->isExpanded(row)) {
        tree->clearSelection();
        tree->expandRow(row->id(), true);
        panel->onItemClicked(row);
    }
}

// repaint() paints before it returns, where update() would leave the work to the event loop and
// outside the measured time.
void paintNow(QAbstractItemView* view) {
    view->viewport()->repaint();
}

// ---- The baseline: a tree view over a standard model -------------------------

class ModelTree {
    // Department and user rows both keep their id under this role. BM_Ticks_TreeView reads the
    // same role by its number, so the two must change together.
    static constexpr int kIdRole = Qt::UserRole + 1;

public:
    // The two icons are made once and shared by the rows, so a presence change only swaps an icon
    // and a tooltip.
    ModelTree() {
        m_view.setModel(&m_model);
        m_view.setHeaderHidden(true);
        m_view.resize(kPanelSize.width() / 2, kPanelSize.height());
        QImage offline(30, 30, QImage::Format_ARGB32);
        offline.fill(Qt::gray);
        QImage online(30, 30, QImage::Format_ARGB32);
        online.fill(QColor(0x1e, 0xb1, 0xe9));
        m_offline = QIcon(QPixmap::fromImage(offline));
        m_online = QIcon(QPixmap::fromImage(online));
    }
    QTreeView& view() { return m_view; }

    // As the panel's first show: the company level and the level below it.
    void showTop() {
        m_view.show();
        CDepartment root;
        // The empty id asks for the level above the companies, whose children are the companies
        // themselves.
        orvel()->getDepartment(root, UnicodeString(), true);
        for (CDepartment& company : root.children) {
            fillLevel(company, nullptr);
        }
        m_view.expand(m_model.index(0, 0));
    }
    // A click opening the department: its level read again and shown.
    void open(const QString& id) {
        QStandardItem* item = m_departments.value(id);
        if (!item) {
            return;
        }
        CDepartment level;
        if (orvel()->getDepartment(level, toUnicode(id), true)) {
            // parent() is null for a top-level item, which departmentItem takes to mean the
            // model's invisible root. The department's own item is reused, not replaced, so item
            // stays valid for the expand below.
            fillLevel(level, item->parent());
        }
        m_view.expand(item->index());
    }
    void collapse(const QString& id) {
        if (QStandardItem* item = m_departments.value(id)) {
            m_view.collapse(item->index());
        }
    }
    // Handles one change by itself. A path such as "corp-1,d0,d0.1" relabels three departments,
    // and each relabel asks for the online count again.
    void applyState(const CState& state) {
        setPresence(toQString(state.id));
        for (const UnicodeString& path : state.paths) {
            for (const QString& part : toQString(path).split(QLatin1Char(','))) {
                relabel(part);
            }
        }
    }
    // Collects the departments first, so that each is relabelled once however many of its people
    // changed. The states of all 50,000 people name 2,001 ids: the company, its 40 departments and
    // their 1,960 sub-departments.
    void applyStates(const std::vector<CState>& states) {
        QSet<QString> departments;
        for (const CState& state : states) {
            setPresence(toQString(state.id));
            for (const UnicodeString& path : state.paths) {
                for (const QString& part : toQString(path).split(QLatin1Char(','))) {
                    departments.insert(part);
                }
            }
        }
        for (const QString& id : departments) {
            relabel(id);
        }
    }
    int rows() const { return m_rows; }
    // A user can have several rows, and the list can be left empty after forget, so both an
    // unknown id and an empty list give null.
    QStandardItem* firstUserItem(const QString& id) const {
        const auto found = m_users.constFind(id);
        return found == m_users.constEnd() || found->isEmpty() ? nullptr : found->first();
    }

private:
    struct DeptInfo {
        QString name;
        int total = 0;
        bool showOnline = true;
    };

    // Finds the item by id or appends a new one; the parent is used only for a new one. The name
    // and count are refreshed in both cases, and before relabel, which builds the text from them.
    QStandardItem* departmentItem(CDepartment& d, QStandardItem* parent) {
        const QString id = toQString(d.id);
        QStandardItem* item = m_departments.value(id);
        if (!item) {
            item = new QStandardItem;
            item->setData(id, kIdRole);
            (parent ? parent : m_model.invisibleRootItem())->appendRow(item);
            m_departments.insert(id, item);
            ++m_rows;
        }
        m_info[id] = DeptInfo{toQString(d.name), d.userCount, d.isShowOnlineState};
        relabel(id);
        return item;
    }
    // Empties the department and fills it from the level just read. Opening d0.0 a second time
    // takes 5,000 off m_rows and adds 5,000 again, so the count still matches the rows in the
    // model.
    void fillLevel(CDepartment& d, QStandardItem* parent) {
        QStandardItem* item = departmentItem(d, parent);
        // Rebuilt below the department, as the panel does.
        for (int r = item->rowCount() - 1; r >= 0; --r) {
            // removeRows deletes the items, so the hashes must let go of their pointers and the
            // rows must be counted before it runs.
            forget(item->child(r));
        }
        m_rows -= countBelow(item);
        item->removeRows(0, item->rowCount());
        for (CUser& user : d.users) {
            const QString id = toQString(user.id);
            auto* row = new QStandardItem(toQString(user.name));
            row->setData(id, kIdRole);
            item->appendRow(row);
            // The row must be listed here before setPresence is called, because that finds the
            // rows to mark through m_users.
            m_users[id].append(row);
            ++m_rows;
            setPresence(id);
        }
        for (CDepartment& child : d.children) {
            departmentItem(child, item);
        }
    }
    // Counts all levels below the item, without the item itself: two children with three rows each
    // give 8.
    int countBelow(QStandardItem* item) const {
        int n = 0;
        for (int r = 0; r < item->rowCount(); ++r) {
            n += 1 + countBelow(item->child(r));
        }
        return n;
    }
    // Works from the bottom up and takes the whole subtree out of the hashes without deleting an
    // item. The pointer comparison tells the two kinds apart: an item registered under its id as a
    // department leaves m_departments, and any other is taken for a user row. m_info keeps its
    // entry.
    void forget(QStandardItem* item) {
        for (int r = 0; r < item->rowCount(); ++r) {
            forget(item->child(r));
        }
        const QString id = item->data(kIdRole).toString();
        if (m_departments.value(id) == item) {
            m_departments.remove(id);
        } else {
            m_users[id].removeOne(item);
        }
    }
    void setPresence(const QString& userId) {
        const auto found = m_users.constFind(userId);
        if (found == m_users.constEnd() || found->isEmpty()) {
            return;
        }
        // The status comes from the facade and not from the state passed to applyState, so states
        // must be stored before they are applied here.
        const bool online = orvel()->getUserStatus(toUnicode(userId)) == 0;
        for (QStandardItem* row : *found) {
            row->setToolTip(online ? QStringLiteral("在线") : QStringLiteral("离线"));
            row->setIcon(online ? m_online : m_offline);
        }
    }
    // An id without an item, such as a department not loaded yet, is skipped before the online
    // count is asked for. The label is built by the panel's own function, so both trees show the
    // same wording.
    void relabel(const QString& id) {
        QStandardItem* item = m_departments.value(id);
        if (!item) {
            return;
        }
        const DeptInfo info = m_info.value(id);
        item->setText(CAddressTreeShowBox::departmentLabel(
            info.name, orvel()->countOnlineInDepartment(toUnicode(id)), info.total,
            info.showOnline));
    }

    // Declared before the view, so it is destroyed after it and the view never outlives its model.
    QStandardItemModel m_model;
    QTreeView m_view;
    // The model owns the items; this hash and m_users hold plain pointers that forget has to
    // remove before the items are deleted.
    QHash<QString, QStandardItem*> m_departments;
    QHash<QString, DeptInfo> m_info;
    QHash<QString, QList<QStandardItem*>> m_users;
    QIcon m_online;
    QIcon m_offline;
    int m_rows = 0;
};

// ---- (a) one click opening 5,000 people -------------------------------------

void BM_OpenLargeDepartment_AddressTree(benchmark::State& state) {
    CAddressTreeShowBox panel;
    panel.resize(kPanelSize);
    panel.show();
    CBaseListTree* tree = panel.listTree();
    // Opening d0 once, outside the loop, gives the large department a row to click.
    clickRow(tree, tree->findRow(topId(0)));
    for (auto _ : state) {
        CBaseListItemEx* row = tree->findRow(kLarge);
        // From the second iteration on the department is still open from the one before, so it is
        // closed first, outside the measured time.
        if (tree->isExpanded(row)) {
            clickRow(tree, row);  // closing loads nothing
        }
        // Work left over from closing is done before the timer starts.
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        // The settling and scrolling inside clickRow are part of the measured time, along with the
        // load, the final settling and the painting.
        clickRow(tree, row);
        tree->settle();
        paintNow(tree);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    // Counted without making the rows that wait unmade.
    state.counters["rows"] = tree->treeRowCount();
    state.counters["made"] = tree->madeRowCount();
    state.counters["placed"] = tree->placedRowCount();
    if (qEnvironmentVariableIsSet("QIRO_BENCH_PHASES")) {
        QElapsedTimer t;
        t.start();
        CDepartment d;
        orvel()->getDepartment(d, toUnicode(kLarge), true);
        const qint64 read = t.nsecsElapsed();
        const int repeats = qEnvironmentVariableIntValue("QIRO_BENCH_PHASES");
        for (int i = 0; i < repeats; ++i) {
            panel.loadDepartment(&d, nullptr);
        }
        const qint64 loaded = read + (t.nsecsElapsed() - read) / repeats;
        tree->settle();
        const qint64 settled = t.nsecsElapsed();
        paintNow(tree);
        const qint64 painted = t.nsecsElapsed();
        std::fprintf(stderr, "read %.1f load %.1f settle %.1f paint %.1f ms\n", read / 1e6,
                     (loaded - read) / 1e6, (settled - loaded) / 1e6, (painted - settled) / 1e6);
    }
}

// The counterpart of the click: collapse keeps the rows, and open reads the level again and
// rebuilds them, so each iteration repeats the full load.
void BM_OpenLargeDepartment_TreeView(benchmark::State& state) {
    ModelTree model;
    model.showTop();
    model.open(topId(0));
    for (auto _ : state) {
        model.collapse(kLarge);
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        model.open(kLarge);
        paintNow(&model.view());
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["rows"] = model.rows();
}

// ---- (b) the whole organisation, then everyone's presence -------------------

std::vector<CState> everyonesStates() {
    std::vector<CState> states;
    int i = 0;
    for (const Member& member : g_org.members) {
        states.push_back(stateOf(member, i++ % 3 != 0, 1000));
    }
    return states;
}

// Clears the store first, so that it holds exactly these states afterwards.
void storeStates(const std::vector<CState>& states) {
    CDataManager::instance()->clearStates();
    for (const CState& s : states) {
        CDataManager::instance()->saveState(s);
    }
}

// QIRO_BENCH_DEPARTMENTS=n opens only the first n departments (a quick look).
QStringList departmentsToOpen() {
    const int wanted = qEnvironmentVariableIntValue("QIRO_BENCH_DEPARTMENTS");
    return wanted > 0 ? g_org.departments.mid(0, wanted) : g_org.departments;
}

std::unique_ptr<CAddressTreeShowBox> g_panel;  // kept for (c)
std::unique_ptr<ModelTree> g_model;

void BM_WholeOrganisation_AddressTree(benchmark::State& state) {
    const std::vector<CState> states = everyonesStates();
    for (auto _ : state) {
        CDataManager::instance()->clearStates();
        // The panel of an earlier iteration goes before the memory is read, so that it does not
        // count in the starting figure.
        g_panel.reset();
        QApplication::processEvents();
        const double before = residentMb();
        QElapsedTimer timer;
        timer.start();
        g_panel = std::make_unique<CAddressTreeShowBox>();
        g_panel->resize(kPanelSize);
        g_panel->show();
        CBaseListTree* tree = g_panel->listTree();
        for (const QString& id : departmentsToOpen()) {
            if (CBaseListItemEx* row = tree->findRow(id)) {
                openWithoutScrolling(g_panel.get(), row);
            }
        }
        const qint64 opened = timer.nsecsElapsed();
        // The time between opened and built is taken out of the result. With opened at 3 s, built
        // at 4 s and done at 6 s, the iteration reports 5 s and event30_ms 2,000. The memory
        // figure does include the stored states, in this benchmark and in its tree-view
        // counterpart.
        storeStates(states);  // the presence module's part, not the window's
        auto* list = new CDataList;
        for (const CState& s : states) {
            auto* copy = new CState;
            copy->copyFrom(s);
            list->elements.push_back(copy);
        }
        const qint64 built = timer.nsecsElapsed();
        // Called directly instead of through the bus, so the timer covers just the panel's
        // handling. The list has to live until the call returns.
        g_panel->update(NT_STATES_LOADED, NS_SUCCESS, UnicodeString(), UnicodeString(), list);
        delete list;
        tree->settle();
        paintNow(tree);
        const qint64 done = timer.nsecsElapsed();
        state.SetIterationTime((done - (built - opened)) / 1e9);
        state.counters["open_all_ms"] = opened / 1e6;
        state.counters["event30_ms"] = (done - built) / 1e6;
        state.counters["rss_growth_mb"] = residentMb() - before;
        // Counted without making the rows that wait unmade, so (c) meets
        // the tree a running client holds.
        state.counters["rows"] = tree->treeRowCount();
        state.counters["made"] = tree->madeRowCount();
        // What the event loop does next (pending deletions and polish
        // requests), so the tree is as a running client holds it.
        QApplication::processEvents();
    }
}

// Takes the same steps in the same order as the address tree, with the same part left out of the
// time. The model is kept afterwards for (c) and for the clicks in (d).
void BM_WholeOrganisation_TreeView(benchmark::State& state) {
    const std::vector<CState> states = everyonesStates();
    for (auto _ : state) {
        CDataManager::instance()->clearStates();
        g_model.reset();
        QApplication::processEvents();
        const double before = residentMb();
        QElapsedTimer timer;
        timer.start();
        g_model = std::make_unique<ModelTree>();
        g_model->showTop();
        for (const QString& id : departmentsToOpen()) {
            g_model->open(id);
        }
        const qint64 opened = timer.nsecsElapsed();
        storeStates(states);
        const qint64 built = timer.nsecsElapsed();
        g_model->applyStates(states);
        paintNow(&g_model->view());
        const qint64 done = timer.nsecsElapsed();
        state.SetIterationTime((done - (built - opened)) / 1e9);
        state.counters["open_all_ms"] = opened / 1e6;
        state.counters["event30_ms"] = (done - built) / 1e6;
        state.counters["rows"] = g_model->rows();
        state.counters["rss_growth_mb"] = residentMb() - before;
    }
}

// ---- (c) 10,000 changes in one tick ------------------------------------------

std::vector<CState> changes() {
    std::vector<CState> out;
    for (int i = 0; i < kChanges; ++i) {
        // 7,919 shares no factor with 50,000, so the 10,000 steps reach 10,000 different members
        // spread over the organisation: step 1 takes member 7,919, and step 7 takes 55,433 -
        // 50,000 = 5,433.
        const Member& member = g_org.members[(std::size_t(i) * 7919) % g_org.members.size()];
        // Changes alternate between online and offline, and their times rise from 2000, later than
        // the 1000 of everyonesStates.
        out.push_back(stateOf(member, i % 2 == 0, 2000 + i));
    }
    return out;
}

void BM_StateChanges_AddressTree(benchmark::State& state) {
    // The panel is left behind by BM_WholeOrganisation_AddressTree, so a filter that leaves that
    // one out ends here with an error.
    if (!g_panel) {
        state.SkipWithError("needs the whole organisation opened first");
        return;
    }
    const std::vector<CState> list = changes();
    CUIObserverManager* bus = CUIObserverManager::instance();
    for (auto _ : state) {
        // Storing and posting come before the timer starts; only the delivery by dispatch is
        // measured.
        for (const CState& s : list) {
            CDataManager::instance()->saveState(s);
            CState copy;
            copy.copyFrom(s);
            bus->post(NT_STATE_CHANGED, NS_SUCCESS, copy.id, UnicodeString(), &copy);
        }
        QElapsedTimer timer;
        timer.start();
        bus->dispatch();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["changes"] = kChanges;
}

void BM_StateChanges_TreeView(benchmark::State& state) {
    if (!g_model) {
        state.SkipWithError("needs the whole organisation opened first");
        return;
    }
    const std::vector<CState> list = changes();
    for (auto _ : state) {
        // All changes are stored before the timer starts, because the model reads presence and
        // counts from the store. The first relabel therefore already sees the final counts.
        for (const CState& s : list) {
            CDataManager::instance()->saveState(s);
        }
        QElapsedTimer timer;
        timer.start();
        // Applied one at a time, so a department shared by many changes is relabelled for each of
        // them.
        for (const CState& s : list) {
            g_model->applyState(s);
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["changes"] = kChanges;
}

// ---- (d) the contact picker -------------------------------------------------

// Every department opened as a click on it would: the tree opens the row,
// then the panel loads the level. Returns the time it took.
template <class Open>
qint64 openEveryDepartment(CBaseListTree* tree, Open open) {
    QElapsedTimer timer;
    timer.start();
    for (const QString& id : departmentsToOpen()) {
        CBaseListItemEx* row = tree->findRow(id);
        if (row && !tree->isExpanded(row)) {
            tree->clearSelection();
            tree->expandRow(id, true);
            open(row);
        }
    }
    tree->settle();
    paintNow(tree);
    return timer.nsecsElapsed();
}

std::unique_ptr<CCreateGroupBox> g_picker;  // kept for the clicks

void BM_OpenAll_AddressTree(benchmark::State& state) {
    for (auto _ : state) {
        // With no states stored, neither tree in (d) has presence to show.
        CDataManager::instance()->clearStates();
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        CAddressTreeShowBox panel;
        panel.resize(kPanelSize);
        panel.show();
        // openEveryDepartment runs its own timer, so the time for building and showing the window
        // is taken here and added to it.
        const qint64 shown = timer.nsecsElapsed();
        CAddressTreeShowBox* p = &panel;
        const qint64 opened = openEveryDepartment(
            panel.listTree(), [p](CBaseListItemEx* row) { p->onItemClicked(row); });
        state.SetIterationTime((shown + opened) / 1e9);
        state.counters["rows"] = panel.listTree()->treeRowCount();
    }
    QApplication::processEvents();
}

void BM_OpenAll_Picker(benchmark::State& state) {
    for (auto _ : state) {
        // The picker of an earlier run is destroyed before the timer starts.
        g_picker.reset();
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        auto picker = std::make_unique<CCreateGroupBox>();
        picker->show();
        const qint64 shown = timer.nsecsElapsed();
        // The lambda uses the plain pointer; ownership moves to g_picker only after the opening is
        // done, and the object itself stays where it is.
        CCreateGroupBox* p = picker.get();
        const qint64 opened = openEveryDepartment(
            picker->booksTree(), [p](CBaseListItemEx* row) { p->onBooksTreeGroupClick(row); });
        state.SetIterationTime((shown + opened) / 1e9);
        state.counters["rows"] = picker->booksTree()->treeRowCount();
        g_picker = std::move(picker);
    }
    QApplication::processEvents();
}

// 500 people of two departments (every one of the neighbour's, the rest from
// the large department), alternating while both last, each clicked twice:
// ticked in the first 500 clicks, unticked in the next.
QStringList clickedPeople() {
    QStringList large, neighbour;
    const QString largePath = kRoot + "," + topId(0) + "," + kLarge;
    const QString neighbourPath = kRoot + "," + topId(0) + "," + subId(0, 1);
    for (const Member& m : g_org.members) {
        if (m.path == largePath) {
            large << m.id;
        } else if (m.path == neighbourPath) {
            neighbour << m.id;
        }
    }
    // Relies on the neighbour having fewer than 500 people.
    large = large.mid(0, 500 - neighbour.size());
    QStringList order;
    for (int i = 0; i < qMax(large.size(), neighbour.size()); ++i) {
        if (i < large.size()) {
            order << large[i];
        }
        if (i < neighbour.size()) {
            order << neighbour[i];
        }
    }
    return order + order;
}

// The click that 99 in 100 clicks stay under.
double percentile99(std::vector<double> times) {
    if (times.empty()) {
        return 0;
    }
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

// Equals the length of the doubled list from clickedPeople, so one run ticks and unticks each
// person once. Fewer clicks would leave people ticked.
constexpr int kClicks = 1000;

void BM_Ticks_Picker(benchmark::State& state) {
    if (!g_picker) {
        state.SkipWithError("needs the picker opened first");
        return;
    }
    const QStringList people = clickedPeople();
    CBaseListTree* tree = g_picker->booksTree();
    double slowest = 0;
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        // Relies on d0, d0.0 and d0.1 having been opened, since the people clicked are rows of the
        // last two.
        CBaseListItemEx* row = tree->findRow(people.value(i++ % people.size()));
        tree->settle();
        tree->scrollToItem(row->listItem());
        const QPoint at = tree->visualItemRect(row->listItem()).center();
        QCursor::setPos(tree->viewport()->mapToGlobal(at));
        // Unlike (a), finding, settling and scrolling to the row stay outside the time; only the
        // click and what it sets off are measured.
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        const double seconds = timer.nsecsElapsed() / 1e9;
        slowest = qMax(slowest, seconds);
        times.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["slowest_ms"] = slowest * 1e3;
    state.counters["p99_ms"] = percentile99(times) * 1e3;
    // Read after both rounds, so it shows whether the second round took back what the first one
    // chose.
    state.counters["chosen_after"] = g_picker->selectedIds().size();
}

void BM_Ticks_TreeView(benchmark::State& state) {
    if (!g_model) {
        state.SkipWithError("needs the whole organisation opened first");
        return;
    }
    const QStringList people = clickedPeople();
    QTreeView& view = g_model->view();
    QStandardItemModel chosen;
    QListView chosenView;
    chosenView.setModel(&chosen);
    chosenView.show();
    QHash<QString, QStandardItem*> chosenRows;
    // The handler refers to local variables, while the view belongs to g_model and lives on. The
    // connection is therefore kept and cut before the function returns.
    const auto connection =
        QObject::connect(&view, &QTreeView::clicked, [&](const QModelIndex& index) {
            auto* model = static_cast<QStandardItemModel*>(view.model());
            QStandardItem* item = model->itemFromIndex(index);
            const QString id = item->data(Qt::UserRole + 1).toString();
            // An item without a check state reads as unchecked, so the first click ticks it.
            const bool tick = item->checkState() != Qt::Checked;
            item->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
            if (tick && !chosenRows.contains(id)) {
                auto* row = new QStandardItem(item->text());
                chosen.appendRow(row);
                chosenRows.insert(id, row);
            } else if (!tick) {
                // take also removes the pointer from the hash, before removeRow deletes the item.
                // The row number is asked for now, because earlier removals have moved the rows.
                if (QStandardItem* row = chosenRows.take(id)) {
                    chosen.removeRow(row->row());
                }
            }
        });
    double slowest = 0;
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        QStandardItem* item = g_model->firstUserItem(people.value(i++ % people.size()));
        view.scrollTo(item->index());
        const QPoint at = view.visualRect(item->index()).center();
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        const double seconds = timer.nsecsElapsed() / 1e9;
        slowest = qMax(slowest, seconds);
        times.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    QObject::disconnect(connection);
    state.counters["slowest_ms"] = slowest * 1e3;
    state.counters["p99_ms"] = percentile99(times) * 1e3;
}

// Benchmarks run in the order they are registered, and some need what an earlier one leaves
// behind: (c) needs the panel and the model from (b), and the clicks in (d) need the picker and
// that same model. UseManualTime makes the times given to SetIterationTime count, so the
// preparation inside each loop is left out.
BENCHMARK(BM_OpenLargeDepartment_AddressTree)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLargeDepartment_TreeView)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeOrganisation_AddressTree)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeOrganisation_TreeView)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateChanges_AddressTree)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateChanges_TreeView)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAll_AddressTree)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAll_Picker)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ticks_Picker)->Iterations(kClicks)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ticks_TreeView)->Iterations(kClicks)->UseManualTime()->Unit(benchmark::kMillisecond);

// Drops every Qt message, warnings included; the figures printed to stderr and the benchmark
// report do not pass through it.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is made, which picks the platform then. A platform already
    // named in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The requests and the tree's own debug lines would dominate the figures.
    qInstallMessageHandler(quiet);
    storeOrganisation();
    CSkinManager skin(QStringLiteral("://Image/skin.ini"));
    CHeadWidgetManagerEx heads;
    // An empty source means that no head picture is fetched, so the figures hold no picture
    // loading.
    heads.setHeadSource([](const QString&, int, CPhoto*) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    QApplication::processEvents();
    // The windows are held by globals, which would otherwise be destroyed after main returns. They
    // must go while the application and the skin and head managers still exist.
    g_picker.reset();
    g_panel.reset();
    g_model.reset();
    return 0;
}
