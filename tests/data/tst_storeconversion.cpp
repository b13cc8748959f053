// An earlier client's store written anew while the data layer writes: the
// store that takes the old one's place holds what a twin of the store, given
// the same writes but never converted, holds, table by table and row by row.
//
// Each seed makes two earlier stores alike (a twin each, in a user's folder
// of its own, with kept writes that a refusal left) and converts the first,
// making a random mix of the data layer's own writes at the copy's first
// write and at each catch-up that runs off the store's lock (texts saved,
// saved again as a sync stores the newest again, an own text saved again
// and renamed to the server's id, deleted by the user, withdrawn, its state
// changed; groups saved and left; the kept writes done). The same writes,
// in the same order, then go into the twin. QIRO_CONVERSION_SEEDS sets the
// seeds (24 by default), QIRO_CONVERSION_SEED runs one.
#include <QDir>
#include <QFile>
#include <QTest>
#include <QUuid>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "DataManager.h"
#include "Group.h"
#include "MsgAttach.h"
#include "ReadErrorVfs.h"
#include "SqlConnection.h"
#include "StorageHealth.h"
#include "StoreCompaction.h"
#include "StoreTestSupport.h"

namespace {

const UnicodeString kChats[] = {L"u-ann", L"u-bo", L"u-cy", L"g-team"};
constexpr int kChatCount = 4;
constexpr int kTextsAChat = 60;

// One write of the data layer, as made: done again the same on the twin.
struct Write {
    enum Kind {
        Save,
        SaveOwn,
        IdChange,
        LocalDelete,
        Delete,
        Withdrawal,
        Status,
        Continuity,
        SaveGroup,
        LeaveGroup,
        SyncPage,
        RedoKept,
    } kind;
    int chat = 0;
    QString id;
    QString other;
    qint64 time = 0;
    int number = 0;
};

UnicodeString chatOf(const Write& write) {
    return kChats[write.chat];
}

std::unique_ptr<CMessage> textOf(int chat, const QString& id, qint64 time, bool own, int length) {
    std::unique_ptr<CMessage> text = peerText(kChats[chat], id, time, !own, length);
    if (chat == kChatCount - 1) {
        text->belong = ConversationGroup;
        text->targetId = kChats[chat];
        text->sourceId = own ? UnicodeString(L"u-me") : UnicodeString(L"u-ann");
        text->sourceName = L"Ann";
    }
    return text;
}

std::unique_ptr<CMessage> withdrawalOf(int chat, const QString& marker, const QString& withdrawn,
                                       qint64 time) {
    std::unique_ptr<CMessage> text = textOf(chat, marker, time, true, 0);
    auto* content = new CMsgTurnback;
    content->id = toUnicode(withdrawn);
    delete text->attach;
    text->attach = content;
    return text;
}

CGroup groupOf(int number, int members) {
    CGroup group;
    group.id = toUnicode(QStringLiteral("g-%1").arg(number));
    group.name = toUnicode(QStringLiteral("group %1 of %2").arg(number).arg(members));
    group.count = members;
    group.fixed = true;
    return group;
}

void apply(CDataManager& data, const Write& write) {
    const UnicodeString chat = chatOf(write);
    switch (write.kind) {
        case Write::Save:
            data.saveMessage(*textOf(write.chat, write.id, write.time, false, write.number));
            return;
        case Write::SaveOwn: {
            std::unique_ptr<CMessage> text = textOf(write.chat, write.id, write.time, true, 30);
            text->status = MessageSending;
            data.saveOwnText(*text);
            return;
        }
        case Write::IdChange:
            data.applyIdChange(chat, toUnicode(write.id), toUnicode(write.other), write.time,
                               MessageSent);
            return;
        case Write::LocalDelete:
            data.deleteLocalMessage(chat, toUnicode(write.id));
            return;
        case Write::Delete:
            data.deleteMessage(chat, toUnicode(write.id));
            return;
        case Write::Withdrawal:
            data.saveWithdrawal(*withdrawalOf(write.chat, write.other, write.id, write.time));
            return;
        case Write::Status:
            data.setMessageStatus(chat, toUnicode(write.id), write.number);
            return;
        case Write::Continuity:
            data.setMessageContinuity(chat, toUnicode(write.id), write.number != 0);
            return;
        case Write::SaveGroup:
            data.saveGroup(groupOf(write.number, int(write.time)), write.number);
            return;
        case Write::LeaveGroup:
            data.deleteGroup(toUnicode(QStringLiteral("g-%1").arg(write.number)));
            return;
        case Write::SyncPage:
            // The newest texts of a chat fetched again, in one transaction.
            data.beginTransaction();
            for (int i = 0; i < write.number; ++i) {
                const int n = kTextsAChat - 1 - i;
                data.saveMessage(*textOf(write.chat,
                                         QStringLiteral("t%1-%2").arg(write.chat).arg(n), 1000 + n,
                                         false, 40));
            }
            data.commitTransaction();
            return;
        case Write::RedoKept:
            data.redoKeptWrites();
            return;
    }
}

// Random writes, each as the data layer is asked: the ids it makes stay
// within a few dozen, so that writes meet the rows of earlier ones.
class Writes {
public:
    explicit Writes(unsigned seed) : m_random(seed) {}

