// A quit or a kill of the client while a mend of its store runs. The store's
// header counts more free pages than the file has; the first pushed text
// that needs a page meets the damage and starts the mend, which a slow disk
// holds (a test hook, for as long as the mends are not stopped). Texts that
// arrive meanwhile wait for it. The quit ends within three seconds (the mend
// is interrupted, the file stays as it was), and the next start, after a
// quit or a kill, stores every text that arrived meanwhile, each once.
//
// The client runs as a child process (ClientProcessSupport.h).
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sqlite3.h>

#include "ClientProcessSupport.h"
#include "MessageTestSupport.h"
#include "Orvel/data/SqlConnection.h"
#include "Orvel/data/SqlDamage.h"
#include "Orvel/data/SqlStore.h"
#include "fixtures/HeldMends.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");
// In the data root: the child's mends are held, and the store's damage left
// to the first write.
const char* const kHoldFile = "/hold-mends";

void holdMends() {
    CSqlStore::setWholeCheckLimitForTests(0);
    holdMendsUntilStopped();
}

// The store of the data root, its pages all in the file, with a header that
// counts 100 free pages more than the file has.
bool miscountFreePages(const QString& root) {
    QDirIterator it(root, {QStringLiteral("Qiro.db")}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext()) {
        return false;
    }
    const QString path = it.next();
    sqlite3* db = nullptr;
    int pages = 0;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) ==
            SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            pages = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    const quint32 count = quint32(pages + 100);
    return pages > 0 &&
           overwriteBytes(path, 36,
                          QByteArray(1, char(count >> 24)) + char(count >> 16) +
                              char(count >> 8) + char(count));
}

}  // namespace

class TestMendQuit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.peer.errorString())); }
    void init() { m_c.peer.messages()->clearHistory(); }
    void cleanup() { m_c.endCase(); }

    void everyTextComesBackAfterAQuitOrKillDuringAMend_data() {
        QTest::addColumn<bool>("kill");
        QTest::newRow("quit") << false;
        QTest::newRow("kill") << true;
    }
    void everyTextComesBackAfterAQuitOrKillDuringAMend() {
        QFETCH(bool, kill);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QStringList texts;
        {
            ClientProcess client;
            QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
            texts << push(client, QStringLiteral("before"));
            QVERIFY(!texts.last().isEmpty());
            QVERIFY(client.exit());
        }
        QVERIFY(miscountFreePages(root.path()));
        QVERIFY(writeBytes(root.path() + kHoldFile, "1"));

        {
            ClientProcess client;
            QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
            // Longer than a page: its write meets the damage.
            texts << send(QStringLiteral("long ") + QString(6000, QLatin1Char('x')));
            // The mend held in its VACUUM and the client's work waiting for
            // it, in either order.
            QStringList told;
            while (!(told.contains("mending") && told.contains("waiting"))) {
                const QString line = client.next(QString(), 30000);
                QVERIFY2(!line.isEmpty(), qPrintable(told.join(',')));
                told << line;
            }
            for (int i = 0; i < 20; ++i) {
                texts << send(QStringLiteral("during-%1").arg(i));
            }
            if (kill) {
                client.process.kill();
                QVERIFY(client.process.waitForFinished(30000));
            } else {
                const QString quit = client.ask(QStringLiteral("quit"), QStringLiteral("quit "));
                QVERIFY2(!quit.isEmpty(), "the quit waited for the mend");
                const qint64 ms = quit.mid(5).toLongLong();
                qInfo("the core stopped in %lld ms", ms);
                QVERIFY2(ms < 3000, qPrintable(quit));
                QVERIFY(client.process.waitForFinished(30000));
                QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
            }
        }
        QVERIFY(QFile::remove(root.path() + kHoldFile));

        ClientProcess client;
        QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        const QList<StoredRow> rows = client.stored(kTest);
        for (const QString& id : texts) {
            QVERIFY2(countOf(rows, id) == 1, qPrintable(id + ": " + describe(rows, 30)));
        }
        QVERIFY(client.exit());
    }

private:
    QString send(const QString& text) {
        return sendTextTo(m_c.sender, kDemo, text).value(QStringLiteral("id")).toString();
    }
    QString push(ClientProcess& client, const QString& text) {
        const QString id = send(text);
        return !id.isEmpty() && client.waitPushed(id) ? id : QString();
    }

    ClientChildServer m_c;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        if (QFile::exists(qEnvironmentVariable("QIRO_TEST_ROOT") + kHoldFile)) {
            holdMends();
        }
        return runClientChild(argc, argv);
    }
    QGuiApplication app(argc, argv);
    TestMendQuit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mendquit.moc"
