// List rows: each type's layout and visibility rules, the badges, the copy of
// a row, and rows that behave the same whether their child widgets were built
// before or after they were filled.
#include <QSignalSpy>
#include <QTest>

#include <QCheckBox>
#include <QLabel>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/Label.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/NewMsgTipBox.h"
#include "UI/Core/ProgressBar.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"

namespace {

// Shown state of a child widget: null when the layout has none.
QString shownState(QWidget* widget) {
    if (!widget) {
        return "none";
    }
    // isHidden() is used instead of isVisible() because these rows are never shown: isVisible()
    // would be false for every child, while isHidden() tells whether the child itself has been
    // hidden.
    return widget->isHidden() ? "hidden" : "shown";
}

// Everything a user or caller can observe of a row, built.
QStringList observe(CBaseListItemEx& row) {
    QStringList out;
    // In sameBuiltOrNot the late row is still unbuilt here, so these values are read before any
    // child widget has been asked for.
    out << row.id() << row.name() << QString::number(row.itemType())
        << QString::number(row.indent()) << QString::number(row.isChecked())
        << QString::number(row.isReserve()) << row.data().toString() << row.fileName()
        << row.fileOwner() << QString::number(row.captionWidth());
    // A widget the layout lacks adds no entry, and the others carry a tag. A widget present in one
    // row and missing in the other therefore changes the list, even when its text is empty.
    if (CLabelEx* name = row.nameLabel()) {
        out << "name:" + name->text();
    }
    if (CLabelEx* sub = row.subLabel()) {
        out << "sub:" + sub->text() + shownState(sub);
    }
    if (CLabelEx* time = row.timeLabel()) {
        out << "time:" + time->text();
    }
    if (CHeadWidget* head = row.headWidget()) {
        // The size belongs to the comparison because fill() sets it both before and after the
        // image. If one row ended at 36x36 and the other at 30x30, the lists would differ.
        out << "head:" + head->headId() + head->imagePath() + head->maskPath()
            << QString("%1x%2").arg(head->width()).arg(head->height());
    }
    if (QCheckBox* box = row.checkBox()) {
        out << "box:" + shownState(box) + QString::number(box->isChecked()) +
                   QString::number(box->isEnabled());
    }
    // shownState() accepts null, so these children need no guard and a missing one is written as
    // "none".
    out << "del:" + shownState(row.delButton()) << "nodisturb:" + shownState(row.noDisturbIcon())
        << "top:" + shownState(row.topIcon()) << "reddot:" + shownState(row.redDot())
        << "mark:" + shownState(row.selectMark()) << "progress:" + shownState(row.progressBar());
    if (CNewMsgTipBox* badge = row.unreadBadge()) {
        out << "badge:" + shownState(badge) + badge->countLabel()->text();
    }
    if (CPushButton* accept = row.acceptButton()) {
        out << "accept:" + accept->text() + QString::number(accept->isEnabled());
    }
    if (CLabelEx* plain = row.plainLabel()) {
        out << "plain:" + plain->text();
    }
    // File buttons are looked up by the same numbers 1 to 4 that setFileState() takes for its
    // states.
    for (int state = 1; state <= 4; ++state) {
        out << "file" + QString::number(state) + shownState(row.fileButton(state));
    }
    if (CLabel* caption = row.captionLabel()) {
        out << "caption:" + caption->text();
    }
    return out;
}

// The same calls as a window would make while filling a row.
void fill(CBaseListItemEx& row) {
    // The order of calls matters. Several setters depend on what an earlier one left, and an
    // unbuilt row has to end up as if each call had reached real widgets.
    row.setId("u7");
    row.setName("张三");
    row.setSubText("<b>你好</b>");
    row.setTime("12:30");
    row.setHeadSize(36, 36);
    row.setHead("://Image/heads/user_blue.png", true);
    row.setHeadSize(30, 30);
    row.setIndent(20);
    // No-disturb is on before the count arrives, so on a conversation row the 4 lights the red dot
    // and the badge stays hidden.
    row.setNoDisturb(true);
    row.setUnreadCount(4);
    row.setTopIconVisible(true);
    row.setDelButtonVisible(true);
    // The box must be made visible first. A row with a hidden box ignores setChecked(true), and
    // the next call would then have nothing to compare.
    row.setCheckBoxVisible(true);
    row.setChecked(true);
    row.setReserve(true);
    row.setData(42);
    row.setAccepted(true);
    row.setPlainText("Enter");
    row.setSelectMarkHidden(false);
    row.setFileName("a.txt");
    row.setFileOwner("李四");
    // State 3 is one of the two states that show the progress bar, so the 40 set next belongs to a
    // bar in use.
    row.setFileState(3);
    row.setFileProgress(40);
    row.setCaption("常用语");
    row.setSubTextVisible(false);
}

}  // namespace

