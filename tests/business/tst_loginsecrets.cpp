// A whole login against the test server, then logout: no log line holds the
// session key, the password or the ticket.
#include <QTest>

#include <memory>

#include "LoginTestSupport.h"
#include "Orvel/business/BusLogin.h"
#include "Orvel/core/Communication.h"
#include "core/LinkTestSupport.h"

class TestLoginSecrets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        m_registry = initCoreForTests(m_peer);
        QVERIFY(m_registry);
        m_ui = std::make_unique<UiEventLog>();
    }

    void noSecretInTheLog() {
        LogCapture log;
        const std::size_t firstEvent = m_ui->events.size();
        m_registry->dispatchCommand(
            loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(NT_LOGIN, NS_SUCCESS, firstEvent), 30000);
        QVERIFY(m_peer.waitForLogin(QStringLiteral("u1001"), 5000));
        // Wait for the first loads, so their answers are in the log too, and
        // for the end of the message synchronisation ("ready"): its answers
        // must not still be on a worker thread when the program ends.
        QVERIFY(m_peer.waitForRequest(QStringLiteral("listGroup"), 5000));
        QVERIFY(m_peer.waitForRequest(QStringLiteral("ready"), 15000));

        const QString key = toQString(CCommunication::instance()->key());
        const QString ticket = toQString(CDataManager::instance()->getTicket());
        QVERIFY(key.size() >= 8);
        QVERIFY(!ticket.isEmpty());

        m_registry->dispatchCommand(makeCommand(IC_logout));
        QTRY_COMPARE_WITH_TIMEOUT(m_peer.connectionCount(), 0, 30000);

        const QStringList lines = log.lines();
        QVERIFY(!lines.isEmpty());
        QVERIFY(!log.withTitle(QStringLiteral("接收")).isEmpty());
        for (const QString& line : lines) {
            QVERIFY2(!line.contains(key), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("demo123")), qPrintable(line));
            QVERIFY2(!line.contains(ticket), qPrintable(line));
        }
    }

private:
    CPeerServer m_peer;
    CBusinessManager* m_registry = nullptr;
    std::unique_ptr<UiEventLog> m_ui;
};

QTEST_MAIN(TestLoginSecrets)
#include "tst_loginsecrets.moc"
