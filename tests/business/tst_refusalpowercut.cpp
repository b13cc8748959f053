// The disk fills to its last byte while texts arrive in three conversations
// and the user sends texts of its own; then room comes back and the client
// ends its refusal by itself. The power may go at any moment of that end: a
// power cut keeps of each file of the user only what was synced last (the
// store's log, the conversation list, the kept writes), so an image of what
// it would leave is taken at every sync from the room on. The client is then
// started on each image against the same server: every text is there once,
// the user's own ones with the server's ids.
//
// The answer of the user's first text comes once the disk is full: its row
// keeps the local id until the end writes the server's. The orders that
// could lose what the end writes are forced: a round is held right after
// its sync of the store's log until the row has taken the server's id, and
// a later one until the refetch has stored the refused texts and cleared
// their marks; each round then syncs the list's file and the kept writes'
// file, which must still hold what the unsynced rows stand for.
//
// The user may also withdraw a text of its own while the disk is full: the
// withdrawal is kept and its marker written at the end, before the refused
// texts of the conversation are fetched back. An image taken at the syncs
// that follow, before the list's file holds the conversation's mark, still
// has every text once after a start.
//
// The chat record cleared with room is no refusal, but its power cuts are
// taken the same way: the clear's deletions reach the disk with a sync of the
// store's log, where it reached each conversation with the list's file; no
// image may give a start without the bounds the texts they took.
//
// The client runs as a child process (ClientProcessSupport.h).
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <sqlite3.h>

#include "ChildTexts.h"
#include "ClientProcessSupport.h"
#include "MessageTestSupport.h"
#include "Orvel/data/store/KeptWrites.h"
#include "Orvel/data/store/SqlConnection.h"
#include "Orvel/data/store/SqlStore.h"
#include "PeerLineClient.h"
#include "PeerMessages.h"
#include "data/PowerCutImage.h"
#include "fixtures/DiskFull.h"
#include "fixtures/Sanitized.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");
const QStringList kGroups{QStringLiteral("g-all"), QStringLiteral("g-desktop")};
// In the data root: the folder the child puts its images in (outside the
// full disk); the child watches its files only when it is there.
const char* const kCutsFile = "/power-cuts";

// ---- The child ----

// Images are taken from "room" on, until "stop".
std::atomic<bool> g_imaging{false};
std::atomic<int> g_images{0};
std::mutex g_imageLock;

QString testRoot() {
    return qEnvironmentVariable("QIRO_TEST_ROOT");
}

