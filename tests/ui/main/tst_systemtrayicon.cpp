// The tray icon: its three states driven through refreshFlash, showOffline and
// the UI events, which conversation's head flashes, the flash phases, the
// cursor reports while flashing (also where the tray host gives no geometry)
// and the tool tip.
#include <QTest>

#include <QCursor>
#include <QSignalSpy>

#include "ui/FakeConversationServices.h"
#include "Orvel/data/Photo.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/main/SystemTrayIcon.h"

namespace {
QRgb colourOf(const QString& id) {
    return qRgb(40, 40 + qHash(id) % 200, 200);
}

// Heads the icon asked the registry for.
int g_headLoads = 0;

QRgb iconCentre(const QSystemTrayIcon& icon) {
    const QImage image = icon.icon().pixmap(32, 32).toImage();
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
}
}  // namespace

class TestSystemTrayIcon : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void flashPicksNewestNotifying_data();
    void flashPicksNewestNotifying();
    void readingMovesOrStopsTheFlash();
    void phasesAlternate();
    void offlineOnLoginEvents();
    void oneLookPerRound();
    void cursorReportsWhileFlashing();
    void toolTipShowsAutoLogin_data();
    void toolTipShowsAutoLogin();

private:
    std::unique_ptr<WindowTestCore> m_core;
    CUIObserverManager* m_bus = nullptr;
    std::unique_ptr<FakeConversationServices> m_services;
};

void TestSystemTrayIcon::initTestCase() {
    m_core = std::make_unique<WindowTestCore>([](const QString& id, int kind, CPhoto* photo) {
        ++g_headLoads;
        if (kind == 0 || kind == 1) {
            photo->image = QImage(40, 40, QImage::Format_ARGB32);
            photo->image.fill(colourOf(id));
        }
    });
    m_core->skin->setProjectName("启络");
    m_bus = m_core->bus.get();
}

void TestSystemTrayIcon::init() {
    m_services = std::make_unique<FakeConversationServices>();
}

void TestSystemTrayIcon::cleanup() {
    m_services.reset();
}

void TestSystemTrayIcon::flashPicksNewestNotifying_data() {
    QTest::addColumn<QStringList>("entries");  // id:unread:disturb, newest first
    QTest::addColumn<QString>("flashing");
    QTest::newRow("nothing unread") << QStringList{"u1:0:1", "g1:0:1"} << "";
    QTest::newRow("only no-disturb unread") << QStringList{"u1:3:0", "g1:1:0"} << "";
    QTest::newRow("newest of two") << QStringList{"u1:0:1", "g1:2:1", "u2:5:1"} << "g1";
    QTest::newRow("no-disturb skipped") << QStringList{"u1:4:0", "u2:1:1"} << "u2";
}

void TestSystemTrayIcon::flashPicksNewestNotifying() {
    QFETCH(QStringList, entries);
    QFETCH(QString, flashing);
    for (const QString& entry : entries) {
        const QStringList f = entry.split(':');
        m_services->add(makeSession(f[0], f[0].startsWith('g') ? 1 : 0, f[1].toInt(), f[2] == "1"));
    }
    CSystemTrayIcon icon;
    icon.refreshFlash();
    QCOMPARE(icon.flashConversationId(), flashing);
    QCOMPARE(icon.isFlashing(), !flashing.isEmpty());
    if (flashing.isEmpty()) {
        // The logo as the tray loads it: the icon file's first picture.
        const QIcon logo(QPixmap("://Image/public/logo_desk.ico"));
        QCOMPARE(iconCentre(icon), logo.pixmap(32, 32).toImage().pixel(16, 16));
    }
}

// Events 7 and 8 re-evaluate: reading the flashing conversation moves the
// flash to the next one, reading the last one brings the logo back.
void TestSystemTrayIcon::readingMovesOrStopsTheFlash() {
    m_services->add(makeSession("u1", 0, 2));
    m_services->add(makeSession("g1", 1, 1));
    CSystemTrayIcon icon;
    m_bus->post(NT_SESSION_TO_TOP, NS_SUCCESS, L"u1", UnicodeString(), m_services->find("u1"));
    m_bus->dispatch();
    QCOMPARE(icon.flashConversationId(), QString("u1"));
    m_services->setSessionUnread("u1", 0);
    m_bus->dispatch();
    QCOMPARE(icon.flashConversationId(), QString("g1"));
    m_services->setSessionUnread("g1", 0);
    m_bus->dispatch();
    QVERIFY(!icon.isFlashing());
    QVERIFY(icon.flashConversationId().isEmpty());
    // A failed event changes nothing.
    m_services->find("g1")->unread = 4;
    m_bus->post(NT_SESSION_UPDATED, NS_FAILURE, L"g1", UnicodeString(), m_services->find("g1"));
    m_bus->dispatch();
    QVERIFY(!icon.isFlashing());
}

