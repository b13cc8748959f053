// The shared-files window and the @-member picker against the test server,
// logged in as "demo" (u1001): a group's list, download, upload through the
// dialog and by a drop, pause and resume, removal by the uploader and its
// refusal for another's file; the picker from a group chat window, and a
// system group's member search whose answers come late.
#include <QTest>

#include <QKeyEvent>

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include "Orvel/core/ConfigService.h"
#include "PeerServices.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/Frame.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SessionWinDialogs.h"
#include "UI/chat/SessionWin.h"
#include "UI/chat/TextEdit.h"
#include "UI/groups/GroupShareWin.h"
#include "UI/groups/SearchGroupMemberWin.h"
#include "GroupsTestSupport.h"
#include "ui/LoggedInWindows.h"

namespace {

// Milliseconds, the ceiling for a wait on the server; a QTRY check goes on as soon as its
// condition holds, so a large value costs time only when a test fails.
const int kWait = 15000;

// The bytes repeat every 61 positions from the seed: with 'a' (97), index 60 holds 157 and index
// 61 holds 97 again. A piece written at the wrong offset breaks the pattern unless it is off by a
// multiple of 61, and different seeds keep one test's content apart from another's.
QByteArray contentOf(int size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        bytes[i] = char(seed + i % 61);
    }
    return bytes;
}

// A file that can't be opened reads as empty, so comparing it with the expected content fails the
// test.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList rowIds(CGroupShareWin& win) {
    QStringList ids;
    for (CBaseListItemEx* row : win.fileList()->rows()) {
        ids << row->id();
    }
    return ids;
}

}  // namespace

// The slots share one login and one test server, and run in the order declared with init() and
// cleanup() around each. Files from an earlier slot may still be listed in "g-desktop", so tests
// find their files by id and never compare the whole list.
class TestGroupWindowsServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void listAndDownload();
    void uploadThroughDialogAndDrop();
    void pausedDownloadAndUploadResume();
    void removalByUploaderAndRefusal();
    void chatWindowOpensOneShareWindowAndPicker();
    void systemGroupSearchWithLateAnswers();

private:
    // A shown window for the group whose list has arrived.
    std::unique_ptr<CGroupShareWin> openWindow(const QString& group);
    // Makes the row the target of the next onRemoveItem(), which takes no row itself.
    void aimContextMenu(CGroupShareWin& win, CBaseListItemEx* row);

    LoggedInWindows m_c;
    QTemporaryDir m_dir;
    QString m_folder;
    // Each message box since init() or the last clear, as "title|text".
    QStringList m_boxes;
};

void TestGroupWindowsServer::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(m_c.start());
    m_folder = m_dir.filePath("saved");
    // The setting ends in a slash while m_folder does not, so tests build expected paths as
    // m_folder + "/" + name.
    orvel()->config()->userConfig.update(
        [this](CUserSettings& s) { s.fileSavePath = toUnicode(m_folder + "/"); });
}

void TestGroupWindowsServer::cleanupTestCase() {
    m_c.stop();
}

void TestGroupWindowsServer::init() {
    m_boxes.clear();
    // Answers yes to every box at once and records it, so a confirmation needs no user and its
    // wording can be checked afterwards.
    CMessageBox::setAnswerer(
        [this](const QString& title, const QString& text, QWidget*, bool, bool) {
            m_boxes << title + "|" + text;
            return true;
        });
}

// Runs after a failed slot too, so a hold or scripted cut that a test left behind doesn't reach
// the next one.
void TestGroupWindowsServer::cleanup() {
    m_c.peer.clearScript();
    m_c.peer.services()->holdSearchGroupUser("", false);
    resetWindowTestDoubles();
}

// The file list stays hidden until the group's list has arrived, which is what the wait watches.
// Gives null if the window isn't exposed or the list doesn't come in time, so callers verify the
// result before using it.
std::unique_ptr<CGroupShareWin> TestGroupWindowsServer::openWindow(const QString& group) {
    auto win = std::make_unique<CGroupShareWin>(group, group);
    win->show();
    if (!QTest::qWaitForWindowExposed(win.get())) {
        return nullptr;
    }
    QTest::qWaitFor([&] { return !win->fileList()->isHidden(); }, kWait);
    // The move is needed: inside the conditional expression win is not moved implicitly, and a
    // unique_ptr can't be copied.
    return win->fileList()->isHidden() ? nullptr : std::move(win);
}

