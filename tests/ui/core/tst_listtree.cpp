// The list tree: placement after the parent's last descendant, indent and row
// heights, expanding and collapsing by click and by id, removeChildren and
// childRows, the click signals, and large trees filled without per-row scans.
#include <QSignalSpy>
#include <QTest>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QScrollBar>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"

namespace {

// Makes a type 6 row, the kind that opens and closes. The tests never delete a row they have
// inserted: the tree destroys it when it is removed.
CBaseListItemEx* dept(const QString& id) {
    auto* row = new CBaseListItemEx(6);
    row->setId(id);
    row->setName(id);
    return row;
}

// Type 7 has no check box, so tests that need one pass type 1.
CBaseListItemEx* user(const QString& id, int type = 7) {
    auto* row = new CBaseListItemEx(type);
    row->setId(id);
    row->setName(id);
    return row;
}

// Every row in tree order, "+" when the toolkit list shows it, "-" when not;
// the toolkit list must hold the shown rows in that order.
QString shown(CBaseListTree& tree) {
    // Settling comes first, so that the toolkit list is read after the tree has brought it up to
    // date.
    tree.settle();
    QStringList parts;
    QStringList expected;
    // Passing null gives the rows of every depth and not just the top level, so collapsed rows are
    // part of the result too.
    for (CBaseListItemEx* row : tree.childRows(nullptr)) {
        // A collapsed row may be missing from the toolkit list, where row() gives -1, or be in it
        // but hidden. Both count as not shown.
        const int at = tree.row(row->listItem());
        const bool visible = at >= 0 && !tree.isRowHidden(at);
        parts << row->id() + (visible ? "+" : "-");
        if (at >= 0) {
            expected << row->id();
        }
    }
    QStringList listed;
    for (int i = 0; i < tree.count(); ++i) {
        listed << tree.rowOfItem(tree.item(i))->id();
    }
    // A wrong order returns a different text, so the caller's QCOMPARE fails and prints the order
    // that was found.
    if (listed != expected) {
        return "list order " + listed.join(' ');
    }
    return parts.join(' ');
}

// Clicks the row the way a user does: the cursor over it, then a click.
void clickRow(CBaseListTree& tree, CBaseListItemEx* row) {
    tree.settle();
    // The rectangle is in viewport coordinates, so the tree must be laid out and the row in view
    // for the point to hit it.
    const QPoint p = tree.visualItemRect(row->listItem()).center();
    // mouseClick() delivers events without moving the real cursor, so code that asks for the
    // cursor position would otherwise see an old place.
    QCursor::setPos(tree.viewport()->mapToGlobal(p));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, p);
}

}  // namespace

// Each test fills a tree of its own. Those that click show it first, because a click needs a
// laid-out viewport; many others open rows by id and read the result through shown().
class TestListTree : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void childrenFollowParent();
    void shortBranchesNeedNoSidewaysScroll();
    void branchesStartCollapsed();
    void clickTogglesDepartment();
    void collapseReachesDescendants();
    void expandRowPrefersSelection();
    void expandedState();
    void childRowsAndLookups();
    void leafWithDisabledBox();
    void leafWithoutBoxKeepsState();
    void checkBoxOutsideTreeSilent();
    void removeChildrenKeepsRow();
    void childGoesAfterLastDescendant();
    void largeTreeStaysInOrder();
    void lazyRows();
    void lazyRowsMadeNearView();

private:
    CSkinManager* m_skin = nullptr;
};

void TestListTree::initTestCase() {
    m_skin = new CSkinManager("://Image/skin.ini");
}

void TestListTree::cleanupTestCase() {
    delete m_skin;
}

