// The shared-files window offscreen, on a core without a server: the frame's
// widgets, load states and count, drags and drops, the rows a list makes
// (local names kept inside the save folder, downloaded only at the listed
// size), the row state table driven through the transfer observer, pause
// re-keying, the row menu, opening files safely, and removal waiting for the
// server's answer.
#include <QTest>

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMovie>
#include <QTemporaryDir>
#include <QUuid>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/DataList.h"
#include "Orvel/data/CloudFile.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/ProgressBar.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SessionWinDialogs.h"
#include "UI/Core/SkinManager.h"
#include "UI/groups/GroupShareWin.h"
#include "UI/groups/GroupWindowRules.h"
#include "GroupsTestSupport.h"
#include "fixtures/OfflineCore.h"
#include "fixtures/UrlRecorder.h"

namespace {

const QString kGroup = QStringLiteral("g-desktop");
const QString kMe = QStringLiteral("u1001");

// Builds one entry as a group's list would carry it. The type is the text after the last dot
// ("setup.sh" gives "sh", "noext" gives an empty type), and the owner's name follows from ownerId:
// kMe makes the file the user's own, any other id somebody else's.
CCloudFile cloudFile(const QString& id, const QString& name, qint64 length,
                     const QString& ownerId = QStringLiteral("u1002")) {
    CCloudFile file;
    file.id = toUnicode(id);
    file.name = toUnicode(name);
    const int dot = name.lastIndexOf('.');
    file.fileType = toUnicode(dot >= 0 ? name.mid(dot + 1) : QString());
    file.ownerId = toUnicode(ownerId);
    file.ownerName = toUnicode(ownerId == kMe ? QStringLiteral("张伟") : QStringLiteral("李娜"));
    file.length = length;
    file.createTime = 1717200000000LL;
    return file;
}

// Event 20 for the group with these files.
void deliverList(CGroupShareWin& win, const QList<CCloudFile>& files,
                 const QString& group = kGroup) {
    // The list lives on this stack frame and is handed over by pointer, so the window has to take
    // what it needs before update returns. The call goes straight to the window, so the rows can
    // be checked on the next line.
    CDataList list;
    for (const CCloudFile& file : files) {
        list.upsert(file);
    }
    win.update(NT_GROUP_FILE_LIST, NS_SUCCESS, toUnicode(group), UnicodeString(), &list);
}

// A drag that enters and drops, as the toolkit delivers one.
void sendDrop(QWidget* target, QMimeData* data) {
    QDragEnterEvent enter(QPoint(10, 100), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 100), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// The frame with its one overridable hook recorded.
class DropRecorder : public CBaseGroupShareWin {
public:
    QStringList dropped;
    void onFileDropped(const QString& path) override { dropped << path; }
};

}  // namespace

// Each test builds its own window on the one core opened in initTestCase and drives it by calling
// update, the onbtn... handlers and the onTransfer... callbacks directly. What the window sends,
// asks or opens ends up in the recorder members, which init empties before every test and every
// data row.
class TestGroupShareWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void frameWidgets();
    void loadStates_data();
    void loadStates();
    void countFollowsRows();
    void dragEnterWantsUriList_data();
    void dragEnterWantsUriList();
    void dropCallsHookPerUrl();
    void onlyReadableLocalFilesAreUploaded();
    void listOfThisGroupOnlyAndOnce();
    void failedListShowsError();
    void hostileNamesStayInsideFolder_data();
    void hostileNamesStayInsideFolder();
    void downloadedOnlyAtListedSize();
    void emptySaveFolderMeansFilesFolder();
    void rowStateTable();
    void uploadRowsAndPauseReKeying();
    void dialogUploadShowsListFirst();
    void menuEntries();
    void lookNeverRunsAProgram();
    void removalWaitsForServer();

private:
    // Null when the window has no row of that id; the tests use this both to find a row and to
    // show that it is gone.
    CBaseListItemEx* rowOf(CGroupShareWin& win, const QString& id) {
        return win.fileList()->findRow(id);
    }
    // Makes row the one onRemoveItem acts on, as a right-click would.
    void aimContextMenu(CGroupShareWin& win, CBaseListItemEx* row);

