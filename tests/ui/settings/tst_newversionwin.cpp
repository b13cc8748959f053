// The new-version box offscreen: its texts, the description rule (line
// breaks, markup rendered, nothing fetched), the three answers — "立即安装"
// only shows the downloaded installer in its folder and the client keeps
// running — and the main window's offers: event 38 twice, an ignored version.
#include <QTimer>
#include <QTest>

#include <QApplication>
#include <QDesktopServices>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "Orvel/core/UIObserverManager.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/NewMsgTipBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/Widget.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/main/QiroMainWin.h"
#include "UI/settings/NewVersionWin.h"
#include "UI/settings/SettingsRules.h"
#include "SettingsTestSupport.h"

namespace {
// The tests read IgnoreVersion back through this object and not from the userConfig they set, so
// they see what was stored.
QJsonObject userFile() {
    return SettingsFixture::userFile();
}

// Counts visible boxes only, so one that is closed but not yet deleted adds nothing. && binds
// tighter than ?:, hence a widget adds 1 only when it is both a CNewVersionWin and visible.
int openBoxes() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        count += qobject_cast<CNewVersionWin*>(w) && w->isVisible() ? 1 : 0;
    }
    return count;
}
}  // namespace

// A test sets an offer, lets a CQiroMainWin make the box from it, clicks an answer and then looks
// at the traces: the stored IgnoreVersion, the folders recorded in m_files and the message boxes
// recorded in m_fixture. The version source and the delay are static, so they outlive each main
// window and have to be reset between tests.
class TestNewVersionWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void descriptionRule_data();
    void descriptionRule();
    void boxShowsTheOffer();
    void descriptionMarkupAndResources();
    void ignoreStoresTheVersion();
    void nextStoresNothing();
    void installShowsTheFolder();
    void installWithoutFile();
    void eventTwiceGivesOneBox();
    void ignoredVersionOpensNothing();

private:
    void offer(const QString& version, const QString& description, const QString& installer);

    SettingsFixture m_fixture;
    UrlRecorder m_files;
    QTemporaryDir m_temp;
};

void TestNewVersionWin::initTestCase() {
    // No file manager on a session bus: the folder itself is opened.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qiro-test-bus");
    m_fixture.setUpWithUser();
    // From here on, file URLs opened through QDesktopServices go to the "open" slot of m_files and
    // start no program. The handler is unset in cleanupTestCase(), before m_files is destroyed.
    QDesktopServices::setUrlHandler("file", &m_files, "open");
}

void TestNewVersionWin::cleanupTestCase() {
    QDesktopServices::unsetUrlHandler("file");
    m_fixture.tearDownWithUser();
}

void TestNewVersionWin::init() {
    m_fixture.clearRecords();
    m_files.opened.clear();
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.IgnoreVersion.clear(); });
}

void TestNewVersionWin::cleanup() {
    // An empty source removes the one set by the test, so it cannot answer for the next. The delay
    // goes back to ten seconds after tests that lowered it to 50 or 10 ms.
    CQiroMainWin::setVersionSource({});
    CQiroMainWin::setNewVersionDelay(10000);
    SettingsFixture::closeAllWindows();
}

// The main window's seam stands in for the update module; the box reads the
// facade, so the box is made through the main window.
void TestNewVersionWin::offer(const QString& version, const QString& description,
                              const QString& installer) {
    // The strings are captured by value because the source is called later, after offer() has
    // returned. It gives the same version, description and installer path however often it is
    // asked.
    CQiroMainWin::setVersionSource([=](UnicodeString& v, UnicodeString& d, UnicodeString& p) {
        v = toUnicode(version);
        d = toUnicode(description);
        p = toUnicode(installer);
        return true;
    });
}

void TestNewVersionWin::descriptionRule_data() {
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("html");
    // CR LF counts as one break and a lone CR or LF as one each, so the three separators give
    // three <br>.
    QTest::newRow("CR LF, CR and LF") << "一\r\n二\r三\n四"
                                      << "<p style='line-height:24px;'>一<br>二<br>三<br>四</p>";
    // LF before CR is not the CR LF pair, so the two characters are two breaks.
    QTest::newRow("LF CR is two breaks") << "a\n\rb"
                                         << "<p style='line-height:24px;'>a<br><br>b</p>";
    // An empty description still gives the paragraph, with nothing in it.
    QTest::newRow("empty") << ""
                           << "<p style='line-height:24px;'></p>";
    QTest::newRow("markup kept") << "<b>修复</b>"
                                 << "<p style='line-height:24px;'><b>修复</b></p>";
}

