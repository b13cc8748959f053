// The facade's local queries and conversation operations against the test
// server, logged in as "demo" (u1001): which refresh request goes out when
// the store has nothing or the caller asks for fresh data, and when nothing
// goes out; the conversation list with its events; the full picture of an
// image message before and after its download.
#include <QTest>

#include <QFile>

#include "Orvel/core/Utility.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/Photo.h"
#include "Orvel/business/BusUser.h"
#include "PeerTransfers.h"
#include "fixtures/TestFiles.h"
#include "business/SocialTestSupport.h"
#include "transfer/FileServiceSupport.h"

namespace {

UnicodeString u(const QString& text) {
    return toUnicode(text);
}

CSession entry(const QString& id, int belong, int unread, const QString& desc, qint64 time) {
    CSession session;
    session.id = u(id);
    session.name = u(id + QStringLiteral("-名"));
    session.belong = belong;
    session.unread = unread;
    session.desc = u(desc);
    session.time = time;
    return session;
}

}  // namespace

class TestFacadeQueries : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_fx.start()); }
    void cleanupTestCase() { m_fx.stop(); }
    void cleanup() { m_fx.peer.clearScript(); }

    // A user not stored is asked for with an empty hash; once stored it is
    // read without a request, and asked for again with its hash on refresh.
    void userRefresh() {
        CUser user;
        QList<CPeerLine> sent =
            sentBy([&] { QVERIFY(!orvel()->getUser(user, L"u1037", false)); }, "getUser");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message.value("data").toObject(),
                 (QJsonObject{{"userId", "u1037"}, {"md5", ""}}));
        QVERIFY(user.id.empty() && user.name.empty());
        QVERIFY(m_fx.probe->waitForId(sent[0].id));

        CUser stored;
        sent = sentBy([&] { QVERIFY(orvel()->getUser(stored, L"u1037", false)); }, "getUser");
        QCOMPARE(sent.size(), 0);
        QVERIFY(!stored.md5.empty());

        sent = sentBy([&] { QVERIFY(orvel()->getUser(stored, L"u1037", true)); }, "getUser");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message.value("data").toObject().value("md5").toString(),
                 toQString(stored.md5));
    }

    // The roots never cause a request; a department only with refresh.
    void departmentRefresh() {
        CDepartment roots;
        QList<CPeerLine> sent =
            sentBy([&] { QVERIFY(orvel()->getDepartment(roots, L"", true)); }, "listUser");
        QCOMPARE(sent.size(), 0);
        QVERIFY(!roots.children.empty());
        const CDepartment root = roots.children.front();

        CDepartment department;
        sent = sentBy([&] { orvel()->getDepartment(department, root.id, false); }, "listUser");
        QCOMPARE(sent.size(), 0);
        sent =
            sentBy([&] { orvel()->getDepartment(department, L"not-stored", false); }, "listUser");
        QCOMPARE(sent.size(), 0);

        sent =
            sentBy([&] { QVERIFY(orvel()->getDepartment(department, root.id, true)); }, "listUser");
        QCOMPARE(sent.size(), 1);
        const QJsonObject asked = sent[0].message.value("data").toObject();
        QCOMPARE(asked.value("departmentId").toString(), toQString(root.id));
        QCOMPARE(asked.value("level").toInt(), 1);
        QCOMPARE(asked.value("corpId").toString(), toQString(department.corpId));
        QCOMPARE(asked.value("md5").toString(), toQString(department.md5));
        QVERIFY(m_fx.probe->waitForId(sent[0].id));
    }

    // An empty friend list is asked for even without refresh.
    void friendRefresh() {
        m_fx.data->clearFriends();
        const QString friendsMd5 = toQString(orvel()->config()->userConfig.values().friendsMd5);
        std::vector<CUser> friends;
        QList<CPeerLine> sent =
            sentBy([&] { QVERIFY(!orvel()->getFriends(friends, false)); }, "listFriend");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message.value("data").toObject().value("md5").toString(), friendsMd5);
        QVERIFY(m_fx.probe->waitForId(sent[0].id));

        m_fx.data->addFriend(L"u1002");
        friends.clear();
        sent = sentBy([&] { QVERIFY(orvel()->getFriends(friends, false)); }, "listFriend");
        QCOMPARE(sent.size(), 0);
        QVERIFY(orvel()->isFriend(L"u1002"));
        QVERIFY(!orvel()->isFriend(L"u1040"));
        friends.clear();
        sent = sentBy([&] { QVERIFY(orvel()->getFriends(friends, true)); }, "listFriend");
        QCOMPARE(sent.size(), 1);
        QVERIFY(m_fx.probe->waitForId(sent[0].id));
    }

    void groupListRefresh() {
        m_fx.data->clearFixedGroups();
        const QString groupsMd5 = toQString(orvel()->config()->userConfig.values().groupsMd5);
        std::vector<CGroup> groups;
        QList<CPeerLine> sent =
            sentBy([&] { QVERIFY(!orvel()->getGroups(groups, false)); }, "listGroup");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message.value("data").toObject().value("md5").toString(), groupsMd5);
        QVERIFY(m_fx.probe->waitForId(sent[0].id));

        CGroup fixed;
        fixed.id = L"g-fixed";
        fixed.name = L"固定群";
        fixed.fixed = true;
        QVERIFY(m_fx.data->saveGroup(fixed, 1));
        groups.clear();
        sent = sentBy([&] { QVERIFY(orvel()->getGroups(groups, false)); }, "listGroup");
        QCOMPARE(sent.size(), 0);
        groups.clear();
        sent = sentBy([&] { QVERIFY(orvel()->getGroups(groups, true)); }, "listGroup");
        QCOMPARE(sent.size(), 1);
        QVERIFY(m_fx.probe->waitForId(sent[0].id));
    }

    void groupRefresh() {
        CGroup group;
        QList<CPeerLine> sent =
            sentBy([&] { QVERIFY(!orvel()->getGroup(group, L"g-unknown", false)); }, "queryGroup");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message.value("data").toObject(), (QJsonObject{{"groupId", "g-unknown"},
                                                                        {"md5", ""},
                                                                        {"headMd5", ""},
                                                                        {"memberMd5", ""},
                                                                        {"quitRemind", true}}));
        QVERIFY(m_fx.probe->waitForId(sent[0].id));

        CGroup known;
        known.id = L"g-known";
        known.name = L"已存群";
        known.md5 = L"m1";
        known.headMd5 = L"h1";
        known.memberMd5 = L"mm1";
        QVERIFY(m_fx.data->saveGroup(known, -1));
        sent = sentBy([&] { QVERIFY(orvel()->getGroup(group, L"g-known", false)); }, "queryGroup");
        QCOMPARE(sent.size(), 0);
        sent = sentBy([&] { QVERIFY(orvel()->getGroup(group, L"g-known", true)); }, "queryGroup");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message.value("data").toObject(), (QJsonObject{{"groupId", "g-known"},
                                                                        {"md5", "m1"},
                                                                        {"headMd5", "h1"},
                                                                        {"memberMd5", "mm1"},
                                                                        {"quitRemind", true}}));
        QVERIFY(m_fx.probe->waitForId(sent[0].id));
    }

    // Presence and permissions: unknown means offline, and talking is allowed
    // while the server is asked who the user is.
    void presenceAndPermissions() {
        QCOMPARE(orvel()->getUserStatus(L"u-nobody"), 1);
        CState online;
        online.id = L"u1003";
        online.status = 0;
        m_fx.data->saveState(online);
        QCOMPARE(orvel()->getUserStatus(L"u1003"), 0);

        QList<CPeerLine> sent =
            sentBy([&] { QVERIFY(orvel()->isTalkAllowed(L"u1038")); }, "getUser");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message.value("data").toObject(),
                 (QJsonObject{{"userId", "u1038"}, {"md5", ""}}));
        QVERIFY(m_fx.probe->waitForId(sent[0].id));

        CUser muted;
        muted.id = L"u-muted";
        muted.name = L"禁言";
        muted.talk = false;
        muted.group = false;
        QVERIFY(m_fx.data->saveUser(muted));
        sent = sentBy([&] { QVERIFY(!orvel()->isTalkAllowed(L"u-muted")); }, "getUser");
        QCOMPARE(sent.size(), 0);
        QVERIFY(!COrvel::isTalkAllowedFor(&muted));
        QVERIFY(!COrvel::isGroupAllowedFor(&muted));
        QVERIFY(COrvel::isTalkAllowedFor(nullptr));
        QVERIFY(COrvel::isGroupAllowedFor(nullptr));
    }

    // openSession puts the entry first, saves the file and posts event 7
    // with "open".
    void openSessionPostsSeven() {
        const std::size_t from = m_fx.mark();
        orvel()->openSession(entry("u1004", ConversationUser, 2, "在吗", 1000));
        CSession first;
        QVERIFY(m_fx.data->sessions.copyAt(0, first));
        QCOMPARE(toQString(first.id), QStringLiteral("u1004"));
        QCOMPARE(first.unread, 2);
        QCOMPARE(sessionTrail(from), QStringList{"7/2:u1004"});
        QCOMPARE(firstOf(NT_SESSION_TO_TOP, from).text2, QStringLiteral("open"));
        QVERIFY(readBytes(sessionsFile()).contains("u1004"));
    }

    // A started conversation begins again: unread 0, no summary, time 0, and
    // its user or group is always asked for.
    void startSessionResets() {
        // u1037 is stored by userRefresh.
        orvel()->openSession(entry("u1037", ConversationUser, 4, "旧消息", 123456));
        orvel()->openSession(entry("u1006", ConversationUser, 0, "", 1));
        std::size_t from = m_fx.mark();
        CSession started;
        QList<CPeerLine> sent =
            sentBy([&] { orvel()->startSession(L"u1037", ConversationUser, &started); }, "getUser");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message.value("data").toObject().value("userId").toString(),
                 QStringLiteral("u1037"));
        CSession first;
        QVERIFY(m_fx.data->sessions.copyAt(0, first));
        QCOMPARE(toQString(first.id), QStringLiteral("u1037"));
        QCOMPARE(first.unread, 0);
        QVERIFY(first.desc.empty());
        QCOMPARE(first.time, qint64(0));
        QCOMPARE(first.belong, int(ConversationUser));
        QCOMPARE(toQString(started.id), QStringLiteral("u1037"));
        QCOMPARE(toQString(started.name), QStringLiteral("单雪梅"));  // from the stored user
        QCOMPARE(sessionTrail(from).value(0), QStringLiteral("7/2:u1037"));
        const SocialEvent seven = firstOf(NT_SESSION_TO_TOP, from);
        QCOMPARE(seven.text2, QStringLiteral("open"));
        QVERIFY(seven.as<CSession>());
        QCOMPARE(seven.as<CSession>()->unread, 0);
        QVERIFY(m_fx.probe->waitForId(sent[0].id));

        from = m_fx.mark();
        sent = sentBy([&] { orvel()->startSession(L"g-desktop", ConversationGroup, nullptr); },
                      "queryGroup");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message.value("data").toObject().value("quitRemind").toBool(), true);
        QVERIFY(m_fx.probe->waitForId(sent[0].id));
        QVERIFY(m_fx.data->sessions.copyAt(0, first));
        QCOMPARE(toQString(first.id), QStringLiteral("g-desktop"));
        QCOMPARE(first.belong, int(ConversationGroup));
    }

    void unreadCounts() {
        orvel()->openSession(entry("u1007", ConversationUser, 3, "x", 5));
        CSession muted = entry("u1008", ConversationUser, 5, "y", 6);
        muted.disturb = false;
        orvel()->openSession(muted);
        int expected = 0;
        std::vector<CSession> all;
        QVERIFY(orvel()->getSessions(all));
        for (const CSession& s : all) {
            expected += s.disturb ? s.unread : 0;
        }
        QCOMPARE(orvel()->getTotalUnread(), expected);
        QVERIFY(expected >= 3);

        // Unknown: false and no event.
        std::size_t from = m_fx.mark();
        QVERIFY(!orvel()->setSessionUnread(L"u-none", 0));
        QCOMPARE(sessionTrail(from), QStringList());

        // Already read: no "read" request, event 8 all the same.
        orvel()->openSession(entry("u1009", ConversationUser, 0, "", 7));
        from = m_fx.mark();
        QList<CPeerLine> sent =
            sentBy([&] { QVERIFY(orvel()->setSessionUnread(L"u1009", 0)); }, "read");
        QCOMPARE(sent.size(), 0);
        QCOMPARE(sessionTrail(from), QStringList{"8/2:u1009"});

        // Raising the count sends nothing either.
        from = m_fx.mark();
        sent = sentBy([&] { QVERIFY(orvel()->setSessionUnread(L"u1009", 2)); }, "read");
        QCOMPARE(sent.size(), 0);
        CSession changed;
        QVERIFY(orvel()->getSession(L"u1009", changed));
        QCOMPARE(changed.unread, 2);

        orvel()->removeSession(L"u1009");
        QVERIFY(!orvel()->getSession(L"u1009", changed));
        QVERIFY(!readBytes(sessionsFile()).contains("u1009"));
    }

    // The full picture: missing, so one download starts and "" comes back;
    // once on disk the path comes back and nothing is fetched again.
    void originalImagePath() {
        const QString fileId = m_fx.peer.addFile(CPeerTransfers::pictureBytes(320, 200, "PNG"),
                                                 QStringLiteral("p.png"), QStringLiteral("u1002"));
        CMessage message;
        message.id = L"m-original";
        message.sourceId = L"u1002";
        message.sourceName = L"李娜";
        message.targetId = L"u1001";
        message.des = true;
        message.belong = ConversationUser;
        message.status = MessageSent;
        message.time = nowMs();
        auto* image = new CMsgImg;
        image->attachId = u(fileId);
        image->attachExt = L"png";
        message.attach = image;
        QVERIFY(m_fx.data->saveMessage(message));

        const int mark = m_fx.peer.receivedCount();
        // Looking for it starts nothing.
        QCOMPARE(toQString(orvel()->findOriginalImagePath(L"u1002", L"m-original", 0)), QString());
        QCOMPARE(orvel()->getTransferStatus(L"m-original"), 3);
        QCOMPARE(toQString(orvel()->getOriginalImagePath(L"u1002", L"m-original", 0)), QString());
        const QString path = toQString(message.attachLocalPath(false));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(orvel()->getTransferStatus(L"m-original"), 0, 30000);
        const int downloads = httpRequests(m_fx.peer, "base/download.do", mark).size();
        QVERIFY(downloads >= 1);
        QCOMPARE(toQString(orvel()->getOriginalImagePath(L"u1002", L"m-original", 0)), path);
        QCOMPARE(toQString(orvel()->findOriginalImagePath(L"u1002", L"m-original", 0)), path);
        QCOMPARE(httpRequests(m_fx.peer, "base/download.do", mark).size(), downloads);

        QCOMPARE(toQString(orvel()->getOriginalImagePath(L"u1002", L"m-not-stored", 0)), QString());
    }

    // A picture still being sent is not fetched: its upload has the same id.
    void originalImageOfMessageBeingSent() {
        CMessage message;
        message.id = L"q-sending";
        message.sourceId = L"u1001";
        message.targetId = L"u1002";
        message.belong = ConversationUser;
        message.status = MessageSending;
        message.time = nowMs();
        auto* image = new CMsgImg;
        image->attachId = L"";
        image->attachExt = L"png";
        image->attachPath = L"/nonexistent/folder/sending.png";
        message.attach = image;
        QVERIFY(m_fx.data->saveMessage(message));
        QCOMPARE(toQString(orvel()->getOriginalImagePath(L"u1002", L"q-sending", 0)), QString());
        QCOMPARE(orvel()->getTransferStatus(L"q-sending"), 3);
    }

    // The company's apps (event 42), then one app's data by its id (43).
    void companyApps() {
        std::size_t from = m_fx.mark();
        orvel()->requestAppList(L"qm");
        QTRY_VERIFY_WITH_TIMEOUT(firstOf(NT_APP_LIST, from).type == NT_APP_LIST, 30000);
        const SocialEvent list = firstOf(NT_APP_LIST, from);
        QCOMPARE(list.status, int(NS_SUCCESS));
        QVERIFY(!list.listIds().isEmpty());
        const QString appId = list.listIds().first();

        from = m_fx.mark();
        orvel()->requestWebApp(u(appId));
        QTRY_VERIFY_WITH_TIMEOUT(firstOf(NT_WEB_APP_DATA, from).type == NT_WEB_APP_DATA, 30000);
        const SocialEvent app = firstOf(NT_WEB_APP_DATA, from);
        QCOMPARE(app.status, int(NS_SUCCESS));
        QCOMPARE(app.text1, appId);
    }

    // The deletion of a group file waits for its HTTP answer, but not on the
    // caller's thread: the result comes later as event 40.
    void groupFileDeletionDoesNotWait() {
        m_fx.peer.delayHttp(QStringLiteral("base/remove.do"), 1500);
        const std::size_t from = m_fx.mark();
        QElapsedTimer clock;
        clock.start();
        orvel()->deleteGroupFile(L"f-none");
        QVERIFY(clock.elapsed() < 1000);
        QTRY_VERIFY_WITH_TIMEOUT(firstOf(NT_GROUP_FILE_DELETED, from).text1 == "f-none", 30000);
    }

    // The head-image worker asks for a user it does not have as the windows
    // do: "getUser" with an empty hash.
    void headOfUnknownUser() {
        CUser none;
        QVERIFY(!m_fx.data->getUser(L"u1039", none));
        const int from = m_fx.peer.receivedCount();
        CPhoto photo;
        orvel()->loadHeadImage(L"u1039", 0, photo);
        QCOMPARE(toQString(photo.id), QStringLiteral("u1039"));
        CPeerLine sent;
        QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("getUser"), 5000, &sent, from));
        QCOMPARE(sent.message.value("data").toObject(),
                 (QJsonObject{{"userId", "u1039"}, {"md5", ""}}));
        QVERIFY(m_fx.probe->waitForId(sent.id));
    }

