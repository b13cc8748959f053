// The personal settings window against the test server, logged in as "demo":
// opened from the main window's own head (once), edited and saved as
// "modUser" with its eight fields; a new head picked in the avatar dialog,
// uploaded as type 3, served by the server and pushed as "modHead", shown
// by the settings window and the main window; a scripted "clientConfig"
// with a card list and allowEditData "0" hides rows and the edit buttons.
#include <QTest>

#include <QRadioButton>
#include <QTemporaryDir>

#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/ClientConfig.h"
#include "Orvel/core/ConfigService.h"
#include "PeerActions.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/LineEditEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SessionWinDialogs.h"
#include "UI/Core/TempPath.h"
#include "UI/Core/Widget.h"
#include "UI/capture/SetAvatarEx.h"
#include "UI/main/QiroMainWin.h"
#include "UI/settings/PersonalSetItem.h"
#include "UI/settings/PersonalSettingsWin.h"
#include "ui/LoggedInWindows.h"

namespace {
const QString kUser = QStringLiteral("u1001");

// Hidden windows are listed too, so an empty list means that the windows have been destroyed and
// not just closed.
QList<CPersonalSettingsWin*> openSettingsWindows() {
    QList<CPersonalSettingsWin*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* win = qobject_cast<CPersonalSettingsWin*>(w)) {
            found << win;
        }
    }
    return found;
}

// The limits leave room for JPEG loss and scaling: the test picture is filled with (20, 230, 30),
// well inside them.
bool isGreen(const QColor& c) {
    return c.green() > 200 && c.red() < 60 && c.blue() < 60;
}

// The middle is taken from the size of the grabbed image and not from that of the widget, so it is
// also right when the screen scales pixels.
QColor centreOf(QWidget* w) {
    const QImage image = w->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Uses deleteLater() because one top-level window may own another in the list, and deleting it
// directly could leave a dangling pointer. The deferred deletes are then run at once. The
// CQiroMainWin locals are already destroyed when cleanup() calls this.
void closeAll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        w->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}  // namespace

// One login in m_c serves all three tests. The order matters: the last test logs in again with a
// configuration that hides the edit buttons, which the first two have to click.
class TestPersonalSettingsServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void editAndSaveSendsModUser();
    void newHeadReachesTheWindows();
    void clientConfigHidesRowsAndButtons();

private:
    LoggedInWindows m_c;
    QTemporaryDir m_dir;
};

void TestPersonalSettingsServer::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(m_c.start());
}

void TestPersonalSettingsServer::cleanupTestCase() {
    m_c.stop();
}

void TestPersonalSettingsServer::cleanup() {
    // The answer for the file dialog is static and would otherwise be used by the next test as
    // well.
    SessionWinDialogs::setOpenAnswer({});
    closeAll();
}

void TestPersonalSettingsServer::editAndSaveSendsModUser() {
    CQiroMainWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    win.onMyHeadBtnClicked(QString());
    win.onMyHeadBtnClicked(QString());
    QCOMPARE(openSettingsWindows().size(), 1);
    CPersonalSettingsWin* settings = openSettingsWindows().first();
    QCOMPARE(settings->accessibleName(), QString("CPersonalSettingsWin"));
    QCOMPARE(settings->name(), QString("张伟"));

    // The pen comes first: until edit mode is on, the fields are read-only and the sex buttons
    // disabled.
    settings->penBtn()->click();
    settings->signatureItem()->field()->setText(QStringLiteral("  签名 <i>原样</i>  "));
    settings->mobileItem()->field()->setText(QStringLiteral("13911112222"));
    settings->maleButton()->click();
    // Taken before saving, so that waitForRequest() looks only at lines received from here on and
    // not at earlier traffic.
    const int from = m_c.peer.receivedCount();
    QPointer<CPersonalSettingsWin> alive(settings);
    settings->saveBtn()->click();
    CPeerLine line;
    QVERIFY(m_c.peer.waitForRequest(QStringLiteral("modUser"), 10000, &line, from));
    const QJsonObject data = lineData(line);
    // Eight keys in total, together with the eight names checked below, means that no further
    // field is sent.
    QCOMPARE(data.keys().size(), 8);
    for (const char* key :
         {"name", "mobile", "email", "telephone", "signature", "sex", "qq", "weiXin"}) {
        QVERIFY2(data.contains(QLatin1String(key)), key);
    }
    // Sent as typed, blanks and markup included; sex as a number.
    QCOMPARE(data.value("signature").toString(), QString("  签名 <i>原样</i>  "));
    QCOMPARE(data.value("mobile").toString(), QString("13911112222"));
    QCOMPARE(data.value("name").toString(), QString("张伟"));
    // Checked apart from the value because JSON numbers are doubles in Qt: a string "1" would fail
    // here.
    QVERIFY(data.value("sex").isDouble());
    QCOMPARE(data.value("sex").toInt(), 1);
    // The window closes and deletes itself after a save; the long wait leaves time for the
    // server's answer.
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 30000);

    // "关闭" after editing sends nothing; a save without changes still sends
    // all eight fields, "sex" 0 with neither radio checked.
    const int later = m_c.peer.receivedCount();
    win.onMyHeadBtnClicked(QString());
    // value(0) gives null for an empty list, where first() would assert, so the check below can
    // report the missing window.
    settings = openSettingsWindows().value(0);
    QVERIFY(settings);
    settings->penBtn()->click();
    settings->mobileItem()->field()->setText(QStringLiteral("不会发送"));
    settings->closeBtn()->click();
    QTRY_VERIFY_WITH_TIMEOUT(openSettingsWindows().isEmpty(), 30000);
    win.onMyHeadBtnClicked(QString());
    settings = openSettingsWindows().value(0);
    QVERIFY(settings);
    settings->penBtn()->click();
    settings->setSex(0);
    // Taken from the window and not written as a constant: the save must send back what was shown,
    // whatever the server holds by now.
    const QString mobile = settings->mobile();
    settings->saveBtn()->click();
    QVERIFY(m_c.peer.waitForRequest(QStringLiteral("modUser"), 10000, &line, later));
    const QJsonObject unchanged = lineData(line);
    QCOMPARE(unchanged.keys().size(), 8);
    QCOMPARE(unchanged.value("sex").toInt(), 0);
    QCOMPARE(unchanged.value("mobile").toString(), mobile);
    // Exactly one request since "later" belongs to the second save, so the edit that ended with
    // "关闭" sent none.
    QCOMPARE(socketLines(m_c.peer, QStringLiteral("modUser"), later).size(), 1);
}