    std::vector<Write> burst() {
        std::vector<Write> writes;
        const int count = pick(4, 24);
        for (int i = 0; i < count; ++i) {
            writes.push_back(next());
        }
        return writes;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    // Mostly among the newest texts of the chat, those a sync stores again.
    QString textId(int chat) {
        return QStringLiteral("t%1-%2").arg(chat).arg(kTextsAChat - 1 - pick(-4, 20));
    }
    // Each kind as often as its weight says.
    Write::Kind kind() {
        static const int weights[] = {3, 2, 2, 3, 1, 3, 1, 1, 2, 2, 3, 1};
        static_assert(sizeof(weights) / sizeof(weights[0]) == Write::RedoKept + 1,
                      "a weight for each kind");
        std::discrete_distribution<int> kinds(std::begin(weights), std::end(weights));
        return Write::Kind(kinds(m_random));
    }

    Write next() {
        Write write{kind(), pick(0, kChatCount - 1), QString(), QString()};
        write.time = 1000 + pick(0, kTextsAChat + 20);
        write.id = textId(write.chat);
        switch (write.kind) {
            case Write::Save:
                // Saved again at times with another text: the row replaced.
                write.number = pick(10, 60);
                break;
            case Write::SaveOwn:
            case Write::IdChange: {
                // An own text saved (again), then renamed to the server's id.
                write.id = QStringLiteral("local-%1").arg(pick(0, 4));
                write.other = QStringLiteral("t%1-%2")
                                  .arg(write.chat)
                                  .arg(kTextsAChat + 20 + write.id.mid(6).toInt());
                break;
            }
            case Write::Withdrawal:
                write.other = QStringLiteral("w%1-%2").arg(write.chat).arg(pick(0, 20));
                break;
            case Write::Status:
                write.number = pick(0, 3);
                break;
            case Write::Continuity:
                write.number = pick(0, 1);
                break;
            case Write::SaveGroup:
            case Write::LeaveGroup:
                write.number = pick(0, 7);
                write.time = pick(2, 40);
                break;
            case Write::SyncPage:
                write.number = pick(1, 3) == 1 ? 300 : pick(10, 60);
                break;
            default:
                break;
        }
        return write;
    }

    std::mt19937 m_random;
};

// Every table of the file, each row as the text of its values.
using Tables = std::map<QString, QStringList>;
Tables tablesOf(const QString& path) {
    Tables tables;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        tables[QStringLiteral("<unreadable>")];
        return tables;
    }
    sqlite3_stmt* names = nullptr;
    sqlite3_prepare_v2(db,
                       "select name from sqlite_master where type='table' and name not like "
                       "'sqlite\\_%' escape '\\'",
                       -1, &names, nullptr);
    while (sqlite3_step(names) == SQLITE_ROW) {
        const QString name =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(names, 0)));
        QStringList& rows = tables[name];
        sqlite3_stmt* read = nullptr;
        const QByteArray text = "select * from \"" + name.toUtf8() + "\"";
        sqlite3_prepare_v2(db, text.constData(), -1, &read, nullptr);
        while (sqlite3_step(read) == SQLITE_ROW) {
            QStringList values;
            for (int c = 0; c < sqlite3_column_count(read); ++c) {
                values << (sqlite3_column_type(read, c) == SQLITE_NULL
                               ? QStringLiteral("<null>")
                               : QString::fromUtf8(
                                     reinterpret_cast<const char*>(sqlite3_column_text(read, c))));
            }
            rows << values.join(QLatin1Char('|'));
        }
        sqlite3_finalize(read);
        rows.sort();
    }
    sqlite3_finalize(names);
    sqlite3_close(db);
    return tables;
}