    CSkinManager* m_skin = nullptr;
    // Parent of all save folders and home of the files to upload; it is deleted with the test
    // object.
    QTemporaryDir m_dir;
    // The save folder of the current test, without the trailing slash that the setting carries.
    QString m_folder;
    // Commands the core would have sent, in order. Showing a window adds its getGroupFiles here,
    // so a test that counts later commands clears the list after show.
    QList<QJsonObject> m_commands;
    // Every message box that came up, as "title|text".
    QStringList m_boxes;
    // The answer given to every message box; init sets it back to true.
    bool m_confirm = true;
    UrlRecorder m_urls;
};

void TestGroupShareWin::initTestCase() {
    m_skin = new CSkinManager(QStringLiteral("://Image/skin.ini"));
    QVERIFY(m_dir.isValid());
    QVERIFY(openOfflineCore(kMe, QStringLiteral("张伟")));
    // File URLs now go to the recorder's "open" slot instead of the desktop. The handler is
    // process-wide and points at a member, hence the unset in cleanupTestCase.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
}

void TestGroupShareWin::cleanupTestCase() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    delete m_skin;
}

void TestGroupShareWin::init() {
    // A new folder per test, because a file left by one test would change the next: rowStateTable
    // writes a 3-byte a.txt, and another test listing a.txt with length 3 would then find it
    // downloaded already.
    m_folder = m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QVERIFY(QDir().mkpath(m_folder));
    orvel()->config()->userConfig.update(
        [this](CUserSettings& s) { s.fileSavePath = toUnicode(m_folder + "/"); });
    m_commands.clear();
    m_boxes.clear();
    m_confirm = true;
    m_urls.opened.clear();
    // This handler and the answerer below capture this and are held outside the test object, so
    // cleanup replaces both with empty ones.
    orvel()->setCommandSeam([this](const QJsonObject& command) { m_commands << command; });
    CMessageBox::setAnswerer(
        [this](const QString& title, const QString& text, QWidget*, bool, bool) {
            m_boxes << title + "|" + text;
            return m_confirm;
        });
}

void TestGroupShareWin::cleanup() {
    orvel()->setCommandSeam({});
    CMessageBox::setAnswerer({});
    // The answers set in dialogUploadShowsListFirst capture that test's locals by reference and
    // must not outlive it.
    SessionWinDialogs::setOpenAnswer({});
}

// The window must be shown and exposed first: the position is taken from the row's laid-out
// rectangle, which is empty for a hidden row. A failed check leaves only this helper, and the
// calling test runs on with the failure recorded.
void TestGroupShareWin::aimContextMenu(CGroupShareWin& win, CBaseListItemEx* row) {
    CBaseListWidget* list = win.fileList();
    const QRect rect = list->visualItemRect(row->listItem());
    QVERIFY(!rect.isEmpty());
    QCOMPARE(list->noteContextMenuRow(list->viewport()->mapToGlobal(rect.center())), row);
}

void TestGroupShareWin::frameWidgets() {
    CGroupShareWin win(kGroup, QStringLiteral("桌面<b>组</b>"));
    QCOMPARE(win.size(), QSize(435, 470));
    QVERIFY(win.isFixed());
    QVERIFY(win.acceptDrops());
    QCOMPARE(win.windowTitle(), QString("群组共享-桌面<b>组</b>"));
    QCOMPARE(win.titleLabel()->fullText(), QString("群组共享-桌面<b>组</b>"));
    // With plain text the tags in a group name are shown as typed and not rendered.
    QCOMPARE(win.titleLabel()->textFormat(), Qt::PlainText);
    // A long name is cut at the right end within the 240 px label.
    win.setTitleText("群组共享-" + QString(40, QChar(0x957f)));
    // U+2026 is the ellipsis. The prefix checked next survives because only the tail is cut.
    QVERIFY(win.titleLabel()->text().endsWith(QChar(0x2026)));
    QVERIFY(win.titleLabel()->text().startsWith("群组共享-"));
    QVERIFY(win.titleLabel()->width() <= 240);
    QCOMPARE(win.titleBar()->height(), 40);
    QVERIFY(win.titleBar()->closeButton());
    QCOMPARE(win.uploadButton()->text(), QString("上传"));
    QCOMPARE(win.uploadButton()->size(), QSize(55, 25));
    QCOMPARE(win.fileList()->height(), 376);
    QVERIFY(win.loadingAnimation()->movie());
    QVERIFY(win.loadingAnimation()->movie()->fileName().endsWith("/public/gif/twoBubble.gif"));
    // The file name alone would also match if the resource were absent; isValid shows that the
    // animation can be read.
    QVERIFY(win.loadingAnimation()->movie()->isValid());
    // Built loading; the first show asks for this group's list.
    QVERIFY(win.fileList()->isHidden());
    QVERIFY(!win.loadingBox()->isHidden());
    QVERIFY(win.countLabel()->text().isEmpty());
    win.show();
    // Construction and show are counted together: exactly one request comes out of both.
    QCOMPARE(m_commands.size(), 1);
    QCOMPARE(m_commands[0].value("type").toString(), QString("getGroupFiles"));
    QCOMPARE(m_commands[0].value("id").toString(), kGroup);
    // The title bar's colour and the upload button's skin.
    QVERIFY(win.uploadButton()->styleSheet().contains("1ccded", Qt::CaseInsensitive));
    QVERIFY(win.titleBar()->styleSheet().contains("e4e8e6", Qt::CaseInsensitive));
}