void TestListTree::childrenFollowParent() {
    CBaseListTree tree;
    CBaseListItemEx* d = dept("D");
    tree.insertRow(d, nullptr);
    CBaseListItemEx* u1 = user("U1");
    CBaseListItemEx* u2 = user("U2");
    tree.insertRow(u1, d);
    tree.insertRow(u2, d);
    QCOMPARE(shown(tree), QString("D+ U1- U2-"));
    // Each level adds 20 to the parent's indent, so a row two levels below D is indented by 40
    // more than D.
    QCOMPARE(u1->indent(), d->indent() + 20);
    QCOMPARE(u2->indent(), d->indent() + 20);
    QCOMPARE(u1->listItem()->sizeHint(), QSize(150, 50));
    QCOMPARE(d->listItem()->sizeHint().height(), 30);
    // The hint is wider than the row itself by 50. This is the width that decides whether a
    // sideways scroll bar is needed.
    QCOMPARE(d->listItem()->sizeHint().width(), d->width() + 50);
    QCOMPARE(u1->headWidget()->size(), QSize(30, 30));
}

void TestListTree::shortBranchesNeedNoSidewaysScroll() {
    // The address book's panels are about 320 px wide: departments with
    // short names and their people fit, so no sideways scroll bar shows.
    CBaseListTree tree;
    tree.resize(320, 400);
    CBaseListItemEx* company = dept(QStringLiteral("启明星科技有限公司(2/46)"));
    tree.insertRow(company, nullptr);
    CBaseListItemEx* rd = dept(QStringLiteral("研发中心(2/25)"));
    tree.insertRow(rd, company);
    tree.insertRow(dept(QStringLiteral("客户端部(1/10)")), rd);
    tree.insertRow(user(QStringLiteral("郭靖")), rd);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    // Opened from the top down, with nothing selected, so that the id picks the row.
    tree.expandRow(company->id(), true);
    tree.expandRow(rd->id(), true);
    tree.settle();
    // The company has the longest name here, and its hint, with the extra 50, must still fit
    // beside any vertical scroll bar.
    QVERIFY(company->listItem()->sizeHint().width() <= tree.viewport()->width());
    // The scroll range can change after a later layout pass, so the test waits for it. A maximum
    // of 0 means there is nothing to scroll.
    QTRY_COMPARE(tree.horizontalScrollBar()->maximum(), 0);
}

void TestListTree::branchesStartCollapsed() {
    CBaseListTree tree;
    CBaseListItemEx* d = dept("D");
    tree.insertRow(d, nullptr);
    CBaseListItemEx* closedChild = dept("S");
    tree.insertRow(closedChild, d);
    QCOMPARE(shown(tree), QString("D+ S-"));
    QVERIFY(!tree.isExpanded(closedChild));
    tree.expandRow("D", true);
    // Added while D is open, this row shows at once. It still starts closed itself, like the one
    // added while D was closed.
    CBaseListItemEx* openChild = dept("T");
    tree.insertRow(openChild, d);
    QCOMPARE(shown(tree), QString("D+ S+ T+"));
    QVERIFY(!tree.isExpanded(openChild));
}

void TestListTree::clickTogglesDepartment() {
    CBaseListTree tree;
    tree.resize(300, 400);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    CBaseListItemEx* d = dept("D");
    tree.insertRow(d, nullptr);
    tree.insertRow(user("U1"), d);
    tree.insertRow(user("U2"), d);
    // There is also an ItemClicked with a bool; the signature selects the form with the id alone.
    QSignalSpy clicked(&tree, SIGNAL(ItemClicked(QString)));
    clickRow(tree, d);
    QCOMPARE(shown(tree), QString("D+ U1+ U2+"));
    QVERIFY(tree.isExpanded(d));
    // Opening the department must not swallow the click: it is still reported, once, with the
    // row's id.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toString(), QString("D"));
    // The open state shows on the row's tree button.
    QVERIFY(d->treeButton()->styleSheet().contains("treeOpen_n.png"));
    clickRow(tree, d);
    QCOMPARE(shown(tree), QString("D+ U1- U2-"));
    QVERIFY(d->treeButton()->styleSheet().contains("treeClose_n.png"));
}

