// The main window against the test server: a version the server announces
// lights the settings dot and is offered after the delay (an ignored one only
// when asked for), a contact search shows the server's hits and the groups the
// client holds, a pushed message plays the message sound and counts on the
// badge; and the whole login/main-window cycle: the demo account logs in
// through the real login window, the main window opens for that user, and a
// "kick" from the server brings the forced-offline box, one logout and a new
// login window; a login while 500 texts arrive, their chat opened meanwhile,
// holds the window's thread up nowhere.
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

#include <functional>
#include <memory>

#include "../ui/LoginWndFixture.h"
#include "MainTestSupport.h"
#include "PeerMessages.h"
#include "fixtures/GuiThreadWatchdog.h"
#include "fixtures/PlayedSounds.h"
#include "PeerServer.h"
#include "PeerServices.h"
#include "Startup.h"
#include "Orvel/data/records/ConversationType.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/records/MsgAttach.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/NewMsgTipBox.h"
#include "UI/Core/BaseContentBox.h"
#include "UI/chat/MsgShowWin.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/chat/SessionView.h"
#include "UI/login/LoginWnd.h"
#include "UI/main/QiroMainWin.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/PushButton.h"
#include "UI/settings/NewVersionWin.h"
#include "UI/settings/SystemSettingsWin.h"

namespace {
const QString kDemoId = QStringLiteral("u1001");
const QString kPeerId = QStringLiteral("u1002");

}  // namespace

class TestMainWinServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A data root of this run's own: the texts pushed below have fixed
        // ids, which must be new to the store.
        QVERIFY(m_root.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.path()));
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        m_fixture.setUp();
        new CMsgShowWinManager;
        // Hiding to the tray needs a tray host; the cycle must not depend on it.
        CBaseQiroMainWin::setTrayAvailability([] { return true; });
    }
    void cleanup() { orvel()->logout(); }
    void cleanupTestCase() {
        CBaseQiroMainWin::setTrayAvailability(nullptr);
        delete CMsgShowWinManager::instance();
        m_fixture.tearDown();
    }

    void searchMessageAndVersionEndToEnd() {
        PlayedSounds sounds;
        QVERIFY(loginAsDemo(m_peer.httpPort()));
        CQiroMainWin win;
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));

        // A newer version pushed by the server ("newest"): once its installer
        // is on disk, the dot. (The answer to the login's own "newest" was
        // delivered before this test made the window.)
        m_peer.pushTo(kDemoId, QStringLiteral("newest"),
                      QJsonObject{{QStringLiteral("newest"), QStringLiteral("99.0.0.1")},
                                  {QStringLiteral("url"), QString()}});
        QTRY_VERIFY_WITH_TIMEOUT(win.settingsRedDot()->isVisibleTo(&win), 30000);

        // "searchUser": the server's hit under the page's search.
        auto* page = qobject_cast<CBaseContentBox*>(win.contentBoxById(0));
        QVERIFY(page);
        page->searchBar()->setText(QStringLiteral("李娜"));
        QVERIFY(m_peer.waitForRequest(QStringLiteral("searchUser"), 10000));
        auto hitIds = [page] {
            QStringList ids;
            for (CBaseListItemEx* row : page->searchListWidget()->rows()) {
                ids << row->id();
            }
            return ids;
        };
        QTRY_VERIFY_WITH_TIMEOUT(hitIds().contains(kPeerId), 30000);
        // Groups come with the people: the server finds 欧阳明, the client adds
        // the group it holds, 启明星全员群.
        CGroup everyone;
        QTRY_VERIFY_WITH_TIMEOUT(orvel()->getGroup(everyone, L"g-all", false), 30000);
        page->searchBar()->setText(QStringLiteral("明"));
        QTRY_VERIFY_WITH_TIMEOUT(hitIds().contains(QStringLiteral("u1039")), 30000);
        QVERIFY2(hitIds().contains(QStringLiteral("g-all")), qPrintable(hitIds().join(',')));
        page->clearSearchKey();

        // A pushed "message": the sound and the badge.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        m_peer.pushTo(kDemoId, QStringLiteral("message"),
                      CPeerMessages::messageObject(
                          QStringLiteral("hub-e2e-1"), now, kPeerId, QStringLiteral("李娜"),
                          QStringLiteral("user"), kDemoId, QStringLiteral("张伟"), MsgTypeText,
                          QJsonObject{{QStringLiteral("txt"), QStringLiteral("你好")}}));
        QTRY_COMPARE_WITH_TIMEOUT(sounds.played, QStringList{":/sound/msg.wav"}, 30000);
        // A shake: the shake sound.
        m_peer.pushTo(
            kDemoId, QStringLiteral("message"),
            CPeerMessages::messageObject(QStringLiteral("hub-e2e-2"), now + 1000, kPeerId,
                                         QStringLiteral("李娜"), QStringLiteral("user"), kDemoId,
                                         QStringLiteral("张伟"), MsgTypeShake, QJsonObject()));
        QTRY_COMPARE_WITH_TIMEOUT(sounds.played,
                                  (QStringList{":/sound/msg.wav", ":/sound/shake.wav"}), 30000);
        QTRY_VERIFY(win.unreadBadge()->isVisibleTo(&win));
        QVERIFY(win.unreadBadge()->countLabel()->text().toInt() >= 1);

        // The circle button and the tray menu's "修改密码" open the company's
        // pages with the ticket, in the browser; the shown page stays.
        m_fixture.urls.opened.clear();
        win.leftMenuButtonByName(QStringLiteral("CorpCircle"))->click();
        win.onModefyPsdTrayMenuClicked();
        QCOMPARE(win.checkedLeftMenuId(), 0);
        QCOMPARE(m_fixture.urls.opened.size(), 2);
        const QString origin = QStringLiteral("http://127.0.0.1:%1/").arg(m_peer.httpPort());
        QVERIFY2(m_fixture.urls.opened[0].toString().startsWith(origin + "pc-app/") &&
                     m_fixture.urls.opened[0].fragment().contains("ticket="),
                 qPrintable(m_fixture.urls.opened[0].toString()));
        QVERIFY2(m_fixture.urls.opened[1].toString().contains("update-password.html/"),
                 qPrintable(m_fixture.urls.opened[1].toString()));

        win.logout();
        QVERIFY(win.isRelogin());
    }

    void newVersionOfferedAndIgnored() {
        CQiroMainWin::setNewVersionDelay(300);
        QVERIFY(loginAsDemo(m_peer.httpPort()));
        CQiroMainWin win;
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        const QString version = QStringLiteral("99.1.0.0");
        m_peer.services()->setNewest(version, QString());
        m_peer.services()->setDescription(version, QStringLiteral("修复若干问题\r\n<b>更快</b>"));
        auto boxes = [] {
            int count = 0;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                count += qobject_cast<CNewVersionWin*>(w) && w->isVisible() ? 1 : 0;
            }
            return count;
        };

        // Nothing of an earlier run: no version ignored, no installer (it
        // would not be fetched again).
        orvel()->config()->userConfig.update([](CUserSettings& s) { s.IgnoreVersion.clear(); });
        QFile::remove(toQString(orvel()->config()->paths.updateDir) + version + ".exe");
        // The announcement: description, installer, event 38 with the dot, and
        // the box once the delay has passed.
        int from = m_peer.receivedCount();
        m_peer.pushTo(
            kDemoId, QStringLiteral("newest"),
            QJsonObject{{QStringLiteral("newest"), version}, {QStringLiteral("url"), QString()}});
        QVERIFY(
            m_peer.waitForRequest(QStringLiteral("client/description.do"), 10000, nullptr, from));
        QVERIFY(m_peer.waitForRequest(QStringLiteral("client/download.do"), 10000, nullptr, from));
        QTRY_VERIFY_WITH_TIMEOUT(win.settingsRedDot()->isVisibleTo(&win), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(boxes(), 1, 30000);
        auto* box = qobject_cast<CNewVersionWin*>(findWidgetByAccessibleName("CNewVersionWin"));
        QVERIFY(box);
        QCOMPARE(box->newVersion(), version);
        QVERIFY(box->versionLabel()->text().endsWith(version));
        QCOMPARE(box->descriptionEdit()->toPlainText(), QString("修复若干问题\n更快"));
        QVERIFY(QFile::exists(box->installerPath()));

        // Ignored: the same version announced again opens nothing.
        box->ignoreButton()->click();
        QTRY_COMPARE(boxes(), 0);
        QCOMPARE(toQString(orvel()->config()->userConfig.values().IgnoreVersion), version);
        from = m_peer.receivedCount();
        m_peer.pushTo(
            kDemoId, QStringLiteral("newest"),
            QJsonObject{{QStringLiteral("newest"), version}, {QStringLiteral("url"), QString()}});
        QVERIFY(
            m_peer.waitForRequest(QStringLiteral("client/description.do"), 10000, nullptr, from));
        // Well past the delay a timer would have fired.
        bool later = false;
        QTimer::singleShot(1500, [&later] { later = true; });
        QTRY_VERIFY_WITH_TIMEOUT(later, 30000);
        QCOMPARE(boxes(), 0);

        // "升级最新版" in the settings still offers it; the settings show the dot.
        win.onSysConfigBtnClicked(false);
        auto* settings =
            qobject_cast<CSystemSettingsWin*>(findWidgetByAccessibleName("SystemSettingsWin"));
        QVERIFY(settings);
        QVERIFY(settings->isNewVersionDotVisible());
        settings->upgradeButton()->click();
        QCOMPARE(boxes(), 1);

        CQiroMainWin::setNewVersionDelay(10000);
        win.logout();
        QVERIFY(win.isRelogin());
    }

    void loginOpensMainWindowAndKickReturnsToLogin() {
        int loginWindows = 0;
        QPointer<CQiroMainWin> mainWin;
        bool mainShown = false;
        QString headToolTip;
        int kicked = 0;

        const UiLoopWindows windows = demoCycle(loginWindows, mainWin, nullptr, [&] {
            mainShown = true;
            headToolTip = mainWin->headButton()->toolTip();
            kicked = m_peer.kick(kDemoId);
            return true;
        });
        QVERIFY2(runUiLoopGuarded(windows, 60000), "the cycle did not end by itself");

        QVERIFY(mainShown);
        QVERIFY(!headToolTip.isEmpty());
        QCOMPARE(kicked, 1);
        QCOMPARE(loginWindows, 2);
        // One box for the forced offline, over the main window.
        QCOMPARE(m_fixture.boxes.size(), 1);
        QVERIFY(!m_fixture.boxes[0].text.isEmpty());
        QVERIFY(!m_fixture.boxes[0].showCancel && m_fixture.boxes[0].showOk);
        QTRY_VERIFY(mainWin.isNull());
        QVERIFY(!CQiroMainWin::instance());
    }

    // The login while 500 texts of one contact arrive, and the user opens
    // their chat meanwhile: the window's thread is never held up from the
    // click on the login button until the chat shows the last text. Its
    // longest stretch, the chat's rows near the view built and the list laid
    // out to its end, takes 115-145 ms of the thread's time on a quiet
    // machine and twice that on one loaded twice over: 400 ms at most (all
    // 500 rows built, or a decode, take far longer).
    void loginWithArrivingTextsAndTheirChat() {
        const int texts = 500;
        const QString last = QStringLiteral("arriving-%1").arg(texts - 1);
        int loginWindows = 0;
        QPointer<CQiroMainWin> mainWin;
        bool shown = false;
        std::unique_ptr<GuiThreadWatchdog> watch;
        QString heldUp;

        const auto start = [&] { watch = std::make_unique<GuiThreadWatchdog>(); };
        const UiLoopWindows windows = demoCycle(loginWindows, mainWin, start, [&] {
            if (!shown) {
                shown = true;
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                for (int i = 0; i < texts; ++i) {
                    m_peer.pushTo(
                        kDemoId, QStringLiteral("message"),
                        CPeerMessages::messageObject(
                            QStringLiteral("arriving-%1").arg(i), now + i, kPeerId,
                            QStringLiteral("李娜"), QStringLiteral("user"), kDemoId,
                            QStringLiteral("张伟"), MsgTypeText,
                            QJsonObject{{QStringLiteral("txt"), QStringLiteral("第%1条").arg(i)}}));
                }
                mainWin->openSession(kPeerId, ConversationUser, false);
                return false;
            }
            CMsgShowWin* chat = CMsgShowWinManager::instance()->findWin(kPeerId);
            if (!chat || !chat->sessionView() || !chat->sessionView()->itemById(last)) {
                return false;
            }
            heldUp = watch->neverHeldUp(400) ? QString() : watch->report();
            qInfo("the window's thread %s", qPrintable(watch->report()));
            mainWin->logout();
            return true;
        });
        QVERIFY2(runUiLoopGuarded(windows, 120000), "the cycle did not end by itself");
        QVERIFY(shown);
        QVERIFY(watch);
        QVERIFY2(heldUp.isEmpty(), qPrintable(heldUp));
        QCOMPARE(loginWindows, 2);
    }

