// The writes an earlier version left beside the store (CLeftWrites) waiting
// on a disk with less room than they need: a file of about 78 MB of entries
// beside a store whose files may grow to 20 MB only (a limit of the file
// size, as the kernel sets it: the disk refuses a write past it as a full
// disk does). What one write of this client costs while the file waits (its
// time, and the bytes the process writes for it), and what the process holds
// while it waits (held_MB: resident memory gained by the open). The baseline
// is the same write on a store with nothing beside it, in the same run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVariant>
#include <QVector>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

#include "Orvel/core/Utility.h"
#include "Orvel/data/store/SqlStore.h"
#include "fixtures/LeftWritesFile.h"
#include "fixtures/PeakMemory.h"

namespace {

constexpr qint64 kJournalBytes = 78ll << 20;
constexpr qint64 kFileLimit = 20ll << 20;
// One entry: an insert of a text of 10,000 characters (20 KB as that
// version wrote it).
constexpr int kEntryChars = 10000;

// Bytes the process has written through the system's calls so far.
qint64 writtenBytes() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:")) {
            return line.mid(6).trimmed().toLongLong();
        }
    }
    return -1;
}

// The file beside the store at path as that version made it.
bool writeJournal(const QString& path) {
    const QString text(kEntryChars, QLatin1Char('j'));
    QVector<LeftWritesFile::Entry> entries;
    for (int i = 0; i < int(kJournalBytes / (2 * kEntryChars)); ++i) {
        entries.append({{QStringLiteral("insert into Log (v,n) values (:v,:n)"),
                         {{QStringLiteral(":v"), text}, {QStringLiteral(":n"), i}}}});
    }
    return LeftWritesFile::writeLeftWrites(path, QStringLiteral("journal-a"), entries);
}

struct Fixture {
    QTemporaryDir dir;
    QString waiting;
    QString alone;
    CSqlStore store;
    bool ready = false;
};

Fixture* g_fixture = nullptr;

bool makeStore(CSqlStore& store, const QString& path) {
    const bool made = store.open(toUnicode(path)) &&
                      store.exec(L"create table Log (v TEXT, n INTEGER)") &&
                      store.exec(L"insert into Log values ('one', 0)");
    store.close();
    return made;
}

Fixture* readyFixture(benchmark::State& state) {
    if (!g_fixture) {
        g_fixture = new Fixture();
        Fixture& f = *g_fixture;
        f.waiting = f.dir.filePath(QStringLiteral("waiting.db"));
        f.alone = f.dir.filePath(QStringLiteral("alone.db"));
        f.ready = f.dir.isValid() && CSqlStore::setup() && makeStore(f.store, f.waiting) &&
                  makeStore(f.store, f.alone) && writeJournal(f.waiting);
        if (f.ready) {
            // Past it a write fails (EFBIG), as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{rlim_t(kFileLimit), rlim_t(kFileLimit)};
            rlimit hard{};
            getrlimit(RLIMIT_FSIZE, &hard);
            limit.rlim_max = hard.rlim_max;
            f.ready = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
        if (!f.ready) {
            std::fprintf(stderr, "bench_leftwrites: could not set up the store\n");
        }
    }
    if (!g_fixture->ready) {
        state.SkipWithError("no store");
        return nullptr;
    }
    return g_fixture;
}

void writes(benchmark::State& state, bool waiting) {
    Fixture* f = readyFixture(state);
    if (!f) {
        return;
    }
    // The store is the process's one: each run opens its own file.
    CSqlStore& store = f->store;
    const qint64 resident = residentMemoryKb();
    if (!store.open(toUnicode(waiting ? f->waiting : f->alone)) ||
        (waiting && !QFileInfo::exists(f->waiting + QStringLiteral("-pending")))) {
        state.SkipWithError("no store");
        return;
    }
    state.counters["held_MB"] = double(residentMemoryKb() - resident) / 1024.0;
    const qint64 before = writtenBytes();
    for (auto _ : state) {
        const bool through = store.exec(L"update Log set n=n+1 where v='one'");
        if (through == waiting) {
            state.SkipWithError(waiting ? "the write got through" : "the write was refused");
            break;
        }
    }
    state.counters["written_MB_per_write"] = double(writtenBytes() - before) / (1 << 20) /
                                             double(std::max<int64_t>(state.iterations(), 1));
    store.close();
}

void BM_WriteWhileTheFileWaits(benchmark::State& state) {
    writes(state, true);
}

void BM_WriteStoreAlone(benchmark::State& state) {
    writes(state, false);
}

}  // namespace

BENCHMARK(BM_WriteStoreAlone)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_WriteWhileTheFileWaits)->Unit(benchmark::kMicrosecond)->Iterations(200);

int main(int argc, char** argv) {
    // The SQL driver is a plug-in, found through the application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_fixture) {
        g_fixture->store.close();
        delete g_fixture;
        g_fixture = nullptr;
    }
    return 0;
}