QString cutsFolder() {
    QFile file(testRoot() + kCutsFile);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// What a power cut now would leave, as image n, and the file just synced.
void takeImage(const QString& synced) {
    if (!g_imaging) {
        return;
    }
    std::lock_guard<std::mutex> hold(g_imageLock);
    const int number = g_images++;
    const QString folder = cutsFolder();
    PowerCutImage::cutInto(folder + QStringLiteral("/%1").arg(number));
    QFile list(folder + QStringLiteral("/list.txt"));
    if (list.open(QIODevice::Append)) {
        list.write(
            QStringLiteral("%1 %2\n").arg(number).arg(QFileInfo(synced).fileName()).toUtf8());
    }
}

// What the held round waits for: no mark keeps an id change (1), no
// conversation is marked (2).
std::atomic<int> g_holdFor{0};

bool holdDone(int what) {
    CDataManager* data = CDataManager::instance();
    if (!data) {
        return true;
    }
    const std::vector<CSessionList::Unfetched> marks = data->sessions.unfetched();
    if (what == 2) {
        return marks.empty();
    }
    return std::all_of(marks.begin(), marks.end(),
                       [](const CSessionList::Unfetched& mark) { return mark.idChanges.empty(); });
}

// The client's own syncs (the store's log first in each round).
void clientSynced(const QString& path) {
    PowerCutImage::synced(path);
    const int what = path.endsWith(QLatin1String("-wal")) ? g_holdFor.exchange(0) : 0;
    if (what != 0) {
        // The end of the refusal writes what the mark stands for now, after
        // this sync of the log and before the round syncs the list.
        sayLine(QStringLiteral("holding"));
        QElapsedTimer waited;
        waited.start();
        while (!holdDone(what) && waited.elapsed() < 60000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sayLine(QStringLiteral("held %1").arg(holdDone(what)));
    }
}

void setUpChild() {
    const QString folder = clientUserFolder(testRoot());
    if (folder.isEmpty() || cutsFolder().isEmpty()) {
        return;
    }
    PowerCutImage::watch(folder);
    PowerCutImage::afterEachSync(&takeImage);
    CDeferredFileSync::setSyncHookForTests(&clientSynced);
}

// The child's own commands: "fill" (every file of the user on a disk full
// to its last byte, the store's commits failing), "send <conversation>
// <tag>", "room" (writes get through again; images are taken from now on),
// "hold changes" or "hold marks" (a round begins and is held at its sync of
// the log until no mark keeps an id change, or until no conversation is
// marked: "holding", then "held 1", or "held 0" after a minute), "state <conversation>" (its unread
// count, whether it is marked in memory and in the list's file), "withdraw
// <conversation> <id>", "delete <conversation> <id>" ("deleted 1" when done
// or kept), "read <conversation>" ("read 1"), "clear" (the chat record:
// "cleared 1" when done or kept), "kept" (the marker of the withdrawal kept: "kept
// <marker>", or "kept -"), "stop" (no more images: "images <count>").
bool childCommand(const QString& line) {
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const UnicodeString argument = toUnicode(line.section(QLatin1Char(' '), 1, 1));
    CDataManager* data = CDataManager::instance();
    if (verb == QLatin1String("fill")) {
        DiskFull::fill(qgetenv("QIRO_TEST_ROOT"), QByteArray(), "/db/");
        CSqlConnection::setStoreFaultsForTests(true, true);
        sayLine(QStringLiteral("filled"));
    } else if (verb == QLatin1String("send")) {
        childSendText(argument, toUnicode(line.section(QLatin1Char(' '), 2, 2)));
    } else if (verb == QLatin1String("room")) {
        CSqlConnection::setStoreFaultsForTests(false, false);
        DiskFull::makeRoom();
        g_imaging = true;
        takeImage(QStringLiteral("room"));
        sayLine(QStringLiteral("room"));
    } else if (verb == QLatin1String("hold")) {
        // A round begins now and is held at its sync of the log.
        g_holdFor = argument == L"marks" ? 2 : 1;
        data->sessions.saveAgain();
        // Also while the disk refuses the list's file.
        CDeferredFileSync::instance().markReplaced(toQString(orvel()->config()->paths.userDir) +
                                                   QStringLiteral("sessions.db"));
        CDeferredFileSync::instance().syncSoon();
    } else if (verb == QLatin1String("state")) {
        CSession entry;
        const bool listed = data->sessions.getCopy(argument, entry);
        const QJsonArray marks =
            QJsonDocument::fromJson(
                readBytes(toQString(orvel()->config()->paths.userDir) + "sessions.db"))
                .object()
                .value(QStringLiteral("unfetched"))
                .toArray();
        bool inFile = false;
        for (const QJsonValue& mark : marks) {
            inFile = inFile ||
                     mark.toObject().value(QStringLiteral("id")).toString() == toQString(argument);
        }
        sayLine(QStringLiteral("state %1 %2 %3")
                    .arg(listed ? entry.unread : -1)
                    .arg(data->sessions.isUnfetched(argument))
                    .arg(inFile));
    } else if (verb == QLatin1String("withdraw")) {
        CMessage marker;
        orvel()->withdrawMessage(argument, ConversationUser,
                                 toUnicode(line.section(QLatin1Char(' '), 2, 2)), marker);
    } else if (verb == QLatin1String("delete")) {
        sayLine(QStringLiteral("deleted %1")
                    .arg(orvel()->deleteLocalMessage(
                        argument, toUnicode(line.section(QLatin1Char(' '), 2, 2)))));
    } else if (verb == QLatin1String("read")) {
        sayLine(QStringLiteral("read %1").arg(orvel()->setSessionUnread(argument, 0)));
    } else if (verb == QLatin1String("clear")) {
        sayLine(QStringLiteral("cleared %1").arg(orvel()->clearLocalCache(false, false, true)));
    } else if (verb == QLatin1String("kept")) {
        QString marker = QStringLiteral("-");
        for (const CKeptWrites::Record& record : data->keptWrites.waiting()) {
            if (record.kind == CKeptWrites::Record::Withdrawal) {
                marker = toQString(record.markerId);
            }
        }
        sayLine(QStringLiteral("kept ") + marker);
    } else if (verb == QLatin1String("stop")) {
        g_imaging = false;
        std::lock_guard<std::mutex> hold(g_imageLock);
        sayLine(QStringLiteral("images %1").arg(g_images.load()));
    } else {
        return false;
    }
    return true;
}

// ---- The test ----

// The data root again, as the power cut left the user's folders in image.
bool rootFromImage(const QString& root, const QString& image, const QString& into) {
    bool done = true;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = into + file.mid(root.size());
        done = QDir().mkpath(QFileInfo(target).absolutePath()) && QFile::copy(file, target) && done;
    }
    QFile::remove(into + kCutsFile);
    return PowerCutImage::putInPlace(clientUserFolder(into), image) && done;
}

// The image's files, for telling images apart.
QByteArray digestOf(const QString& image) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QDirIterator it(image, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        files << it.next();
    }
    files.sort();
    for (const QString& file : files) {
        hash.addData(file.mid(image.size()).toUtf8());
        hash.addData(readBytes(file));
    }
    return hash.result();
}

// What starting a client on each image found.
struct ImageStarts {
    // The images that differ from the one before, each started.
    int started = 0;
    // "image <n> (<its line of list.txt>): <what the check found>".
    QStringList broken;