void TestGroupShareWin::loadStates_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("list");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("errorText");
    // Each row starts from state 1 with "旧的错误".
    QTest::newRow("list") << 0 << "" << true << false << false << "旧的错误";
    QTest::newRow("error with text") << 1 << "服务器忙" << false << false << true << "服务器忙";
    // State 1 replaces the old text even when none is given; an empty text becomes the default
    // one.
    QTest::newRow("error without text") << 1 << "" << false << false << true << "加载错误!";
    // Outside state 1 the text is ignored: "x" does not reach the label, which still holds the
    // earlier error.
    QTest::newRow("loading") << 2 << "x" << false << true << false << "旧的错误";
    // A state other than 0, 1 and 2 shows the error page, but with whatever text the label had
    // before.
    QTest::newRow("unknown state") << 7 << "x" << false << false << true << "旧的错误";
}

void TestGroupShareWin::loadStates() {
    QFETCH(int, state);
    QFETCH(QString, text);
    CBaseGroupShareWin win;
    win.setLoadState(1, "旧的错误");
    win.setLoadState(state, text);
    QFETCH(bool, list);
    QFETCH(bool, loading);
    QFETCH(bool, error);
    QFETCH(QString, errorText);
    // isHidden is asked and not isVisible, because the window is never shown and isVisible would
    // be false for all of its children.
    QCOMPARE(!win.fileList()->isHidden(), list);
    QCOMPARE(!win.loadingBox()->isHidden(), loading);
    QCOMPARE(!win.loadingAnimation()->isHidden(), loading);
    // The animation has to be stopped as well as hidden when the state is not loading.
    QCOMPARE(win.loadingAnimation()->movie()->state() == QMovie::Running, loading);
    QCOMPARE(!win.errorLabel()->isHidden(), error);
    QCOMPARE(win.errorLabel()->text(), errorText);
}

void TestGroupShareWin::countFollowsRows() {
    CGroupShareWin win(kGroup, "g");
    // An empty list shows the list, and the count stays empty.
    deliverList(win, {});
    QVERIFY(!win.fileList()->isHidden());
    QVERIFY(win.countLabel()->text().isEmpty());
    deliverList(win, {cloudFile("f1", "a.txt", 3), cloudFile("f2", "b.txt", 3)});
    QCOMPARE(win.countLabel()->text(), QString("共2个文件"));
    win.fileList()->removeRowById("f1");
    win.fileList()->removeRowById("f2");
    // Zero is written out here because rows existed before; only a list that was empty from the
    // start leaves the label blank.
    QCOMPARE(win.countLabel()->text(), QString("共0个文件"));

    // The user's own removal of the last file: counted while the server
    // decides, "共0个文件" once it agrees.
    deliverList(win, {cloudFile("f3", "c.txt", 3, kMe)});
    QCOMPARE(win.countLabel()->text(), QString("共1个文件"));
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    aimContextMenu(win, rowOf(win, "f3"));
    // The removal takes its row from the context menu aimed just before. The row is hidden but
    // stays in the list until the answer, so the count is still 1.
    win.onRemoveItem(false);
    QCOMPARE(win.countLabel()->text(), QString("共1个文件"));
    // For this event the third argument is the file's id, while for the list event it is the
    // group's.
    win.update(NT_GROUP_FILE_DELETED, NS_SUCCESS, L"f3", UnicodeString(), nullptr);
    QVERIFY(!rowOf(win, "f3"));
    QCOMPARE(win.countLabel()->text(), QString("共0个文件"));
}