// Qt Test runs initTestCase() first and cleanupTestCase() last, and repeats a test for each line
// of the table its _data slot fills. Rows are locals of their test, so the skin manager is the one
// thing the tests share.
class TestListItem : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void childrenWaitForFirstNeed();
    void typesAndLayouts_data();
    void typesAndLayouts();
    void sameBuiltOrNot_data();
    void sameBuiltOrNot();
    void badgeCount_data();
    void badgeCount();
    void badgeBoxSize();
    void unreadAndNoDisturb_data();
    void unreadAndNoDisturb();
    void noDisturbNeedsItsIcon();
    void checkBoxRules_data();
    void checkBoxRules();
    void deleteButtonClearsSelection();
    void nameOnRowsWithoutName_data();
    void nameOnRowsWithoutName();
    void labelFontOnlyOnType2();
    void dragCopyShowsHeadMasked();
    void friendRequestCopyAndAccept();
    void fileState_data();
    void fileState();
    void fileProgress();
    void captionWidth();
    void forwardersWithoutWidgets();

private:
    // Owned by this object. It is created before the first row and deleted after the last test, so
    // it outlives the rows.
    CSkinManager* m_skin = nullptr;
};

void TestListItem::initTestCase() {
    m_skin = new CSkinManager("://Image/skin.ini");
}

void TestListItem::cleanupTestCase() {
    delete m_skin;
}

void TestListItem::childrenWaitForFirstNeed() {
    CBaseListItemEx row(3);
    row.setName("会话");
    row.setUnreadCount(3);
    // Neither setter may create a child widget. The row has to remember the name and the count
    // until a widget is needed.
    QVERIFY(!row.isBuilt());
    QVERIFY(row.findChildren<QWidget*>().isEmpty());
    QVERIFY(row.listItem());
    QCOMPARE(row.nameLabel()->text(), QString("会话"));
    QCOMPARE(row.maximumWidth(), 3000);
    QVERIFY(row.isBuilt());
    // The count was set before the badge existed, so this passes only if building the row applies
    // the remembered 3.
    QCOMPARE(row.unreadBadge()->countLabel()->text(), QString("3"));
}

void TestListItem::typesAndLayouts_data() {
    QTest::addColumn<int>("type");
    // The type the row reports, which differs from the requested one just for the two numbers
    // outside 1 to 14.
    QTest::addColumn<int>("reported");
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("widgets");  // name, head, check box, badge, tree, plain, caption
    // Types outside 1 to 14 fall back to the conversation row: 0 and 15 both report 3 and get its
    // name, head and badge.
    QTest::newRow("0 is a conversation") << 0 << 3 << false << "NH-B--";
    QTest::newRow("15 is a conversation") << 15 << 3 << false << "NH-B--";
    QTest::newRow("1 head row") << 1 << 1 << false << "NHC---";
    QTest::newRow("2 caption") << 2 << 2 << true << "N-----";
    QTest::newRow("3 conversation") << 3 << 3 << false << "NH-B--";
    QTest::newRow("4 large name") << 4 << 4 << false << "NH----";
    QTest::newRow("5 delete") << 5 << 5 << false << "NH----";
    QTest::newRow("6 department") << 6 << 6 << true << "N---T-";
    QTest::newRow("7 tree user") << 7 << 7 << false << "NH----";
    QTest::newRow("8 friend request") << 8 << 8 << false << "NH----";
    QTest::newRow("9 plain text") << 9 << 9 << false << "-----P";
    QTest::newRow("10 shared file") << 10 << 10 << false << "------";
    QTest::newRow("11 preview card") << 11 << 11 << false << "NH----";
    QTest::newRow("12 caption label") << 12 << 12 << false << "------";
    QTest::newRow("13 relay caption") << 13 << 13 << true << "N-----";
    QTest::newRow("14 relay head row") << 14 << 14 << false << "NHC---";
}

