// A damaged file of the client's own loses no text. Between a logout and the
// next login the user's store is damaged as a disk error or a half-copied
// folder leaves it (its header, a few pages, its second half, all of it), or
// the conversation list says it was synced far in the future. The login and
// its sync go on as usual: every text the store held, every text sent while
// demo was offline and every text pushed afterwards is stored once; a
// damaged store is set aside whole, with its log, the user is told once, and
// the new store is sound.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "OrganisationTables.h"
#include "DeferredFileSync.h"
#include "Orvel/business/BusFriend.h"
#include "Orvel/business/BusPhoto.h"
#include "Orvel/data/Department.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/Photo.h"
#include "MessageTestSupport.h"
#include "Orvel/data/store/SqlConnection.h"
#include "Orvel/data/store/SqlDamage.h"
#include "Orvel/data/store/SqlQuery.h"
#include "Orvel/data/store/SqlStore.h"
#include "fixtures/TestFiles.h"

enum class Damage { Header, Pages, PagesFoundLater, Half, Empty, FutureListTime };
Q_DECLARE_METATYPE(Damage)
// What the store holds of the server's lists.
enum class Held { Groups, GroupMembers, Friends, Organisation, UserHead };
Q_DECLARE_METATYPE(Held)

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");
// Writes to demo only through the server's history: its texts come back
// only by a sync that lists its conversation.
const QString kOther = QStringLiteral("u1003");

constexpr int kPageSize = 4096;

QString storePath() {
    return toQString(orvel()->config()->paths.dbFile);
}

QString listPath() {
    return toQString(orvel()->config()->paths.userDir) + QStringLiteral("sessions.db");
}

// The first column of the statement's first row ("" when it failed).
QString firstValue(const UnicodeString& text) {
    CSqlQuery query;
    if (!query.run(text) || !query.next()) {
        return QString();
    }
    return query.value(query.hasColumn("quick_check") ? "quick_check" : "value").toString();
}

// The files the store was set aside as, each with its log and shared-memory
// file when it had them.
QStringList asideFiles(bool withLogs = false) {
    const QFileInfo store(storePath());
    QStringList names =
        QDir(store.path())
            .entryList({store.fileName() + QStringLiteral(".damaged-*")}, QDir::Files, QDir::Name);
    if (!withLogs) {
        names = names.filter(QRegularExpression(QStringLiteral("damaged-[0-9-]+$")));
    }
    return names;
}

// Each id is stored in the conversation, and no id twice.
void verifyStoredOnce(const QString& conversation, const QStringList& ids) {
    const QStringList stored = storedIds(conversation);
    QCOMPARE(QSet<QString>(stored.begin(), stored.end()).size(), stored.size());
    for (const QString& id : ids) {
        QVERIFY2(stored.contains(id), qPrintable(id + QStringLiteral(" is missing")));
    }
}

}  // namespace

class TestDamagedFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_c.start()); }

    void cleanupTestCase() { m_c.stop(); }

    void cleanup() {
        CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
        for (const QString& aside : asideFiles(true)) {
            QFile::remove(QFileInfo(storePath()).dir().filePath(aside));
        }
    }

    void nothingIsLostWithADamagedFile_data() {
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<bool>("setAside");
        // Found while the sync runs: that sync's pages go to the new store,
        // the rest comes with the next login's.
        QTest::addColumn<bool>("allAtNextLogin");
        QTest::newRow("store header overwritten") << Damage::Header << true << false;
        QTest::newRow("store pages overwritten") << Damage::Pages << true << false;
        QTest::newRow("store pages overwritten, found by a statement")
            << Damage::PagesFoundLater << true << true;
        QTest::newRow("store cut to half") << Damage::Half << true << false;
        // Nothing to keep, and what SQLite leaves of a store never written.
        QTest::newRow("store of 0 bytes") << Damage::Empty << false << false;
        QTest::newRow("list synced in the year 2100") << Damage::FutureListTime << false << false;
    }
    void nothingIsLostWithADamagedFile() {
        QFETCH(Damage, damage);
        QFETCH(bool, setAside);
        QFETCH(bool, allAtNextLogin);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).left(12);

        // Texts the store holds before: some only the sync brings, some pushed.
        QStringList others;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 3; ++i) {
            others << QStringLiteral("%1-other-%2").arg(tag).arg(i);
            m_c.peer.messages()->addHistory(
                textObject(others.last(), now + i, kOther, kDemo, QStringLiteral("历史")));
        }
        QVERIFY(m_c.relogin());
        QStringList texts;
        for (int i = 0; i < 2; ++i) {
            texts << m_c.send(QStringLiteral("%1-before-%2").arg(tag).arg(i));
            QVERIFY2(waitStored(texts.last()), qPrintable(texts.last()));
        }
        for (const QString& id : others) {
            QVERIFY2(storedIds(kOther).contains(id), qPrintable(id));
        }

        // Every page in the file itself, not in its log. (A query holds the
        // store's lock while it lives.)
        qint64 chatPage = 0;
        {
            CSqlQuery checkpoint;
            QVERIFY(checkpoint.run(L"PRAGMA wal_checkpoint(TRUNCATE)") && checkpoint.next());
            QCOMPARE(checkpoint.value("busy").toInt(), 0);
            CSqlStatement rootOf(L"select rootpage as value from sqlite_master where name = :name");
            CSqlStore::bindText(rootOf, L"name", CSqlStore::chatTableName(toUnicode(kTest)));
            CSqlQuery root;
            QVERIFY(root.run(rootOf) && root.next());
            chatPage = root.value("value").toLongLong();
        }
        QVERIFY(chatPage > 1);

        m_c.registry->dispatchCommand(makeCommand(IC_logout));
        // The list's last text at the logout is on disk before it is damaged.
        CDeferredFileSync::instance().syncNow();
        CDeferredFileSync::instance().syncNow();
        for (int i = 0; i < 3; ++i) {
            texts << m_c.send(QStringLiteral("%1-offline-%2").arg(tag).arg(i));
        }

        const QString path = storePath();
        const qint64 size = QFileInfo(path).size();
        QVERIFY(size >= 4 * kPageSize);
        switch (damage) {
            case Damage::Header:
                QVERIFY(overwriteBytes(path, 0, QByteArray(100, 'x')));
                break;
            case Damage::PagesFoundLater:
                // Too big for a whole check at open: the first statement that
                // reads the conversation's table finds it.
                CSqlStore::setWholeCheckLimitForTests(0);
                QVERIFY(overwriteBytes(path, (chatPage - 1) * kPageSize,
                                       QByteArray(kPageSize, char(0xa5))));
                break;
            case Damage::Pages:
                QVERIFY(
                    overwriteBytes(path, (chatPage - 1) * kPageSize,
                                   QByteArray(4 * kPageSize, char(0xa5))
                                       .left(int(std::min<qint64>(
                                           4 * kPageSize, size - (chatPage - 1) * kPageSize)))));
                break;
            case Damage::Half:
                QVERIFY(QFile::resize(path, size / 2));
                break;
            case Damage::Empty:
                QVERIFY(QFile::resize(path, 0));
                break;
            case Damage::FutureListTime: {
                QJsonObject list = QJsonDocument::fromJson(readBytes(listPath())).object();
                QVERIFY(list.value("lasttime").toDouble() > 0);
                list.insert(
                    "lasttime",
                    double(QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()));
                QVERIFY(writeBytes(listPath(), QJsonDocument(list).toJson(QJsonDocument::Compact)));
                break;
            }
        }

        const std::size_t events = m_c.mark();
        QVERIFY(m_c.relogin());
        for (int i = 0; i < 2; ++i) {
            texts << m_c.send(QStringLiteral("%1-after-%2").arg(tag).arg(i));
            QVERIFY2(waitStored(texts.last()), qPrintable(texts.last()));
        }

        if (!allAtNextLogin) {
            verifyStoredOnce(kTest, texts);
            verifyStoredOnce(kOther, others);
            if (QTest::currentTestFailed()) {
                return;
            }
        }

        QCOMPARE(firstValue(L"PRAGMA quick_check"), QStringLiteral("ok"));
        QCOMPARE(asideFiles().size(), setAside ? 1 : 0);
        int notices = 0;
        for (const SocialEvent& event : m_c.ui->since(events)) {
            if (event.type == NT_LOCAL_STORAGE && event.status == NS_STARTED) {
                ++notices;
                QVERIFY(!event.text2.isEmpty());
            }
        }
        QCOMPARE(notices, setAside ? 1 : 0);

        // The next login goes on from the new store as from any other.
        const int stored = storedIds(kTest).size();
        QVERIFY(m_c.relogin());
        QVERIFY(m_c.data->sessions.lastTime() > 0);
        verifyStoredOnce(kTest, texts);
        verifyStoredOnce(kOther, others);
        if (!allAtNextLogin) {
            QCOMPARE(storedIds(kTest).size(), stored);
        }
    }

    // A store set aside begins again empty: every list it held is fetched
    // again at the next login (the friends when a window asks, as the
    // contacts do, with the hash the client holds), stored and shown.
    void everyListComesBackToANewStore_data() {
        QTest::addColumn<Held>("held");
        QTest::newRow("saved groups") << Held::Groups;
        QTest::newRow("members of a group") << Held::GroupMembers;
        QTest::newRow("friends") << Held::Friends;
        QTest::newRow("organisation") << Held::Organisation;
        QTest::newRow("a user's head") << Held::UserHead;
    }
    void everyListComesBackToANewStore() {
        QFETCH(Held, held);
        QVERIFY(m_c.relogin());
        askForFriends();
        askForHead();
        QTRY_VERIFY_WITH_TIMEOUT(holds(held), 30000);

        // Every page in the file itself: the logout writes nothing over the
        // damage.
        {
            CSqlQuery checkpoint;
            QVERIFY(checkpoint.run(L"PRAGMA wal_checkpoint(TRUNCATE)") && checkpoint.next());
        }
        const QString path = storePath();
        m_c.registry->dispatchCommand(makeCommand(IC_logout));
        QVERIFY(overwriteBytes(path, 0, QByteArray(100, 'x')));
        const std::size_t events = m_c.mark();
        QVERIFY(m_c.relogin());
        QCOMPARE(asideFiles().size(), 1);
        askForFriends();
        askForHead();
        QTRY_VERIFY_WITH_TIMEOUT(holds(held), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(shown(held, events), 30000);
    }

    // The store's header counts more free pages than the file has: the
    // first text pushed that needs a page meets the damage, and the mend it
    // starts (held in its VACUUM, as a slow disk holds it) runs while texts
    // arrive and the user sends texts and deletes one on the window's
    // thread. Meanwhile the store refuses every write as a full disk does:
    // nothing is reported stored that is not, and no call waits for the mend
    // (it is still held when they return). Once the mended file is in place
    // what was refused is done again without a new login: every text stored
    // once (the refused ones fetched again), the sent ones under the
    // server's ids, the deleted one gone; a chat read meanwhile never shows
    // the deleted text.
    void aMendDuringUseLosesNoText() {
        QVERIFY(m_c.relogin());
        // Two texts stored before: one to delete, one to mark read.
        QStringList texts;
        for (int i = 0; i < 2; ++i) {
            texts << m_c.send(QStringLiteral("mend-before-%1").arg(i));
            QVERIFY(waitStored(texts.last()));
        }
        m_c.registry->dispatchCommand(makeCommand(IC_logout));
        int pages = 0;
        {
            CSqlQuery checkpoint;
            QVERIFY(checkpoint.run(L"PRAGMA wal_checkpoint(TRUNCATE)") && checkpoint.next());
            QCOMPARE(checkpoint.value("busy").toInt(), 0);
            CSqlQuery count;
            QVERIFY(count.run(L"select page_count as value from pragma_page_count") &&
                    count.next());
            pages = count.value("value").toInt();
        }
        QVERIFY(pages > 1);
        QVERIFY(overwriteBytes(storePath(), 36,
                               QByteArray(1, char((pages + 100) >> 24)) +
                                   char((pages + 100) >> 16) + char((pages + 100) >> 8) +
                                   char(pages + 100)));
        // Met by a write, not by the check at open.
        CSqlStore::setWholeCheckLimitForTests(0);
        struct Hold {
            std::mutex lock;
            std::condition_variable changed;
            bool armed = false;
            bool held = false;
            bool letGo = false;
        };
        auto hold = std::make_shared<Hold>();
        CSqlDamage::setMendHookForTests([hold](const QString& statement, bool running) {
            std::unique_lock<std::mutex> locked(hold->lock);
            if (running && statement == "VACUUM" && hold->armed) {
                hold->held = true;
                hold->changed.wait_for(locked, std::chrono::seconds(60),
                                       [&hold] { return hold->letGo; });
            }
        });
        std::shared_ptr<void> unhook(nullptr, [hold](void*) {
            {
                std::lock_guard<std::mutex> locked(hold->lock);
                hold->letGo = true;
                hold->changed.notify_all();
            }
            CSqlDamage::setMendHookForTests(nullptr);
        });
        QVERIFY(m_c.relogin());
        QVERIFY2(!CSqlConnection::damageNoted(), "the sync met the damage");
        {
            std::lock_guard<std::mutex> locked(hold->lock);
            hold->armed = true;
        }

        // Longer than a page: its write meets the damage.
        const QString refused = m_c.send(QStringLiteral("mend-long ") + QString(6000, 'x'));
        texts << refused;
        QTRY_VERIFY_WITH_TIMEOUT(hold->held, 30000);
        for (int i = 0; i < 5; ++i) {
            texts << m_c.send(QStringLiteral("mend-during-%1").arg(i));
        }
        qint64 longest = 0;
        QStringList sent;
        const std::size_t sending = m_c.mark();
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer call;
            call.start();
            CMessage message;
            m_c.module->sendText(toUnicode(kTest), ConversationUser,
                                 toUnicode(QStringLiteral("mend-sent-%1").arg(i)), message);
            longest = qMax(longest, call.elapsed());
            sent << toQString(message.id);
        }
        QElapsedTimer call;
        call.start();
        // The store refuses them. The delete is kept, in the kept writes'
        // file, and done again: held, it is reported done. The read mark is
        // not reported done; the window tries it again.
        QVERIFY2(m_c.module->deleteText(toUnicode(kTest), toUnicode(texts.first())),
                 "a kept delete reported refused");
        QVERIFY2(!m_c.data->setMessageStatus(toUnicode(kTest), toUnicode(texts.at(1)),
                                             MessageRead),
                 "a refused read mark reported done");
        longest = qMax(longest, call.elapsed());
        // Still held: nothing above waited for it.
        QVERIFY(CSqlConnection::mendRunning());
        QVERIFY(CSqlConnection::writesWaitForMend());
        {
            std::lock_guard<std::mutex> locked(hold->lock);
            QVERIFY(!hold->letGo);
        }
        qInfo("the window's longest call during the mend: %lld ms", longest);
        // A chat read meanwhile.
        CMessage shown;
        const bool deletedShown = storedMessage(kTest, texts.first(), ConversationUser, shown);
        {
            std::lock_guard<std::mutex> locked(hold->lock);
            hold->letGo = true;
            hold->changed.notify_all();
        }

        for (const QString& id : texts.mid(1)) {
            QVERIFY2(waitStored(id), qPrintable(id + " is missing"));
        }
        // The sent texts, under the server's ids once their answers came.
        for (const QString& local : sent) {
            QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_MESSAGE_STATE, local, sending), 30000);
            const SocialEvent* state = findEvent(*m_c.ui, NT_MESSAGE_STATE, local, sending);
            QCOMPARE(state->status, int(NS_SUCCESS));
            QVERIFY(state->as<CMessage>());
            const QString server = toQString(state->as<CMessage>()->id);
            QVERIFY2(waitStored(server), qPrintable(server));
            CMessage stale;
            QVERIFY(!storedMessage(kTest, local, ConversationUser, stale));
            texts << server;
        }
        // What the store itself holds once the refusal has ended and what it
        // refused is done again.
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::writesWaitForMend() &&
                                     m_c.data->sessions.unfetched().empty(),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!storedMessage(kTest, texts.first(), ConversationUser, shown),
                                 30000);
        CMessage unmarked;
        QVERIFY(storedMessage(kTest, texts.at(1), ConversationUser, unmarked));
        QCOMPARE(unmarked.status, int(MessageSent));
        verifyStoredOnce(kTest, texts.mid(1));
        QCOMPARE(firstValue(L"PRAGMA quick_check"), QStringLiteral("ok"));
        QCOMPARE(asideFiles().size(), 0);
        QVERIFY2(!deletedShown, "a chat read during the mend showed the deleted text");
    }