    QString report() const {
        return QStringLiteral("%1 of %2 images: %3")
            .arg(broken.size())
            .arg(started)
            .arg(broken.join(QStringLiteral(" | ")));
    }
};

// What a client started on an image lacks (empty when nothing), given the
// image's number, its line of list.txt (the file whose sync took it), its
// folder and the client.
using ImageCheck = std::function<QString(int, const QString&, const QString&, ClientProcess&)>;

// The client started on each of the images in cuts that differs from the
// one before, in a copy of the data root as the image left it; a start that
// fails fails the test.
void startOnEachImage(const QString& root, const QString& cuts, int images, quint16 port,
                      const QString& log, const ImageCheck& check, ImageStarts& starts) {
    const QStringList synced = QString::fromUtf8(readBytes(cuts + QStringLiteral("/list.txt")))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QByteArray last;
    for (int n = 0; n < images; ++n) {
        const QString image = cuts + QLatin1Char('/') + QString::number(n);
        const QByteArray digest = digestOf(image);
        if (digest == last) {
            continue;
        }
        last = digest;
        ++starts.started;
        QTemporaryDir again;
        QVERIFY(again.isValid());
        QVERIFY(rootFromImage(root, image, again.path()));
        ClientProcess restarted;
        QVERIFY(restarted.start(again.path(), port, log));
        const QString found = check(n, synced.value(n), image, restarted);
        if (!found.isEmpty()) {
            starts.broken << QStringLiteral("image %1 (%2): %3").arg(n).arg(synced.value(n), found);
        }
        QVERIFY(restarted.exit());
    }
}

// The user withdraws its text id in test's chat; the marker of the
// withdrawal once it is kept, or empty.
QString withdrawnAndKept(ClientProcess& client, const QString& id) {
    client.tell(QStringLiteral("withdraw %1 %2").arg(kTest, id));
    QString marker;
    const bool kept = QTest::qWaitFor(
        [&] {
            marker = client.ask(QStringLiteral("kept"), QStringLiteral("kept")).section(' ', 1);
            return marker != QLatin1String("-");
        },
        30000);
    return kept ? marker : QString();
}

// Whether the store of the image holds the text in the conversation (read
// from a copy: SQLite would fold the image's log into it).
bool imageStores(const QString& image, const QString& conversation, const QString& id) {
    QTemporaryDir copy;
    bool copied = copy.isValid();
    const QDir db(image + QStringLiteral("/db"));
    for (const QString& name : db.entryList(QDir::Files | QDir::Hidden)) {
        copied = QFile::copy(db.filePath(name), copy.filePath(name)) && copied;
    }
    sqlite3* store = nullptr;
    bool found = false;
    if (copied &&
        sqlite3_open(qPrintable(copy.filePath(QStringLiteral("Qiro.db"))), &store) == SQLITE_OK) {
        const QByteArray query =
            QStringLiteral("select 1 from %1 where mesSvrId='%2'")
                .arg(toQString(CSqlStore::chatTableName(toUnicode(conversation))), id)
                .toUtf8();
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(store, query.constData(), -1, &statement, nullptr) == SQLITE_OK) {
            found = sqlite3_step(statement) == SQLITE_ROW;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(store);
    return found;
}

// Whether the image's conversation list holds the bound of a clear begun
// or done for the conversation's table.
bool imageBoundsClear(const QString& image, const QString& conversation) {
    const QJsonObject list =
        QJsonDocument::fromJson(readBytes(image + QStringLiteral("/sessions.db"))).object();
    const QString table = toQString(CSqlStore::chatTableName(toUnicode(conversation)));
    return list.value(QStringLiteral("cleared")).toObject().contains(table) ||
           list.value(QStringLiteral("clearing")).toObject().contains(table);
}

}  // namespace

