// The facade without a login: what it does before init, the command objects
// it hands to the registry (through the command seam), the transfer id rule,
// the server address, and the web addresses it builds from the login data.
#include <QUrlQuery>
#include <QTest>

#include <QDateTime>
#include <QFile>
#include <functional>
#include <mutex>

#include "business/LoginTestSupport.h"
#include "Orvel/business/BusApp.h"
#include "Orvel/business/BusBlend.h"
#include "Orvel/business/BusCloudFile.h"
#include "Orvel/business/BusFriend.h"
#include "Orvel/business/BusGroup.h"
#include "Orvel/business/BusLogin.h"
#include "Orvel/business/BusMessage.h"
#include "Orvel/business/BusPartner.h"
#include "Orvel/business/BusPhoto.h"
#include "Orvel/business/BusSearchGroupMember.h"
#include "Orvel/business/BusServerConfig.h"
#include "Orvel/business/BusState.h"
#include "Orvel/business/BusStructure.h"
#include "Orvel/business/BusUser.h"
#include "Orvel/business/UpdateVersion.h"
#include "Orvel/core/MessageTimeOut.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/Photo.h"

namespace {

using FacadeCall = std::function<void(COrvel&)>;

std::vector<UnicodeString> ids(std::initializer_list<const wchar_t*> list) {
    return std::vector<UnicodeString>(list.begin(), list.end());
}

// Debug lines written while it lives (writeLog goes to the debug output).
class DebugCapture {
public:
    DebugCapture() {
        s_self = this;
        m_previous = qInstallMessageHandler(&DebugCapture::handle);
    }
    ~DebugCapture() {
        qInstallMessageHandler(m_previous);
        s_self = nullptr;
    }
    QStringList lines() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) {
        if (s_self) {
            std::lock_guard<std::mutex> lock(s_self->m_lock);
            s_self->m_lines << text;
        }
    }
    static DebugCapture* s_self;
    QtMessageHandler m_previous = nullptr;
    std::mutex m_lock;
    QStringList m_lines;
};
DebugCapture* DebugCapture::s_self = nullptr;

void fillPosition(CMessage& message, const UnicodeString& peerName, double lo, double la,
                  qint64 time) {
    message.id = L"m1";
    message.sourceId = L"u1002";
    message.sourceName = peerName;
    message.targetId = L"u1001";
    message.des = true;
    message.belong = ConversationUser;
    message.time = time;
    auto* position = new CMsgPosition;
    position->lo = lo;
    position->la = la;
    message.attach = position;
}

}  // namespace

Q_DECLARE_METATYPE(FacadeCall)

class TestFacadeLocal : public QObject {
    Q_OBJECT

private slots:
    // Runs first: nothing of the core exists yet.
    void beforeInit() {
        COrvel* facade = orvel();
        QVERIFY(!facade->isInitialised());
        DebugCapture capture;
        CUser user;
        QVERIFY(!facade->getUser(user, L"u1", true));
        facade->login(L"demo", L"secret", true);
        QCOMPARE(toQString(facade->uploadFile(L"", L"g1", 1, L"/tmp/x")), QString());
        QCOMPARE(facade->getTransferStatus(L"t1"), 3);
        QVERIFY(!facade->setSessionUnread(L"u1", 0));
        QCOMPARE(toQString(facade->corpCircleUrl()), QString());
        std::vector<CSession> sessions;
        QVERIFY(!facade->getSessions(sessions));
        QVERIFY(!facade->isInitialised());
        // One line per call, naming the operation.
        QStringList named;
        for (const QString& line : capture.lines()) {
            named << line.section(QLatin1Char(':'), 1, 1).section(QLatin1Char(' '), 0, 0);
        }
        QCOMPARE(named,
                 (QStringList{"getUser", "dispatchCommand", "uploadFile", "getTransferStatus",
                              "setSessionUnread", "corpCircleUrl", "getSessions"}));
    }