void TestPersonalSettingsServer::newHeadReachesTheWindows() {
    setTempPath(m_dir.path() + QStringLiteral("/"));
    QImage picture(1200, 900, QImage::Format_RGB32);
    picture.fill(QColor(20, 230, 30));
    const QString path = m_dir.filePath(QStringLiteral("new-head.jpg"));
    QVERIFY(picture.save(path, "JPG", 95));

    CQiroMainWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    win.onMyHeadBtnClicked(QString());
    CPersonalSettingsWin* settings = openSettingsWindows().value(0);
    QVERIFY(settings);
    QVERIFY(QTest::qWaitForWindowExposed(settings));
    // Neither head may be green beforehand, or the waits at the end would pass without any change.
    QVERIFY(!isGreen(centreOf(settings->headArea())));
    QVERIFY(!isGreen(centreOf(win.headButton())));

    settings->editHeadBtn()->click();
    auto* dialog =
        qobject_cast<CSetAvatarEx*>(findWidgetByAccessibleName(QStringLiteral("CSetAvatarEx")));
    QVERIFY(dialog);
    // It opens on the current head picture, decoded by the picture loader.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->hasPicture(), 30000);
    // Set before the click, since the choose button asks for a file right away. The answer is the
    // prepared picture, whatever arguments are passed.
    SessionWinDialogs::setOpenAnswer(
        [path](const QString&, const QString&) { return QStringList{path}; });
    dialog->chooseButton()->click();
    QVERIFY(waitForPictureLoads(10000));
    // 1200 x 900 is reduced by the factor 0.25, so the longer side becomes 300 and the height 225.
    QCOMPARE(dialog->fitted().size(), QSize(300, 225));
    const int from = m_c.peer.receivedCount();
    dialog->saveButton()->click();

    // The upload names the head type; the server then pushes "modHead".
    CPeerLine add;
    QVERIFY(m_c.peer.waitForRequest(QStringLiteral("base/upload/add.do"), 20000, &add, from));
    QCOMPARE(add.message.value(QStringLiteral("type")).toString(), QString("head"));
    // Polled, because the new head arrives through the event loop after the upload; the settings
    // window and the main window are each waited for.
    QTRY_VERIFY_WITH_TIMEOUT(isGreen(centreOf(settings->headArea())), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(isGreen(centreOf(win.headButton())), 30000);
}

void TestPersonalSettingsServer::clientConfigHidesRowsAndButtons() {
    // Set before relogin(), because the configuration is fetched at login. "TEXT" in capitals
    // checks that the case of the type does not matter.
    m_c.peer.setHandler(QStringLiteral("clientConfig"), [](const QJsonObject& request,
                                                           const QString&) {
        const QJsonArray list{
            QJsonObject{{"type", "text"}, {"key", "card"}, {"value", "Sex,room"}},
            QJsonObject{{"type", "TEXT"}, {"key", "allowEditData"}, {"value", "0"}}};
        return CPeerActions::success(request, QJsonObject{{"md5", "card-test"}, {"list", list}});
    });
    QVERIFY(m_c.relogin());
    CClientConfigData config;
    orvel()->config()->clientConfig.copyTo(config);
    QCOMPARE(config.card.size(), 2);
    QVERIFY(!config.allowEditData);

    CQiroMainWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    win.showPersonalSettings();
    CPersonalSettingsWin* settings = openSettingsWindows().value(0);
    QVERIFY(settings);
    // Two hidden rows take 26 pixels each off the full height: 720 - 52 = 668.
    QCOMPARE(settings->size(), QSize(322, 668));
    QVERIFY(!settings->rowOf("Sex").first->isVisibleTo(settings));
    QVERIFY(!settings->roomItem()->isVisibleTo(settings));
    QVERIFY(settings->mobileItem()->isVisibleTo(settings));
    QVERIFY(!settings->penBtn()->isVisibleTo(settings));
    QVERIFY(!settings->editHeadBtn()->isVisibleTo(settings));

    // The scripted answer is removed from the shared peer, so it does not outlast this test.
    m_c.peer.clearScript();
}

QTEST_MAIN(TestPersonalSettingsServer)
#include "tst_personalsettingsserver.moc"
