// A page of 20 texts of a chat of 10,000 while the store refused many of the
// user's deletes in it (kept, CKeptWrites): the newest page read through the
// data manager, which leaves out the texts whose delete is kept, with 0,
// 1,000 and 2,000 kept deletes of older texts, and with 2,000 of every other
// of the newest 4,000 (the hidden rows fall in the page). The baseline is
// the same page read from the store alone, in the same run.
// Also the load of the file at a login with 8,000 and 32,000 records (its
// cap), against the same file read and each record's text parsed alone.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <map>
#include <memory>

#include "MessageTables.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/DeferredFileSync.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/store/KeptWrites.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/store/SqlStore.h"
#include "fixtures/KeptFileImage.h"

namespace {

constexpr int kTexts = 10000;
constexpr int kPage = 20;
const qint64 kFirstTime = 1600000000000;

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<CDataManager> manager;
    bool ready = false;
};

Fixture* g_fixture = nullptr;

UnicodeString chatOf(int hidden, bool inPage) {
    return toUnicode(QStringLiteral("u-kept-%1%2").arg(hidden).arg(inPage ? "-in" : ""));
}

UnicodeString textId(int index) {
    return toUnicode(QStringLiteral("k%1").arg(index, 5, 10, QLatin1Char('0')));
}

bool fillChat(CDataManager& data, const UnicodeString& chat) {
    bool saved = data.beginTransaction();
    for (int i = 0; i < kTexts; ++i) {
        CMessage text;
        text.id = textId(i);
        text.time = kFirstTime + i;
        text.des = true;
        text.belong = ConversationUser;
        text.status = MessageSent;
        text.isContinuity = 1;
        text.sourceId = chat;
        text.targetId = L"u-me";
        auto* content = new CMsgText;
        content->text = L"an ordinary text of some words";
        text.attach = content;
        saved = data.saveMessage(text) && saved;
    }
    return data.commitTransaction() && saved;
}

// The delete kept; the file grows in a round of syncs when it runs short.
bool keepDelete(CDataManager& data, const UnicodeString& chat, int index) {
    for (int tries = 0; tries < 3; ++tries) {
        if (data.keptWrites.keep(CKeptWrites::Record::deleteOf(chat, textId(index)))) {
            return true;
        }
        CDeferredFileSync::instance().syncNow();
    }
    return false;
}

bool setUp(Fixture& f) {
    if (!f.dir.isValid() || !CSqlStore::setup()) {
        return false;
    }
    f.manager = std::make_unique<CDataManager>();
    CDataManager::setInstance(f.manager.get());
    if (!f.manager->store.open(toUnicode(f.dir.filePath(QStringLiteral("Qiro.db"))))) {
        return false;
    }
    f.manager->keptWrites.open(toUnicode(f.dir.filePath(QStringLiteral("keptwrites.db"))));
    for (const int hidden : {0, 1000, 2000}) {
        if (!fillChat(*f.manager, chatOf(hidden, false))) {
            return false;
        }
        for (int i = 0; i < hidden; ++i) {
            // Older texts, spread over the older half of the chat.
            if (!keepDelete(*f.manager, chatOf(hidden, false), i * (kTexts / 2) / hidden)) {
                return false;
            }
        }
    }
    if (!fillChat(*f.manager, chatOf(2000, true))) {
        return false;
    }
    for (int i = kTexts - 1; i >= kTexts - 4000; i -= 2) {
        if (!keepDelete(*f.manager, chatOf(2000, true), i)) {
            return false;
        }
    }
    return true;
}

Fixture* readyFixture(benchmark::State& state) {
    if (!g_fixture) {
        g_fixture = new Fixture();
        g_fixture->ready = setUp(*g_fixture);
        if (!g_fixture->ready) {
            std::fprintf(stderr, "bench_keptreads: could not set up the store\n");
        }
    }
    if (!g_fixture->ready) {
        state.SkipWithError("no store");
        return nullptr;
    }
    return g_fixture;
}

void readPages(benchmark::State& state, bool throughManager, bool inPage) {
    Fixture* f = readyFixture(state);
    if (!f) {
        return;
    }
    const UnicodeString chat = chatOf(int(state.range(0)), inPage);
    for (auto _ : state) {
        CDataList page;
        if (throughManager) {
            f->manager->loadMessagesBefore(chat, UnicodeString(), ConversationUser, kPage, page);
        } else {
            f->manager->messageTables.loadMessagesBefore(chat, UnicodeString(), ConversationUser,
                                                         kPage, page);
        }
        if (page.elements.size() != std::size_t(kPage)) {
            state.SkipWithError("short page");
            break;
        }
    }
}

// ---- The newest page, kept deletes among older texts ----

void BM_NewestPage_KeptDeletes(benchmark::State& state) {
    readPages(state, true, false);
}

void BM_NewestPage_StoreAlone(benchmark::State& state) {
    readPages(state, false, false);
}

// ---- The newest page, every other of the newest 4,000 deleted ----

void BM_NewestPage_KeptDeletesInPage(benchmark::State& state) {
    readPages(state, true, true);
}

// ---- The file's load at a login ----

// A file of count records, made once.
QString keptFileOf(int count) {
    static QTemporaryDir dir;
    static std::map<int, QString> files;
    QString& path = files[count];
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("kept-%1.db").arg(count));
        if (!KeptFileImage::writeDeletes(path, count)) {
            path = QStringLiteral("/none");
        }
    }
    return path;
}

void BM_KeptFileLoad(benchmark::State& state) {
    const QString path = keptFileOf(int(state.range(0)));
    for (auto _ : state) {
        CKeptWrites kept;
        kept.open(toUnicode(path));
        if (!kept.hasRoom()) {
            state.SkipWithError("no file");
            break;
        }
    }
}

void BM_KeptFileReadAlone(benchmark::State& state) {
    const QString path = keptFileOf(int(state.range(0)));
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no file");
            break;
        }
        const QByteArray bytes = file.readAll();
        int records = 0;
        for (int at = 0; at + CKeptWrites::kSlotSize <= bytes.size();
             at += CKeptWrites::kSlotSize) {
            const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + at + 12);
            records += QJsonDocument::fromJson(bytes.mid(at + 32, int(length))).isObject();
        }
        benchmark::DoNotOptimize(records);
    }
}

}  // namespace

BENCHMARK(BM_KeptFileReadAlone)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeptFileLoad)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewestPage_StoreAlone)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewestPage_KeptDeletes)->Arg(0)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewestPage_KeptDeletesInPage)->Arg(2000)->Unit(benchmark::kMicrosecond);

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
        g_fixture->manager->store.close();
        CDataManager::setInstance(nullptr);
        delete g_fixture;
        g_fixture = nullptr;
    }
    return 0;
}
