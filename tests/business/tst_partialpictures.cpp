// What a picture's download left for its resume once the user stepped past
// the picture (its download dropped, as the viewer drops it): kept within
// the login, under the target's name with ".qirotemp", so that a step back
// resumes it; gone once the session is over, whether it ends by a logout or
// a quit, or by a kill (then at the next start).
//
// The client runs as a child process (ClientProcessSupport.h).
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ClientProcessSupport.h"
#include "PeerRateLimit.h"
#include "PeerTransfers.h"

namespace {

const QString kDownloadPath = QStringLiteral("base/download.do");

// "fetch <file id>": the picture downloaded into the picture folder, as a
// message's picture is ("path <target>"); "drop <file id>": its download
// dropped, as the viewer drops it; "status <file id>": its transfer's
// status ("status <n>"); "logout".
bool childCommand(const QString& line) {
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const UnicodeString fileId = toUnicode(line.section(QLatin1Char(' '), 1, 1));
    if (verb == QLatin1String("fetch")) {
        const UnicodeString target = orvel()->config()->paths.imgDir + fileId + L".bmp";
        orvel()->downloadFile(fileId, target);
        sayLine(QStringLiteral("path ") + toQString(target));
    } else if (verb == QLatin1String("drop")) {
        orvel()->dropDownload(fileId);
    } else if (verb == QLatin1String("status")) {
        sayLine(QStringLiteral("status %1").arg(orvel()->getTransferStatus(fileId)));
    } else if (verb == QLatin1String("logout")) {
        CBusinessManager::instance()->dispatchCommand(makeCommand(IC_logout));
        sayLine(QStringLiteral("logged out"));
    } else {
        return false;
    }
    return true;
}

// The ".qirotemp" files in the picture's folder.
QStringList partialsBeside(const QString& target) {
    return QDir(QFileInfo(target).path())
        .entryList({QStringLiteral("*.qirotemp")}, QDir::Files | QDir::Hidden);
}

}  // namespace

class TestPartialPictures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.peer.errorString())); }
    void cleanup() {
        m_c.peer.rateLimit()->clear();
        m_c.endCase();
    }

    void steppedPastPictureLeavesNothingAfterTheSession_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("logout") << "logout";
        QTest::newRow("quit") << "quit";
        QTest::newRow("kill, then the next start") << "kill";
    }
    void steppedPastPictureLeavesNothingAfterTheSession() {
        QFETCH(QString, end);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QByteArray content = CPeerTransfers::pictureBytes(1200, 900, "BMP");
        const QString fileId = m_c.peer.addFile(content, QStringLiteral("away.bmp"));
        // About eight seconds for the picture.
        m_c.peer.rateLimit()->setRate(kDownloadPath, content.size() / 8);

        auto client = std::make_unique<ClientProcess>();
        QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        const QString target =
            client->ask(QStringLiteral("fetch ") + fileId, QStringLiteral("path ")).mid(5);
        QVERIFY(!target.isEmpty());
        const QString partial = target + QStringLiteral(".qirotemp");
        QTRY_VERIFY_WITH_TIMEOUT(!partialsBeside(target).isEmpty(), 15000);
        client->tell(QStringLiteral("drop ") + fileId);
        QTRY_COMPARE_WITH_TIMEOUT(
            client->ask(QStringLiteral("status ") + fileId, QStringLiteral("status ")),
            QStringLiteral("status 1"), 15000);
        // Kept within the session, for a step back to resume from.
        const QStringList during = partialsBeside(target);
        QCOMPARE(during.size(), 1);
        const qint64 kept = QFileInfo(QFileInfo(target).dir().filePath(during.first())).size();
        QVERIFY2(kept > 0 && kept < content.size(), qPrintable(QString::number(kept)));
        QVERIFY(!QFileInfo::exists(target));

        if (end == QLatin1String("logout")) {
            QVERIFY(!client->ask(QStringLiteral("logout"), QStringLiteral("logged out")).isEmpty());
            QVERIFY2(partialsBeside(target).isEmpty(), qPrintable(partialsBeside(target).join(',')));
            QVERIFY(client->exit());
        } else if (end == QLatin1String("quit")) {
            QVERIFY(client->exit());
        } else {
            client->process.kill();
            QVERIFY(client->process.waitForFinished(30000));
            QCOMPARE(partialsBeside(target), during);
            client = std::make_unique<ClientProcess>();
            QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        }
        QVERIFY2(partialsBeside(target).isEmpty(), qPrintable(partialsBeside(target).join(',')));
        QVERIFY(!QFileInfo::exists(target));
        if (client->process.state() != QProcess::NotRunning) {
            QVERIFY(client->exit());
        }
        // Named as the target, its extension once.
        QCOMPARE(during, QStringList{QFileInfo(partial).fileName()});
    }

private:
    ClientChildServer m_c;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        return runClientChild(argc, argv, childCommand);
    }
    QGuiApplication app(argc, argv);
    TestPartialPictures test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_partialpictures.moc"
