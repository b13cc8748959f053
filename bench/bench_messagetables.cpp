// One conversation table of 100,000 messages: saving a page of 100 fetched
// messages in one transaction, reading the newest page, an older page from the
// middle and a search, each through CSqlStore and beside a baseline: the same
// SQL on the same file through a plain connection of its own, reading the
// columns without turning them into messages.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <cstdio>
#include <memory>

#include "MessageTables.h"
#include "Orvel/core/DataList.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/store/DbSchema.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/MessageJson.h"
#include "Orvel/data/store/SqlStore.h"
#include "Orvel/core/Utility.h"

namespace {

constexpr int kMessages = 100000;
constexpr int kPage = 100;
const UnicodeString kPeer = L"u-peer";
const qint64 kFirstTime = 1600000000000;

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<CDataManager> manager;
    CSqlStore store;
    CMessageTables messageTables;
    QString table;
    QString middleId;
    bool ready = false;
};

Fixture* g_fixture = nullptr;

QString messageId(int index) {
    return QStringLiteral("s%1").arg(index, 6, 10, QLatin1Char('0'));
}

// Every 100th message mentions the keyword; several share a time stamp.
void fillMessage(CMessage& message, int index, const QString& id) {
    message.id = toUnicode(id);
    message.time = kFirstTime + qint64(index / 3) * 1000;
    message.des = index % 2 == 0;
    message.belong = ConversationUser;
    message.status = MessageSent;
    message.isContinuity = 1;
    message.sourceId = message.des ? kPeer : UnicodeString(L"u-me");
    message.targetId = message.des ? UnicodeString(L"u-me") : kPeer;
    auto* text = new CMsgText();
    text->text = toUnicode(QStringLiteral("message number %1 %2 with some ordinary words")
                               .arg(index)
                               .arg(index % 100 == 0 ? QStringLiteral("budget") : QString()));
    message.attach = text;
}

QSqlDatabase rawConnection() {
    return QSqlDatabase::database(QStringLiteral("bench-raw"));
}

bool setUp(Fixture& fixture) {
    if (!fixture.dir.isValid() || !CSqlStore::setup()) {
        return false;
    }
    fixture.manager = std::make_unique<CDataManager>();
    CDataManager::setInstance(fixture.manager.get());
    const QString file = fixture.dir.filePath(QStringLiteral("Qiro.db"));
    if (!fixture.store.open(toUnicode(file))) {
        return false;
    }
    CUser me;
    me.id = L"u-me";
    me.name = L"Me";
    fixture.manager->setCurrentUser(me);
    CUser peer;
    peer.id = kPeer;
    peer.name = L"Peer";
    fixture.manager->saveUser(peer);

    fixture.store.transaction();
    for (int i = 0; i < kMessages; ++i) {
        CMessage message;
        fillMessage(message, i, messageId(i));
        fixture.messageTables.saveMessage(message);
    }
    fixture.store.commit();
    fixture.table = toQString(CSqlStore::chatTableName(kPeer));
    fixture.middleId = messageId(kMessages / 2);

    QSqlDatabase raw =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-raw"));
    raw.setDatabaseName(file);
    if (!raw.open()) {
        return false;
    }
    // The store's connections commit with synchronous=NORMAL (WAL); so does
    // the baseline, or it would time a disk sync the store does not make.
    QSqlQuery pragma(raw);
    return pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

Fixture& fixture() {
    if (!g_fixture) {
        g_fixture = new Fixture();
        g_fixture->ready = setUp(*g_fixture);
        if (!g_fixture->ready) {
            std::fprintf(stderr, "bench_messagetables: could not set up the database\n");
        }
    }
    return *g_fixture;
}

void readAllColumns(QSqlQuery& query, benchmark::State& state) {
    int rows = 0;
    while (query.next()) {
        for (int column = 0; column < 8; ++column) {
            benchmark::DoNotOptimize(query.value(column));
        }
        ++rows;
    }
    if (rows == 0) {
        state.SkipWithError("no rows");
    }
}

// The fixture, or null with the benchmark skipped when its database could
// not be made.
Fixture* readyFixture(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("no database");
        return nullptr;
    }
    return &f;
}

// The statement on the plain connection, its values bound in order, every
// column of every row read.
void runRawQuery(benchmark::State& state, const QString& sql, const QVariantList& values) {
    QSqlQuery query(rawConnection());
    query.setForwardOnly(true);
    query.prepare(sql);
    for (auto _ : state) {
        for (int i = 0; i < values.size(); ++i) {
            query.bindValue(i, values.at(i));
        }
        query.exec();
        readAllColumns(query, state);
    }
}

