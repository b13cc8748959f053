// The @-member picker offscreen with a real chat input on a core without a
// server: the searches the @-mode starts, the popup's size, current row,
// flags and place above the cursor, the keys it takes from the input while
// it shows, insertion as plain text, clicks, and the results it ignores
// (another group's, an older key's) or hides on (failure, no match).
#include <QTest>

#include <QKeyEvent>

#include <QVBoxLayout>

#include "Orvel/Orvel.h"
#include "Orvel/core/DataList.h"
#include "Orvel/data/GroupMember.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/TextEdit.h"
#include "UI/groups/GroupWindowRules.h"
#include "UI/groups/SearchGroupMemberWin.h"
#include "GroupsTestSupport.h"
#include "fixtures/OfflineCore.h"
#include "ui/FakeWindowHub.h"

namespace {

const QString kGroup = QStringLiteral("g-desktop");

const QStringList kNames = {"张伟", "李娜", "王芳", "刘洋", "陈静", "杨帆", "赵敏"};

// Event 26 for the group and key with the first n members.
void deliver(CSearchGroupMemberWin& picker, int n, const QString& key,
             const QString& group = kGroup, const QStringList& names = kNames) {
    CDataList list;
    for (int i = 0; i < n; ++i) {
        CGroupMember member;
        member.id = toUnicode(QStringLiteral("u%1").arg(1001 + i));
        member.name = toUnicode(names.value(i));
        list.upsert(member);
    }
    picker.update(NT_GROUP_MEMBER_SEARCH, NS_SUCCESS, toUnicode(group), toUnicode(key), &list);
}

}  // namespace

class TestSearchGroupMemberWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void atModeSearches();
    void popupHeightsAndCurrentRow_data();
    void popupHeightsAndCurrentRow();
    void popupStaysOnScreen_data();
    void popupStaysOnScreen();
    void keysMoveSelectionWhileShown();
    void returnInsertsNameAsText();
    void clickInserts();
    void ignoredAndHidingResults();
    void mousePressOrHideEndsMode();

private:
    // Types text into the input as the user would.
    void type(const QString& text) { typeText(m_edit, text); }
    QString text() const { return m_edit->toPlainText(); }

    CSkinManager* m_skin = nullptr;
    CFaceManager* m_faces = nullptr;
    FakeWindowHub* m_hub = nullptr;
    QWidget* m_main = nullptr;
    QWidget* m_chat = nullptr;
    CTextEdit* m_edit = nullptr;
    QWidget* m_faceButton = nullptr;
    CSearchGroupMemberWin* m_picker = nullptr;
    QList<QJsonObject> m_commands;
};

void TestSearchGroupMemberWin::initTestCase() {
    m_skin = new CSkinManager(QStringLiteral("://Image/skin.ini"));
    m_faces = new CFaceManager;
    QVERIFY(openOfflineCore("u1001", "张伟"));
    orvel()->setCommandSeam([this](const QJsonObject& command) { m_commands << command; });
}

void TestSearchGroupMemberWin::cleanupTestCase() {
    orvel()->setCommandSeam({});
    delete m_faces;
    delete m_skin;
}

void TestSearchGroupMemberWin::init() {
    m_hub = new FakeWindowHub;
    m_main = new QWidget;
    m_hub->window = m_main;
    m_chat = new QWidget;
    auto* layout = new QVBoxLayout(m_chat);
    m_faceButton = new QWidget;
    m_faceButton->setFocusPolicy(Qt::StrongFocus);
    m_edit = new CTextEdit;
    layout->addWidget(m_faceButton);
    layout->addWidget(m_edit);
    m_chat->setGeometry(100, 300, 400, 300);
    m_picker = new CSearchGroupMemberWin(kGroup, m_chat);
    m_picker->attachInput(m_edit);
    m_picker->setFocusWidget(m_faceButton);
    m_chat->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_chat));
    m_edit->setFocus();
    m_commands.clear();
}

