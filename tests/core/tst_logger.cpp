// Log files: one folder per day, one file per level, the exact line format
// with CR LF, UTF-8 under any locale, whole lines under concurrent writers.
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QTest>

#include <thread>
#include <vector>

#include "Orvel/core/Logger.h"
#include "fixtures/TestFiles.h"

namespace {

// "yyyy/MM/dd hh:mm:ss [TAG] - " then the text and CR LF.
const QRegularExpression kLine(
    QStringLiteral("^(\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}) (\\[[A-Z]+\\]) - (.*)\r\n$"),
    QRegularExpression::DotMatchesEverythingOption);

}  // namespace

// Every test, and every data row, runs between init() and cleanup(), so each starts with its own
// empty directory and a logger local to the test.
class TestLogger : public QObject {
    Q_OBJECT

private:
    // Owned by the fixture and null between tests; deleting it also removes the directory with the
    // logs in it.
    QTemporaryDir* m_dir = nullptr;
    // Ends with a slash, because dayFolder() appends the date to it directly.
    QString m_root;

    // Takes the date at each call, so it names the folder of entries written on the same day.
    QString dayFolder() const { return m_root + QDate::currentDate().toString("yyyy-MM-dd") + "/"; }

private slots:
    void init() {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        // A root that does not exist yet: the first entry creates it.
        m_root = m_dir->path() + "/log/";
    }

    // Runs after a failed test too. The loggers are locals of the test functions, so they are gone
    // before the directory is removed.
    void cleanup() {
        delete m_dir;
        m_dir = nullptr;
    }

    void eachLevelHasItsFileAndTag_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("tag");
        QTest::newRow("debug") << 0 << "debug.log"
                               << "[DEBUG]";
        QTest::newRow("warning") << 1 << "warning.log"
                                 << "[WARNING]";
        QTest::newRow("error") << 2 << "error.log"
                               << "[ERROR]";
        QTest::newRow("fail") << 3 << "fail.log"
                              << "[FAIL]";
        QTest::newRow("info") << 4 << "info.log"
                              << "[INFO]";
    }

    void eachLevelHasItsFileAndTag() {
        QFETCH(int, level);
        QFETCH(QString, file);
        QFETCH(QString, tag);
        CLogger logger;
        logger.setRoot(toUnicode(m_root));
        // The stamp in the line has whole seconds only: an entry written at 10:00:05.700 reads
        // back as 10:00:05.000. The second of slack keeps it from looking earlier than the start.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        logger.write(level, L"登录成功 ok");
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        // Comparing the whole listing also shows that no other level's file was created.
        QCOMPARE(QDir(dayFolder()).entryList(QDir::Files), QStringList{file});
        const QByteArray bytes = readBytes(dayFolder() + file);
        const QRegularExpressionMatch m = kLine.match(QString::fromUtf8(bytes));
        QVERIFY2(m.hasMatch(), bytes.constData());
        QCOMPARE(m.captured(2), tag);
        QCOMPARE(m.captured(3), QString("登录成功 ok"));
        const QDateTime stamp = QDateTime::fromString(m.captured(1), "yyyy/MM/dd hh:mm:ss");
        QVERIFY(stamp >= before && stamp <= after);
        // UTF-8 bytes, whatever the locale says.
        QVERIFY(bytes.contains("\xE7\x99\xBB\xE5\xBD\x95"));
    }

    void levelsShareTheDayFolderAndEntriesAppend() {
        CLogger logger;
        logger.setRoot(toUnicode(m_root));
        logger.info(L"first");
        logger.error(L"broken");
        logger.info(L"second");
        QCOMPARE(QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        const QByteArray info = readBytes(dayFolder() + "info.log");
        // Two, not three: the error entry between them went to its own file.
        QCOMPARE(info.count("\r\n"), 2);
        QVERIFY(info.indexOf(" - first\r\n") < info.indexOf(" - second\r\n"));
        QVERIFY(readBytes(dayFolder() + "error.log").endsWith("[ERROR] - broken\r\n"));
    }

    void textEndingInCrLfLeavesAnEmptyLine() {
        CLogger logger;
        logger.setRoot(toUnicode(m_root));
        logger.info(L"title:text\r\n");
        // The logger adds its own line end without trimming the text's, hence two in a row.
        QVERIFY(readBytes(dayFolder() + "info.log").endsWith("[INFO] - title:text\r\n\r\n"));
    }

    void emptyTextWritesTheHead() {
        CLogger logger;
        logger.setRoot(toUnicode(m_root));
        logger.warning(UnicodeString());
        const QByteArray bytes = readBytes(dayFolder() + "warning.log");
        QVERIFY(bytes.endsWith("[WARNING] - \r\n"));
        // The stamp has a fixed width, so any date will do for the length: 19 + 1 + 9 + 3 + 2 = 34
        // bytes.
        QCOMPARE(bytes.size(), int(strlen("2016/05/03 14:07:09 [WARNING] - \r\n")));
    }

    void unknownLevelWritesNothing() {
        CLogger logger;
        logger.setRoot(toUnicode(m_root));
        // 5 and -1 lie just outside the valid levels 0 to 4.
        logger.write(5, L"lost");
        logger.write(-1, L"lost");
        // The day folder is made even when the level is refused; only the file is not.
        QVERIFY(QFileInfo(dayFolder()).isDir());
        QVERIFY(QDir(dayFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    void concurrentEntriesNeverInterleave() {
        CLogger logger;
        logger.setRoot(toUnicode(m_root));
        const int threads = 8;
        const int entries = 150;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&logger, t] {
                // Each thread writes a letter of its own, 'a' to 'h', so a piece of another
                // thread's entry inside a line shows up as a foreign letter.
                const UnicodeString text(4000, wchar_t(L'a' + t));
                for (int i = 0; i < entries; ++i) {
                    logger.info(text);
                }
            });
        }
        for (std::thread& w : workers) {
            w.join();
        }
        const QByteArray bytes = readBytes(dayFolder() + "info.log");
        const QList<QByteArray> lines = bytes.split('\n');
        // 8 * 150 = 1200 line ends split the file into 1201 pieces.
        QCOMPARE(lines.size(), threads * entries + 1);  // the last piece is empty
        for (int i = 0; i < threads * entries; ++i) {
            const QByteArray& line = lines.at(i);
            QVERIFY(line.endsWith('\r'));
            // Skips the head up to and including " - " and drops the CR that split() left at the
            // end.
            const QByteArray text = line.mid(line.indexOf(" - ") + 3).chopped(1);
            QCOMPARE(text.size(), 4000);
            // The length is already known to be 4000, so an equal count means that one letter
            // fills the whole text.
            QCOMPARE(text.count(text.at(0)), 4000);
        }
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