void TestGroupShareWin::dragEnterWantsUriList_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("uri list") << "text/uri-list" << true;
    QTest::newRow("plain text") << "text/plain" << false;
    QTest::newRow("html") << "text/html" << false;
}

void TestGroupShareWin::dragEnterWantsUriList() {
    QFETCH(QString, format);
    CBaseGroupShareWin win;
    QMimeData data;
    // The same bytes, a valid file URI, go under each format, so only the format name can decide.
    data.setData(format, "file:///tmp/x\r\n");
    QDragEnterEvent enter(QPoint(10, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The event starts refused, so it can end up accepted only through the window.
    enter.setAccepted(false);
    QFETCH(bool, accepted);
    QApplication::sendEvent(&win, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
}

void TestGroupShareWin::dropCallsHookPerUrl() {
    DropRecorder win;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/b.txt"), QUrl::fromLocalFile("/tmp/a.txt"),
                  QUrl("https://example.invalid/c.txt")});
    sendDrop(&win, &data);
    // The order of the URLs is kept, not sorted. The web address has no local path, yet the hook
    // still runs with an empty string, so an override has to cope with one.
    QCOMPARE(win.dropped, QStringList({"/tmp/b.txt", "/tmp/a.txt", ""}));
}

void TestGroupShareWin::onlyReadableLocalFilesAreUploaded() {
    CGroupShareWin win(kGroup, "g");
    const QString file = m_dir.filePath("drop.report.txt");
    QVERIFY(writeBytes(file, "12345"));
    QMimeData data;
    // A folder, a web address, a missing file and one readable file: only the last may become a
    // row.
    data.setUrls({QUrl::fromLocalFile(m_dir.path()), QUrl("https://example.invalid/c.txt"),
                  QUrl::fromLocalFile(m_dir.filePath("missing.txt")), QUrl::fromLocalFile(file)});
    sendDrop(&win, &data);
    QCOMPARE(win.fileList()->count(), 1);
    CBaseListItemEx* row = win.fileList()->rowAt(0);
    // QUuid reads a string it can't parse as null, so this proves that the new row is keyed by a
    // UUID made for the transfer, not by the path or name.
    QCOMPARE(QUuid(row->id()).isNull(), false);
    // The name up to its first dot; the owner is the user.
    QCOMPARE(row->fileName(), QString("drop"));
    QCOMPARE(row->fileOwner(), QString("张伟"));
    QCOMPARE(row->property("path").toString(), file);
    QCOMPARE(row->property("upload").toBool(), true);
    QCOMPARE(fileStateOf(row), 3);
    // Dropped while loading: the row waits, hidden, for the list.
    QVERIFY(win.fileList()->isHidden());
}

void TestGroupShareWin::listOfThisGroupOnlyAndOnce() {
    CGroupShareWin win(kGroup, "g");
    // A list for another group must not even end the loading state.
    deliverList(win, {cloudFile("f9", "other.txt", 1)}, "g-lunch");
    QVERIFY(win.fileList()->isHidden());
    QCOMPARE(win.fileList()->count(), 0);
    deliverList(win, {cloudFile("f1", "a.txt", 3), cloudFile("f2", "b.txt", 4)});
    // A later list adds to the rows and doesn't replace them: f2 comes twice but keeps its single
    // row, f1 stays although it is missing here, and f3 goes to the end.
    deliverList(win, {cloudFile("f2", "b.txt", 4), cloudFile("f3", "c.txt", 5)});
    QStringList ids;
    for (int i = 0; i < win.fileList()->count(); ++i) {
        ids << win.fileList()->rowAt(i)->id();
    }
    QCOMPARE(ids, QStringList({"f1", "f2", "f3"}));
    CBaseListItemEx* row = rowOf(win, "f1");
    QCOMPARE(row->fileName(), QString("a.txt"));
    QCOMPARE(row->fileOwner(), QString("李娜"));
    QCOMPARE(fileStateOf(row), 1);
}

void TestGroupShareWin::failedListShowsError() {
    CGroupShareWin win(kGroup, "g");
    // A failure comes with a null list, so update has to look at the status before it touches the
    // data.
    win.update(NT_GROUP_FILE_LIST, NS_FAILURE, toUnicode(kGroup), L"群文件服务不可用", nullptr);
    QVERIFY(win.fileList()->isHidden());
    QVERIFY(!win.errorLabel()->isHidden());
    QCOMPARE(win.errorLabel()->text(), QString("群文件服务不可用"));
    // The first failure's text must not linger: an empty one brings the default text back.
    win.update(NT_GROUP_FILE_LIST, NS_FAILURE, toUnicode(kGroup), UnicodeString(), nullptr);
    QCOMPARE(win.errorLabel()->text(), QString("加载错误!"));
}

void TestGroupShareWin::hostileNamesStayInsideFolder_data() {
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("local");
    // Only the last path segment is kept. The type "txt" is not appended to a name that is usable
    // without it, so the result is "x".
    QTest::newRow("parent") << "../x"
                            << "x";
    QTest::newRow("sub folder") << "a/b"
                                << "b";
    // Backslashes separate folders too, whatever the platform's own separator is.
    QTest::newRow("backslashes") << "..\\..\\evil.sh"
                                 << "evil.sh";
    // Nothing usable is left of "..", so the name is built from the file's id and type: "f-id" and
    // "txt". The empty name below takes the same way.
    QTest::newRow("dot dot") << ".."
                             << "f-id.txt";
    QTest::newRow("empty") << ""
                           << "f-id.txt";
    QTest::newRow("hidden") << ".bashrc"
                            << "bashrc";
    // Joined from pieces because a string literal would end at the NUL. The character is dropped
    // and the rest closes up.
    QTest::newRow("NUL") << QString("a") + QChar(0) + "b.txt"
                         << "ab.txt";
    QTest::newRow("html") << "<img src=x>.txt"
                          << "<img src=x>.txt";
    QTest::newRow("plain") << "报告 v2.docx"
                           << "报告 v2.docx";
}

void TestGroupShareWin::hostileNamesStayInsideFolder() {
    QFETCH(QString, listed);
    QFETCH(QString, local);
    // The rule is checked on the function alone first, then below on the path the window really
    // gives the row.
    QCOMPARE(sharedFileLocalName(listed, "f-id", "txt"), local);
    CGroupShareWin win(kGroup, "g");
    CCloudFile file = cloudFile("f-id", listed, 3);
    // cloudFile takes the type from the name, which would leave it empty for "..", and the
    // expected fallback name needs "txt".
    file.fileType = L"txt";
    deliverList(win, {file});
    CBaseListItemEx* row = rowOf(win, "f-id");
    QVERIFY(row);
    const QString path = row->property("path").toString();
    // The parent must be the save folder itself; a path in a folder above or below it would fail
    // here.
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_folder).absoluteFilePath());
    QCOMPARE(QFileInfo(path).fileName(), local);
    // The name shown is the listed one, as plain text.
    QCOMPARE(row->fileName(), listed);
    QCOMPARE(row->fileButton(1)->text(), QString("下载"));
}