void TestSearchGroupMemberWin::cleanup() {
    delete m_chat;
    delete m_main;
    delete m_hub;
}

void TestSearchGroupMemberWin::atModeSearches() {
    QVERIFY(!m_picker->isVisible());
    QCOMPARE(m_picker->windowFlags() & (Qt::Tool | Qt::FramelessWindowHint),
             Qt::Tool | Qt::FramelessWindowHint);
    QVERIFY(m_picker->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    QVERIFY(m_picker->testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(m_picker->width(), 160);
    QCOMPARE(m_picker->groupId(), kGroup);
    type("hi @张");
    QStringList searches;
    for (const QJsonObject& command : m_commands) {
        QCOMPARE(command.value("type").toString(), QString("searchGroupMember"));
        QCOMPARE(command.value("id").toString(), kGroup);
        searches << command.value("key").toString();
    }
    // "@" asks for everyone; each change of the key asks again.
    QCOMPARE(searches, QStringList({"", "张"}));
}

void TestSearchGroupMemberWin::popupHeightsAndCurrentRow_data() {
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("height");
    QTest::newRow("one") << 1 << 40;
    QTest::newRow("three") << 3 << 120;
    QTest::newRow("five") << 5 << 200;
    QTest::newRow("seven") << 7 << 200;
}

void TestSearchGroupMemberWin::popupHeightsAndCurrentRow() {
    QFETCH(int, members);
    QFETCH(int, height);
    type("@");
    deliver(*m_picker, members, "");
    QVERIFY(m_picker->isVisible());
    QCOMPARE(m_picker->height(), height);
    CBaseListWidget* list = m_picker->memberList();
    QCOMPARE(list->count(), members);
    // The row nearest the text cursor, the last, is the current one.
    QCOMPARE(list->currentRowItem(), list->rowAt(members - 1));
    QCOMPARE(list->currentItem()->background().color(), QColor("#e2e2e2"));
    // What the user sees: the current row marked, the others not.
    const QImage shot = m_picker->grab().toImage();
    QCOMPARE(QColor(shot.pixel(100, height - 10)), QColor("#e2e2e2"));
    if (members > 1) {
        QCOMPARE(QColor(shot.pixel(100, 5)), QColor("#f5f5f5"));
    }
    QCOMPARE(list->rowAt(0)->name(), kNames[0]);
    QCOMPARE(list->rowAt(0)->id(), QString("u1001"));
    // Above the cursor, 2 px to its right; typing goes on in the input.
    const QRect cursor = m_edit->cursorRect();
    const QPoint top = m_edit->viewport()->mapToGlobal(cursor.topLeft());
    QCOMPARE(m_picker->geometry().bottom() + 1, top.y());
    QCOMPARE(m_picker->x(), top.x() + 2);
    QVERIFY(m_edit->hasFocus());
}

void TestSearchGroupMemberWin::popupStaysOnScreen_data() {
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("room above") << QPoint(100, 300) << QPoint(102, 180);
    QTest::newRow("no room above") << QPoint(100, 50) << QPoint(102, 68);
    QTest::newRow("right edge") << QPoint(790, 300) << QPoint(640, 180);
}

void TestSearchGroupMemberWin::popupStaysOnScreen() {
    QFETCH(QPoint, cursor);
    QFETCH(QPoint, expected);
    QCOMPARE(memberPopupPosition(cursor, 18, QSize(160, 120), QRect(0, 0, 800, 600)), expected);
}

void TestSearchGroupMemberWin::keysMoveSelectionWhileShown() {
    type("@");
    deliver(*m_picker, 3, "");
    CBaseListWidget* list = m_picker->memberList();
    const int position = m_edit->textCursor().position();
    QTest::keyClick(m_edit, Qt::Key_Down);
    QCOMPARE(list->currentRowItem(), list->rowAt(2));
    QTest::keyClick(m_edit, Qt::Key_Up);
    QTest::keyClick(m_edit, Qt::Key_Up);
    QTest::keyClick(m_edit, Qt::Key_Up);
    QCOMPARE(list->currentRowItem(), list->rowAt(0));
    QCOMPARE(list->rowAt(0)->listItem()->background().color(), QColor("#e2e2e2"));
    QCOMPARE(list->rowAt(2)->listItem()->background().color(), QColor("#f5f5f5"));
    // The keys were the list's: the text cursor did not move.
    QCOMPARE(m_edit->textCursor().position(), position);
    QTest::keyClick(m_edit, Qt::Key_Down);
    QCOMPARE(list->currentRowItem(), list->rowAt(1));
}

void TestSearchGroupMemberWin::returnInsertsNameAsText() {
    const QStringList names = {"<b>王</b>&amp;", "李娜"};
    type("hi @<");
    deliver(*m_picker, 2, "<", kGroup, names);
    QTest::keyClick(m_edit, Qt::Key_Up);
    QTest::keyClick(m_edit, Qt::Key_Return);
    QCOMPARE(text(), QString("hi @<b>王</b>&amp; "));
    QVERIFY(!m_edit->isAtKeyActive());
    QVERIFY(!m_picker->isVisible());
    // The arrows are the input's own again.
    QTest::keyClick(m_edit, Qt::Key_Up);
    QCOMPARE(text(), QString("hi @<b>王</b>&amp; "));
}

void TestSearchGroupMemberWin::clickInserts() {
    type("@李");
    deliver(*m_picker, 2, "李");
    CBaseListWidget* list = m_picker->memberList();
    emit list->ItemClicked(list->rowAt(1));
    QCOMPARE(text(), QString("@李娜 "));
    QVERIFY(!m_picker->isVisible());
}

void TestSearchGroupMemberWin::ignoredAndHidingResults() {
    type("@张");
    // Another group's result and an older key's result change nothing.
    deliver(*m_picker, 3, "张", "g-lunch");
    QVERIFY(!m_picker->isVisible());
    deliver(*m_picker, 4, "");
    QVERIFY(!m_picker->isVisible());
    deliver(*m_picker, 2, "张");
    QVERIFY(m_picker->isVisible());
    QCOMPARE(m_picker->memberList()->count(), 2);
    // A failed search hides it without a word.
    m_picker->update(NT_GROUP_MEMBER_SEARCH, NS_FAILURE, toUnicode(kGroup), L"张", nullptr);
    QVERIFY(!m_picker->isVisible());
    deliver(*m_picker, 2, "张");
    QVERIFY(m_picker->isVisible());
    // No match hides it; the @-mode stays and Return is the input's again.
    type("x");
    deliver(*m_picker, 0, "张x");
    QVERIFY(!m_picker->isVisible());
    QVERIFY(m_edit->isAtKeyActive());
    // A result after the mode ended only empties the list.
    m_edit->setAtKeyStatus(false);
    deliver(*m_picker, 2, "张x");
    QVERIFY(!m_picker->isVisible());
    QCOMPARE(m_picker->memberList()->count(), 0);
}

void TestSearchGroupMemberWin::mousePressOrHideEndsMode() {
    type("@");
    deliver(*m_picker, 2, "");
    QVERIFY(m_picker->isVisible());
    QTest::mouseClick(m_edit->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(!m_edit->isAtKeyActive());
    QVERIFY(!m_picker->isVisible());

    type("@");
    deliver(*m_picker, 2, "");
    QVERIFY(m_picker->isVisible());
    // A press on the main window itself ends the mode too.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(m_main, &press);
    QVERIFY(!m_edit->isAtKeyActive());
    QVERIFY(!m_picker->isVisible());

    type("@");
    deliver(*m_picker, 2, "");
    m_chat->hide();
    QVERIFY(!m_edit->isAtKeyActive());
    QVERIFY(!m_picker->isVisible());
}

QTEST_MAIN(TestSearchGroupMemberWin)
#include "tst_searchgroupmemberwin.moc"