// Pages of kPage messages before the anchor (the newest page for an empty
// one), through the store.
void readPagesThroughStore(benchmark::State& state, Fixture& f, const UnicodeString& anchor) {
    for (auto _ : state) {
        CDataList list;
        f.messageTables.loadMessagesBefore(kPeer, anchor, ConversationUser, kPage, list);
        if (list.elements.size() != size_t(kPage)) {
            state.SkipWithError("short page");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPage);
}

// ---- Saving a fetched page ----

void BM_SavePage_Store(benchmark::State& state) {
    Fixture* f = readyFixture(state);
    if (!f) {
        return;
    }
    for (auto _ : state) {
        f->store.transaction();
        for (int i = 0; i < kPage; ++i) {
            CMessage message;
            fillMessage(message, kMessages / 2 + i, QStringLiteral("page%1").arg(i));
            f->messageTables.saveMessage(message);
        }
        f->store.commit();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPage);
}

void BM_SavePage_RawSql(benchmark::State& state) {
    Fixture* f = readyFixture(state);
    if (!f) {
        return;
    }
    QSqlDatabase raw = rawConnection();
    // The same two statements per message: the table's create, then the row.
    QSqlQuery create(raw);
    create.prepare(QStringLiteral("create table IF NOT EXISTS ") + f->table +
                   toQString(DbSchema::chatColumns));
    const QString conversation = toQString(kPeer);
    // A save never stores again a text the user deleted: the row goes in
    // unless the table of deleted texts names it.
    QSqlQuery(raw).exec(toQString(DbSchema::createDeletedMessages));
    QSqlQuery insert(raw);
    insert.prepare(QStringLiteral("replace into ") + f->table +
                   QStringLiteral(" (mesSvrId,time,message,status,type,des,attachPath,"
                                  "isContinuity) select ?,?,?,?,?,?,?,? where not exists "
                                  "(select 1 from DeletedMessages where conv=? and mesSvrId=?)"));
    std::vector<QString> columns;
    for (int i = 0; i < kPage; ++i) {
        CMessage message;
        fillMessage(message, kMessages / 2 + i, QString());
        columns.push_back(toQString(jsonToText(msgAttachToJson(*message.attach))));
    }
    for (auto _ : state) {
        raw.transaction();
        for (int i = 0; i < kPage; ++i) {
            create.exec();
            insert.bindValue(0, QStringLiteral("page%1").arg(i));
            insert.bindValue(1, kFirstTime + qint64((kMessages / 2 + i) / 3) * 1000);
            insert.bindValue(2, columns[size_t(i)]);
            insert.bindValue(3, 2);
            insert.bindValue(4, 2);
            insert.bindValue(5, i % 2 == 0 ? 1 : 0);
            insert.bindValue(6, QString(QLatin1String("")));
            insert.bindValue(7, 1);
            insert.bindValue(8, conversation);
            insert.bindValue(9, QStringLiteral("page%1").arg(i));
            if (!insert.exec()) {
                state.SkipWithError(qPrintable(insert.lastError().text()));
                break;
            }
        }
        raw.commit();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPage);
}

// ---- Reading pages ----

void BM_NewestPage_Store(benchmark::State& state) {
    if (Fixture* f = readyFixture(state)) {
        readPagesThroughStore(state, *f, UnicodeString());
    }
}

void BM_NewestPage_RawSql(benchmark::State& state) {
    Fixture* f = readyFixture(state);
    if (!f) {
        return;
    }
    runRawQuery(state,
                QStringLiteral("select * from ") + f->table +
                    QStringLiteral(" order by time desc, mesSvrId desc LIMIT ?"),
                {kPage});
    state.SetItemsProcessed(int64_t(state.iterations()) * kPage);
}

void BM_MiddlePage_Store(benchmark::State& state) {
    if (Fixture* f = readyFixture(state)) {
        readPagesThroughStore(state, *f, toUnicode(f->middleId));
    }
}

void BM_MiddlePage_RawSql(benchmark::State& state) {
    Fixture* f = readyFixture(state);
    if (!f) {
        return;
    }
    runRawQuery(state,
                QStringLiteral("select * from ") + f->table +
                    QStringLiteral(" where (time,mesSvrId) < (select time,mesSvrId from ") +
                    f->table +
                    QStringLiteral(" where mesSvrId=?) order by time desc, mesSvrId desc LIMIT ?"),
                {f->middleId, kPage});
    state.SetItemsProcessed(int64_t(state.iterations()) * kPage);
}

// ---- Search (a scan of the whole table) ----

void BM_Search_Store(benchmark::State& state) {
    Fixture* f = readyFixture(state);
    if (!f) {
        return;
    }
    for (auto _ : state) {
        CDataList list;
        f->messageTables.searchMessages(list, kPeer, ConversationUser, L"budget", kPage);
        if (list.elements.empty()) {
            state.SkipWithError("nothing found");
            break;
        }
    }
}

void BM_Search_RawSql(benchmark::State& state) {
    Fixture* f = readyFixture(state);
    if (!f) {
        return;
    }
    runRawQuery(state,
                QStringLiteral("select * from ") + f->table +
                    QStringLiteral(" where message LIKE ? ESCAPE '\\' or message LIKE ? ESCAPE "
                                   "'\\' order by time desc, mesSvrId desc LIMIT ?"),
                {QStringLiteral("%{\"txt\":\"%budget%\"}%"),
                 QStringLiteral("%\"title\":\"%budget%\"%"), kPage});
}

}  // namespace

BENCHMARK(BM_SavePage_Store)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePage_RawSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewestPage_Store)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewestPage_RawSql)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MiddlePage_Store)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MiddlePage_RawSql)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Search_Store)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_RawSql)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The SQL driver is a plug-in, found through the application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The database goes with its temporary folder.
    if (g_fixture) {
        QSqlDatabase::removeDatabase(QStringLiteral("bench-raw"));
        g_fixture->store.close();
        CDataManager::setInstance(nullptr);
        delete g_fixture;
        g_fixture = nullptr;
    }
    return 0;
}