void TestNewVersionWin::descriptionRule() {
    QFETCH(QString, description);
    QFETCH(QString, html);
    QCOMPARE(newVersionDescriptionHtml(description), html);
    CBaseNewVersionWin box;
    box.setDescription(description);
    // Checks the rule again in the rendered text, where each <br> comes back as one newline: three
    // in the first row, none in the last.
    QCOMPARE(box.descriptionEdit()->toPlainText().count(QLatin1Char('\n')), html.count("<br>"));
}

void TestNewVersionWin::boxShowsTheOffer() {
    // The base box is filled by hand here, with neither a main window nor a version source.
    CBaseNewVersionWin box;
    box.setNameText(CSkinManager::instance()->projectName());
    // The version text is the project name directly followed by the number, with no blank between
    // them.
    box.setVersionText(CSkinManager::instance()->projectName() + "2.1.0.0");
    box.show();
    QCOMPARE(box.size(), QSize(470, 460));
    QVERIFY(box.isFixed());
    QCOMPARE(box.windowTitle(), QString("新版本"));
    QCOMPARE(box.titleLabel()->text(), QString("新版本"));
    QCOMPARE(box.versionLabel()->text(), CSkinManager::instance()->projectName() + "2.1.0.0");
    QCOMPARE(box.logoWidget()->size(), QSize(90, 90));
    QVERIFY(box.descriptionEdit()->isReadOnly());
    QCOMPARE(box.descriptionEdit()->size(), QSize(390, 145));
    QCOMPARE(box.ignoreButton()->text(), QString("忽略该版本"));
    QCOMPARE(box.nextButton()->text(), QString("下次更新"));
    QCOMPARE(box.installButton()->text(), QString("立即安装"));
    for (CPushButton* b : {box.ignoreButton(), box.nextButton(), box.installButton()}) {
        QCOMPARE(b->size(), QSize(138, 35));
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
    }
    // The placeholders change nothing.
    box.installButton()->click();
    QVERIFY(box.isVisible());
}

void TestNewVersionWin::descriptionMarkupAndResources() {
    CBaseNewVersionWin box;
    box.setDescription("<b>修复</b>了问题<img src=\"http://127.0.0.1:9/x.png\">");
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTextDocument* doc = box.descriptionEdit()->document();
    QVERIFY(!box.descriptionEdit()->toPlainText().contains("<b>"));
    // The first fragment of the first block is a run of text in one format. It ends where the bold
    // ends, so it holds "修复" and not the words after it.
    const QTextFragment first = doc->begin().begin().fragment();
    QCOMPARE(first.text(), QString("修复"));
    QCOMPARE(first.charFormat().fontWeight(), int(QFont::Bold));
    // The picture was asked for and refused: nothing is fetched.
    QTRY_VERIFY(!box.descriptionEdit()->refusedResources().isEmpty());
    QVERIFY(box.descriptionEdit()->refusedResources().contains("http://127.0.0.1:9/x.png"));
}

void TestNewVersionWin::ignoreStoresTheVersion() {
    offer("9.1.0.0", "说明", QString());
    CQiroMainWin main;
    main.checkNewVersion(0);
    // A QPointer, because the box deletes itself once answered and the test waits for it to turn
    // null. With 0 the box already exists when checkNewVersion() returns, so it can be looked up
    // at once.
    QPointer<CNewVersionWin> box =
        qobject_cast<CNewVersionWin*>(findWidgetByAccessibleName("CNewVersionWin"));
    QVERIFY(box);
    box->ignoreButton()->click();
    // No wait is needed: the version is stored by the time click() returns.
    QCOMPARE(userFile().value("IgnoreVersion").toString(), QString("9.1.0.0"));
    QTRY_VERIFY(box.isNull());
}

void TestNewVersionWin::nextStoresNothing() {
    offer("9.1.0.0", QString(), QString());
    CQiroMainWin main;
    main.checkNewVersion(0);
    QPointer<CNewVersionWin> box =
        qobject_cast<CNewVersionWin*>(findWidgetByAccessibleName("CNewVersionWin"));
    QVERIFY(box);
    QCOMPARE(box->newVersion(), QString("9.1.0.0"));
    box->nextButton()->click();
    QTRY_VERIFY(box.isNull());
    // Read after the box is gone, so that a store made while closing would show up too. A missing
    // key and an empty value both read as an empty string.
    QCOMPARE(userFile().value("IgnoreVersion").toString(), QString());
}