void TestListTree::collapseReachesDescendants() {
    CBaseListTree tree;
    CBaseListItemEx* d = dept("D");
    CBaseListItemEx* s = dept("S");
    tree.insertRow(d, nullptr);
    tree.insertRow(s, d);
    tree.insertRow(user("V"), s);
    tree.expandRow("D", true);
    tree.expandRow("S", true);
    QCOMPARE(shown(tree), QString("D+ S+ V+"));
    tree.expandRow("D", false);
    QCOMPARE(shown(tree), QString("D+ S- V-"));
    // Closing D closes S as well and does not merely hide it. That is why V stays out of sight
    // when D is opened again below.
    QVERIFY(!tree.isExpanded(s));
    tree.expandRow("D", true);
    QCOMPARE(shown(tree), QString("D+ S+ V-"));
}

void TestListTree::expandRowPrefersSelection() {
    CBaseListTree tree;
    CBaseListItemEx* a = dept("A");
    CBaseListItemEx* b = dept("B");
    tree.insertRow(a, nullptr);
    tree.insertRow(b, nullptr);
    tree.insertRow(user("a1"), a);
    tree.insertRow(user("b1"), b);
    // A selected row wins over the id: B is selected, so asking for "A" opens B and leaves a1
    // hidden.
    b->listItem()->setSelected(true);
    tree.expandRow("A", true);
    QCOMPARE(shown(tree), QString("A+ a1- B+ b1+"));
    // A user row is selected: nothing opens.
    tree.clearSelection();
    // With nothing selected the id decides. It names a user row, which has nothing to open, so the
    // picture stays the same.
    tree.expandRow("b1", true);
    QCOMPARE(shown(tree), QString("A+ a1- B+ b1+"));
    // No row has this id, so the call just has to return.
    tree.expandRow("nobody", true);
}

namespace {
// Messages written while it is alive.
struct MessageCounter {
    // Qt takes a plain function as handler, so the count and the previous handler are static. One
    // counter may live at a time: a second would reset the count and overwrite the saved handler.
    MessageCounter() {
        s_count = 0;
        s_previous = qInstallMessageHandler(&count);
    }
    // Puts the earlier handler back, so later tests write their messages as before.
    ~MessageCounter() { qInstallMessageHandler(s_previous); }
    // Messages are counted and not passed on, so nothing is printed while the counter lives.
    static void count(QtMsgType, const QMessageLogContext&, const QString&) { ++s_count; }
    static int s_count;
    static QtMessageHandler s_previous;
};
int MessageCounter::s_count = 0;
QtMessageHandler MessageCounter::s_previous = nullptr;
}  // namespace

void TestListTree::expandedState() {
    CBaseListTree tree;
    CBaseListItemEx* d = dept("D");
    CBaseListItemEx* u = user("U");
    tree.insertRow(d, nullptr);
    tree.insertRow(u, d);
    // Asked for every row of a walk: it writes nothing to the log output.
    MessageCounter messages;
    // A user row counts as expanded although it has no children, and so does null, the parent of
    // the top rows. Only a closed department gives false here.
    QVERIFY(tree.isExpanded(u));
    QVERIFY(!tree.isExpanded(d));
    QVERIFY(tree.isExpanded(nullptr));
    QCOMPARE(MessageCounter::s_count, 0);
}

void TestListTree::childRowsAndLookups() {
    CBaseListTree tree;
    CBaseListItemEx* d = dept("D");
    CBaseListItemEx* e = dept("E");
    tree.insertRow(d, nullptr);
    tree.insertRow(e, nullptr);
    CBaseListItemEx* u = user("U");
    tree.insertRow(u, d);
    CBaseListItemEx* again = user("U");
    tree.insertRow(again, e);
    QVERIFY(tree.childRows(u).isEmpty());
    // Null stands for the whole tree: D and E with one user below each make four rows.
    QCOMPARE(tree.childRows(nullptr).size(), 4);
    QCOMPARE(tree.childRows(d), QList<CBaseListItemEx*>{u});
    // The same id may appear under several parents. A search below one parent tells them apart,
    // while findRow() may return either.
    QCOMPARE(tree.rowsById("U").size(), 2);
    QCOMPARE(tree.findChildRow(e, "U"), again);
    QVERIFY(!tree.findChildRow(e, "D"));
    QVERIFY(tree.findRow("U") == u || tree.findRow("U") == again);
    // Changing the id of an inserted row must reach the tree's lookup: "W" finds it, and "U" no
    // longer does.
    again->setId("W");
    QCOMPARE(tree.findRow("W"), again);
    QCOMPARE(tree.rowsById("U"), QList<CBaseListItemEx*>{u});
    QVERIFY(!tree.rowOfItem(nullptr));
}