class TestRefusalPowerCut : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.peer.errorString())); }

    void cleanup() { m_c.endCase(); }

    void everyTextOutlivesAPowerCutAtTheEnd() {
        m_c.peer.messages()->clearHistory();
        QTemporaryDir root;
        QTemporaryDir cuts;
        QVERIFY(root.isValid() && cuts.isValid());
        QStringList conversations{kTest};
        conversations << kGroups;
        QMap<QString, QStringList> texts;
        {
            // The user's folder, with a text of each conversation stored.
            ClientProcess first;
            QVERIFY(first.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
            for (const QString& conversation : conversations) {
                texts[conversation] << first.pushed(send(conversation, QStringLiteral("before")));
            }
            QVERIFY(first.exit());
        }
        QVERIFY(writeBytes(root.path() + kCutsFile, cuts.path().toUtf8()));
        ClientProcess client;
        QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));

        // The user's text is stored under its local id; its answer (the
        // server's id) comes once the disk is full, so the row keeps the
        // local id, and the change waits with the conversation's mark.
        QStringList localIds;
        m_c.peer.hold(QStringLiteral("message"));
        const QString sending =
            client.ask(QStringLiteral("send %1 mine-first").arg(kTest), QStringLiteral("sending"));
        localIds << sending.section(QLatin1Char(' '), 1, 1);
        QVERIFY(!localIds.last().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(countOf(client.stored(kTest), localIds.last()), 1, 30000);
        QCOMPARE(client.ask(QStringLiteral("fill"), QStringLiteral("filled")),
                 QStringLiteral("filled"));
        m_c.peer.hold(QStringLiteral("message"), false);
        const QString answered = client.next(QStringLiteral("answered ") + localIds.last(), 30000);
        texts[kTest] << answered.section(QLatin1Char(' '), 2, 2);
        QVERIFY(!texts[kTest].last().isEmpty());
        // Texts arrive in all three while the user sends four more.
        for (int i = 0; i < 8; ++i) {
            for (const QString& conversation : conversations) {
                texts[conversation]
                    << client.pushed(send(conversation, QStringLiteral("full-%1").arg(i)));
            }
            if (i % 2 == 0) {
                const auto own =
                    client.sendAnswered(QStringLiteral("send %1 mine-%2").arg(kTest).arg(i));
                QVERIFY2(!own.second.isEmpty(), qPrintable(own.first));
                localIds << own.first;
                texts[kTest] << own.second;
            }
        }
        // The store holds the first texts only, the user's under its local
        // id.
        const QList<StoredRow> whileFull = client.stored(kTest);
        QCOMPARE(whileFull.size(), 2);
        QCOMPARE(whileFull.last().id, localIds.first());
        for (const QString& conversation : conversations) {
            QVERIFY(!texts[conversation].contains(QString()));
            QCOMPARE(client.ask(QStringLiteral("state ") + conversation, QStringLiteral("state"))
                         .section(QLatin1Char(' '), 2, 2),
                     QStringLiteral("1"));
        }

        // The end. A round syncs the store's log before the room comes and
        // is held there until the row has taken the server's id; the refetch
        // waits for the server meanwhile. Then a round syncs the log and is
        // held there until the refetch has stored the refused texts and
        // cleared the marks.
        // What the refusal kept (the id change in the kept writes' file) is
        // synced within the second; here at once.
        QVERIFY(!client.ask(QStringLiteral("filetime"), QStringLiteral("filetime")).isEmpty());
        m_c.peer.hold(QStringLiteral("listMessage"));
        client.tell(QStringLiteral("hold changes"));
        QVERIFY(!client.next(QStringLiteral("holding"), 30000).isEmpty());
        QCOMPARE(client.ask(QStringLiteral("room"), QStringLiteral("room")),
                 QStringLiteral("room"));
        QCOMPARE(client.next(QStringLiteral("held"), 90000), QStringLiteral("held 1"));
        QTRY_VERIFY_WITH_TIMEOUT(m_c.peer.heldRequests(QStringLiteral("listMessage")) > 0, 60000);
        client.tell(QStringLiteral("hold marks"));
        QVERIFY(!client.next(QStringLiteral("holding"), 30000).isEmpty());
        m_c.peer.hold(QStringLiteral("listMessage"), false);
        QCOMPARE(client.next(QStringLiteral("held"), 90000), QStringLiteral("held 1"));
        // The end of the refusal: every text stored once, no mark in memory
        // nor in the file.
        const auto allStored = [&] {
            for (const QString& conversation : conversations) {
                const QList<StoredRow> rows = client.stored(conversation);
                for (const QString& id : texts[conversation]) {
                    if (countOf(rows, id) != 1) {
                        return false;
                    }
                }
                if (!client.ask(QStringLiteral("state ") + conversation, QStringLiteral("state"))
                         .endsWith(QLatin1String(" 0 0"))) {
                    return false;
                }
            }
            return true;
        };
        QVERIFY(QTest::qWaitFor(allStored, 120000));
        const int images =
            client.ask(QStringLiteral("stop"), QStringLiteral("images")).section(' ', 1).toInt();
        QVERIFY(images > 1);
        QVERIFY(client.exit());

        // The client started on each image that differs from the one before.
        ImageStarts starts;
        startOnEachImage(
            root.path(), cuts.path(), images, m_c.peer.httpPort(), m_c.clientLog,
            [&](int n, const QString& synced, const QString& image, ClientProcess& restarted) {
                QStringList held;
                bool whole = true;
                for (const QString& conversation : conversations) {
                    const QList<StoredRow> rows = restarted.stored(conversation);
                    int once = 0;
                    for (const QString& id : texts[conversation]) {
                        once += countOf(rows, id) == 1 ? 1 : 0;
                    }
                    int local = 0;
                    for (const QString& id : localIds) {
                        local += countOf(rows, id);
                    }
                    held << QStringLiteral("%1 %2/%3%4")
                                .arg(conversation)
                                .arg(once)
                                .arg(texts[conversation].size())
                                .arg(local > 0 ? QStringLiteral(" (%1 local rows)").arg(local)
                                               : QString());
                    whole = whole && once == texts[conversation].size() && local == 0;
                }
                const QJsonObject list =
                    QJsonDocument::fromJson(readBytes(image + QStringLiteral("/sessions.db")))
                        .object();
                qInfo("image %d (after %s; the list's file: last-sync time %lld, %d marked): %s", n,
                      qPrintable(synced.section(' ', 1)),
                      qint64(list.value(QStringLiteral("lasttime")).toDouble()),
                      int(list.value(QStringLiteral("unfetched")).toArray().size()),
                      qPrintable(held.join(QStringLiteral(", "))));
                return whole ? QString() : held.join(QStringLiteral(", "));
            },
            starts);
        if (QTest::currentTestFailed()) {
            return;
        }
        qInfo("%d images taken from the room on, %d different, each started again", images,
              starts.started);
        QVERIFY2(starts.broken.isEmpty(), qPrintable(starts.report()));
    }

    void aKeptWithdrawalHidesNoRefusedText() {
        m_c.peer.messages()->clearHistory();
        QTemporaryDir root;
        QTemporaryDir cuts;
        QVERIFY(root.isValid() && cuts.isValid());
        QStringList texts;
        QString mine;
        {
            // The user's folder, with a text of test's and one of the user's
            // own stored.
            ClientProcess first;
            QVERIFY(first.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
            texts << first.pushed(send(kTest, QStringLiteral("before")));
            mine = first.sendAnswered(QStringLiteral("send %1 mine").arg(kTest)).second;
            QVERIFY(!mine.isEmpty());
            QVERIFY(first.exit());
        }
        QVERIFY(writeBytes(root.path() + kCutsFile, cuts.path().toUtf8()));
        ClientProcess client;
        QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        QCOMPARE(client.ask(QStringLiteral("fill"), QStringLiteral("filled")),
                 QStringLiteral("filled"));
        // Texts arrive before and after the user withdraws its own; the
        // store refuses them all, and the withdrawal is kept.
        for (int i = 0; i < 3; ++i) {
            texts << client.pushed(send(kTest, QStringLiteral("refused-%1").arg(i)));
        }
        const QString marker = withdrawnAndKept(client, mine);
        QVERIFY(!marker.isEmpty());
        for (int i = 3; i < 5; ++i) {
            texts << client.pushed(send(kTest, QStringLiteral("refused-%1").arg(i)));
        }
        QVERIFY(!texts.contains(QString()));
        // The store holds the first text only; the withdrawn one is hidden.
        const QList<StoredRow> whileFull = client.stored(kTest);
        QCOMPARE(whileFull.size(), 1);
        QCOMPARE(whileFull.first().id, texts.first());
        // The end writes the marker; the refetch waits for the server until
        // a round has synced the store's log, then the list's file with the
        // conversation's mark.
        roomWithRefetchHeld(client);
        if (QTest::currentTestFailed()) {
            return;
        }
        m_c.peer.hold(QStringLiteral("listMessage"), false);
        const auto allStored = [&] {
            const QList<StoredRow> rows = client.stored(kTest);
            for (const QString& id : texts) {
                if (countOf(rows, id) != 1) {
                    return false;
                }
            }
            return countOf(rows, marker) == 1 && countOf(rows, mine) == 0 &&
                   client.ask(QStringLiteral("state ") + kTest, QStringLiteral("state"))
                       .endsWith(QLatin1String(" 0 0"));
        };
        QVERIFY(QTest::qWaitFor(allStored, 120000));
        const int images =
            client.ask(QStringLiteral("stop"), QStringLiteral("images")).section(' ', 1).toInt();
        QVERIFY(images > 1);
        QVERIFY(client.exit());

        // The client started on each image that differs from the one before.
        // Images at a sync of the store's log whose store holds the marker
        // while the list's file marks nothing.
        int markerBeforeMark = 0;
        ImageStarts starts;
        startOnEachImage(
            root.path(), cuts.path(), images, m_c.peer.httpPort(), m_c.clientLog,
            [&](int, const QString& synced, const QString& image, ClientProcess& restarted) {
                const QJsonObject list =
                    QJsonDocument::fromJson(readBytes(image + QStringLiteral("/sessions.db")))
                        .object();
                if (synced.endsWith(QLatin1String("-wal")) &&
                    list.value(QStringLiteral("unfetched")).toArray().isEmpty() &&
                    imageStores(image, kTest, marker)) {
                    ++markerBeforeMark;
                }
                const QList<StoredRow> rows = restarted.stored(kTest);
                QStringList lost;
                for (const QString& id : texts) {
                    if (countOf(rows, id) != 1) {
                        lost << QStringLiteral("%1 (%2 rows)").arg(id).arg(countOf(rows, id));
                    }
                }
                if (lost.isEmpty() && countOf(rows, marker) == 1 && countOf(rows, mine) == 0) {
                    return QString();
                }
                return QStringLiteral(
                           "%1 of %2 texts not once (%3); the marker %4 times, the withdrawn "
                           "text %5")
                    .arg(lost.size())
                    .arg(texts.size())
                    .arg(lost.join(QStringLiteral(", ")))
                    .arg(countOf(rows, marker))
                    .arg(countOf(rows, mine));
            },
            starts);
        if (QTest::currentTestFailed()) {
            return;
        }
        qInfo(
            "%d images taken from the room on, %d different, each started again; %d at a sync "
            "of the log with the marker stored and no mark in the list's file",
            images, starts.started, markerBeforeMark);
        QVERIFY2(starts.broken.isEmpty(), qPrintable(starts.report()));
        QVERIFY(markerBeforeMark > 0);
    }

    // The user, while the disk is full, clears the chat record (kept), then
    // sends texts of its own, withdraws one, deletes three texts and reads
    // a group, as texts keep arriving in all three conversations. Each image
    // from the room on, started again, has every text that came after the
    // clear once, the user's with the server's ids, none of before it, none
    // deleted or withdrawn, the marker once and the group read.
    void keptClearOwnTextsDeletesAndReadOutliveAPowerCut() {
        m_c.peer.messages()->clearHistory();
        QTemporaryDir root;
        QTemporaryDir cuts;
        QVERIFY(root.isValid() && cuts.isValid());
        QStringList conversations{kTest};
        conversations << kGroups;
        // Texts the clear takes, and the ones that must stay.
        QMap<QString, QStringList> cleared;
        QMap<QString, QStringList> texts;
        {
            ClientProcess first;
            QVERIFY(first.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
            for (const QString& conversation : conversations) {
                cleared[conversation] << first.pushed(send(conversation, QStringLiteral("before")));
            }
            cleared[kTest] << first.sendAnswered(QStringLiteral("send %1 mine").arg(kTest)).second;
            QVERIFY(first.exit());
        }
        QVERIFY(writeBytes(root.path() + kCutsFile, cuts.path().toUtf8()));
        ClientProcess client;
        QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        QCOMPARE(client.ask(QStringLiteral("fill"), QStringLiteral("filled")),
                 QStringLiteral("filled"));
        for (const QString& conversation : conversations) {
            cleared[conversation] << client.pushed(send(conversation, QStringLiteral("full")));
        }
        QCOMPARE(client.ask(QStringLiteral("clear"), QStringLiteral("cleared")),
                 QStringLiteral("cleared 1"));
        // After the clear: texts arrive in all three while the user sends
        // four of its own.
        QStringList own;
        for (int i = 0; i < 4; ++i) {
            for (const QString& conversation : conversations) {
                texts[conversation]
                    << client.pushed(send(conversation, QStringLiteral("after-%1").arg(i)));
            }
            const auto sent =
                client.sendAnswered(QStringLiteral("send %1 mine-%2").arg(kTest).arg(i));
            QVERIFY2(!sent.second.isEmpty(), qPrintable(sent.first));
            own << sent.second;
        }
        // The second of its own withdrawn, the fourth and a text each of test
        // and of a group deleted, the other group read.
        const QString marker = withdrawnAndKept(client, own.at(1));
        QVERIFY(!marker.isEmpty());
        const QList<QPair<QString, QString>> deleted{{kTest, own.at(3)},
                                                     {kTest, texts[kTest].at(1)},
                                                     {kGroups.at(1), texts[kGroups.at(1)].at(2)}};
        for (const auto& text : deleted) {
            QCOMPARE(client.ask(QStringLiteral("delete %1 %2").arg(text.first, text.second),
                                QStringLiteral("deleted")),
                     QStringLiteral("deleted 1"));
        }
        QCOMPARE(client.ask(QStringLiteral("read ") + kGroups.first(), QStringLiteral("read")),
                 QStringLiteral("read 1"));
        QStringList gone{own.at(1), own.at(3)};
        texts[kTest] << own.at(0) << own.at(2);
        texts[kTest].removeAll(deleted.at(1).second);
        gone << deleted.at(1).second;
        texts[kGroups.at(1)].removeAll(deleted.at(2).second);
        gone << deleted.at(2).second;
        for (const QString& conversation : conversations) {
            QVERIFY(!texts[conversation].contains(QString()));
            QVERIFY(!cleared[conversation].contains(QString()));
        }
        // The end redoes what was kept; the refetch waits for the server
        // until a round has synced the list's file with the marks; a round
        // is then held at its sync of the log until the refetch has stored
        // the texts and cleared the marks.
        roomWithRefetchHeld(client);
        if (QTest::currentTestFailed()) {
            return;
        }
        client.tell(QStringLiteral("hold marks"));
        QVERIFY(!client.next(QStringLiteral("holding"), 30000).isEmpty());
        m_c.peer.hold(QStringLiteral("listMessage"), false);
        QCOMPARE(client.next(QStringLiteral("held"), 90000), QStringLiteral("held 1"));

        // What a client started on an image (or the one running) lacks.
        const auto faults = [&](ClientProcess& process) {
            QStringList found;
            for (const QString& conversation : conversations) {
                const QList<StoredRow> rows = process.stored(conversation);
                int missing = 0;
                for (const QString& id : texts[conversation]) {
                    missing += countOf(rows, id) == 1 ? 0 : 1;
                }
                int back = 0;
                for (const QString& id : cleared[conversation]) {
                    back += countOf(rows, id);
                }
                int shown = 0;
                for (const QString& id : gone) {
                    shown += countOf(rows, id);
                }
                const int markers = conversation == kTest ? countOf(rows, marker) : 1;
                if (missing + back + shown > 0 || markers != 1) {
                    found << QStringLiteral(
                                 "%1: %2 of %3 texts not once, %4 cleared back, %5 "
                                 "deleted or withdrawn shown, the marker %6 times")
                                 .arg(conversation)
                                 .arg(missing)
                                 .arg(texts[conversation].size())
                                 .arg(back)
                                 .arg(shown)
                                 .arg(markers);
                }
            }
            const QString read =
                process.ask(QStringLiteral("state ") + kGroups.first(), QStringLiteral("state"));
            if (read.section(QLatin1Char(' '), 1, 1) != QLatin1String("0")) {
                found << QStringLiteral("%1 unread: %2").arg(kGroups.first(), read);
            }
            return found;
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                return faults(client).isEmpty() &&
                       client.ask(QStringLiteral("state ") + kTest, QStringLiteral("state"))
                           .endsWith(QLatin1String(" 0 0"));
            },
            120000));
        const int images =
            client.ask(QStringLiteral("stop"), QStringLiteral("images")).section(' ', 1).toInt();
        QVERIFY(images > 1);
        QVERIFY(client.exit());

        ImageStarts starts;
        startOnEachImage(
            root.path(), cuts.path(), images, m_c.peer.httpPort(), m_c.clientLog,
            [&](int, const QString&, const QString&, ClientProcess& restarted) {
                // A refetch the start began may still be on its way (ten
                // times slower under the sanitizers).
                QStringList found;
                (void)QTest::qWaitFor(
                    [&] {
                        found = faults(restarted);
                        return found.isEmpty();
                    },
                    kSanitized ? 100000 : 10000);
                return found.join(QStringLiteral("; "));
            },
            starts);
        if (QTest::currentTestFailed()) {
            return;
        }
        qInfo("%d images taken from the room on, %d different, each started again", images,
              starts.started);
        QVERIFY2(starts.broken.isEmpty(), qPrintable(starts.report()));
    }

    // The chat record cleared with room, in a chat and a group: the store
    // deletes the texts and the list's file keeps where the clear reached
    // each table. An image is taken at every sync from just before the
    // clear on (the store's log, the store, the list's file), texts come
    // after the clear, and one more in each while the client is away; the
    // start on each image fetches each conversation's newest page. No image
    // whose store lacks a cleared text has it stored again, whatever the
    // list's file on it holds; every text after the clear and the one that
    // came while away are there once.
    void aClearWithRoomOutlivesAPowerCut() {
        m_c.peer.messages()->clearHistory();
        QTemporaryDir root;
        QTemporaryDir cuts;
        QVERIFY(root.isValid() && cuts.isValid());
        const QStringList conversations{kTest, kGroups.first()};
        QMap<QString, QStringList> cleared;
        QMap<QString, QStringList> texts;
        {
            ClientProcess first;
            QVERIFY(first.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
            for (const QString& conversation : conversations) {
                for (int i = 0; i < 3; ++i) {
                    cleared[conversation]
                        << first.pushed(send(conversation, QStringLiteral("before-%1").arg(i)));
                }
            }
            QVERIFY(first.exit());
        }
        QVERIFY(writeBytes(root.path() + kCutsFile, cuts.path().toUtf8()));
        ClientProcess client;
        QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        // Nothing was refused: "room" only begins the images.
        QCOMPARE(client.ask(QStringLiteral("room"), QStringLiteral("room")),
                 QStringLiteral("room"));
        QCOMPARE(client.ask(QStringLiteral("clear"), QStringLiteral("cleared")),
                 QStringLiteral("cleared 1"));
        // A round after the clear (the store's log, then the list's file),
        // before anything newer is stored.
        QVERIFY(!client.ask(QStringLiteral("filetime"), QStringLiteral("filetime")).isEmpty());
        for (int i = 0; i < 2; ++i) {
            for (const QString& conversation : conversations) {
                texts[conversation]
                    << client.pushed(send(conversation, QStringLiteral("after-%1").arg(i)));
            }
        }
        QVERIFY(!client.ask(QStringLiteral("filetime"), QStringLiteral("filetime")).isEmpty());
        for (const QString& conversation : conversations) {
            QVERIFY(!cleared[conversation].contains(QString()));
            QVERIFY(!texts[conversation].contains(QString()));
            QStringList stored;
            for (const StoredRow& row : client.stored(conversation)) {
                stored << row.id;
            }
            QCOMPARE(stored, texts[conversation]);
        }
        const int images =
            client.ask(QStringLiteral("stop"), QStringLiteral("images")).section(' ', 1).toInt();
        QVERIFY(images > 1);
        QVERIFY(client.exit());
        // One text in each while the client is away.
        QMap<QString, QString> away;
        for (const QString& conversation : conversations) {
            away[conversation] = send(conversation, QStringLiteral("away"));
            QVERIFY(!away[conversation].isEmpty());
        }

        // Images whose store lacks a cleared text that the start stored
        // again.
        int clearedBack = 0;
        ImageStarts starts;
        startOnEachImage(
            root.path(), cuts.path(), images, m_c.peer.httpPort(), m_c.clientLog,
            [&](int, const QString&, const QString& image, ClientProcess& restarted) {
                QStringList found;
                bool back = false;
                // The text that came while away is fetched after the start's
                // sync (ten times slower under the sanitizers).
                (void)QTest::qWaitFor(
                    [&] {
                        for (const QString& conversation : conversations) {
                            if (countOf(restarted.stored(conversation), away[conversation]) == 0) {
                                return false;
                            }
                        }
                        return true;
                    },
                    kSanitized ? 100000 : 10000);
                for (const QString& conversation : conversations) {
                    const QList<StoredRow> rows = restarted.stored(conversation);
                    QStringList again;
                    int kept = 0;
                    // An image whose list holds the clear's bounds is one
                    // of after the clear, whatever its store holds.
                    const bool bounded = imageBoundsClear(image, conversation);
                    for (const QString& id : cleared[conversation]) {
                        if (!bounded && imageStores(image, conversation, id)) {
                            // The clear did not reach the disk: the text
                            // stays, once.
                            kept += countOf(rows, id) == 1 ? 0 : 1;
                        } else if (countOf(rows, id) > 0) {
                            again << id;
                        }
                    }
                    int missing = countOf(rows, away[conversation]) == 1 ? 0 : 1;
                    for (const QString& id : texts[conversation]) {
                        missing += countOf(rows, id) == 1 ? 0 : 1;
                    }
                    back = back || !again.isEmpty();
                    if (!again.isEmpty() || kept + missing > 0) {
                        found << QStringLiteral(
                                     "%1: %2 cleared stored again (%3), %4 not cleared and "
                                     "not once, %5 of %6 later texts not once")
                                     .arg(conversation)
                                     .arg(again.size())
                                     .arg(again.join(QLatin1Char(',')))
                                     .arg(kept)
                                     .arg(missing)
                                     .arg(texts[conversation].size() + 1);
                    }
                }
                clearedBack += back ? 1 : 0;
                return found.join(QStringLiteral("; "));
            },
            starts);
        if (QTest::currentTestFailed()) {
            return;
        }
        qInfo("%d images taken from the clear on, %d different, each started again; %d with "
              "cleared texts stored again",
              images, starts.started, clearedBack);
        QVERIFY2(starts.broken.isEmpty(), qPrintable(starts.report()));
    }

private:
    // The kept file on disk and the list's file the one of before the disk
    // filled (test's chat marked in memory only); then room comes back with
    // the refetch of the refused texts held at the server, until test's chat
    // is marked in the list's file too. The caller lets the refetch go.
    void roomWithRefetchHeld(ClientProcess& client) {
        QVERIFY(!client.ask(QStringLiteral("filetime"), QStringLiteral("filetime")).isEmpty());
        QCOMPARE(client.ask(QStringLiteral("state ") + kTest, QStringLiteral("state"))
                     .section(QLatin1Char(' '), 2, 3),
                 QStringLiteral("1 0"));
        m_c.peer.hold(QStringLiteral("listMessage"));
        QCOMPARE(client.ask(QStringLiteral("room"), QStringLiteral("room")),
                 QStringLiteral("room"));
        QTRY_VERIFY_WITH_TIMEOUT(m_c.peer.heldRequests(QStringLiteral("listMessage")) > 0, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(
            client.ask(QStringLiteral("state ") + kTest, QStringLiteral("state"))
                .section(QLatin1Char(' '), 2, 3),
            QStringLiteral("1 1"), 30000);
    }

    // A text from test to the conversation (demo, or a group of both); the
    // server's id.
    QString send(const QString& conversation, const QString& tag) {
        return sendBigText(m_c, conversation, tag);
    }

    ClientChildServer m_c;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        setUpChild();
        return runClientChild(argc, argv, childCommand);
    }
    QGuiApplication app(argc, argv);
    TestRefusalPowerCut test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_refusalpowercut.moc"
