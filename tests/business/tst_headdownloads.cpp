// How often a head picture is downloaded, by what the server serves for it:
// the client runs as a child process (this executable, see runClientChild)
// on a data folder that outlives it, is asked for one head again and again,
// quits and starts again. A whole picture with bytes after its end (a phone's
// motion photo, an editor's padding) is downloaded once and kept; a file that
// is no usable picture is fetched once per run of the program and not again
// until its stamp changes.
#include <QDirIterator>
#include <QTest>

#include "ClientProcessSupport.h"
#include "ModuleTestSupport.h"
#include "Orvel/business/BusPhoto.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/User.h"
#include "PeerServices.h"
#include "PeerTransfers.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kHeadPath = QStringLiteral("base/head.do");
// The head asked for, and the one asked for after it: the one worker takes
// its jobs in order, so the marker's download shows the first job is done.
const QString kUser = QStringLiteral("u1002");
const QString kMarker = QStringLiteral("u1010");

// In the child: "head <id> <stamp>" stores the stamp as the user's (the
// stamp of the file held stays), asks for the head, then for the marker's
// (its file removed, so it is downloaded).
bool childCommand(const QString& line) {
    if (line.section(QLatin1Char(' '), 0, 0) != QLatin1String("head")) {
        return false;
    }
    CDataManager* data = CDataManager::instance();
    CBusPhoto* photo = CBusinessManager::instance()->busPhoto();
    const auto store = [data](const QString& id, const QString& stamp) {
        CUser user;
        data->getUser(toUnicode(id), user);
        user.id = toUnicode(id);
        user.headImg = toUnicode(stamp);
        data->saveUser(user);
    };
    const QString id = line.section(QLatin1Char(' '), 1, 1);
    store(id, line.section(QLatin1Char(' '), 2, 2));
    CPhoto ignored;
    photo->requestImage(toUnicode(id), CBusPhoto::KindUser, ignored);
    store(kMarker, QStringLiteral("m"));
    data->setUserHeadImg2(toUnicode(kMarker), L"m");
    QFile::remove(toQString(CBusPhoto::headPath(toUnicode(kMarker))));
    photo->requestImage(toUnicode(kMarker), CBusPhoto::KindUser, ignored);
    return true;
}

}  // namespace

class TestHeadDownloads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_c.start()); }
    void cleanup() { m_c.endCase(); }

    void downloadsAcrossShowingsAndARestart_data() {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<bool>("usable");
        const QByteArray jpeg = CPeerTransfers::pictureBytes(64, 64, "JPG");
        const QByteArray png = CPeerTransfers::pictureBytes(64, 64, "PNG");
        QTest::newRow("JPEG + 2 KiB after its end") << jpeg + bytesAfterPicture(2048) << true;
        QTest::newRow("JPEG + 300 KiB appended") << jpeg + bytesAfterPicture(300 * 1024) << true;
        QTest::newRow("PNG + 2 KiB after IEND") << png + bytesAfterPicture(2048) << true;
        QTest::newRow("plain JPEG") << jpeg << true;
        QTest::newRow("no picture") << CPeerTransfers::undecodableBytes() << false;
        QTest::newRow("cut JPEG") << jpeg.left(jpeg.size() / 2) << false;
    }
    void downloadsAcrossShowingsAndARestart() {
        QFETCH(QByteArray, served);
        QFETCH(bool, usable);
        const QString stamp = m_c.peer.services()->setHeadPicture(kUser, served);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const int from = m_c.peer.receivedCount();
        auto client = std::make_unique<ClientProcess>();
        QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        for (int showing = 0; showing < 3; ++showing) {
            QVERIFY(show(*client, stamp, root.path()));
        }
        // A whole picture is kept; what is no picture is not fetched again
        // while its stamp stays.
        QCOMPARE(headRequests(kUser, from), 1);
        QVERIFY(client->exit());

        client = std::make_unique<ClientProcess>();
        QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        for (int showing = 0; showing < 2; ++showing) {
            QVERIFY(show(*client, stamp, root.path()));
        }
        // The new run believes no earlier run about a file that is no
        // picture: once more, and that only.
        QCOMPARE(headRequests(kUser, from), usable ? 1 : 2);

        // A new stamp is a new picture.
        const int before = m_c.peer.receivedCount();
        const QString next = m_c.peer.services()->setHeadPicture(kUser, served);
        QVERIFY(show(*client, next, root.path()));
        QVERIFY(show(*client, next, root.path()));
        QCOMPARE(headRequests(kUser, before), 1);
        QVERIFY(client->exit());
    }

private:
    // One showing of the head; true once the worker has done it: the
    // marker's download was asked for and its file is in place. (Asked for
    // is not done: the next showing would remove the file before this
    // download puts it back, and its marker would then be taken as there.)
    bool show(ClientProcess& client, const QString& stamp, const QString& root) {
        const int from = m_c.peer.receivedCount();
        client.tell(QStringLiteral("head %1 %2").arg(kUser, stamp));
        const bool asked = m_c.peer.waitFor(
            [](const CPeerLine& line) {
                return line.channel == QLatin1String("http") && line.type == kHeadPath &&
                       line.message.value(QStringLiteral("userId")).toString() == kMarker;
            },
            30000, nullptr, from);
        return asked && QTest::qWaitFor(
                            [&] {
                                QDirIterator files(root, {kMarker + QStringLiteral(".jpg")},
                                                   QDir::Files, QDirIterator::Subdirectories);
                                return files.hasNext();
                            },
                            30000);
    }

    int headRequests(const QString& userId, int from) const {
        int count = 0;
        for (const CPeerLine& line : httpLines(m_c.peer, kHeadPath, from)) {
            count += line.message.value(QStringLiteral("userId")).toString() == userId ? 1 : 0;
        }
        return count;
    }

    ClientChildServer m_c;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        return runClientChild(argc, argv, childCommand);
    }
    QGuiApplication app(argc, argv);
    TestHeadDownloads test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_headdownloads.moc"