void TestGroupShareWin::downloadedOnlyAtListedSize() {
    QVERIFY(writeBytes(m_folder + "/same.txt", "12345"));
    QVERIFY(writeBytes(m_folder + "/other.txt", "12"));
    CGroupShareWin win(kGroup, "g");
    // The files on disk have 5 and 2 bytes. f1 matches name and size and counts as downloaded; f2
    // expects 5 bytes where 2 are found; f3 matches as well, but f1's row already holds that path;
    // f4 has no extension to put a number before.
    deliverList(win, {cloudFile("f1", "same.txt", 5), cloudFile("f2", "other.txt", 5),
                      cloudFile("f3", "same.txt", 5), cloudFile("f4", "noext", 1)});
    QCOMPARE(fileStateOf(rowOf(win, "f1")), 2);
    QCOMPARE(rowOf(win, "f1")->property("path").toString(), m_folder + "/same.txt");
    // A file of that name but another size is someone else's: a free name.
    QCOMPARE(fileStateOf(rowOf(win, "f2")), 1);
    QCOMPARE(rowOf(win, "f2")->property("path").toString(), m_folder + "/other (1).txt");
    // Two listed files of one name never share a local file.
    QCOMPARE(fileStateOf(rowOf(win, "f3")), 1);
    QCOMPARE(rowOf(win, "f3")->property("path").toString(), m_folder + "/same (1).txt");
    QCOMPARE(rowOf(win, "f4")->property("path").toString(), m_folder + "/noext");
    // A dot at the very start does not begin an extension, so the number goes to the end. In the
    // next case only the part after the last dot counts as the extension.
    QCOMPARE(numberedFileName(".profile", 2), QString(".profile (2)"));
    QCOMPARE(numberedFileName("a.tar.gz", 1), QString("a.tar (1).gz"));
}