void TestListTree::leafWithDisabledBox() {
    CBaseListTree tree;
    tree.resize(300, 400);
    tree.show();
    CBaseListItemEx* u = user("U", 1);
    tree.insertRow(u, nullptr);
    u->setCheckBoxVisible(true);
    u->setCheckBoxEnabled(false);
    QSignalSpy clicked(&tree, SIGNAL(ItemClicked(QString)));
    clickRow(tree, u);
    // The click still checks a disabled box, but the tree does not report it.
    QVERIFY(u->checkBox()->isChecked());
    QCOMPARE(clicked.count(), 0);
}

void TestListTree::leafWithoutBoxKeepsState() {
    CBaseListTree tree;
    tree.resize(300, 400);
    tree.show();
    CBaseListItemEx* u = user("U");
    tree.insertRow(u, nullptr);
    QSignalSpy clicked(&tree, SIGNAL(ItemClicked(QString, bool)));
    clickRow(tree, u);
    QCOMPARE(clicked.count(), 1);
    // Without a check box the click has no state to toggle, so the report carries false and the
    // row stays unchecked.
    QCOMPARE(clicked.at(0).at(1).toBool(), false);
    QVERIFY(!u->isChecked());
}

void TestListTree::checkBoxOutsideTreeSilent() {
    CBaseListTree tree;
    CBaseListItemEx* u = user("U", 1);
    tree.insertRow(u, nullptr);
    u->setCheckBoxVisible(true);
    QSignalSpy clicked(&tree, SIGNAL(ItemClicked(QString)));
    // A check made by code is not a click, so the tree must stay silent about it.
    u->setChecked(true);
    QCOMPARE(clicked.count(), 0);
}

void TestListTree::removeChildrenKeepsRow() {
    CBaseListTree tree;
    CBaseListItemEx* d = dept("D");
    CBaseListItemEx* s = dept("S");
    tree.insertRow(d, nullptr);
    tree.insertRow(s, d);
    tree.insertRow(user("V"), s);
    tree.insertRow(user("U1"), d);
    tree.insertRow(user("U2"), d);
    tree.insertRow(dept("E"), nullptr);
    // The guarded pointer turns null when the row is destroyed, which proves that removal deletes
    // the row and does not merely take it out.
    QPointer<CBaseListItemEx> gone(s);
    tree.removeChildren(d);
    QCOMPARE(shown(tree), QString("D+ E+"));
    QVERIFY(tree.childRows(d).isEmpty());
    QVERIFY(!tree.findRow("V"));
    // The row may be deleted later from the event loop, so the test waits instead of checking at
    // once.
    QTRY_VERIFY(!gone);
    // D has no children left. Removing again must change nothing and leave D and E in the list.
    tree.removeChildren(d);
    QCOMPARE(tree.count(), 2);
    // The toolkit's own clear takes every row, shown or hidden.
    CBaseListItemEx* hidden = user("H");
    // D is closed, so this row is not shown. clear() must still find and destroy it, although the
    // user cannot see it.
    tree.insertRow(hidden, d);
    QPointer<CBaseListItemEx> hiddenGuard(hidden);
    QPointer<CBaseListItemEx> shownGuard(d);
    tree.clear();
    QVERIFY(!tree.findRow("D"));
    QVERIFY(tree.childRows(nullptr).isEmpty());
    QTRY_VERIFY(!hiddenGuard && !shownGuard);
}

