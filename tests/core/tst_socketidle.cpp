// The one real wait for the link's idle limit: a server that accepts the
// connection and then sends nothing is dropped between 90 and about 91 s
// later. The other link tests shorten the limit.
#include <QTest>

#include <memory>

#include "LinkTestSupport.h"
#include "Orvel/core/Communication.h"
#include "Orvel/core/Protocol.h"

class TestSocketIdle : public QObject {
    Q_OBJECT

private slots:
    void aSilentServerIsDroppedAfterNinetySeconds() {
        CBusinessObserverManager bus;
        BusJournal journal;
        RecordingObserver observer(QStringLiteral("A"), journal);
        LoopbackPeer peer;
        // Declared last: the link's worker ends before the bus and observer go.
        CCommunication link;
        QCOMPARE(link.timeLimits().idleMs, 89999);

        link.connectServer(L"127.0.0.1", peer.port());
        QVERIFY(peer.accept());
        QVERIFY(journal.waitFor([](const BusEvent& e) { return isState(e, BNK_CONNECTED); }));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(journal.waitFor([](const BusEvent& e) { return isState(e, BNK_CONNECTION_LOST); },
                                100000));
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= 89900 && elapsed <= 91500, qPrintable(QString::number(elapsed)));
        QCOMPARE(link.state(), int(CSocketClient::Disconnected));
        QVERIFY(peer.waitForClose());
    }
};

QTEST_GUILESS_MAIN(TestSocketIdle)
#include "tst_socketidle.moc"