void TestGroupShareWin::emptySaveFolderMeansFilesFolder() {
    // Undoes what init has just set; the next init sets a folder again.
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.fileSavePath.clear(); });
    const QString files = toQString(orvel()->config()->paths.filesDir);
    QVERIFY(!files.isEmpty());
    CGroupShareWin win(kGroup, "g");
    deliverList(win, {cloudFile("f1", "a.txt", 3)});
    const QString path = rowOf(win, "f1")->property("path").toString();
    QCOMPARE(path, QDir(files).filePath("a.txt"));
}

// The states seen here: 1 offers the download, 2 is complete, 3 is running. Uploads also have 4,
// paused. Transfer callbacks find their row by id, and an id without a row is ignored.
void TestGroupShareWin::rowStateTable() {
    CGroupShareWin win(kGroup, "g");
    deliverList(win, {cloudFile("f1", "a.txt", 3), cloudFile("f2", "b.txt", 3)});
    CBaseListItemEx* row = rowOf(win, "f1");
    QCOMPARE(fileStateOf(row), 1);
    win.onbtnDownload("f1");
    QCOMPARE(fileStateOf(row), 3);
    // The folder is made on demand.
    QVERIFY(QFileInfo(m_folder).isDir());
    win.onTransferProgress(L"f1", 40);
    QCOMPARE(row->progressBar()->value(), 40);
    // Failures and other ids change nothing.
    win.onTransferFinished(L"f1", 404);
    QCOMPARE(fileStateOf(row), 3);
    win.onTransferProgress(L"nobody", 90);
    win.onTransferFinished(L"nobody", 200);
    QCOMPARE(row->progressBar()->value(), 40);
    // Pausing a download goes back to "下载".
    win.onbtnPause("f1");
    QCOMPARE(fileStateOf(row), 1);
    win.onbtnDownload("f1");
    // A download written with execute permission loses it on success; 206
    // counts like 200.
    const QString path = row->property("path").toString();
    // No transfer runs on the offline core, so the test itself puts the file where the row expects
    // it before reporting the end.
    QVERIFY(writeBytes(path, "abc"));
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    win.onTransferFinished(L"f1", 206);
    QCOMPARE(fileStateOf(row), 2);
    // The last progress reported was 40; finishing fills the bar itself.
    QCOMPARE(row->progressBar()->value(), 100);
    QVERIFY(!(QFile::permissions(path) & QFileDevice::ExeOwner));
    QCOMPARE(fileStateOf(rowOf(win, "f2")), 1);
}