void TestNewVersionWin::installShowsTheFolder() {
    const QString folder = m_temp.path() + "/update";
    QVERIFY(QDir().mkpath(folder));
    // An empty file is enough; it only has to exist at the offered path, which is the difference
    // from installWithoutFile().
    QFile installer(folder + "/9.2.0.0.exe");
    QVERIFY(installer.open(QIODevice::WriteOnly));
    installer.close();
    offer("9.2.0.0", QString(), installer.fileName());
    CQiroMainWin main;
    // Shown here, unlike in the other tests, because the visibility check at the end would mean
    // nothing for a window that was never shown.
    main.show();
    main.checkNewVersion(0);
    QPointer<CNewVersionWin> box =
        qobject_cast<CNewVersionWin*>(findWidgetByAccessibleName("CNewVersionWin"));
    QVERIFY(box);
    QCOMPARE(box->installerPath(), installer.fileName());
    box->installButton()->click();
    // The recorded address is the folder that holds the installer, .../update, and not the .exe
    // itself, so the installer is not started.
    QCOMPARE(m_files.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    QCOMPARE(m_fixture.boxes.size(), 1);
    QCOMPARE(m_fixture.boxes[0].title, QString("提示"));
    QVERIFY(m_fixture.boxes[0].text.contains("手动安装"));
    // The client keeps running.
    QVERIFY(!main.isQuit());
    QVERIFY(main.isVisible());
    QTRY_VERIFY(box.isNull());
}

void TestNewVersionWin::installWithoutFile() {
    // This file is never created. The folder may be there from installShowsTheFolder(), as m_temp
    // is shared by the tests, but only 9.2.0.0.exe was put into it.
    offer("9.3.0.0", QString(), m_temp.path() + "/update/9.3.0.0.exe");
    CQiroMainWin main;
    main.checkNewVersion(0);
    auto* box = qobject_cast<CNewVersionWin*>(findWidgetByAccessibleName("CNewVersionWin"));
    QVERIFY(box);
    box->installButton()->click();
    QVERIFY(m_files.opened.isEmpty());
    QCOMPARE(m_fixture.boxes.size(), 1);
    QVERIFY(m_fixture.boxes[0].text.contains("尚未下载"));
    // With nothing to show, the box stays open after its message, so the user can still pick
    // another answer.
    QVERIFY(box->isVisible());
    QVERIFY(!main.isQuit());
}

void TestNewVersionWin::eventTwiceGivesOneBox() {
    offer("9.4.0.0", "说明", QString());
    int asked = 0;
    // Counts how often the version is asked for. Five is expected: once for each of the two
    // events, once for each of their timers and once by the box that the first timer makes.
    CQiroMainWin::setVersionSource([&asked](UnicodeString& v, UnicodeString&, UnicodeString&) {
        ++asked;
        v = L"9.4.0.0";
        return true;
    });
    CQiroMainWin::setNewVersionDelay(50);
    CQiroMainWin main;
    for (int i = 0; i < 2; ++i) {
        CUIObserverManager::instance()->post(NT_NEW_VERSION, NS_SUCCESS, UnicodeString(),
                                             UnicodeString(), nullptr);
        // Dispatched inside the loop, so the two events are handled one after the other and each
        // starts its own timer.
        CUIObserverManager::instance()->dispatch();
    }
    // The red dot appears at once, while the box waits for the 50 ms delay. isVisibleTo() is used
    // because the main window itself is never shown.
    QVERIFY(main.settingsRedDot()->isVisibleTo(&main));
    QCOMPARE(openBoxes(), 0);
    // Each timer asks again once (the box made by the first asks too): the
    // second finds the open box.
    QTRY_COMPARE(asked, 5);
    QCOMPARE(openBoxes(), 1);
    QVERIFY(m_fixture.boxes.isEmpty());
}

void TestNewVersionWin::ignoredVersionOpensNothing() {
    offer("9.5.0.0", QString(), QString());
    // Stored before the event is dispatched, so the version is already ignored when the main
    // window looks at it.
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.IgnoreVersion = L"9.5.0.0"; });
    CQiroMainWin::setNewVersionDelay(10);
    CQiroMainWin main;
    CUIObserverManager::instance()->post(NT_NEW_VERSION, NS_SUCCESS, UnicodeString(),
                                         UnicodeString(), nullptr);
    CUIObserverManager::instance()->dispatch();
    // Ignoring a version suppresses the box only; the red dot still tells that there is one.
    QVERIFY(main.settingsRedDot()->isVisibleTo(&main));
    // A timer started for it (10 ms) would have fired before this one.
    bool later = false;
    QTimer::singleShot(50, [&later] { later = true; });
    // Runs the event loop until the 50 ms timer fires, five times the 10 ms delay, before the
    // absence of a box is checked.
    QTRY_VERIFY(later);
    QCOMPARE(openBoxes(), 0);
    // Asked for, the ignored version is offered all the same.
    main.checkNewVersion(0, true);
    QCOMPARE(openBoxes(), 1);
}

QTEST_MAIN(TestNewVersionWin)
#include "tst_newversionwin.moc"