    void initCore() {
        QVERIFY(m_peer.start());
        QVERIFY(initCoreForTests(m_peer));
        QVERIFY(orvel()->isInitialised());
    }

    // init() made every module once, in the order the business bus delivers.
    void registryOrder() {
        CBusinessManager* r = CBusinessManager::instance();
        QVERIFY(r->dbUpgrade() && r->busAttach() && r->busApp());
        const std::vector<CBusinessObserver*> expected{
            r->messageTimeOut(), r->busLogin(),     r->busServerConfig(), r->busMessage(),
            r->busStructure(),   r->busUser(),      r->busFriend(),       r->busGroup(),
            r->busState(),       r->busPartner(),   r->busPhoto(),        r->busSearchGroupMember(),
            r->updateVersion(),  r->busCloudFile(), r->busBlend()};
        QCOMPARE(CBusinessObserverManager::instance()->observers(), expected);
    }

    // Each command as the registry receives it: name, field names, JSON types.
    void commandObjects_data() {
        QTest::addColumn<FacadeCall>("call");
        QTest::addColumn<QJsonObject>("expected");
        const auto row = [](const char* name, FacadeCall call, QJsonObject expected) {
            QTest::newRow(name) << call << expected;
        };
        row("login", [](COrvel& o) { o.login(L"张三", L"pw", true); },
            {{"type", "login"}, {"name", "张三"}, {"password", "pw"}, {"auto", true}});
        row("logout", [](COrvel& o) { o.logout(); }, {{"type", "logout"}});
        row("subscribeState", [](COrvel& o) { o.subscribeState(); }, {{"type", "subscribeState"}});
        row("cancelSubscribe", [](COrvel& o) { o.cancelSubscribe(); },
            {{"type", "cancelSubscribe"}});
        row("createGroup",
            [](COrvel& o) {
                o.createGroup(L"组", ids({L"u3", L"u1", L"u2"}));
            },
            {{"type", "createGroup"}, {"name", "组"}, {"users", QJsonArray{"u3", "u1", "u2"}}});
        row("createGroup without users", [](COrvel& o) { o.createGroup(L"组", {}); },
            {{"type", "createGroup"}, {"name", "组"}, {"users", QJsonArray()}});
        row("modifyGroup", [](COrvel& o) { o.modifyGroup(L"g1", L"新名", L"介绍"); },
            {{"type", "modifyGroup"}, {"id", "g1"}, {"name", "新名"}, {"intro", "介绍"}});
        row("setGroup", [](COrvel& o) { o.setGroup(L"g1", true, false, true, false); },
            {{"type", "setGroup"},
             {"id", "g1"},
             {"fixed", true},
             {"disturb", false},
             {"top", true},
             {"showName", false}});
        row("delGroup", [](COrvel& o) { o.deleteGroup(L"g1"); },
            {{"type", "delGroup"}, {"id", "g1"}});
        row("quitGroup", [](COrvel& o) { o.quitGroup(L"g1"); },
            {{"type", "quitGroup"}, {"id", "g1"}});
        row("addGroupMember",
            [](COrvel& o) {
                o.addGroupMembers(L"g1", ids({L"u2", L"u1"}));
            },
            {{"type", "addGroupMember"}, {"id", "g1"}, {"users", QJsonArray{"u2", "u1"}}});
        row("removeGroupMember", [](COrvel& o) { o.removeGroupMembers(L"g1", {}); },
            {{"type", "removeGroupMember"}, {"id", "g1"}, {"users", QJsonArray()}});
        row("addGroupAdmin", [](COrvel& o) { o.addGroupAdmins(L"g1", ids({L"u9"})); },
            {{"type", "addGroupAdmin"}, {"id", "g1"}, {"users", QJsonArray{"u9"}}});
        row("delGroupAdmin",
            [](COrvel& o) {
                o.removeGroupAdmins(L"g1", ids({L"u9", L"u8"}));
            },
            {{"type", "delGroupAdmin"}, {"id", "g1"}, {"users", QJsonArray{"u9", "u8"}}});
        row("searchGroupMember", [](COrvel& o) { o.searchGroupMember(L"g1", L"李"); },
            {{"type", "searchGroupMember"}, {"id", "g1"}, {"key", "李"}});
        row("addFriend", [](COrvel& o) { o.addFriend(L"u2", L"李娜", L"你好"); },
            {{"type", "addFriend"}, {"userId", "u2"}, {"userName", "李娜"}, {"msg", "你好"}});
        row("acceptFriend", [](COrvel& o) { o.acceptFriend(L"h1"); },
            {{"type", "acceptFriend"}, {"msgId", "h1"}});
        row("getPartners", [](COrvel& o) { o.getPartners(); }, {{"type", "getPartners"}});
        row("getPartnerUsers", [](COrvel& o) { o.getPartnerUsers(L"c7"); },
            {{"type", "getPartnerUsers"}, {"id", "c7"}});
        row("searchUser", [](COrvel& o) { o.searchUser(L"王"); },
            {{"type", "searchUser"}, {"key", "王"}});
        row("setUser", [](COrvel& o) { o.setUserTop(L"u2", false); },
            {{"type", "setUser"}, {"id", "u2"}, {"top", false}});
        row("getGroupFiles", [](COrvel& o) { o.getGroupFiles(L"g1"); },
            {{"type", "getGroupFiles"}, {"id", "g1"}});
        row("setQuickReply",
            [](COrvel& o) {
                o.setQuickReplies({"好的", "", "稍等"});
            },
            {{"type", "setQuickReply"}, {"values", "好的||稍等"}});
        row("setQuickReply empty", [](COrvel& o) { o.setQuickReplies({}); },
            {{"type", "setQuickReply"}, {"values", ""}});
        row("delFriend", [](COrvel& o) { o.deleteFriend(L"u2"); },
            {{"type", "delFriend"}, {"userId", "u2"}});
        row("delFile", [](COrvel& o) { o.deleteGroupFile(L"f1"); },
            {{"type", "delFile"}, {"id", "f1"}});
    }
    void commandObjects() {
        QFETCH(FacadeCall, call);
        QFETCH(QJsonObject, expected);
        QList<QJsonObject> seen;
        orvel()->setCommandSeam([&](const QJsonObject& command) { seen << command; });
        call(*orvel());
        orvel()->setCommandSeam(nullptr);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first(), expected);
        // Every name is one the registry knows.
        QVERIFY(commandCode(toUnicode(seen.first().value("type").toString())) < IC_COUNT);
    }

    // Only kinds 0, 1 and 3 are head images: another kind leaves the record
    // as it was and queues nothing.
    void headImageKinds() {
        orvel()->setDefaultHeadImages(L":/none/user.png", L":/none/group.png", L":/none/sys.png",
                                      L":/none/app.png");
        CPhoto photo;
        photo.id = L"untouched";
        photo.path = L"/keep/me.png";
        orvel()->loadHeadImage(L"u1002", 2, photo);
        orvel()->loadHeadImage(L"u1002", 4, photo);
        QCOMPARE(toQString(photo.id), QStringLiteral("untouched"));
        QCOMPARE(toQString(photo.path), QStringLiteral("/keep/me.png"));
        QCOMPARE(CBusinessManager::instance()->busPhoto()->runningThreads(), 0);

        // A known kind answers at once with what is held: the default here.
        orvel()->loadHeadImage(L"u1002", 0, photo);
        QCOMPARE(toQString(photo.id), QStringLiteral("u1002"));
        QCOMPARE(toQString(photo.path), QStringLiteral(":/none/user.png"));
    }

    // Nothing announced yet: no newer version.
    void noVersionBeforeAnyAnswer() {
        UnicodeString version = L"x", description = L"x", installer = L"x";
        QVERIFY(!orvel()->getNewVersionInfo(version, description, installer));
    }

    void usersInListOrder() {
        QCOMPARE(COrvel::usersToJsonArray({}), QJsonArray());
        QCOMPARE(COrvel::usersToJsonArray(ids({L"b", L"a", L"b"})), (QJsonArray{"b", "a", "b"}));
    }

    // The transfer id is decided before anything is queued.
    void uploadTransferIds() {
        const QString first = toQString(orvel()->uploadFile(L"", L"g1", 1, L"/nonexistent/a.txt"));
        const QString second = toQString(orvel()->uploadFile(L"", L"g1", 1, L"/nonexistent/a.txt"));
        QCOMPARE(first.size(), 36);
        QVERIFY(QUuid(first).toString(QUuid::WithoutBraces) == first);
        QVERIFY(first != second);
        QCOMPARE(toQString(orvel()->uploadFile(L"f-known", L"g1", 1, L"/nonexistent/a.txt")),
                 QStringLiteral("f-known"));
        QCOMPARE(toQString(orvel()->downloadFile(L"f-down", L"/nonexistent/dir/b.txt")),
                 QStringLiteral("f-down"));
        for (const QString& id :
             {first, second, QStringLiteral("f-known"), QStringLiteral("f-down")}) {
            orvel()->cancelTransfer(toUnicode(id));
            QTRY_VERIFY_WITH_TIMEOUT(orvel()->getTransferStatus(toUnicode(id)) != 2, 30000);
        }
        QCOMPARE(orvel()->getTransferStatus(L"never-queued"), 3);
    }

    // The entry server goes into the global config.txt at once.
    void serverAddressSaved() {
        orvel()->setServerAddress(L"10.1.2.3", 8123);
        QFile file(toQString(orvel()->config()->paths.root) + QStringLiteral("config.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject saved = parseJsonObject(QString::fromUtf8(file.readAll()));
        QCOMPARE(saved.value("host").toString(), QStringLiteral("10.1.2.3"));
        QCOMPARE(saved.value("port").toInt(), 8123);
        orvel()->setServerAddress(L"127.0.0.1", m_peer.httpPort());
    }

    void links_data() {
        QTest::addColumn<FacadeCall>("unused");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("fromUser");
        QTest::addColumn<QString>("rootDeptId");
        QTest::addColumn<QString>("expected");
        const QString base = QStringLiteral("http://apps.example.test:8080/");
        const auto row = [](const char* name, const QString& input, bool fromUser,
                            const QString& root, const QString& expected) {
            QTest::newRow(name) << FacadeCall() << input << fromUser << root << expected;
        };
        row("relative template",
            "app/x?t=${ticket}&m=${mac}&u=${userId}&d=${deviceType}&r=${rootDeptId}", false, "d 1",
            base + "app/x?t=TK-1&m=MAC-1&u=u1001&d=pc&r=d%201");
        row("absolute template from the server", "https://other.test/p?t=${ticket}", false, "",
            "https://other.test/p?t=TK-1");
        row("relative link from a user", "/news?t=${ticket}", true, "", base + "news?t=TK-1");
        row("link on the app host", "http://APPS.example.test:8080/n?t=${ticket}&m=${mac}", true,
            "", "http://APPS.example.test:8080/n?t=TK-1&m=MAC-1");
        row("link on another host", "http://evil.test/n?t=${ticket}&m=${mac}", true, "",
            "http://evil.test/n?t=${ticket}&m=${mac}");
        row("link on another port", "http://apps.example.test:9090/n?t=${ticket}", true, "",
            "http://apps.example.test:9090/n?t=${ticket}");
        row("app host as user name only", "http://apps.example.test:8080@evil.test/?t=${ticket}",
            true, "", "http://apps.example.test:8080@evil.test/?t=${ticket}");
        row("https on the app host", "https://apps.example.test:8080/n?t=${ticket}", true, "",
            "https://apps.example.test:8080/n?t=${ticket}");
    }
    void links() {
        QFETCH(QString, input);
        QFETCH(bool, fromUser);
        QFETCH(QString, rootDeptId);
        QFETCH(QString, expected);
        loginData();
        const UnicodeString url =
            fromUser ? orvel()->expandUserUrl(toUnicode(input), toUnicode(rootDeptId))
                     : orvel()->expandUrl(toUnicode(input), toUnicode(rootDeptId));
        QCOMPARE(toQString(url), expected.replace(QStringLiteral("MAC-1"), mac()));
    }

    // The company pages: an empty root department stays an empty value; the
    // logged lines never show the ticket.
    void companyPages() {
        loginData();
        DebugCapture capture;
        QCOMPARE(toQString(orvel()->corpCircleUrl()),
                 QStringLiteral("http://apps.example.test:8080/pc-app/v1.0/prod/circle/"
                                "#auth?ticket=TK-1&mac=%1&rootDeptId=")
                     .arg(mac()));
        QCOMPARE(toQString(orvel()->changePasswordUrl()),
                 QStringLiteral("http://apps.example.test:8080/ticket-signin.html#/company-panel/"
                                "update-password.html/TK-1/%1")
                     .arg(mac()));
        const QStringList logged = capture.lines().filter(QStringLiteral("url:"));
        QCOMPARE(logged.size(), 2);
        for (const QString& line : logged) {
            QVERIFY2(!line.contains(QStringLiteral("TK-1")), qPrintable(line));
        }
    }

    void locationUrls_data() {
        QTest::addColumn<QString>("peerName");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("la");
        QTest::addColumn<QString>("query");
        QTest::newRow("plain") << "李娜" << 116.397128 << 39.916527
                               << "name=%E6%9D%8E%E5%A8%9C&time=%1&lo=116.397128&la=39.916527";
        QTest::newRow("reserved characters")
            << "A&B#C=D?" << -0.5 << 3.0 << "name=A%26B%23C%3DD%3F&time=%1&lo=-0.5&la=3";
    }
    void locationUrls() {
        QFETCH(QString, peerName);
        QFETCH(double, lo);
        QFETCH(double, la);
        QFETCH(QString, query);
        loginData();
        const qint64 time = 1765500000123;
        const QString timeText =
            QDateTime::fromSecsSinceEpoch(time / 1000).toString("yyyy-MM-dd hh:mm:ss");
        const QString encodedTime = toQString(percentEncode(toUnicode(timeText)));
        CMessage message;
        fillPosition(message, toUnicode(peerName), lo, la, time);
        const QString url = toQString(orvel()->locationUrl(message));
        QCOMPARE(url, QStringLiteral("http://10.9.8.7:8090/client/location.html?") +
                          query.arg(encodedTime));
        QCOMPARE(QUrl(url).host(), QStringLiteral("10.9.8.7"));
        QCOMPARE(QUrlQuery(QUrl(url)).queryItemValue("name", QUrl::FullyDecoded), peerName);
    }

    void locationOfOtherMessages() {
        loginData();
        CMessage text;
        text.attach = new CMsgText;
        QCOMPARE(toQString(orvel()->locationUrl(text)), QString());
        CMessage empty;
        QCOMPARE(toQString(orvel()->locationUrl(empty)), QString());
    }

    void cleanupTestCase() { m_peer.stop(); }

private:
    static QString mac() { return toQString(orvel()->config()->deviceInfo.mac); }
    // What a login would have left in the data manager.
    void loginData() {
        CDataManager* data = CDataManager::instance();
        CLoginOptions options;
        options.appUrl = L"http://apps.example.test:8080/";
        data->setLoginOptions(options);
        data->setTicket(L"TK-1");
        CServerInfo message;
        message.ip = L"10.9.8.7";
        message.httpPort = 8090;
        data->setServers(message, CServerInfo());
        CUser me;
        me.id = L"u1001";
        me.name = L"我";
        data->setCurrentUser(me);
    }

    CPeerServer m_peer;
};

QTEST_MAIN(TestFacadeLocal)
#include "tst_facadelocal.moc"