void TestGroupWindowsServer::aimContextMenu(CGroupShareWin& win, CBaseListItemEx* row) {
    CBaseListWidget* list = win.fileList();
    // Scrolling comes first, because the item's rectangle is in viewport coordinates and would lie
    // outside the viewport for a row out of view.
    list->scrollToItem(row->listItem());
    const QRect rect = list->visualItemRect(row->listItem());
    QCOMPARE(list->noteContextMenuRow(list->viewport()->mapToGlobal(rect.center())), row);
}

void TestGroupWindowsServer::listAndDownload() {
    const QByteArray content = contentOf(40000, 'a');
    // Added before the window opens, so the first list already contains it.
    const QString id =
        m_c.peer.services()->addGroupFile("g-desktop", content, "季度计划.txt", "txt", "u1002");
    auto win = openWindow("g-desktop");
    QVERIFY(win);
    QVERIFY(rowIds(*win).contains(id));
    CBaseListItemEx* row = win->fileList()->findRow(id);
    QCOMPARE(row->fileName(), QString("季度计划.txt"));
    QCOMPARE(row->fileOwner(), QString("李娜"));
    // Row states as these tests meet them: 1 is not downloaded, 3 under way, 2 finished, and 4 a
    // paused upload. A paused download goes back to 1.
    QCOMPARE(fileStateOf(row), 1);
    QCOMPARE(win->itemMenuEntries(row), QStringList());

    win->onbtnDownload(id);
    // Checked without running the event loop, so the click itself must set the state, before any
    // answer comes.
    QCOMPARE(fileStateOf(row), 3);
    QTRY_COMPARE_WITH_TIMEOUT(fileStateOf(row), 2, kWait);
    const QString path = row->property("path").toString();
    QCOMPARE(path, m_folder + "/季度计划.txt");
    QCOMPARE(readBytes(path), content);
    QCOMPARE(win->itemMenuEntries(row), QStringList({"打开文件夹"}));

    // A later window finds it downloaded.
    auto again = openWindow("g-desktop");
    QVERIFY(again);
    QCOMPARE(fileStateOf(again->fileList()->findRow(id)), 2);
}