void TestListTree::childGoesAfterLastDescendant() {
    CBaseListTree tree;
    CBaseListItemEx* d = dept("D");
    tree.insertRow(d, nullptr);
    CBaseListItemEx* s = dept("S");
    tree.insertRow(s, d);
    tree.insertRow(user("V"), s);
    // Added after S's block, never inside it.
    tree.insertRow(user("U"), d);
    tree.insertRow(dept("E"), nullptr);
    // W is added last but belongs to S, so it goes after V and before U, giving D, S, V, W, U, E.
    tree.insertRow(user("W"), s);
    QCOMPARE(shown(tree), QString("D+ S- V- W- U- E+"));
}

void TestListTree::largeTreeStaysInOrder() {
    CBaseListTree tree;
    tree.resize(300, 600);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QList<CBaseListItemEx*> departments;
    for (int i = 0; i < 40; ++i) {
        CBaseListItemEx* d = dept("d" + QString::number(i));
        tree.insertRow(d, nullptr);
        departments << d;
    }
    // Users level by level, each department in turn: middle inserts.
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < departments.size(); ++i) {
            tree.insertRow(user(QString("u%1_%2").arg(i).arg(round)), departments.at(i));
        }
    }
    // Collapsed: only the departments are in the toolkit list.
    tree.settle();
    QCOMPARE(tree.count(), 40);
    QCOMPARE(tree.childRows(nullptr).size(), 40 + 40 * 50);
    for (CBaseListItemEx* d : departments) {
        tree.expandRow(d->id(), true);
    }
    tree.settle();
    QCOMPARE(tree.count(), 40 + 40 * 50);
    for (int i = 0; i < departments.size(); ++i) {
        // An open department takes 51 places, itself and 50 users. Department 2 is at 102 and its
        // last user, u2_49, at 152.
        QCOMPARE(tree.row(departments.at(i)->listItem()), i * 51);
        QCOMPARE(tree.rowOfItem(tree.item(i * 51 + 50))->id(), QString("u%1_49").arg(i));
    }
    // Closing one department takes only its rows out.
    tree.expandRow("d3", false);
    tree.settle();
    QCOMPARE(tree.count(), 40 + 39 * 50);
    // d3 now takes one place instead of 51, so d4 moves up from 204 to 154.
    QCOMPARE(tree.row(departments.at(4)->listItem()), 3 * 51 + 1);
    // Row widgets are put in place some time after the list changes, so the test waits for the
    // first one before counting.
    QTRY_VERIFY(departments.first()->isVisible());
    // With 600 pixels and user rows of 50, about a dozen fit. The limit leaves room for rows near
    // the view but not for the full 2,040.
    QVERIFY(tree.placedRowCount() < 40);
    int built = 0;
    for (CBaseListItemEx* row : tree.childRows(nullptr)) {
        built += row->isBuilt() ? 1 : 0;
    }
    QVERIFY(built < 60);
}

