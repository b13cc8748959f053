// The store's open at login: switching to the user's file with the check of
// its header and schema (and every page of a small file), on stores of about
// 4 MB and 40 MB of texts. The file is in the page cache, as at a login
// soon after a logout.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "Orvel/core/Utility.h"
#include "Orvel/data/store/SqlStore.h"
#include "Orvel/data/store/SqlTransaction.h"

namespace {

struct Store {
    QTemporaryDir dir;
    QString path;
};

// A store of conversation tables filled to about megabytes.
Store* storeOf(int megabytes) {
    static std::map<int, std::unique_ptr<Store>> stores;
    auto& made = stores[megabytes];
    if (made) {
        return made.get();
    }
    made = std::make_unique<Store>();
    made->path = made->dir.filePath(QStringLiteral("Qiro.db"));
    CSqlStore store;
    store.open(toUnicode(made->path));
    const UnicodeString text(200, L'字');
    // A little under the size: a store of 4 MB is still checked whole.
    for (int table = 0; QFileInfo(made->path).size() < (qint64(megabytes) << 20) * 9 / 10;
         ++table) {
        const UnicodeString name = CSqlStore::chatTableName(toUnicode(QString::number(table)));
        store.createChatTable(name);
        CSqlTransaction transaction(store);
        for (int i = 0; i < 500; ++i) {
            CSqlStatement insert(L"insert into " + name +
                                 L" (mesSvrId,time,message,status,type,des,attachPath,"
                                 L"isContinuity) values (:id,:time,:message,3,1,0,'',1)");
            CSqlStore::bindText(insert, L"id", toUnicode(QString::number(i)));
            CSqlStore::bindInt64(insert, L"time", 1700000000000LL + i);
            CSqlStore::bindText(insert, L"message", text);
            store.exec(insert);
        }
        transaction.commit();
        store.exec(L"PRAGMA wal_checkpoint(TRUNCATE)");
    }
    store.close();
    return made.get();
}

void BM_OpenAtLogin(benchmark::State& state) {
    Store* made = storeOf(int(state.range(0)));
    CSqlStore store;
    for (auto _ : state) {
        store.close();
        benchmark::DoNotOptimize(store.open(toUnicode(made->path)));
    }
    store.close();
    state.counters["MB"] = double(QFileInfo(made->path).size()) / (1 << 20);
}
BENCHMARK(BM_OpenAtLogin)->Arg(4)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CSqlStore::setup();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