private:
    // Requests of that type the call made: a later request of another type is
    // waited for, and the line is in order, so one the call sent came first.
    QList<CPeerLine> sentBy(const std::function<void()>& call, const QString& type) {
        const int from = m_fx.peer.receivedCount();
        call();
        const int sentinelFrom = m_fx.peer.receivedCount();
        m_fx.registry->busUser()->searchUser(L"哨兵");
        CPeerLine sentinel;
        if (!m_fx.peer.waitForRequest(QStringLiteral("searchUser"), 5000, &sentinel,
                                      sentinelFrom)) {
            qWarning("no sentinel request");
        }
        QList<CPeerLine> out;
        for (const CPeerLine& line : m_fx.sentSince(type, from)) {
            if (line.index < sentinel.index) {
                out << line;
            }
        }
        return out;
    }
    SocialEvent firstOf(int type, std::size_t from) {
        for (const SocialEvent& e : m_fx.ui->since(from)) {
            if (e.type == type) {
                return e;
            }
        }
        return SocialEvent();
    }
    // The conversation-list events (7, 8, 9) from position from on.
    QStringList sessionTrail(std::size_t from) {
        QStringList out;
        for (const SocialEvent& e : m_fx.ui->since(from)) {
            if (e.type == NT_SESSION_TO_TOP || e.type == NT_SESSION_UPDATED ||
                e.type == NT_SESSION_REMOVED) {
                out << QStringLiteral("%1/%2:%3").arg(e.type).arg(e.status).arg(e.text1);
            }
        }
        return out;
    }
    QString sessionsFile() const {
        return toQString(orvel()->config()->paths.userDir) + QStringLiteral("sessions.db");
    }

    SocialFixture m_fx;
};

QTEST_MAIN(TestFacadeQueries)
#include "tst_facadequeries.moc"