void TestGroupShareWin::uploadRowsAndPauseReKeying() {
    CGroupShareWin win(kGroup, "g");
    deliverList(win, {cloudFile("f1", "a.txt", 3)});
    const QString first = m_dir.filePath("first.txt");
    const QString second = m_dir.filePath("second.txt");
    QVERIFY(writeBytes(first, "1"));
    QVERIFY(writeBytes(second, "22"));
    win.uploadLocalFile(first);
    win.uploadLocalFile(second);
    // The last upload topmost, above the listed files.
    QCOMPARE(win.fileList()->rowAt(0)->fileName(), QString("second"));
    QCOMPARE(win.fileList()->rowAt(1)->fileName(), QString("first"));
    QCOMPARE(win.fileList()->rowAt(2)->id(), QString("f1"));
    // The rows are held by pointer because their ids change below while the row objects stay the
    // same.
    CBaseListItemEx* a = win.fileList()->rowAt(1);
    CBaseListItemEx* b = win.fileList()->rowAt(0);
    const QString aTransfer = a->id();
    const QString bTransfer = b->id();

    // Paused before the server named the file: the transfer id stays, and
    // resuming starts a new upload rather than sending it as a file id.
    win.onbtnPause(aTransfer);
    QCOMPARE(fileStateOf(a), 4);
    QCOMPARE(a->id(), aTransfer);
    // Without a server id there is nothing to go on with, so the row gets a fresh transfer id.
    // Callbacks that still carry the old id then no longer find it.
    win.onbtnContinue(aTransfer);
    QCOMPARE(fileStateOf(a), 3);
    QVERIFY(a->id() != aTransfer);
    QVERIFY(!QUuid(a->id()).isNull());

    // Paused after the server's id came in: the row takes that id, and
    // resuming goes on under it.
    win.onTransferText(toUnicode(bTransfer), L"srv-b");
    win.onbtnPause(bTransfer);
    QCOMPARE(fileStateOf(b), 4);
    QCOMPARE(b->id(), QString("srv-b"));
    // Once the row carries the server's id, the entry under the old transfer id has to be gone.
    QVERIFY(!win.uploadFileIds().contains(bTransfer));
    win.onbtnContinue("srv-b");
    QCOMPARE(fileStateOf(b), 3);
    QCOMPARE(b->id(), QString("srv-b"));
    win.onTransferFinished(L"srv-b", 200);
    QCOMPARE(fileStateOf(b), 2);

    // A finished upload takes its server id, also when the id comes last.
    const QString aNow = a->id();
    // No server id is known yet, so the row ends complete under its transfer id; the text that
    // arrives afterwards re-keys it at once.
    win.onTransferFinished(toUnicode(aNow), 200);
    QCOMPARE(fileStateOf(a), 2);
    QCOMPARE(a->id(), aNow);
    win.onTransferText(toUnicode(aNow), L"srv-a");
    QCOMPARE(a->id(), QString("srv-a"));
}

void TestGroupShareWin::dialogUploadShowsListFirst() {
    CGroupShareWin win(kGroup, "g");
    const QString one = m_dir.filePath("one.txt");
    const QString two = m_dir.filePath("two.txt");
    QVERIFY(writeBytes(one, "1"));
    QVERIFY(writeBytes(two, "2"));
    QStringList captions;
    SessionWinDialogs::setOpenAnswer([&](const QString& caption, const QString& folder) {
        captions << caption + "|" + folder;
        // An empty answer stands for a cancelled dialog: no row is made and the window goes on
        // loading.
        return QStringList();
    });
    win.onbtnUpload();
    QCOMPARE(captions, QStringList({"打开|."}));
    QCOMPARE(win.fileList()->count(), 0);
    QVERIFY(win.fileList()->isHidden());
    SessionWinDialogs::setOpenAnswer([&](const QString&, const QString&) {
        return QStringList({one, two});
    });
    win.onbtnUpload();
    // No list has been delivered, yet picking files in the dialog brings the list up, unlike a
    // dropped file, whose row waits hidden.
    QVERIFY(!win.fileList()->isHidden());
    QCOMPARE(win.fileList()->count(), 2);
    // The files are taken in the order picked and each goes on top, so the last one comes first.
    QCOMPARE(win.fileList()->rowAt(0)->fileName(), QString("two"));
}

void TestGroupShareWin::menuEntries() {
    CGroupShareWin win(kGroup, "g");
    // Three bytes, as listed below, so f1 is both the user's own and already downloaded.
    QVERIFY(writeBytes(m_folder + "/mine.txt", "123"));
    // The owner's name equals the user's, but the id decides.
    CCloudFile sameName = cloudFile("f3", "same-name.txt", 3);
    sameName.ownerName = L"张伟";
    deliverList(win,
                {cloudFile("f1", "mine.txt", 3, kMe), cloudFile("f2", "theirs.txt", 3), sameName});
    QCOMPARE(win.itemMenuEntries(rowOf(win, "f1")), QStringList({"删除", "打开文件夹"}));
    QCOMPARE(win.itemMenuEntries(rowOf(win, "f2")), QStringList());
    QCOMPARE(win.itemMenuEntries(rowOf(win, "f3")), QStringList());
    QCOMPARE(win.itemMenuEntries(nullptr), QStringList());
    const QString upload = m_dir.filePath("up.txt");
    QVERIFY(writeBytes(upload, "1"));
    win.uploadLocalFile(upload);
    QCOMPARE(win.itemMenuEntries(win.fileList()->rowAt(0)), QStringList({"删除", "打开文件夹"}));

    // A right-click outside the rows is consumed and opens no menu.
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    // Four rows are in the list and the point lies close to its lower edge, below the last of
    // them.
    QContextMenuEvent outside(QContextMenuEvent::Mouse, QPoint(5, 370),
                              win.fileList()->viewport()->mapToGlobal(QPoint(5, 370)));
    QVERIFY(QApplication::sendEvent(win.fileList()->viewport(), &outside));
    QVERIFY(!win.fileList()->contextMenuRow());
}

