// A burst of 10,000 incoming "message" pushes through the whole client, the
// way a user sees it: the test server pushes them on the encrypted link, the
// link acknowledges each one, the message module stores it, updates the
// conversation list and posts events 7 and 12, and the UI bus delivers both
// events to an observer. Messages per second from the first push to the last
// delivered event 12.
//
// Beside it, in the same run:
// - the module's push handler alone (the same 10,000 pushes handed to
//   onMessagePush directly, no link, no bus, no delivery);
// - the conversation-list file writes of the same pushes alone;
// - a raw SQLite insert of the same 10,000 rows on a file (in the store's WAL
//   journal mode), one implicit transaction per row as the push road has it,
//   and all in one transaction.
//
// The terminal output of the log is dropped; the log files are written as
// the client writes them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Orvel/Orvel.h"
#include "Orvel/business/BusMessage.h"
#include "Orvel/business/BusinessManager.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/store/DbSchema.h"
#include "Orvel/data/MessageJson.h"
#include "Orvel/data/SessionList.h"
#include "Orvel/data/store/SqlStore.h"
#include "PeerMessages.h"
#include "PeerServer.h"

namespace {

constexpr int kBurst = 10000;
const QString kUser = QStringLiteral("u1001");
const QString kSender = QStringLiteral("u1002");

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

class EventCounter : public CUIObservable {
public:
    void update(NOTIFY_TYPE type, NOTIFY_STATUS, UnicodeString, UnicodeString,
                CDataBase*) override {
        if (type == NT_NEW_MESSAGE) {
            ++newMessages;
        } else if (type == NT_SESSION_TO_TOP) {
            ++toTop;
        } else if (type == NT_LOGIN) {
            ++logins;
        }
    }
    long long newMessages = 0;
    long long toTop = 0;
    int logins = 0;
};

// The data of push number i of a burst.
QJsonObject pushData(int burst, int i) {
    return CPeerMessages::messageObject(
        QStringLiteral("b%1-%2").arg(burst).arg(i), 1800000000000 + qint64(burst) * kBurst + i,
        kSender, QStringLiteral("李娜"), QStringLiteral("user"), kUser, QStringLiteral("张伟"),
        MsgTypeText,
        QJsonObject{
            {QStringLiteral("txt"), QStringLiteral("第%1条消息：下午的会议改到三点。").arg(i)}});
}

// The test server, the core and a logged-in user, made once.
struct Client {
    QTemporaryDir root;
    CPeerServer peer;
    std::unique_ptr<EventCounter> events;
    CBusinessManager* registry = nullptr;
    bool ready = false;

    bool start() {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            qputenv(name, QFile::encodeName(root.filePath(QString::fromLatin1(name))));
        }
        qputenv("TMPDIR", QFile::encodeName(root.path()));
        if (!root.isValid() || !peer.start()) {
            return false;
        }
        orvel()->init();
        registry = CBusinessManager::instance();
        CConfigService* config = orvel()->config();
        config->globalConfig.clearAccounts();
        config->globalConfig.setServer(L"127.0.0.1", peer.httpPort());
        events = std::make_unique<EventCounter>();
        QJsonObject login = makeCommand(IC_login);
        login.insert(QStringLiteral("name"), QStringLiteral("demo"));
        login.insert(QStringLiteral("password"), QStringLiteral("demo123"));
        registry->dispatchCommand(login);
        // The synchronisation after login ends with "ready".
        return waitUntil([&] { return events->logins > 0 && peer.waitForRequest("ready", 0); },
                         30000);
    }

    template <class Condition>
    static bool waitUntil(Condition done, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }
};

Client* client(benchmark::State& state) {
    static Client* made = nullptr;
    if (!made) {
        qInstallMessageHandler(dropMessages);
        made = new Client;
        made->ready = made->start();
    }
    if (!made->ready) {
        state.SkipWithError("no logged-in client");
        return nullptr;
    }
    return made;
}