private:
    // The cycle's windows: the first login window logs demo in (start runs
    // just before the click), a later one closes, which ends the cycle. Once
    // the main window shows its first content box, tick runs every 20 ms
    // until it returns true.
    UiLoopWindows demoCycle(int& loginWindows, QPointer<CQiroMainWin>& mainWin,
                            std::function<void()> start, std::function<bool()> tick) {
        UiLoopWindows windows;
        windows.newLoginWindow = [this, &loginWindows, start]() -> CBaseLoginWnd* {
            auto* login = new CLoginWnd;
            if (++loginWindows == 1) {
                fillDemoLogin(login, m_peer.httpPort());
                QTimer::singleShot(0, login, [login, start] {
                    if (start) {
                        start();
                    }
                    login->clickLogin();
                });
            } else {
                QTimer::singleShot(0, login, [login] { login->close(); });
            }
            return login;
        };
        windows.newMainWindow = [&mainWin, tick]() -> CBaseQiroMainWin* {
            mainWin = new CQiroMainWin;
            auto* poll = new QTimer(mainWin);
            CQiroMainWin* win = mainWin;
            QObject::connect(poll, &QTimer::timeout, win, [win, poll, tick] {
                if (win->isVisible() && win->contentBoxById(0) && tick()) {
                    poll->stop();
                }
            });
            poll->start(20);
            return win;
        };
        return windows;
    }

    QTemporaryDir m_root;
    CPeerServer m_peer;
    LoginWndFixture m_fixture;
};

QTEST_MAIN(TestMainWinServer)
#include "tst_mainwinserver.moc"