void TestListItem::typesAndLayouts() {
    QFETCH(int, type);
    QFETCH(int, reported);
    QFETCH(bool, group);
    QFETCH(QString, widgets);
    CBaseListItemEx row(type);
    QCOMPARE(row.itemType(), reported);
    QCOMPARE(row.isGroupRow(), group);
    // One letter or dash for each of six widgets, in a fixed order. A department row has a name
    // and a tree button, which gives "N---T-".
    QString found;
    found += row.nameLabel() ? "N" : "-";
    found += row.headWidget() ? "H" : "-";
    found += row.checkBox() ? "C" : "-";
    found += row.unreadBadge() ? "B" : "-";
    found += row.treeButton() ? "T" : "-";
    found += row.plainLabel() ? "P" : "-";
    QCOMPARE(found, widgets);
    // The caption label and the progress bar are not in the letter string. Comparing their
    // presence with the type also proves that no other type has them.
    QCOMPARE(row.captionLabel() != nullptr, type == 12);
    QCOMPARE(row.progressBar() != nullptr, type == 10);
    // Hidden at first: check box, icons, badge, dot, selection mark.
    if (row.checkBox()) {
        QVERIFY(row.checkBox()->isHidden());
    }
    // The dot and both icons are used without a null check, so a layout that has a badge must have
    // these three as well.
    if (row.unreadBadge()) {
        QVERIFY(row.unreadBadge()->isHidden());
        QVERIFY(row.redDot()->isHidden());
        QVERIFY(row.noDisturbIcon()->isHidden());
        QVERIFY(row.topIcon()->isHidden());
    }
    if (type == 12) {
        QCOMPARE(row.height(), 25);
    }
    QVERIFY(!row.isReserve());
}

void TestListItem::sameBuiltOrNot_data() {
    QTest::addColumn<int>("type");
    // Types 0 and 15 are left out because they become type 3, which the loop already covers.
    for (int type = 1; type <= 14; ++type) {
        QTest::newRow(qPrintable(QString::number(type))) << type;
    }
}

void TestListItem::sameBuiltOrNot() {
    QFETCH(int, type);
    CBaseListItemEx early(type);
    // This row gets its widgets before fill(), so the setters act on them directly. The late row
    // has to reach the same state from remembered values.
    early.ensureBuilt();
    CBaseListItemEx late(type);
    // selClicked is overloaded, and the signature in SIGNAL() picks the form with the id.
    QSignalSpy earlySel(&early, SIGNAL(selClicked(QString, bool)));
    QSignalSpy lateSel(&late, SIGNAL(selClicked(QString, bool)));
    fill(early);
    fill(late);
    // Checked before observe(), whose accessors build the row. If a setter in fill() built it
    // early, the two rows would no longer test different paths.
    QVERIFY(!late.isBuilt());
    // Checking the box of an unbuilt row must report just as often as checking a real one.
    QCOMPARE(lateSel.count(), earlySel.count());
    QCOMPARE(observe(late), observe(early));
}

void TestListItem::badgeCount_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("visible");
    // The badge hides for a count of 0, although its label still gets the text "0" and the narrow
    // width.
    QTest::newRow("0") << 0 << "0" << 15 << false;
    QTest::newRow("9") << 9 << "9" << 15 << true;
    QTest::newRow("10") << 10 << "10" << 20 << true;
    QTest::newRow("99") << 99 << "99" << 20 << true;
    // Counts above 99 share one text and one width, so 100 and 1000 look the same.
    QTest::newRow("100") << 100 << "99+" << 25 << true;
    QTest::newRow("1000") << 1000 << "99+" << 25 << true;
    // A negative count is shown as it is. Its text is as long as "10" but keeps the width 15, so
    // the width follows the value and not the number of characters.
    QTest::newRow("-2") << -2 << "-2" << 15 << true;
}

void TestListItem::badgeCount() {
    QFETCH(int, n);
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(bool, visible);
    CNewMsgTipBox badge;
    badge.setCount(n);
    QCOMPARE(badge.countLabel()->text(), text);
    QCOMPARE(badge.countLabel()->width(), width);
    // setCount() alone decides the visibility here, as the test calls neither show() nor hide().
    QCOMPARE(!badge.isHidden(), visible);
}

