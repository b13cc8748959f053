// The @-member popup on a real X server with a window manager (Xvfb and
// openbox), typed into with xdotool: it shows above the text cursor without
// taking the activation, and typing goes on in the chat input. The test
// starts its own X server through xvfb-run and skips with a message when
// none can start.
#include <QTest>

#include <QProcess>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "Orvel/Orvel.h"
#include "Orvel/core/DataList.h"
#include "Orvel/data/GroupMember.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/TextEdit.h"
#include "UI/groups/SearchGroupMemberWin.h"
#include "fixtures/OfflineCore.h"
#include "fixtures/XvfbTestMain.h"
#include "ui/WindowManagerReady.h"

namespace {

QString g_skipReason;

bool xdotool(const QStringList& args) {
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

}  // namespace

class TestMentionPopupX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void popupAboveCursorWhileTyping();

private:
    QProcess m_wm;
    CSkinManager* m_skin = nullptr;
    CFaceManager* m_faces = nullptr;
};

void TestMentionPopupX11::initTestCase() {
    if (!g_skipReason.isEmpty()) {
        QSKIP(qPrintable(g_skipReason));
    }
    if (QStandardPaths::findExecutable("openbox").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty()) {
        QSKIP("openbox or xdotool missing: run scripts/setup.sh");
    }
    m_skin = new CSkinManager(QStringLiteral("://Image/skin.ini"));
    m_faces = new CFaceManager;
    QVERIFY(openOfflineCore("u1001", "张伟"));
    // The answers come from the test, not from a store without the group.
    orvel()->setCommandSeam([](const QJsonObject&) {});
    m_wm.setProgram("openbox");
    m_wm.setArguments({"--sm-disable"});
    m_wm.start();
    QVERIFY(m_wm.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(windowManagerRunning(), 30000);
}

void TestMentionPopupX11::cleanupTestCase() {
    orvel()->setCommandSeam({});
    if (m_wm.state() != QProcess::NotRunning) {
        m_wm.terminate();
        m_wm.waitForFinished(5000);
    }
    delete m_faces;
    delete m_skin;
}

void TestMentionPopupX11::popupAboveCursorWhileTyping() {
    QWidget chat;
    auto* layout = new QVBoxLayout(&chat);
    layout->addStretch();
    auto* edit = new CTextEdit;
    edit->setFixedHeight(80);
    layout->addWidget(edit);
    chat.setGeometry(300, 300, 420, 300);
    auto* picker = new CSearchGroupMemberWin(QStringLiteral("g-desktop"), &chat);
    picker->attachInput(edit);
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat, kExposeTimeoutMs));
    // The window manager takes a moment to come up and give the activation.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            chat.activateWindow();
            return chat.isActiveWindow();
        }(),
        30000);
    edit->setFocus();

    QVERIFY(xdotool({"type", "--delay", "30", "hi @"}));
    QTRY_VERIFY_WITH_TIMEOUT(edit->isAtKeyActive(), 30000);
    CDataList list;
    for (const char* id : {"u1002", "u1008", "u1011"}) {
        CGroupMember member;
        member.id = toUnicode(QLatin1String(id));
        member.name = L"成员" + member.id;
        list.upsert(member);
    }
    picker->update(NT_GROUP_MEMBER_SEARCH, NS_SUCCESS, L"g-desktop", UnicodeString(), &list);
    QTRY_VERIFY_WITH_TIMEOUT(picker->isVisible(), 30000);
    const QPoint cursorTop = edit->viewport()->mapToGlobal(edit->cursorRect().topLeft());
    QTRY_COMPARE_WITH_TIMEOUT(picker->frameGeometry().bottom() + 1, cursorTop.y(), 30000);
    QCOMPARE(picker->height(), 120);
    // The last row, nearest the cursor, is marked.
    QTRY_COMPARE_WITH_TIMEOUT(QColor(picker->grab().toImage().pixel(150, 100)), QColor("#e2e2e2"),
                              30000);

    // Typing goes on in the input: the popup took neither focus nor activation.
    QVERIFY(xdotool({"type", "--delay", "30", "ab"}));
    QTRY_COMPARE_WITH_TIMEOUT(edit->toPlainText(), QString("hi @ab"), 30000);
    QVERIFY(chat.isActiveWindow());
    QVERIFY(edit->hasFocus());
    QVERIFY(picker->isVisible());
    // The arrow keys go to the list while it shows.
    QVERIFY(xdotool({"key", "Up"}));
    QTRY_COMPARE_WITH_TIMEOUT(picker->memberList()->currentRow(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(QColor(picker->grab().toImage().pixel(150, 60)), QColor("#e2e2e2"),
                              30000);
    QVERIFY(xdotool({"key", "Return"}));
    QTRY_COMPARE_WITH_TIMEOUT(edit->toPlainText(), QString("hi @成员u1008 "), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!picker->isVisible(), 30000);
}

// Re-runs itself under xvfb-run with the xcb platform; without an X server
// the tests run offscreen and skip.
int main(int argc, char** argv) {
    return xvfbTestMain<TestMentionPopupX11>(argc, argv, g_skipReason);
}

#include "tst_mentionpopupx11.moc"