void TestGroupShareWin::lookNeverRunsAProgram() {
    CGroupShareWin win(kGroup, "g");
    // The contents have the listed lengths, 3 and 7 bytes, so both rows start as downloaded and
    // can be looked at.
    QVERIFY(writeBytes(m_folder + "/notes.txt", "abc"));
    QVERIFY(writeBytes(m_folder + "/setup.sh", "echo hi"));
    deliverList(win, {cloudFile("f1", "notes.txt", 3), cloudFile("f2", "setup.sh", 7)});
    QCOMPARE(fileStateOf(rowOf(win, "f2")), 2);
    win.onbtnLook("f1");
    QCOMPARE(m_urls.opened, QList<QUrl>({QUrl::fromLocalFile(m_folder + "/notes.txt")}));
    m_urls.opened.clear();
    win.onbtnLook("f2");
    // Shown in its folder (the folder opens when no file manager answers),
    // never opened itself.
    for (const QUrl& url : m_urls.opened) {
        QVERIFY2(url != QUrl::fromLocalFile(m_folder + "/setup.sh"), qPrintable(url.toString()));
    }
}

void TestGroupShareWin::removalWaitsForServer() {
    CGroupShareWin win(kGroup, "g");
    deliverList(win,
                {cloudFile("f1", "<b>mine</b>.txt", 3, kMe), cloudFile("f2", "b.txt", 3, kMe)});
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    // Drops the getGroupFiles sent by show, so that only removals are counted from here on.
    m_commands.clear();

    // Not confirmed: nothing happens.
    m_confirm = false;
    aimContextMenu(win, rowOf(win, "f1"));
    win.onRemoveItem(false);
    QCOMPARE(m_boxes, QStringList({"删除文件|是否删除<b>mine</b>.txt?"}));
    QVERIFY(m_commands.isEmpty());
    QVERIFY(!rowOf(win, "f1")->listItem()->isHidden());

    // Confirmed: hidden while the server decides; success removes it.
    m_confirm = true;
    // No new aim is needed: the refused confirmation left f1 as the noted row.
    win.onRemoveItem(false);
    QCOMPARE(m_commands.size(), 1);
    QCOMPARE(m_commands[0].value("type").toString(), QString("delFile"));
    QCOMPARE(m_commands[0].value("id").toString(), QString("f1"));
    QVERIFY(rowOf(win, "f1")->listItem()->isHidden());
    QCOMPARE(win.countLabel()->text(), QString("共2个文件"));
    // Another window's removal is not this one's.
    win.update(NT_GROUP_FILE_DELETED, NS_SUCCESS, L"f2", UnicodeString(), nullptr);
    // This window has not asked to remove f2, so a success for it leaves the row alone.
    QVERIFY(rowOf(win, "f2"));
    win.update(NT_GROUP_FILE_DELETED, NS_SUCCESS, L"f1", UnicodeString(), nullptr);
    QVERIFY(!rowOf(win, "f1"));
    QCOMPARE(win.countLabel()->text(), QString("共1个文件"));

    // Refused: the row comes back and the server's text is shown.
    m_boxes.clear();
    aimContextMenu(win, rowOf(win, "f2"));
    win.onRemoveItem(false);
    QVERIFY(rowOf(win, "f2")->listItem()->isHidden());
    win.update(NT_GROUP_FILE_DELETED, NS_FAILURE, L"f2", L"只有上传者或群管理员可以删除该文件",
               nullptr);
    QVERIFY(!rowOf(win, "f2")->listItem()->isHidden());
    // The refusal's box may come up only once the event loop runs, hence the wait. Entry 0 is the
    // confirmation, entry 1 the server's text.
    QTRY_COMPARE(m_boxes.size(), 2);
    QCOMPARE(m_boxes[1], QString("删除文件|只有上传者或群管理员可以删除该文件"));
}

QTEST_MAIN(TestGroupShareWin)
#include "tst_groupsharewin.moc"