private:
    // As the contacts window asks for the friends.
    void askForFriends() {
        m_c.roundTrip(
            [this] {
                m_c.registry->busFriend()->requestFriendList(
                    m_c.data->config.userConfig.values().friendsMd5);
            },
            QStringLiteral("listFriend"));
    }
    // As a window asks for a friend's head.
    void askForHead() {
        CPhoto photo;
        m_c.registry->busPhoto()->requestUserHead(toUnicode(kTest), photo);
    }

    bool holds(Held held) {
        CDataManager* data = m_c.data;
        std::vector<CGroup> groups;
        std::vector<CUser> friends;
        std::vector<CDepartment> roots;
        CUser user;
        switch (held) {
            case Held::Groups:
                return data->getGroups(groups, true, 9999);
            case Held::GroupMembers:
                data->getGroups(groups, true, 9999);
                return std::any_of(groups.begin(), groups.end(),
                                   [](const CGroup& group) { return !group.members.empty(); });
            case Held::Friends:
                return data->getFriends(friends);
            case Held::Organisation:
                data->organisationTables.getRootDepartments(roots);
                return std::any_of(roots.begin(), roots.end(), [](const CDepartment& root) {
                    return !root.children.empty() || !root.users.empty();
                });
            case Held::UserHead:
                return data->getUser(toUnicode(kTest), user) && !user.headImg2.empty() &&
                       QFileInfo::exists(toQString(CBusPhoto::headPath(toUnicode(kTest))));
        }
        return false;
    }

    // The windows were told: the list event with entries, or the head.
    bool shown(Held held, std::size_t from) {
        if (held == Held::UserHead) {
            return m_c.ui->headReady(from, kTest);
        }
        const int type = held == Held::Friends        ? NT_FRIEND_LIST
                         : held == Held::Organisation ? NT_ORGANIZATION_LOADED
                                                      : NT_GROUP_LIST;
        for (const SocialEvent& event : m_c.ui->since(from)) {
            if (event.type == type &&
                (type == NT_ORGANIZATION_LOADED || !event.listIds().isEmpty())) {
                return true;
            }
        }
        return false;
    }

    // Whether demo, online, stores test's text within the time-out.
    static bool waitStored(const QString& id) {
        CMessage stored;
        QElapsedTimer clock;
        clock.start();
        while (!storedMessage(kTest, id, ConversationUser, stored)) {
            if (clock.elapsed() > 30000) {
                return false;
            }
            QTest::qWait(20);
        }
        return true;
    }

    MessageSenderClient m_c;
};

QTEST_MAIN(TestDamagedFiles)
#include "tst_damagedfiles.moc"
