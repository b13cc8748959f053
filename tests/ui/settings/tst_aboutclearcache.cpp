// The about box as the tray menu opens it (texts, once, plain text) and the
// clear-cache dialog: its display states, the settings window's opener, the
// confirmation, the work off the GUI thread, and what each choice deletes.
#include <QSemaphore>
#include <QTest>

#include <QApplication>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QThread>

#include "MessageTables.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/Label.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/Widget.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/main/QiroMainWin.h"
#include "UI/settings/BaseAboutWin.h"
#include "UI/settings/ClearCacheWin.h"
#include "UI/settings/SystemSettingsWin.h"
#include "SettingsTestSupport.h"

namespace {
// Makes the missing folders first, as opening a QFile for writing creates the file but not its
// path; sub/报告.doc below needs this. The result is true only when the one byte was written.
bool writeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// Nothing is put between the two parts, so the folder has to end with its separator.
QString userPath(const UnicodeString& folder, const QString& name) {
    return toQString(folder) + name;
}
}  // namespace

// One user's folders serve all tests, from initTestCase() to cleanupTestCase(), while recorded
// message boxes and open windows are cleared around each test and data row. Message boxes do not
// open: the function set in init() records each one in m_fixture.boxes and answers with m_confirm.
class TestAboutClearCache : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void aboutBoxFromTrayMenu();
    void newDialogShowsTheChoices();
    void displayStates_data();
    void displayStates();
    void openedOnceFromSettings();
    void okAsksFirstThenWorksOffTheGuiThread_data();
    void okAsksFirstThenWorksOffTheGuiThread();
    void choicesDeleteTheirCaches();

private:
    SettingsFixture m_fixture;
    QTemporaryDir m_temp;
    bool m_confirm = true;
};

void TestAboutClearCache::initTestCase() {
    m_fixture.setUpWithUser();
}

void TestAboutClearCache::cleanupTestCase() {
    m_fixture.tearDownWithUser();
}

void TestAboutClearCache::init() {
    m_fixture.clearRecords();
    m_confirm = true;
    // The lambda reads m_confirm when a box is asked for, so a test may change the answer after
    // init(). It returns at once, so a click that asks a question comes back without waiting for a
    // user.
    CMessageBox::setAnswerer([this](const QString& title, const QString& text, QWidget* parent,
                                    bool showCancel, bool showOk) {
        m_fixture.boxes.append(ShownBox{title, text, parent, showCancel, showOk});
        return m_confirm;
    });
}

void TestAboutClearCache::cleanup() {
    // A cleaner set by a test holds references to that test's locals, so it must not outlive the
    // test. With an empty one the dialog does the real deleting, which choicesDeleteTheirCaches()
    // relies on.
    CClearCacheWin::setCleaner({});
    CSkinManager::instance()->setCompanyName(QString());
    // Windows left open could be found by name in the next test and taken for its own.
    SettingsFixture::closeAllWindows();
}