void TestListItem::badgeBoxSize() {
    CNewMsgTipBox badge;
    badge.setCount(5);
    badge.show();
    // The box keeps its full width of 200 whatever the count. The label for 5 takes 15 of it,
    // starting at the left edge.
    QCOMPARE(badge.size(), QSize(200, 15));
    QCOMPARE(badge.countLabel()->geometry().left(), 0);
    CRedDot dot;
    QCOMPARE(dot.size(), QSize(6, 6));
}

void TestListItem::unreadAndNoDisturb_data() {
    QTest::addColumn<bool>("builtFirst");
    QTest::newRow("built first") << true;
    QTest::newRow("built last") << false;
}

void TestListItem::unreadAndNoDisturb() {
    QFETCH(bool, builtFirst);
    CBaseListItemEx row(3);
    if (builtFirst) {
        row.ensureBuilt();
    }
    // In the "built last" case this count arrives while no badge exists. Asking for the badge on
    // the next line then builds the row.
    row.setUnreadCount(0);
    QCOMPARE(shownState(row.unreadBadge()), QString("hidden"));
    QCOMPARE(shownState(row.redDot()), QString("hidden"));
    // The flag is set before the count, and the count decides what to show: with no-disturb on, 5
    // lights the dot in place of the badge.
    row.setNoDisturb(true);
    row.setUnreadCount(5);
    QCOMPARE(shownState(row.unreadBadge()), QString("hidden"));
    QCOMPARE(shownState(row.redDot()), QString("shown"));
    QCOMPARE(shownState(row.noDisturbIcon()), QString("shown"));
    row.setNoDisturb(false);
    // With the flag off again, the same setter has to swap the two back: the badge appears with
    // the capped text and the dot goes.
    row.setUnreadCount(150);
    QCOMPARE(shownState(row.unreadBadge()), QString("shown"));
    QCOMPARE(row.unreadBadge()->countLabel()->text(), QString("99+"));
    QCOMPARE(shownState(row.redDot()), QString("hidden"));
}

void TestListItem::noDisturbNeedsItsIcon() {
    CBaseListItemEx row(1);
    row.setRedDotVisible(true);
    row.setNoDisturb(true);
    // "hidden" also says that this type has a dot, since a missing one would give "none". The dot
    // was asked for directly, yet it does not stay on under no-disturb.
    QCOMPARE(shownState(row.redDot()), QString("hidden"));
    // On a conversation row this count would light the dot. Here it must leave it hidden.
    row.setUnreadCount(3);
    QCOMPARE(shownState(row.redDot()), QString("hidden"));
}

void TestListItem::checkBoxRules_data() {
    QTest::addColumn<bool>("builtFirst");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("reports");
    // A hidden box refuses the check: the state stays false and nothing is reported, whether or
    // not the row is built.
    QTest::newRow("hidden box, unbuilt") << false << false << true << false << 0;
    QTest::newRow("hidden box, built") << true << false << true << false << 0;
    QTest::newRow("enabled box, unbuilt") << false << true << true << true << 1;
    QTest::newRow("enabled box, built") << true << true << true << true << 1;
    // A disabled box takes the check but does not report it, so state and signals have to be
    // tested apart.
    QTest::newRow("disabled box, unbuilt") << false << true << false << true << 0;
    QTest::newRow("disabled box, built") << true << true << false << true << 0;
}

void TestListItem::checkBoxRules() {
    QFETCH(bool, builtFirst);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(bool, checked);
    QFETCH(int, reports);
    CBaseListItemEx row(1);
    row.setId("m1");
    if (builtFirst) {
        row.ensureBuilt();
    }
    row.setCheckBoxVisible(visible);
    row.setCheckBoxEnabled(enabled);
    // Both overloads write into one list, so the test sees their order as well as their number.
    QList<QString> order;
    connect(&row, QOverload<QString, bool>::of(&CBaseListItemEx::selClicked), this,
            [&](QString id, bool b) { order << QString("%1 %2").arg(id).arg(b); });
    connect(&row, QOverload<CBaseListItemEx*>::of(&CBaseListItemEx::selClicked), this,
            [&](CBaseListItemEx* r) { order << (r == &row ? "row" : "other"); });
    row.setChecked(true);
    QCOMPARE(row.isChecked(), checked);
    // For an unbuilt row the box is created by this call and must start with the state the row
    // remembered.
    QCOMPARE(row.checkBox()->isChecked(), checked);
    // One report is two signals: the id form comes first, then the form with the row, giving "m1
    // 1" and "row".
    QCOMPARE(order.size(), 2 * reports);
    if (reports) {
        QCOMPARE(order, (QList<QString>{"m1 1", "row"}));
    }
}

