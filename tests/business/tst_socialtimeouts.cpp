// The one real wait for the local request time-out (20 s) of the group,
// friend, presence and user requests. While the requests wait, a slow
// business handler holds the bus; a group request answered in time but
// handled only after its time-out has passed must not be followed by a
// time-out failure.
#include <QTest>

#include "GroupTables.h"
#include "Orvel/business/BusFriend.h"
#include "Orvel/business/BusGroup.h"
#include "Orvel/business/BusState.h"
#include "Orvel/business/BusUser.h"
#include "Orvel/core/MessageTimeOut.h"
#include "Orvel/data/Group.h"
#include "SocialTestSupport.h"

class TestSocialTimeouts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_fx.start()); }
    void cleanupTestCase() { m_fx.stop(); }

    void timeOutsWhileTheBusIsHeld() {
        CBusinessManager& r = *m_fx.registry;
        CGroup group;
        group.id = L"g-t";
        group.name = L"超时群";
        QVERIFY(m_fx.data->saveGroup(group, 1));
        m_fx.data->sessions.setLastTime(0);

        const QStringList silent{"searchUser",  "getUser",      "modUser",        "setUser",
                                 "createGroup", "setGroup",     "addGroupMember", "listGroup",
                                 "listFriend",  "acceptFriend", "removeFriend",   "listOnline"};
        for (const QString& action : silent) {
            m_fx.peer.silence(action);
        }
        m_fx.script("modGroup", "0000", QJsonObject{{"groupId", "g-t"}});

        // The login's synchronisation set it; none of what follows may.
        m_fx.data->sessions.setLastTime(0);

        // A slow handler: the bus stays inside this push until released.
        m_fx.probe->holdNext();
        m_fx.peer.pushTo(SocialFixture::kDemoUser, "status",
                         QJsonObject{{"userId", "x"}, {"status", "offline"}});
        QVERIFY(m_fx.probe->waitHolding());

        const std::size_t from = m_fx.mark();
        const int sentFrom = m_fx.peer.receivedCount();
        r.busUser()->searchUser(L"超时");
        r.busUser()->requestUser(L"u1020", L"");
        CUser me;
        m_fx.data->getCurrentUser(me);
        r.busUser()->modifyUser(me);
        r.busUser()->setUserTop(L"u1005", true);
        r.busGroup()->createGroup(L"不会有", {});
        r.busGroup()->setGroup(L"g-t", true, true, true, true);
        r.busGroup()->addMembers(L"g-t", {L"u1009"});
        r.busGroup()->requestGroupList(L"");
        r.busFriend()->requestFriendList(L"");
        r.busFriend()->acceptFriend(L"m-t");
        r.busFriend()->removeFriend(L"u1002");
        r.busState()->subscribe();
        r.busGroup()->modifyGroup(L"g-t", L"及时", L"");
        CPeerLine answered;
        QVERIFY(m_fx.peer.waitForRequest("modGroup", 5000, &answered, sentFrom));

        // Every entry, the answered one included, times out while the bus is held.
        QTRY_COMPARE_WITH_TIMEOUT(CMessageTimeOut::instance()->entryCount(), 0, 40000);
        m_fx.probe->release();
        QVERIFY(m_fx.probe->waitForId(answered.id));
        for (const QString& action : silent) {
            const QList<CPeerLine> lines = m_fx.sentSince(action, sentFrom);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(m_fx.probe->waitForId(lines[0].id, 20000), qPrintable(action));
        }

        QStringList trail = m_fx.ui->trail(from);
        trail.sort();
        QStringList expected{
            "34/0:超时", "35/0:", "36/0:u1005", "14/0:",    "17/2:创建群聊", "16/0:g-t",
            "22/0:g-t",  "29/0:", "28/0:u1002", "15/2:g-t", "6/2:g-t"};
        expected.sort();
        QCOMPARE(trail, expected);
        for (const SocialEvent& e : m_fx.ui->since(from)) {
            if (e.status == NS_FAILURE) {
                QCOMPARE(e.text2, QStringLiteral("请求超时"));
            }
        }
        CGroup stored;
        QVERIFY(m_fx.data->groupTables.getGroup(L"g-t", stored));
        QCOMPARE(toQString(stored.name), QStringLiteral("及时"));
        QVERIFY(!stored.fixed);  // the settings timed out
        QCOMPARE(m_fx.data->sessions.lastTime(), 0LL);
    }

private:
    SocialFixture m_fx;
};

QTEST_MAIN(TestSocialTimeouts)
#include "tst_socialtimeouts.moc"