void TestAboutClearCache::aboutBoxFromTrayMenu() {
    CSkinManager* skin = CSkinManager::instance();
    // A name with tags in it shows that the label treats it as plain text: the tags have to come
    // out as typed.
    skin->setCompanyName("<b>启络</b>科技");
    CQiroMainWin main;
    main.onAboutTrayMenuClicked();
    auto* about = qobject_cast<CBaseAboutWin*>(findWidgetByAccessibleName("CBaseAboutWin"));
    QVERIFY(about);
    QVERIFY(about->isVisible());
    QCOMPARE(about->size(), QSize(330, 443));
    QVERIFY(about->isFixed());
    QVERIFY(about->testAttribute(Qt::WA_DeleteOnClose));
    const QString project = skin->projectName();
    QVERIFY(!project.isEmpty());
    QCOMPARE(about->titleLabel()->text(), "关于" + project);
    QCOMPARE(about->windowTitle(), "关于" + project);
    // The version follows the name without a blank.
    QCOMPARE(about->nameLabel()->text(), project + "2.0.2.2");
    QCOMPARE(about->companyLabel()->text(), QString("<b>启络</b>科技 版权所有"));
    QCOMPARE(about->companyLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(about->copyrightLabel()->text(), skin->copyRight());
    QCOMPARE(about->logoWidget()->size(), QSize(90, 90));
    QVERIFY(about->logoWidget()->styleSheet().contains("/public/logo_desk.ico"));
    // The sheet draws the picture the file gives first: at least the box's
    // 90 px, so the mark is never blown up blurred.
    const QPixmap logo(skin->logoIconPath());
    QVERIFY2(logo.width() >= 90 && logo.height() >= 90,
             qPrintable(QStringLiteral("%1x%2").arg(logo.width()).arg(logo.height())));

    // Asked again: the same box, where the user left it, not refilled.
    about->move(about->pos() + QPoint(37, 21));
    const QPoint left = about->pos();
    // With another name set before the second opening, a box that was filled again would show it;
    // the old text proves that the box was left as it was.
    skin->setCompanyName("别的公司");
    main.onAboutTrayMenuClicked();
    QCOMPARE(findWidgetByAccessibleName("CBaseAboutWin"), static_cast<QWidget*>(about));
    QCOMPARE(about->pos(), left);
    QCOMPARE(about->companyLabel()->text(), QString("<b>启络</b>科技 版权所有"));
}

void TestAboutClearCache::newDialogShowsTheChoices() {
    CClearCacheWin dialog;
    dialog.show();
    QCOMPARE(dialog.size(), QSize(450, 180));
    QCOMPARE(dialog.windowTitle(), QString("清除缓存"));
    QCOMPARE(dialog.displayState(), 0);
    QCOMPARE(dialog.pictureCheck()->text(), QString("图片"));
    QCOMPARE(dialog.fileCheck()->text(), QString("文件"));
    QCOMPARE(dialog.chatCheck()->text(), QString("聊天记录"));
    for (QCheckBox* box : {dialog.pictureCheck(), dialog.fileCheck(), dialog.chatCheck()}) {
        QVERIFY(box->isVisible());
        QVERIFY(!box->isChecked());
        // Tab never lands on a choice.
        QCOMPARE(box->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(dialog.getOkButton()->text(), QString("确定"));
    QCOMPARE(dialog.getCloseButton()->text(), QString("关闭"));
    QCOMPARE(dialog.getOkButton()->size(), QSize(60, 25));
    QVERIFY(dialog.getOkButton()->isVisible());
    QVERIFY(!dialog.loadingGif()->isVisible());
    QVERIFY(!dialog.progressLabel()->isVisible());
    QVERIFY(dialog.titleBar());
    QVERIFY(!dialog.isFixed());
    // "关闭" closes the dialog.
    dialog.getCloseButton()->click();
    // Still readable after closing because this dialog is a local; the one opened from the
    // settings window is set to delete itself on closing.
    QVERIFY(!dialog.isVisible());
}

void TestAboutClearCache::displayStates_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("options");
    QTest::addColumn<bool>("progress");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("stateAfter");
    QTest::newRow("deleting") << 1 << false << true << "正在删除..." << 1;
    QTest::newRow("done") << 2 << false << true << "删除完毕" << 2;
    // Going back to the choices hides the progress part but leaves its text, hence the label of
    // the done state.
    QTest::newRow("options again") << 0 << true << false << "删除完毕" << 0;
    QTest::newRow("3 changes nothing") << 3 << false << true << "删除完毕" << 2;
    QTest::newRow("-1 changes nothing") << -1 << false << true << "删除完毕" << 2;
}

void TestAboutClearCache::displayStates() {
    QFETCH(int, state);
    QFETCH(bool, options);
    QFETCH(bool, progress);
    QFETCH(QString, label);
    QFETCH(int, stateAfter);
    CClearCacheWin dialog;
    dialog.show();
    // Every state but 1 is entered from 2, so a refused value can be told from a reset: after 3 or
    // -1 the dialog is still at 2, whereas a new dialog would be at 0 anyway.
    if (state != 1) {
        dialog.setDisplayState(2);
    }
    dialog.setDisplayState(state);
    QCOMPARE(dialog.displayState(), stateAfter);
    QCOMPARE(dialog.optionsRow()->isVisible(), options);
    QCOMPARE(dialog.progressBox()->isVisible(), progress);
    // The animation is shown in state 2 as well, not only while deleting.
    QCOMPARE(dialog.loadingGif()->isVisible(), progress);
    QCOMPARE(dialog.progressLabel()->text(), label);
    QCOMPARE(dialog.getOkButton()->isVisible(), options);
    QVERIFY(dialog.getCloseButton()->isVisible());
}

void TestAboutClearCache::openedOnceFromSettings() {
    CSystemSettingsWin settings;
    settings.show();
    settings.onbtnClear();
    auto* dialog = dynamic_cast<CClearCacheWin*>(findWidgetByAccessibleName("CClearCacheWin"));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->parentWidget());
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!dialog->isModal());
    // A ticked box and a moved window are traces that a second dialog, or a first one set up
    // again, would not have.
    dialog->fileCheck()->setChecked(true);
    dialog->move(dialog->pos() + QPoint(11, 13));
    const QPoint left = dialog->pos();
    settings.onbtnClear();
    QCOMPARE(dynamic_cast<CClearCacheWin*>(findWidgetByAccessibleName("CClearCacheWin")), dialog);
    QVERIFY(dialog->isFileChecked());
    QCOMPARE(dialog->pos(), left);
}