void TestListItem::deleteButtonClearsSelection() {
    CBaseListItemEx row(5);
    row.setId("d1");
    QCOMPARE(row.indent(), 7);
    QSignalSpy del(&row, SIGNAL(delItemClicked(QString, bool)));
    QSignalSpy delRow(&row, SIGNAL(delItemClicked(CBaseListItemEx*)));
    row.setDelButtonVisible(true);
    row.delButton()->click();
    // One click sends both forms of the signal, once each. The form with the id carries false, and
    // the row ends up unchecked.
    QCOMPARE(del.count(), 1);
    QCOMPARE(del.at(0).at(0).toString(), QString("d1"));
    QCOMPARE(del.at(0).at(1).toBool(), false);
    QCOMPARE(delRow.count(), 1);
    QVERIFY(!row.isChecked());
}

void TestListItem::nameOnRowsWithoutName_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("plain text") << 9;
    QTest::newRow("shared file") << 10;
    QTest::newRow("caption label") << 12;
}

void TestListItem::nameOnRowsWithoutName() {
    QFETCH(int, type);
    CBaseListItemEx row(type);
    row.setName("名字");
    // The name is dropped, not remembered: even the row's own getter stays empty when the layout
    // has no label for it.
    QVERIFY(row.name().isEmpty());
    QVERIFY(!row.nameLabel());
}

void TestListItem::labelFontOnlyOnType2() {
    CBaseListItemEx caption(2);
    CBaseListItemEx relay(13);
    // Taken before the call, so the last comparison can prove that type 13 ignores the font
    // although it is a caption row with a name like type 2.
    const QString relaySheet = relay.nameLabel()->styleSheet();
    caption.setLabelFont(17, QColor("#ff123456"));
    relay.setLabelFont(17, QColor("#ff123456"));
    QVERIFY(caption.nameLabel()->styleSheet().contains("17px"));
    // The colour is given with its alpha part first. The sheet must hold it without alpha, as
    // "#123456" is not contained in "#ff123456".
    QVERIFY(caption.nameLabel()->styleSheet().contains("#123456"));
    QCOMPARE(relay.nameLabel()->styleSheet(), relaySheet);
}

void TestListItem::dragCopyShowsHeadMasked() {
    CBaseListItemEx row(1);
    row.setId("u1");
    row.setName("王五");
    row.setHead("://Image/heads/user_blue.png", false);
    row.setReserve(true);
    CDragItemWin copy(row);
    QCOMPARE(copy.itemType(), 1);
    QCOMPARE(copy.id(), QString("u1"));
    QCOMPARE(copy.name(), QString("王五"));
    QVERIFY(copy.isReserve());
    // The row's head was set with false as the second argument, but the copy's head carries the
    // mask in any case.
    QCOMPARE(copy.headWidget()->maskPath(), QString("://Image/heads/140mask.png"));
    QCOMPARE(copy.headWidget()->imagePath(), QString("://Image/heads/user_blue.png"));
    // The id reaches the copy, not its head widget.
    QVERIFY(copy.headWidget()->headId().isEmpty());
    // The opacity can read back slightly off the value that was set, so it is compared in rounded
    // tenths: 0.698 still gives 7.
    QCOMPARE(qRound(copy.windowOpacity() * 10), 7);
    QVERIFY(copy.windowFlags() & Qt::FramelessWindowHint);
}

void TestListItem::friendRequestCopyAndAccept() {
    CBaseListItemEx row(8);
    QCOMPARE(row.acceptButton()->text(), QString("接受"));
    row.setAccepted(true);
    QCOMPARE(row.acceptButton()->text(), QString("已验证"));
    QVERIFY(!row.acceptButton()->isEnabled());
    // The copy is made while the request is accepted, and it has to take over that state and not
    // the text of a new row.
    CDragItemWin copy(row);
    QCOMPARE(copy.itemType(), 8);
    QCOMPARE(copy.acceptButton()->text(), QString("已验证"));
    row.setAccepted(false);
    QCOMPARE(row.acceptButton()->text(), QString("接受"));
    QVERIFY(row.acceptButton()->isEnabled());
    // The signal name must be spelled exactly as the row declares it. Otherwise the spy connects
    // to nothing and its count stays 0.
    QSignalSpy accept(&row, SIGNAL(AccpetClicked(CBaseListItemEx*)));
    // click() does nothing on a disabled button, so the request has to be set back to not accepted
    // first.
    row.acceptButton()->click();
    QCOMPARE(accept.count(), 1);
}

