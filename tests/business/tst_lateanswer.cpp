// An answer that arrives after the client's own request time-out (20 s) has
// fired: the time-out's failure is posted once, the server's answer that
// follows passes every module and is dropped, so nothing is posted twice and
// the store keeps what it had.
#include <QTest>

#include "GroupTables.h"
#include "Orvel/business/BusGroup.h"
#include "Orvel/core/MessageTimeOut.h"
#include "Orvel/data/Group.h"
#include "SocialTestSupport.h"

class TestLateAnswer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_fx.start()); }
    void cleanupTestCase() { m_fx.stop(); }

    void answerAfterTheTimeOutIsDropped() {
        const QString groupId = QStringLiteral("g-late");
        CGroup group;
        group.id = toUnicode(groupId);
        group.name = L"旧名";
        QVERIFY(m_fx.data->saveGroup(group, 1));
        m_fx.script("modGroup", "0000", QJsonObject{{"groupId", groupId}});
        // The server answers, but only after the client has given up.
        m_fx.peer.delay(QStringLiteral("modGroup"), CMessageTimeOut::kTimeoutMs + 3000);

        const std::size_t from = m_fx.mark();
        const int sentFrom = m_fx.peer.receivedCount();
        m_fx.registry->busGroup()->modifyGroup(toUnicode(groupId), L"迟到的名字", L"");

        auto eventsOfGroup = [&] {
            QList<SocialEvent> out;
            for (const SocialEvent& e : m_fx.ui->since(from)) {
                if (e.text1 == groupId) {
                    out << e;
                }
            }
            return out;
        };
        QTRY_VERIFY_WITH_TIMEOUT((m_fx.mark(), !eventsOfGroup().isEmpty()),
                                 CMessageTimeOut::kTimeoutMs + 10000);
        const SocialEvent failure = eventsOfGroup().first();
        QCOMPARE(failure.status, int(NS_FAILURE));
        QCOMPARE(failure.text2, QStringLiteral("请求超时"));
        QCOMPARE(CMessageTimeOut::instance()->entryCount(), 0);

        // The real answer arrives (the server logs the request as it answers)
        // and has passed every module.
        CPeerLine sent;
        QVERIFY(m_fx.peer.waitForRequest(QStringLiteral("modGroup"), 15000, &sent, sentFrom));
        QVERIFY(m_fx.probe->waitForId(sent.id, 15000));
        m_fx.mark();
        QCOMPARE(eventsOfGroup().size(), 1);
        CGroup stored;
        QVERIFY(m_fx.data->groupTables.getGroup(toUnicode(groupId), stored));
        QCOMPARE(toQString(stored.name), QStringLiteral("旧名"));
        m_fx.peer.clearScript();
    }

private:
    SocialFixture m_fx;
};

QTEST_MAIN(TestLateAnswer)
#include "tst_lateanswer.moc"