void TestSystemTrayIcon::phasesAlternate() {
    m_services->add(makeSession("u1", 0, 1));
    CSystemTrayIcon icon;
    icon.refreshFlash();
    icon.switchPro();
    QCOMPARE(iconCentre(icon), colourOf("u1"));
    icon.switchPro();
    QVERIFY(icon.icon().isNull());
    icon.switchPro();
    QCOMPARE(iconCentre(icon), colourOf("u1"));
    // A system conversation has no head: both phases show an empty icon.
    m_services->list.clear();
    m_services->add(makeSession("s1", 2, 1));
    icon.refreshFlash();
    QCOMPARE(icon.flashConversationId(), QString("s1"));
    icon.switchPro();
    QVERIFY(icon.icon().isNull());
    icon.switchPro();
    QVERIFY(icon.icon().isNull());
}

void TestSystemTrayIcon::offlineOnLoginEvents() {
    m_services->add(makeSession("u1", 0, 1));
    CSystemTrayIcon icon;
    icon.refreshFlash();
    QVERIFY(icon.isFlashing());
    const QRgb offline =
        QIcon("://Image/public/trayicon_offline.ico").pixmap(32, 32).toImage().pixel(16, 16);
    QVERIFY(offline != 0);
    for (NOTIFY_STATUS status : {NS_FAILURE, NS_STARTED}) {
        m_bus->post(NT_LOGIN, status, UnicodeString(), UnicodeString());
        m_bus->dispatch();
        QVERIFY(icon.isOffline());
        QVERIFY(!icon.isFlashing());
        QCOMPARE(iconCentre(icon), offline);
    }
    m_bus->post(NT_LOGIN, NS_SUCCESS, UnicodeString(), UnicodeString());
    m_bus->dispatch();
    QVERIFY(!icon.isOffline());
    QVERIFY(icon.isFlashing());
}

// A burst of events 7 in one delivery round looks at the list (and loads the
// flashing head) once, when the round is over; a login event in the round
// still decides the icon as it would one by one.
void TestSystemTrayIcon::oneLookPerRound() {
    m_services->add(makeSession("u1", 0, 0));
    m_services->add(makeSession("u2", 0, 2));
    CSystemTrayIcon icon;
    icon.refreshFlash();
    QCOMPARE(icon.flashConversationId(), QString("u2"));
    auto putFirst = [this](int unread) {
        m_services->find("u1")->unread = unread;
        m_services->toFront("u1");
        m_bus->post(NT_SESSION_TO_TOP, NS_SUCCESS, L"u1", UnicodeString(), m_services->find("u1"));
    };
    g_headLoads = 0;
    for (int unread = 1; unread <= 50; ++unread) {
        putFirst(unread);
    }
    m_bus->dispatch();
    QCOMPARE(icon.flashConversationId(), QString("u1"));
    QCOMPARE(g_headLoads, 1);

    putFirst(51);
    m_bus->post(NT_LOGIN, NS_FAILURE, UnicodeString(), UnicodeString());
    m_bus->dispatch();
    QVERIFY(icon.isOffline());
    QVERIFY(!icon.isFlashing());
    m_bus->post(NT_LOGIN, NS_STARTED, UnicodeString(), UnicodeString());
    putFirst(52);
    m_bus->dispatch();
    QVERIFY(!icon.isOffline());
    QCOMPARE(icon.flashConversationId(), QString("u1"));
}

// Offscreen the tray has no geometry, as under a StatusNotifierItem host: the
// icon's place is taken from the last activation.
void TestSystemTrayIcon::cursorReportsWhileFlashing() {
    m_services->add(makeSession("u1", 0, 1));
    CSystemTrayIcon icon;
    QVERIFY(icon.geometry().isEmpty());
    QVERIFY(icon.iconRect().isEmpty());
    QVERIFY(!icon.isCursorInside());
    QCursor::setPos(300, 590);
    emit icon.activated(QSystemTrayIcon::Trigger);
    QVERIFY(icon.iconRect().contains(QPoint(300, 590)));
    QVERIFY(icon.isCursorInside());

    QSignalSpy spy(&icon, &CSystemTrayIcon::mouseInOrOut);
    icon.switchPro();  // not flashing: still reports from a direct step
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.takeFirst().at(0).toBool(), true);
    icon.switchPro();
    QCOMPARE(spy.count(), 0);  // no change, no signal

    icon.refreshFlash();
    QSignalSpy timed(&icon, &CSystemTrayIcon::mouseInOrOut);
    QCursor::setPos(20, 20);
    QVERIFY(timed.wait(1500));
    QCOMPARE(timed.takeFirst().at(0).toBool(), false);
    QCursor::setPos(300, 590);
    QVERIFY(timed.wait(1500));
    QCOMPARE(timed.takeFirst().at(0).toBool(), true);
}

void TestSystemTrayIcon::toolTipShowsAutoLogin_data() {
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<QString>("line");
    QTest::newRow("on") << true << "自动登录：是";
    QTest::newRow("off") << false << "自动登录：否";
}

void TestSystemTrayIcon::toolTipShowsAutoLogin() {
    QFETCH(bool, autoLogin);
    QFETCH(QString, line);
    m_services->autoLogin = autoLogin;
    CSystemTrayIcon icon;
    QCOMPARE(icon.toolTip(), QString("启络\n登录账号：演示用户\n") + line);
}

QTEST_MAIN(TestSystemTrayIcon)
#include "tst_systemtrayicon.moc"