void TestListItem::fileState_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("shown");  // download, view, pause, continue, progress
    // 0 means that setFileState() is not called, which shows that a new row starts out looking
    // like state 1.
    QTest::newRow("new row") << 0 << "10000";
    QTest::newRow("1") << 1 << "10000";
    QTest::newRow("2") << 2 << "01000";
    // States 3 and 4 show two widgets each: pause with the progress bar, and continue with the
    // progress bar.
    QTest::newRow("3") << 3 << "00101";
    QTest::newRow("4") << 4 << "00011";
    // A number beyond the four states hides the buttons and the bar together.
    QTest::newRow("5") << 5 << "00000";
}

void TestListItem::fileState() {
    QFETCH(int, state);
    QFETCH(QString, shown);
    CBaseListItemEx row(10);
    if (state) {
        row.setFileState(state);
    }
    QString found;
    for (int s = 1; s <= 4; ++s) {
        found += row.fileButton(s)->isHidden() ? "0" : "1";
    }
    found += row.progressBar()->isHidden() ? "0" : "1";
    QCOMPARE(found, shown);
    QCOMPARE(row.fileButton(1)->text(), QString("下载"));
    QCOMPARE(row.fileButton(2)->text(), QString("查看文件"));
}

void TestListItem::fileProgress() {
    CBaseListItemEx row(10);
    row.setFileProgress(30);
    // A progress of 0 is ignored, so the bar keeps the 30. Values over 100 are cut to 100, as the
    // 150 below shows.
    row.setFileProgress(0);
    QCOMPARE(row.progressBar()->value(), 30);
    row.setFileProgress(150);
    QCOMPARE(row.progressBar()->value(), 100);
    CBaseListItemEx other(3);
    QVERIFY(other.fileName().isEmpty());
    // Type 3 is not a file row, so the file name is dropped and the getter stays empty.
    other.setFileName("x.doc");
    QVERIFY(other.fileName().isEmpty());
}

void TestListItem::captionWidth() {
    CBaseListItemEx row(12);
    QCOMPARE(row.captionWidth(), 0);
    row.setCaption("");
    QCOMPARE(row.captionWidth(), 0);
    row.setCaption("常用");
    const int shortWidth = row.captionWidth();
    row.setCaption("常用语分组");
    QVERIFY(shortWidth > 0);
    QVERIFY(row.captionWidth() > shortWidth);
    // The width is the advance of the text in the label's own font. Measuring with that font keeps
    // the test independent of the fonts installed.
    QCOMPARE(row.captionWidth(), row.captionLabel()->fontMetrics().horizontalAdvance("常用语分组"));
}

void TestListItem::forwardersWithoutWidgets() {
    CBaseListItemEx card(11);
    card.setTime("12:00");
    card.setUnreadCount(3);
    // Type 11 has a name but neither of these widgets, so the two setters above must do nothing
    // and must not create them.
    QVERIFY(!card.timeLabel());
    QVERIFY(!card.unreadBadge());
    QVERIFY(card.nameLabel());
    // Neither type has a name, head, check box or badge. The calls must simply return, and the
    // check must not leave the row marked as checked.
    for (int type : {9, 12}) {
        CBaseListItemEx row(type);
        row.setNameLabelText("a");
        row.setSubLabelText("b");
        row.setTimeLabelText("c");
        row.setHeadImage("://Image/heads/user_blue.png", true);
        row.showNoDisturbIcon(true);
        row.showTopIcon(true);
        row.showDelButton(true);
        row.checkCheckBox(true);
        row.setBadgeCount(3);
        row.setSubTextVisible(false);
        row.setTipVisible(false);
        row.setAccepted(true);
        row.setFileProgress(3);
        QVERIFY(!row.isChecked());
        QVERIFY(!row.headWidget());
    }
}

// Widgets need an application object, which this main creates. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestListItem)
#include "tst_listitem.moc"