void TestGroupWindowsServer::uploadThroughDialogAndDrop() {
    const QString chosen = m_dir.filePath("周报.final.txt");
    const QString dropped = m_dir.filePath("drop.bin");
    QVERIFY(writeBytes(chosen, contentOf(30000, 'b')));
    QVERIFY(writeBytes(dropped, contentOf(20000, 'c')));
    auto win = openWindow("g-desktop");
    QVERIFY(win);
    SessionWinDialogs::setOpenAnswer(
        [&](const QString&, const QString&) { return QStringList({chosen}); });
    win->onbtnUpload();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dropped)});
    // Both events are sent straight to the window and handled before sendEvent returns, so the new
    // rows can be read right after. The mime data must outlive both.
    QDragEnterEvent enter(QPoint(20, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(win.get(), &enter);
    QDropEvent drop(QPointF(20, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(win.get(), &drop);

    // New uploads go in at the top: the drop came second, so it is row 0 and the dialog's file row
    // 1.
    CBaseListItemEx* droppedRow = win->fileList()->rowAt(0);
    CBaseListItemEx* chosenRow = win->fileList()->rowAt(1);
    QCOMPARE(droppedRow->fileName(), QString("drop"));
    // While uploading, the row shows the name up to its first dot, "周报" for "周报.final.txt"; the
    // list from the server gives the full name, as checked at the end.
    QCOMPARE(chosenRow->fileName(), QString("周报"));
    QCOMPARE(chosenRow->fileOwner(), QString("张伟"));
    const QString transferId = chosenRow->id();
    // Finished, each row carries the server's file id.
    QTRY_COMPARE_WITH_TIMEOUT(fileStateOf(chosenRow), 2, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(fileStateOf(droppedRow), 2, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(chosenRow->id() != transferId, kWait);
    const QString chosenId = chosenRow->id();
    const QString droppedId = droppedRow->id();
    QCOMPARE(m_c.peer.heldBytes(chosenId), qint64(30000));

    // Both joined the group's list on the server.
    auto again = openWindow("g-desktop");
    QVERIFY(again);
    QVERIFY(rowIds(*again).contains(chosenId));
    QVERIFY(rowIds(*again).contains(droppedId));
    QCOMPARE(again->fileList()->findRow(chosenId)->fileName(), QString("周报.final.txt"));
}

void TestGroupWindowsServer::pausedDownloadAndUploadResume() {
    const QByteArray content = contentOf(300000, 'd');
    const QString id =
        m_c.peer.services()->addGroupFile("g-desktop", content, "大文件.dat", "dat", "u1002");
    auto win = openWindow("g-desktop");
    QVERIFY(win);
    CBaseListItemEx* row = win->fileList()->findRow(id);
    QVERIFY(row);
    // The body stops mid-way: the row shows "暂停" until the user acts (a
    // broken link would go on by itself from what came), and the pause
    // keeps what came for the next start.
    m_c.peer.pauseNextDownload(100000);
    win->onbtnDownload(id);
    // The pause must hit a running transfer, so wait until the server is holding the body after
    // 100000 of its 300000 bytes.
    QTRY_COMPARE_WITH_TIMEOUT(m_c.peer.heldRequests(kDownloadMidway), 1, kWait);
    QCOMPARE(fileStateOf(row), 3);
    win->onbtnPause(id);
    QCOMPARE(fileStateOf(row), 1);
    // The row changes at once but the core stops later; starting again before it has left status 2
    // would race with the old transfer. These status numbers are not the row states.
    QTRY_VERIFY_WITH_TIMEOUT(orvel()->getTransferStatus(toUnicode(id)) != 2, kWait);
    m_c.peer.hold(kDownloadMidway, false);
    win->onbtnDownload(id);
    QTRY_COMPARE_WITH_TIMEOUT(fileStateOf(row), 2, kWait);
    // Compares the joined file. Had the second start written the beginning again at offset 100000,
    // the pattern would not fit, as 100000 % 61 is 21 and not 0.
    QCOMPARE(readBytes(row->property("path").toString()), content);

    // An upload cut after its id came in resumes under that id.
    const QString local = m_dir.filePath("resume.dat");
    QVERIFY(writeBytes(local, content));
    m_c.peer.cutNextUpload(120000);
    win->uploadLocalFile(local);
    CBaseListItemEx* upload = win->fileList()->rowAt(0);
    const QString transferId = upload->id();
    QTRY_VERIFY_WITH_TIMEOUT(orvel()->getTransferStatus(toUnicode(transferId)) == 1, kWait);
    // The cut leaves the core at status 1 while the row still shows 3; only the pause moves the
    // row to 4.
    QCOMPARE(fileStateOf(upload), 3);
    win->onbtnPause(transferId);
    QCOMPARE(fileStateOf(upload), 4);
    // Read again because a row's id can change during an upload, and onbtnContinue() needs the
    // current one.
    const QString resumedId = upload->id();
    win->onbtnContinue(resumedId);
    QCOMPARE(fileStateOf(upload), 3);
    QTRY_COMPARE_WITH_TIMEOUT(fileStateOf(upload), 2, kWait);
    QVERIFY(upload->id() != transferId);
    QCOMPARE(m_c.peer.heldBytes(upload->id()), qint64(content.size()));
}

void TestGroupWindowsServer::removalByUploaderAndRefusal() {
    const QString mine = m_c.peer.services()->addGroupFile("g-desktop", contentOf(10, 'e'),
                                                           "mine.txt", "txt", "u1001");
    const QString theirs = m_c.peer.services()->addGroupFile("g-lunch", contentOf(10, 'f'),
                                                             "theirs.txt", "txt", "u1003");
    auto desktop = openWindow("g-desktop");
    QVERIFY(desktop);
    CBaseListItemEx* row = desktop->fileList()->findRow(mine);
    QVERIFY(row);
    QVERIFY(desktop->itemMenuEntries(row).contains("删除"));
    aimContextMenu(*desktop, row);
    desktop->onRemoveItem(false);
    QCOMPARE(m_boxes, QStringList({"删除文件|是否删除mine.txt?"}));
    // Looked up by id, since the old row pointer may no longer be valid after the removal.
    QTRY_VERIFY_WITH_TIMEOUT(!desktop->fileList()->findRow(mine), kWait);
    auto again = openWindow("g-desktop");
    QVERIFY(again);
    QVERIFY(!rowIds(*again).contains(mine));

    // Another's file: the menu offers no removal, and the server refuses it.
    auto lunch = openWindow("g-lunch");
    QVERIFY(lunch);
    CBaseListItemEx* other = lunch->fileList()->findRow(theirs);
    QVERIFY(other);
    QCOMPARE(lunch->itemMenuEntries(other), QStringList());
    // Cleared so that index 0 is the confirmation and index 1 the refusal.
    m_boxes.clear();
    aimContextMenu(*lunch, other);
    // Called directly, past the menu that offers nothing, so that the request reaches the server.
    lunch->onRemoveItem(false);
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes.size(), 2, kWait);
    QCOMPARE(m_boxes[1], QString("删除文件|只有上传者或群管理员可以删除该文件"));
    QVERIFY(!other->listItem()->isHidden());
    QVERIFY(lunch->fileList()->findRow(theirs));
}

void TestGroupWindowsServer::chatWindowOpensOneShareWindowAndPicker() {
    CSessionWin chat("g-desktop");
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat));
    QVERIFY(chat.memberPicker());
    QCOMPARE(chat.memberPicker()->input(), static_cast<QTextEdit*>(chat.textEdit()));
    chat.onBtnGroupShareClicked(false);
    // The accessible name is the class name followed directly by the group id, "CGroupShareWin" +
    // "g-desktop".
    auto* share =
        qobject_cast<CGroupShareWin*>(findWidgetByAccessibleName("CGroupShareWing-desktop"));
    QVERIFY(share);
    QVERIFY(share->isVisible());
    QVERIFY(share->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(share->windowTitle().startsWith("群组共享-"));
    chat.onBtnGroupShareClicked(false);
    QCOMPARE(findWidgetByAccessibleName("CGroupShareWing-desktop"), static_cast<QWidget*>(share));
    // The window deletes itself on close, so share must not be used from here on.
    share->close();

    // "@" in the chat input offers the group's members; Return picks one
    // and sends nothing.
    chat.textEdit()->setFocus();
    QTest::keyClicks(chat.textEdit(), "@");
    CSearchGroupMemberWin* picker = chat.memberPicker();
    QTRY_VERIFY_WITH_TIMEOUT(picker->isVisible(), kWait);
    QCOMPARE(picker->memberList()->count(), 7);
    // Three members give a height of 120 in tst_mentionpopupx11.cpp, 40 a row; seven would need
    // 280, so 200 shows that the height is capped.
    QCOMPARE(picker->height(), 200);
    // Taken before Return, which hides the picker.
    const QString chosen = picker->memberList()->currentRowItem()->name();
    QTest::keyClick(chat.textEdit(), Qt::Key_Return);
    QCOMPARE(chat.textEdit()->toPlainText(), "@" + chosen + " ");
    QVERIFY(!picker->isVisible());
}

void TestGroupWindowsServer::systemGroupSearchWithLateAnswers() {
    QWidget chat;
    auto* edit = new CTextEdit(&chat);
    chat.resize(400, 200);
    // Declared after chat, so it is destroyed first; otherwise chat would delete this stack object
    // as its child.
    CSearchGroupMemberWin picker("g-all", &chat);
    picker.attachInput(edit);
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat));
    edit->setFocus();
    // The answer for everyone is held until "张" has been answered.
    m_c.peer.services()->holdSearchGroupUser("");
    // Marks the place in the server's log, so that only requests made by this typing are matched
    // below.
    const int from = m_c.peer.receivedCount();
    QTest::keyClicks(edit, "@");
    typeText(edit, "张");
    QTRY_VERIFY_WITH_TIMEOUT(picker.isVisible(), kWait);
    const int shown = picker.memberList()->count();
    // Without this, an empty list would pass the loop below unchecked.
    QVERIFY(shown > 0);
    for (CBaseListItemEx* row : picker.memberList()->rows()) {
        QVERIFY2(row->name().contains("张"), qPrintable(row->name()));
    }
    // The late answer for everyone passes and changes nothing. The server
    // logs a request as it answers, so the line is looked for once it may go.
    m_c.peer.services()->holdSearchGroupUser("", false);
    CPeerLine everyone;
    QVERIFY(m_c.peer.waitFor(
        [](const CPeerLine& line) {
            return line.type == "searchGroupUser" &&
                   lineData(line).value("key").toString().isEmpty();
        },
        kWait, &everyone, from));
    // The log line shows only that the server answered. Until the client has received that id, an
    // unchanged count would prove nothing.
    QVERIFY(m_c.probe->waitForId(everyone.id, kWait));
    m_c.mark();
    QCOMPARE(picker.memberList()->count(), shown);
    QVERIFY(picker.isVisible());
}

QTEST_MAIN(TestGroupWindowsServer)
#include "tst_groupwindowsserver.moc"