void BM_PushBurst(benchmark::State& state) {
    Client* c = client(state);
    if (!c) {
        return;
    }
    int burst = 0;
    for (auto _ : state) {
        QList<QJsonObject> datas;
        for (int i = 0; i < kBurst; ++i) {
            datas << pushData(burst, i);
        }
        ++burst;
        const long long target = c->events->newMessages + kBurst;
        const long long targetTop = c->events->toTop + kBurst;
        QElapsedTimer clock;
        clock.start();
        if (c->peer.pushBatch(kUser, QStringLiteral("message"), datas) != kBurst ||
            !Client::waitUntil(
                [&] { return c->events->newMessages >= target && c->events->toTop >= targetTop; },
                600000)) {
            state.SkipWithError("pushes lost on the road");
            break;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
    state.SetLabel("link, store, list, events 7 and 12 delivered");
}

void BM_PushHandlerOnly(benchmark::State& state) {
    Client* c = client(state);
    if (!c) {
        return;
    }
    CBusMessage* module = c->registry->busMessage();
    int burst = 1000;
    for (auto _ : state) {
        std::vector<QJsonObject> pushes;
        pushes.reserve(kBurst);
        for (int i = 0; i < kBurst; ++i) {
            pushes.push_back(
                CPeerActions::pushEnvelope(QStringLiteral("message"), pushData(burst, i)));
        }
        ++burst;
        QElapsedTimer clock;
        clock.start();
        for (const QJsonObject& push : pushes) {
            module->onMessagePush(push);
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        // The events it posted are not part of the figure.
        CUIObserverManager::instance()->dispatch();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
    state.SetLabel("onMessagePush alone: store, list file, posting");
}

// The conversation-list work of the same pushes: each one sets the last-sync
// time and puts its entry at the head, and each writes "sessions.db".
void BM_SessionListOnly(benchmark::State& state) {
    QTemporaryDir dir;
    CSessionList list;
    list.load(toUnicode(dir.filePath(QStringLiteral("sessions.db"))));
    // A list of the size a user has: 50 conversations.
    for (int i = 0; i < 50; ++i) {
        CSession entry;
        entry.id = toUnicode(QStringLiteral("u%1").arg(2000 + i));
        entry.name = L"同事";
        entry.desc = L"最近的一条消息";
        list.addToTop(entry);
    }
    int burst = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kBurst; ++i) {
            list.setLastTime(1800000000000 + qint64(burst) * kBurst + i);
            CSession entry;
            entry.id = toUnicode(kSender);
            entry.name = L"李娜";
            entry.desc = L"下午的会议改到三点。";
            entry.unread = i;
            list.addToTop(entry);
        }
        ++burst;
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
    state.SetLabel("two writes of a 50-entry sessions.db per push");
}

// The rows the push road stores, written with the SQLite library alone.
void rawInsert(benchmark::State& state, bool oneTransaction) {
    QTemporaryDir dir;
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("raw.db")));
    if (!dir.isValid() || sqlite3_open(file.constData(), &db) != SQLITE_OK) {
        state.SkipWithError("no database");
        return;
    }
    // The journal the store uses.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    const QByteArray table = toQString(CSqlStore::chatTableName(toUnicode(kSender))).toUtf8();
    const QByteArray create =
        "create table IF NOT EXISTS " + table + toQString(DbSchema::chatColumns).toUtf8();
    sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr);
    const QByteArray sql = "replace into " + table +
                           " (mesSvrId,time,message,status,type,des,attachPath,isContinuity)"
                           " values (?,?,?,?,?,?,?,?)";
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &insert, nullptr);
    int burst = 0;
    for (auto _ : state) {
        std::vector<std::pair<QByteArray, QByteArray>> rows;
        for (int i = 0; i < kBurst; ++i) {
            const QJsonObject data = pushData(burst, i);
            rows.emplace_back(data.value(QStringLiteral("id")).toString().toUtf8(),
                              QByteArray::fromStdString(
                                  jsonToUtf8(data.value(QStringLiteral("message")).toObject())));
        }
        ++burst;
        QElapsedTimer clock;
        clock.start();
        if (oneTransaction) {
            sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        }
        for (int i = 0; i < kBurst; ++i) {
            sqlite3_bind_text(insert, 1, rows[i].first.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, 1800000000000 + i);
            sqlite3_bind_text(insert, 3, rows[i].second.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 4, MessageSent);
            sqlite3_bind_int(insert, 5, MsgTypeText);
            sqlite3_bind_int(insert, 6, 1);
            sqlite3_bind_text(insert, 7, "", -1, SQLITE_STATIC);
            sqlite3_bind_int(insert, 8, 1);
            if (sqlite3_step(insert) != SQLITE_DONE) {
                state.SkipWithError("insert failed");
            }
            sqlite3_reset(insert);
        }
        if (oneTransaction) {
            sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}

void BM_RawSqliteInsert_RowByRow(benchmark::State& state) {
    rawInsert(state, false);
    state.SetLabel("baseline: sqlite3, one implicit transaction per row");
}

void BM_RawSqliteInsert_OneTransaction(benchmark::State& state) {
    rawInsert(state, true);
    state.SetLabel("baseline: sqlite3, all rows in one transaction");
}

}  // namespace

BENCHMARK(BM_PushBurst)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushHandlerOnly)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionListOnly)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSqliteInsert_RowByRow)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSqliteInsert_OneTransaction)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The core is never torn down: leave without running its destructors.
    std::fflush(nullptr);
    std::_Exit(0);
}