void TestAboutClearCache::okAsksFirstThenWorksOffTheGuiThread_data() {
    QTest::addColumn<bool>("pictures");
    QTest::addColumn<bool>("chats");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("works");
    // What the work reports: false when the chat records could be neither
    // cleared nor kept to be cleared.
    QTest::addColumn<bool>("cleared");
    QTest::newRow("nothing chosen")
        << false << false << true << "请选择要清除的缓存!" << false << true;
    QTest::newRow("not confirmed")
        << true << false << false << "确定要清除所选的缓存吗？删除后无法恢复。" << false << true;
    QTest::newRow("confirmed") << true << true << true << "确定要清除所选的缓存吗？删除后无法恢复。"
                               << true << true;
    QTest::newRow("confirmed, but the disk has no room to keep the clear")
        << true << true << true << "确定要清除所选的缓存吗？删除后无法恢复。" << true << false;
}

void TestAboutClearCache::okAsksFirstThenWorksOffTheGuiThread() {
    QFETCH(bool, pictures);
    QFETCH(bool, chats);
    QFETCH(bool, confirm);
    QFETCH(QString, box);
    QFETCH(bool, works);
    QFETCH(bool, cleared);
    m_confirm = confirm;
    QList<bool> asked;
    QThread* workThread = nullptr;
    // Starts without permits, so the cleaner waits in acquire() until the test calls release().
    // That holds the dialog in state 1 long enough to look at it; otherwise the work could be over
    // before the check.
    QSemaphore release;
    CClearCacheWin::setCleaner([&](bool p, bool f, bool c) {
        asked = {p, f, c};
        workThread = QThread::currentThread();
        release.acquire();
        return cleared;
    });
    CClearCacheWin dialog;
    dialog.show();
    dialog.pictureCheck()->setChecked(pictures);
    dialog.chatCheck()->setChecked(chats);
    dialog.getOkButton()->click();
    QCOMPARE(m_fixture.boxes.size(), 1);
    QCOMPARE(m_fixture.boxes[0].text, box);
    // Only the question that can be declined has a cancel button; the request to choose something
    // first is a mere notice.
    QCOMPARE(m_fixture.boxes[0].showCancel, !box.startsWith("请选择"));
    if (!works) {
        // In neither of these rows does the work start: the choices stay on screen, and asked is
        // still empty because the cleaner was not called.
        QCOMPARE(dialog.displayState(), 0);
        QVERIFY(asked.isEmpty());
        return;
    }
    // Deleting until the work is done, without holding up the window.
    QCOMPARE(dialog.displayState(), 1);
    // In the order pictures, files, chats. Both rows that get here tick the first and the last,
    // and the file box is left alone in all rows.
    QTRY_COMPARE(asked, (QList<bool>{true, false, true}));
    QVERIFY(workThread != QThread::currentThread());
    QCOMPARE(dialog.displayState(), 1);
    release.release();
    if (!cleared) {
        // Not reported done: the user is told, and may choose again.
        QTRY_COMPARE(m_fixture.boxes.size(), 2);
        QCOMPARE(m_fixture.boxes[1].text,
                 QString("磁盘空间不足，\n聊天记录未能清除，\n请释放空间后再试。"));
        QCOMPARE(dialog.displayState(), 0);
        QVERIFY(dialog.getOkButton()->isVisible());
        return;
    }
    // The result comes back to the window through the event loop, which QTRY_COMPARE keeps running
    // while it waits.
    QTRY_COMPARE(dialog.displayState(), 2);
    QCOMPARE(dialog.progressLabel()->text(), QString("删除完毕"));
}