// The first difference of two files' tables; empty when they are alike.
QString difference(const Tables& converted, const Tables& twin) {
    for (const auto& table : twin) {
        const auto other = converted.find(table.first);
        if (other == converted.end()) {
            return table.first + QStringLiteral(" missing");
        }
        if (other->second != table.second) {
            QStringList onlyConverted;
            QStringList onlyTwin;
            for (const QString& row : other->second) {
                if (!table.second.contains(row)) {
                    onlyConverted << row.left(60);
                }
            }
            for (const QString& row : table.second) {
                if (!other->second.contains(row)) {
                    onlyTwin << row.left(60);
                }
            }
            return QStringLiteral("%1: %2 rows, the twin %3; only converted: %4; only the twin: %5")
                .arg(table.first)
                .arg(other->second.size())
                .arg(table.second.size())
                .arg(onlyConverted.join(QStringLiteral(", ")), onlyTwin.join(QStringLiteral(", ")));
        }
    }
    for (const auto& table : converted) {
        if (!twin.count(table.first)) {
            return table.first + QStringLiteral(" only in the converted store");
        }
    }
    return QString();
}

// The writes of the copy's phases, on a thread of their own as another
// thread of the client writes them: at the copy's first write and at the
// first write of each catch-up's journal (not under the store's lock, held
// by the switch's own catch-up).
CDataManager* g_data = nullptr;
Writes* g_writes = nullptr;
std::vector<Write>* g_made = nullptr;
bool g_lastWasJournal = true;
std::atomic<int> g_phases{0};

void copyWritten(const char* path, int) {
    if (!g_data || !path || !std::strstr(path, ".mending-")) {
        return;
    }
    const bool journal = std::strstr(path, "-journal") != nullptr;
    const bool phase = journal ? !g_lastWasJournal : g_phases.load() == 0 && g_lastWasJournal;
    g_lastWasJournal = journal;
    if (!phase) {
        return;
    }
    std::thread([] {
        std::unique_lock<std::recursive_timed_mutex> free(CSqlConnection::lock(), std::try_to_lock);
        if (!free.owns_lock()) {
            return;
        }
        free.unlock();
        for (const Write& write : g_writes->burst()) {
            apply(*g_data, write);
            g_made->push_back(write);
        }
        ++g_phases;
    }).join();
}

int seedCount() {
    const int seeds = qEnvironmentVariableIntValue("QIRO_CONVERSION_SEEDS");
    return seeds > 0 ? seeds : 24;
}

}  // namespace

class TestStoreConversion : public QObject {
    Q_OBJECT

private:
    QStringList m_folders;

