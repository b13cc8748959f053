// A quit of the client while the pictures it downloaded are decoded: the
// transfer workers decode every picture they fetch, some of them waiting
// for their share of the decoding budget while others decode. The quit
// tells the decodes to stop before it waits for those workers, so the
// process ends within three seconds whatever the pictures, and a decode it
// stopped puts nothing at its picture's place.
//
// The client runs as a child process (ClientProcessSupport.h).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

#include "ClientProcessSupport.h"
#include "MessageTestSupport.h"
#include "Orvel/core/pictures/PictureDecoders.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/pictures/PictureWalk.h"
#include "Orvel/core/Utility.h"
#include "fixtures/PictureFiles.h"
#include "fixtures/Sanitized.h"

namespace {

const int kPictures = 20;

// Child: says "decoding" at the first check of a decode's limits.
void onDecodeCheck() {
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
        sayLine(QStringLiteral("decoding"));
    }
}

// "fetch <file id> <path>": the file downloaded to the path (a picture is
// decoded on the transfer worker).
bool childCommand(const QString& line) {
    if (line.section(QLatin1Char(' '), 0, 0) != QLatin1String("fetch")) {
        return false;
    }
    orvel()->downloadFile(toUnicode(line.section(QLatin1Char(' '), 1, 1)),
                          toUnicode(line.section(QLatin1Char(' '), 2)));
    return true;
}

}  // namespace

class TestDecodeQuit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.peer.errorString())); }
    void cleanup() { m_c.endCase(); }

    // Twenty pictures, each about 2 s of decoding at its own size (7 million
    // rows of one pixel) and 57 MB of budget: one decodes, the other
    // transfer workers wait for the budget. Without the stop the quit waited
    // for every one of them, one after the other. The PNGs go to places
    // named .bmp: a picture decoded there is saved again as a BMP, so a file
    // there in any other format is one no decode finished with.
    void quitWhileDownloadsDecode() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString folder = root.filePath(QStringLiteral("pictures"));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray rows = handMadePng(QSize(1, 7000000));
        ClientProcess client;
        QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        const int from = m_c.peer.receivedCount();
        for (int i = 0; i < kPictures; ++i) {
            const QString fileId = m_c.peer.addFile(rows, QStringLiteral("rows%1.png").arg(i));
            QVERIFY(!fileId.isEmpty());
            client.tell(QStringLiteral("fetch %1 %2/%3.bmp").arg(fileId, folder).arg(i));
        }
        // Every transfer worker has fetched its picture (the ten first asked
        // for), and decodes have begun.
        QTRY_VERIFY_WITH_TIMEOUT(
            httpLines(m_c.peer, QStringLiteral("base/download.do"), from).size() >= 10, 60000);
        QVERIFY(!client.next(QStringLiteral("decoding"), 60000).isEmpty());

        QElapsedTimer ending;
        ending.start();
        const QString quit = client.ask(QStringLiteral("quit"), QStringLiteral("quit "));
        QVERIFY2(!quit.isEmpty(), "the quit waited for the decodes");
        QVERIFY(client.process.waitForFinished(60000));
        const qint64 ended = ending.elapsed();
        const qint64 stopped = quit.mid(5).toLongLong();
        qInfo("the core stopped in %lld ms, the process ended %lld ms after the quit", stopped,
              ended);
        QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(stopped < 3000, qPrintable(quit));
        // The process's own end (its libraries, the sanitizer's report) on
        // top of the core's. Unoptimised under the sanitizers, and with the
        // leak check's scan at the end, it runs up to ten times slower, as
        // the window's work does (GuiThreadWatchdog.h): 0.8 s alone, 6 s
        // with two sanitized tests a core. The optimised build keeps 3 s.
        QVERIFY2(ended < (kSanitized ? 30000 : 3000), qPrintable(QString::number(ended)));

        // What the quit stopped was judged by no decode: none of it is at a
        // picture's place, where only a whole decoded picture may be.
        const QDir pictures(folder);
        const QStringList placed = pictures.entryList({QStringLiteral("*.bmp")}, QDir::Files);
        qInfo("%lld of %d pictures at their place after the quit", qint64(placed.size()),
              kPictures);
        for (const QString& name : placed) {
            QFile file(pictures.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray format = pictureFormatName(file.read(8));
            QVERIFY2(format == "bmp" && isUsableDownload(toUnicode(file.fileName())),
                     qPrintable(name + QStringLiteral(": ") + QString::fromLatin1(format)));
        }
    }

private:
    ClientChildServer m_c;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        setPictureDecodeCheckHookForTests(onDecodeCheck);
        // Most of the budget held, as a large picture's decode in the viewer
        // holds it: one download decodes at a time, the others wait.
        holdDecodingBudgetForTests(250LL * 1024 * 1024);
        return runClientChild(argc, argv, childCommand);
    }
    QGuiApplication app(argc, argv);
    TestDecodeQuit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_decodequit.moc"