// No cleaner is set here, so the dialog deletes for real, in the fixture's user folders and the
// message store. Two dialogs are used one after the other, so that the first can show that what
// was not chosen stays.
void TestAboutClearCache::choicesDeleteTheirCaches() {
    const CAppPaths& paths = orvel()->config()->paths;
    CDataManager* data = CDataManager::instance();
    QVERIFY(data->store.open(paths.dbFile));
    CMessage message;
    message.id = L"m1";
    message.sourceId = L"u2";
    message.targetId = L"u1";
    message.belong = ConversationUser;
    message.time = 1700000000000LL;
    auto* text = new CMsgText;
    text->text = L"你好";
    message.attach = text;
    // Saved and found beforehand, or its absence at the end would prove nothing.
    QVERIFY(data->messageTables.saveMessage(message));
    QVERIFY(data->messageTables.messageExists(message.conversationId(), L"m1"));

    const QString picture = userPath(paths.imgDir, "p.jpg");
    // The same name in two folders: the picture choice has to clear the full pictures and their
    // thumbnails alike.
    const QString thumbnail = userPath(paths.imgThumbnailDir, "p.jpg");
    // Lies in a subfolder, so clearing the files has to go down the tree and not stop at the top
    // level.
    const QString received = userPath(paths.filesDir, "sub/报告.doc");
    QVERIFY(writeFile(picture) && writeFile(thumbnail) && writeFile(received));
    // A folder the user chose for saved files is never touched.
    const QString chosen = m_temp.path() + "/mine/keep.doc";
    QVERIFY(writeFile(chosen));
    // Points the user's save folder at the chosen one. If clearing the files followed this setting
    // instead of keeping to paths.filesDir, keep.doc would be lost.
    orvel()->config()->userConfig.update(
        [&](CUserSettings& s) { s.fileSavePath = toUnicode(m_temp.path() + "/mine/"); });

    CClearCacheWin dialog;
    dialog.show();
    dialog.pictureCheck()->setChecked(true);
    dialog.getOkButton()->click();
    QTRY_COMPARE(dialog.displayState(), 2);
    QVERIFY(!QFile::exists(picture));
    QVERIFY(!QFile::exists(thumbnail));
    QVERIFY(QFile::exists(received));
    QVERIFY(data->messageTables.messageExists(message.conversationId(), L"m1"));

    CClearCacheWin second;
    second.show();
    second.fileCheck()->setChecked(true);
    second.chatCheck()->setChecked(true);
    second.getOkButton()->click();
    QTRY_COMPARE(second.displayState(), 2);
    QVERIFY(!QFile::exists(received));
    // The folder itself has to survive; only its contents go.
    QVERIFY(QDir(toQString(paths.filesDir)).exists());
    QVERIFY(QFile::exists(chosen));
    QVERIFY(!data->messageTables.messageExists(message.conversationId(), L"m1"));
    data->store.close();
}

QTEST_MAIN(TestAboutClearCache)
#include "tst_aboutclearcache.moc"