    // The user's folder and its earlier store, as the first seeds' writes
    // left it: texts in every chat, groups, a large table dropped (its
    // pages free), and kept writes of a refusal (a delete, a withdrawal, an
    // own text, an id change) not done yet.
    std::unique_ptr<CDataManager> makeStore(const QString& user) {
        auto data = std::make_unique<CDataManager>();
        if (!data->config.switchUser(toUnicode(user))) {
            return nullptr;
        }
        m_folders << toQString(data->config.paths.userDir);
        const QString path = toQString(data->config.paths.dbFile);
        sqlite3* db = nullptr;
        const bool made = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                          sqlite3_exec(db,
                                       "PRAGMA journal_mode=WAL; create table Freed (a TEXT); "
                                       "with recursive n(i) as (select 1 union all select i+1 "
                                       "from n where i<8000) insert into Freed select "
                                       "printf('%0200d', i) from n",
                                       nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        if (!made || !data->store.open(data->config.paths.dbFile)) {
            return nullptr;
        }
        data->sessions.load(data->config.paths.userDir + L"sessions.db");
        data->keptWrites.open(data->config.paths.userDir + L"keptwrites.db");
        data->beginTransaction();
        for (int chat = 0; chat < kChatCount; ++chat) {
            for (int n = 0; n < kTextsAChat; ++n) {
                data->saveMessage(*textOf(chat, QStringLiteral("t%1-%2").arg(chat).arg(n), 1000 + n,
                                          n % 7 == 3, 40 + n % 30));
            }
        }
        for (int g = 0; g < 6; ++g) {
            data->saveGroup(groupOf(g, 3 + g), g);
        }
        data->commitTransaction();
        data->deleteLocalMessage(kChats[0], L"t0-5");
        CSqlConnection::setStoreFaultsForTests(true, true);
        data->deleteLocalMessage(kChats[1], L"t1-7");
        data->saveWithdrawal(
            *withdrawalOf(2, QStringLiteral("w2-30"), QStringLiteral("t2-9"), 1100));
        std::unique_ptr<CMessage> own = textOf(3, QStringLiteral("local-1"), 1070, true, 30);
        own->status = MessageFailed;
        data->saveOwnText(*own);
        data->keepIdChange(kChats[0], L"local-2", L"t0-82", 1071, MessageSent);
        CSqlConnection::setStoreFaultsForTests(false);
        CStorageHealth::instance().resetForTests();
        if (data->keptWrites.waiting().size() < 4 || !data->store.exec(L"drop table Freed") ||
            !data->store.exec(L"PRAGMA wal_checkpoint(TRUNCATE)")) {
            return nullptr;
        }
        return data;
    }

private slots:
    void initTestCase() {
        QVERIFY(CSqlStore::setup());
        ReadErrorVfs::install();
        ReadErrorVfs::setFileWriteHook(&copyWritten);
    }

    // The store closed, the seed's folders go (a few MB each).
    void cleanup() {
        g_data = nullptr;
        CSqlConnection::setStoreFaultsForTests(false);
        CStorageHealth::instance().resetForTests();
        CSqlStore().close();
        for (const QString& folder : m_folders) {
            QDir(folder).removeRecursively();
        }
        m_folders.clear();
    }

    void theConvertedStoreHoldsWhatItsTwinHolds_data() {
        QTest::addColumn<unsigned>("seed");
        const int one = qEnvironmentVariableIntValue("QIRO_CONVERSION_SEED");
        for (int seed = one > 0 ? one : 1; seed <= (one > 0 ? one : seedCount()); ++seed) {
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << unsigned(seed);
        }
    }
    void theConvertedStoreHoldsWhatItsTwinHolds() {
        QFETCH(unsigned, seed);
        const QString name = QUuid::createUuid().toString(QUuid::Id128).left(12);
        std::unique_ptr<CDataManager> twin = makeStore(QStringLiteral("twin-%1").arg(name));
        QVERIFY(twin);
        const QString twinPath = toQString(twin->config.paths.dbFile);
        twin.reset();
        std::unique_ptr<CDataManager> data = makeStore(QStringLiteral("conv-%1").arg(name));
        QVERIFY(data);
        const QString path = toQString(data->config.paths.dbFile);
        QVERIFY(difference(tablesOf(path), tablesOf(twinPath)).isEmpty());

        Writes writes(seed);
        std::vector<Write> made;
        g_writes = &writes;
        g_made = &made;
        g_lastWasJournal = true;
        g_phases = 0;
        g_data = data.get();
        const CStoreCompaction::Outcome outcome = CStoreCompaction::compact(false);
        g_data = nullptr;
        QCOMPARE(int(outcome), int(CStoreCompaction::Outcome::Done));
        QVERIFY(g_phases.load() > 0);
        CSqlQuery mode;
        QVERIFY(data->store.exec(CSqlStatement(L"PRAGMA auto_vacuum"), &mode) && mode.next());
        QCOMPARE(mode.toInt64("auto_vacuum"), qint64(2));
        const Tables converted = tablesOf(path);
        data.reset();

        twin = std::make_unique<CDataManager>();
        QVERIFY(twin->config.switchUser(toUnicode(QStringLiteral("twin-%1").arg(name))));
        QVERIFY(twin->store.open(twin->config.paths.dbFile));
        twin->sessions.load(twin->config.paths.userDir + L"sessions.db");
        twin->keptWrites.open(twin->config.paths.userDir + L"keptwrites.db");
        for (const Write& write : made) {
            apply(*twin, write);
        }
        const Tables expected = tablesOf(twinPath);
        twin.reset();
        int rows = 0;
        for (const auto& table : expected) {
            rows += table.second.size();
        }
        const QString different = difference(converted, expected);
        if (!different.isEmpty() || seed == 1) {
            qInfo("seed %u: %d writes in %d phases, %d rows in %d tables", seed, int(made.size()),
                  g_phases.load(), rows, int(expected.size()));
        }
        QVERIFY2(different.isEmpty(), qPrintable(different));
    }
};

QTEST_GUILESS_MAIN(TestStoreConversion)
#include "tst_storeconversion.moc"