// Lazy leaves: placed where insertRow would place their rows, made once when
// asked for (by id, item or parent) on the item waiting in their place, and
// removed with their parent's children without being made.
void TestListTree::lazyRows() {
    CBaseListTree tree;
    QStringList makes;
    // Writes down the id at each call, so the list shows which rows were made, in what order, and
    // whether one was made twice.
    tree.setRowMaker([&makes](const QString& id, const QString& name) {
        makes << id;
        CBaseListItemEx* row = user(id);
        row->setName(name);
        return row;
    });
    CBaseListItemEx* d = dept("D");
    tree.insertRow(d, nullptr);
    CBaseListItemEx* s = dept("S");
    tree.insertRow(s, d);
    tree.insertLazyRow("L1", "一", d);
    tree.insertRow(user("U"), d);
    tree.insertLazyRow("L2", "二", s);
    tree.insertRow(dept("E"), nullptr);
    QVERIFY(makes.isEmpty());
    // Asking whether the tree holds an id, or which rows are already made, must not make the lazy
    // row.
    QVERIFY(tree.holdsRow("L1"));
    QVERIFY(!tree.holdsRow("X"));
    QVERIFY(tree.madeRowsById("L1").isEmpty());
    // D, S, U and E were inserted as finished rows; L1 and L2 are still waiting and do not count.
    QCOMPARE(tree.madeRowCount(), 4);

    CBaseListItemEx* l1 = tree.findRow("L1");
    QVERIFY(l1);
    QCOMPARE(makes, QStringList{"L1"});
    // The second search has to return the row made by the first one, without calling the maker
    // again.
    QCOMPARE(tree.findRow("L1"), l1);
    QCOMPARE(tree.rowsById("L1"), QList<CBaseListItemEx*>{l1});
    QCOMPARE(tree.madeRowsById("L1"), QList<CBaseListItemEx*>{l1});
    QCOMPARE(tree.madeRowCount(), 5);
    QCOMPARE(l1->name(), QString("一"));
    // The maker sets just the id and the name, so the indent comes from the tree, just as for an
    // inserted row.
    QCOMPARE(l1->indent(), d->indent() + 20);
    QCOMPARE(l1->listItem()->sizeHint(), QSize(150, 50));
    QCOMPARE(tree.findChildRow(s, "L2")->id(), QString("L2"));
    QCOMPARE(makes, (QStringList{"L1", "L2"}));
    QCOMPARE(tree.findRow("L2")->indent(), s->indent() + 20);

    tree.expandRow("D", true);
    tree.expandRow("S", true);
    // The made rows keep the places where they were added: L2 inside S's block, and L1 before U.
    QCOMPARE(shown(tree), QString("D+ S+ L2+ L1+ U+ E+"));
    tree.insertLazyRow("L3", "三", s);
    tree.insertLazyRow("L4", "四", s);
    // L4 is made and L3 is left waiting, so the removal below meets both kinds. shown() is not
    // called in between because it walks the whole tree and could make L3 too.
    QVERIFY(tree.findRow("L4"));
    tree.removeChildren(s);
    QVERIFY(!tree.holdsRow("L2"));
    QVERIFY(!tree.holdsRow("L3"));
    QVERIFY(!tree.findRow("L4"));
    // L3 is missing from the list: it was removed without ever being made.
    QCOMPARE(makes, (QStringList{"L1", "L2", "L4"}));
    QCOMPARE(shown(tree), QString("D+ S+ L1+ U+ E+"));
}

// 2,000 lazy leaves opened: rows are made only near the view, and a click or
// a scroll to the end makes the rows it reaches.
void TestListTree::lazyRowsMadeNearView() {
    CBaseListTree tree;
    int made = 0;
    tree.setRowMaker([&made](const QString& id, const QString& name) {
        ++made;
        CBaseListItemEx* row = user(id);
        row->setName(name);
        return row;
    });
    tree.resize(300, 600);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    CBaseListItemEx* d = dept("D");
    tree.insertRow(d, nullptr);
    // The leaves go below a closed department, so none of them is in view yet.
    for (int i = 0; i < 2000; ++i) {
        tree.insertLazyRow(QString("L%1").arg(i), QString("名%1").arg(i), d);
    }
    clickRow(tree, d);
    tree.settle();
    // Each leaf has an item in the list, whether its row is made or not, so the scroll range
    // covers all 2,000.
    QCOMPARE(tree.count(), 2001);
    QTRY_VERIFY(tree.placedRowCount() > 5);
    QVERIFY2(made < 40, qPrintable(QString::number(made)));
    // D was inserted as a finished row and accounts for the 1; the others all came from the maker.
    QCOMPARE(tree.madeRowCount(), 1 + made);

    QSignalSpy clicked(&tree, SIGNAL(ItemClicked(QString)));
    // Item 0 is D and item 1 is L0, so item 3 is L2.
    clickRow(tree, tree.rowOfItem(tree.item(3)));
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.first().first().toString(), QString("L2"));

    tree.scrollToBottom();
    // The last item, 2000, is leaf L1999. Its row is made and placed after the scroll, so the test
    // waits for it.
    QTRY_VERIFY(tree.rowOfItem(tree.item(2000))->isVisible());
    QCOMPARE(tree.rowOfItem(tree.item(2000))->name(), QString("名1999"));
    // Jumping to the end may make the rows around the new view, but not the many that were passed
    // over.
    QVERIFY2(made < 80, qPrintable(QString::number(made)));
}

QTEST_MAIN(TestListTree)
#include "tst_listtree.moc"
