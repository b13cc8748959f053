// The message manager on one conversation of 100,000 messages (every 100th
// says "预算", every other one "合同"), each path beside a baseline measured
// in the same run:
// - browsing: the show box's newest page, 500 "上一页", "第一页", "最后页"
//   and a date jump to every day of a month, each page painted; against the
//   same SQL pages read from the raw file and shown in a QListView on a
//   QStringListModel;
// - search: COrvel::searchHistory for a keyword in 1 % and in 50 % of the
//   messages; against the same LIKE statement through the SQLite C API;
// - showing the hits: the 50,000 hits shown in the show box and scrolled
//   from end to top; against a QListView of the same texts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDateTime>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTimeZone>
#include <cstdio>
#include <memory>

#include "MessageTables.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/store/SqlStore.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/SkinManager.h"
#include "UI/history/HistoryView.h"
#include "UI/history/MsgHistoryShowBox.h"
#include "fixtures/OfflineCore.h"

namespace {

// Times history browsing and searching through the program's own classes and again through plain
// SQLite and a plain list, over one generated conversation. The first benchmark to run fills the
// store through readyFixture, before its timed loop starts; later ones reuse that data and only
// read it. Both sides of a pair do the same steps and check a row or hit count, so a path that
// returns too little is reported as an error, not as a fast time. The generated texts, the
// constants and the expected counts depend on one another and must change together.
constexpr int kMessages = 100000;
// The raw statements spell this out as LIMIT 20, so a change here alone makes the raw browsing
// benchmark stop with "short page".
constexpr int kPage = 20;
const QString kPeer = QStringLiteral("u-peer");
// 2026-11-01 00:00 UTC; 100,000 messages over 30 days.
constexpr qint64 kFirstTime = 1793491200000LL;
// One day holds 86,400,000 / 25,920, about 3,333 messages, so a raw day query fills its page of 20
// on all 30 days.
constexpr qint64 kStep = 25920;  // ms: 30 days / 100,000

// State shared by the benchmarks. It is built once and kept until the process ends, because
// filling the store takes far longer than looking at it. The raw handle is a second, read-only
// connection to the same database file, used for the baselines.
struct Fixture {
    std::unique_ptr<CSkinManager> skin;
    QString dbFile;
    QString table;
    sqlite3* raw = nullptr;
    bool ready = false;
};

Fixture* g_fixture = nullptr;

// The remainders decide how many hits a search must find: 100,000 / 100 = 1,000 for the first word
// and 100,000 / 2 = 50,000 for the second. A multiple of 100 is also even, so message 200 carries
// both words, while message 3 carries neither.
QString textOf(int i) {
    QString text = QStringLiteral("第%1条消息 今天的进度和明天的安排").arg(i);
    if (i % 100 == 0) {
        text += QStringLiteral(" 预算");
    }
    if (i % 2 == 0) {
        text += QStringLiteral(" 合同");
    }
    return text;
}

// Fills the store through the program's own save path, so the tables have the layout the program
// itself writes. Returns false if the offline core or the raw connection cannot be opened.
bool setUp(Fixture& f) {
    if (!openOfflineCore(QStringLiteral("u-me"), QStringLiteral("我"), true)) {
        return false;
    }
    f.skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    CDataManager* data = CDataManager::instance();
    // One transaction around all the saves spares a commit per message. It is committed before the
    // raw connection is opened, which can then see the full conversation.
    data->store.transaction();
    for (int i = 0; i < kMessages; ++i) {
        CMessage message;
        // Padded to six digits, so that ids sort as text in the same order as the times: h000099
        // comes before h000100. The raw statements use the id as the second sort key.
        message.id = toUnicode(QStringLiteral("h%1").arg(i, 6, 10, QLatin1Char('0')));
        message.time = kFirstTime + qint64(i) * kStep;
        // Even messages come from the peer and odd ones from the own user; the source and target
        // ids below follow this flag.
        message.des = i % 2 == 0;
        message.belong = ConversationUser;
        message.status = 2;
        message.sourceId = toUnicode(message.des ? kPeer : QStringLiteral("u-me"));
        message.sourceName = toUnicode(message.des ? QStringLiteral("对方") : QStringLiteral("我"));
        message.targetId = toUnicode(message.des ? QStringLiteral("u-me") : kPeer);
        auto* text = new CMsgText;
        text->text = toUnicode(textOf(i));
        message.attach = text;
        data->messageTables.saveMessage(message);
    }
    data->store.commit();
    f.table = toQString(CSqlStore::chatTableName(toUnicode(kPeer)));
    f.dbFile = toQString(orvel()->config()->paths.dbFile);
    return sqlite3_open_v2(f.dbFile.toUtf8().constData(), &f.raw, SQLITE_OPEN_READONLY,
                           nullptr) == SQLITE_OK;
}

// Builds the fixture on the first call and hands out the same one afterwards. A failed setup is
// remembered and not tried again: the calling benchmark is marked as skipped and gets nullptr, on
// which it must return before its loop.
Fixture* readyFixture(benchmark::State& state) {
    if (!g_fixture) {
        g_fixture = new Fixture;
        g_fixture->ready = setUp(*g_fixture);
        if (!g_fixture->ready) {
            std::fprintf(stderr, "bench_history: could not set up the store\n");
        }
    }
    if (!g_fixture->ready) {
        state.SkipWithError("no store");
        return nullptr;
    }
    return g_fixture;
}

// What a turn of the event loop does: posted events, the rows given back
// (deferred deletes wait for a loop, which the benchmark has not), painting.
void paint(QWidget* widget) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Unlike update(), repaint() paints before it returns, so the cost falls inside the iteration
    // being timed.
    widget->repaint();
}

// ---- browsing ----

void BM_Browse_ShowBox(benchmark::State& state) {
    Fixture* f = readyFixture(state);
    if (!f) {
        return;
    }
    CMsgHistoryShowBox box;
    // The messages are laid out from midnight UTC, so the box has to cut its days in UTC as well
    // to match the raw day ranges, whatever the machine's zone.
    box.setTimeZone(QTimeZone::utc());
    box.resize(630, 464);
    box.show();
    QApplication::processEvents();
    int pages = 0;
    for (auto _ : state) {
        // Begins each pass at the same place, since the pass before ended on a date jump.
        box.setSession(kPeer, 0);
        paint(&box);
        for (int i = 0; i < 500; ++i) {
            box.goPrePage();
            paint(&box);
        }
        box.goFirstPage();
        paint(&box);
        box.goLastPage();
        paint(&box);
        for (int day = 0; day < 30; ++day) {
            box.onClickedDate(QDate(2026, 11, 1).addDays(day));
            paint(&box);
        }
        // 1 newest + 500 older + 1 first + 1 last + 30 days = 533 painted pages; the raw benchmark
        // adds the same number.
        pages += 533;
        if (box.messageView()->rows().size() != kPage) {
            state.SkipWithError("short page");
            break;
        }
    }
    state.SetItemsProcessed(pages);
}

// One page of the raw file: newest-first rows of the statement, the texts
// shown in the list in time order.
struct RawPager {
    sqlite3* db;
    sqlite3_stmt* newest = nullptr;
    sqlite3_stmt* older = nullptr;
    sqlite3_stmt* oldest = nullptr;
    sqlite3_stmt* day = nullptr;

    // Prepares the four statements once, so that the loop measures running them and not parsing
    // SQL. The older page compares the pair of time and id with that of the anchor message:
    // strictly less leaves the anchor itself out, and the id separates messages of equal time. The
    // day page takes its start and excludes its end, so a message at midnight belongs to one day
    // only.
    explicit RawPager(Fixture& f) : db(f.raw) {
        const QString t = f.table;
        const QString anchor = "(time,mesSvrId) < (select time,mesSvrId from " + t +
                               " where mesSvrId=?1) and ";
        prepare(&newest, "select * from " + t +
                             " where type!=10 order by time desc, mesSvrId desc LIMIT 20");
        prepare(&older, "select * from " + t + " where " + anchor +
                            "type!=10 order by time desc, mesSvrId desc LIMIT 20");
        prepare(&oldest, "select * from " + t +
                             " where type!=10 order by time asc, mesSvrId asc LIMIT 20");
        prepare(&day, "select * from " + t +
                          " where time>=?1 and time<?2 and type!=10 order by time desc, "
                          "mesSvrId desc LIMIT 20");
    }
    ~RawPager() {
        for (sqlite3_stmt* s : {newest, older, oldest, day}) {
            sqlite3_finalize(s);
        }
    }
    void prepare(sqlite3_stmt** out, const QString& sql) {
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, out, nullptr);
    }
    // The page's texts in time order; first and last ids.
    QStringList run(sqlite3_stmt* s, bool newestFirst, QString& firstId, QString& lastId) {
        QStringList texts;
        QStringList ids;
        // Fetches all columns as text, though only two are kept, so the baseline also pays for
        // reading whole rows. Columns are found by name because "select *" fixes no positions
        // here.
        while (sqlite3_step(s) == SQLITE_ROW) {
            const int columns = sqlite3_column_count(s);
            QString message;
            QString id;
            for (int c = 0; c < columns; ++c) {
                const char* name = sqlite3_column_name(s, c);
                const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                if (qstrcmp(name, "message") == 0) {
                    message = QString::fromUtf8(value);
                } else if (qstrcmp(name, "mesSvrId") == 0) {
                    id = QString::fromUtf8(value);
                }
            }
            texts << message;
            ids << id;
        }
        // Ends the read and makes the statement ready for new bindings; the bound values
        // themselves stay until replaced.
        sqlite3_reset(s);
        // Descending statements yield the newest message first and are turned round; the oldest
        // page is already ascending and is passed with false. Afterwards the first id is the
        // oldest on the page, which is the anchor for the next older one.
        if (newestFirst) {
            std::reverse(texts.begin(), texts.end());
            std::reverse(ids.begin(), ids.end());
        }
        // value() gives an empty string for an index out of range, so an empty page yields empty
        // ids.
        firstId = ids.value(0);
        lastId = ids.value(ids.size() - 1);
        return texts;
    }
};

void BM_Browse_RawListView(benchmark::State& state) {
    Fixture* f = readyFixture(state);
    if (!f) {
        return;
    }
    RawPager pager(*f);
    QStringListModel model;
    QListView view;
    view.setModel(&model);
    view.resize(630, 380);
    view.show();
    QApplication::processEvents();
    int pages = 0;
    QString first;
    QString last;
    auto show = [&](const QStringList& texts) {
        model.setStringList(texts);
        paint(&view);
    };
    for (auto _ : state) {
        show(pager.run(pager.newest, true, first, last));
        for (int i = 0; i < 500; ++i) {
            const QByteArray anchor = first.toUtf8();
            // SQLite takes its own copy, because the binding outlives the byte array, which ends
            // with this turn of the loop.
            sqlite3_bind_text(pager.older, 1, anchor.constData(), -1, SQLITE_TRANSIENT);
            show(pager.run(pager.older, true, first, last));
        }
        show(pager.run(pager.oldest, false, first, last));
        show(pager.run(pager.newest, true, first, last));
        for (int day = 0; day < 30; ++day) {
            const qint64 start = kFirstTime + qint64(day) * 86400000;
            sqlite3_bind_int64(pager.day, 1, start);
            sqlite3_bind_int64(pager.day, 2, start + 86400000);
            show(pager.run(pager.day, true, first, last));
        }
        pages += 533;
        if (model.rowCount() != kPage) {
            state.SkipWithError("short page");
            break;
        }
    }
    state.SetItemsProcessed(pages);
}

// ---- search ----

const QString kOnePercent = QStringLiteral("预算");
const QString kHalf = QStringLiteral("合同");

// The limit of 99,999 lies above both expected counts, so it never cuts the hits. The list is
// created inside the loop, so releasing the hits is timed too.
void searchFacade(benchmark::State& state, const QString& keyword, size_t expected) {
    if (!readyFixture(state)) {
        return;
    }
    for (auto _ : state) {
        CDataList list;
        orvel()->searchHistory(list, toUnicode(kPeer), 0, toUnicode(keyword), 99999);
        if (list.elements.size() != expected) {
            state.SkipWithError("wrong hit count");
            break;
        }
    }
}

void searchRaw(benchmark::State& state, const QString& keyword, int expected) {
    Fixture* f = readyFixture(state);
    if (!f) {
        return;
    }
    sqlite3_stmt* s = nullptr;
    const QString sql = "select * from " + f->table +
                        " where message LIKE ?1 ESCAPE '\\' or message LIKE ?2 ESCAPE '\\'"
                        " order by time desc, mesSvrId desc LIMIT 99999";
    sqlite3_prepare_v2(f->raw, sql.toUtf8().constData(), -1, &s, nullptr);
    // For the second keyword the pattern reads %{"txt":"%合同%"}%. The leading wildcard keeps SQLite
    // from using an index, so the scan covers the table for rare and frequent words alike.
    const QByteArray txt = ("%{\"txt\":\"%" + keyword + "%\"}%").toUtf8();
    const QByteArray title = ("%\"title\":\"%" + keyword + "%\"%").toUtf8();
    for (auto _ : state) {
        // No copy is made, so both byte arrays must stay alive and unchanged until the statement
        // is finalized after the loop.
        sqlite3_bind_text(s, 1, txt.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, title.constData(), -1, SQLITE_STATIC);
        int rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                // Keeps the compiler from dropping the reads, whose results are otherwise unused.
                benchmark::DoNotOptimize(sqlite3_column_text(s, c));
            }
            ++rows;
        }
        sqlite3_reset(s);
        if (rows != expected) {
            state.SkipWithError("wrong hit count");
            break;
        }
    }
    sqlite3_finalize(s);
}

void BM_Search1_Facade(benchmark::State& state) {
    searchFacade(state, kOnePercent, kMessages / 100);
}
void BM_Search1_SqliteC(benchmark::State& state) {
    searchRaw(state, kOnePercent, kMessages / 100);
}
void BM_Search50_Facade(benchmark::State& state) {
    searchFacade(state, kHalf, kMessages / 2);
}
void BM_Search50_SqliteC(benchmark::State& state) {
    searchRaw(state, kHalf, kMessages / 2);
}

// ---- showing the hits ----

void scrollThrough(QAbstractItemView* view) {
    QScrollBar* bar = view->verticalScrollBar();
    const int steps = 20;
    for (int i = steps; i >= 0; --i) {
        bar->setValue(bar->maximum() * i / steps);
        paint(view);
    }
}

void BM_ShowHits_ShowBox(benchmark::State& state) {
    if (!readyFixture(state)) {
        return;
    }
    CMsgHistoryShowBox box;
    box.resize(630, 464);
    box.show();
    box.setSession(kPeer, 0);
    QApplication::processEvents();
    for (auto _ : state) {
        // The search itself is part of the measured time here, as it is in the list benchmark,
        // which calls searchHistory in its own loop.
        box.searchBar()->setText(kHalf);
        box.onSearchBtnClicked();
        paint(&box);
        scrollThrough(box.searchView());
        if (box.searchView()->rows().size() != kMessages / 2) {
            state.SkipWithError("wrong hit count");
            break;
        }
        // Clearing the hits is left out of the time, and the next pass starts again from a box
        // without a search.
        state.PauseTiming();
        box.clearSearchText();
        paint(&box);
        state.ResumeTiming();
    }
}

void BM_ShowHits_ListView(benchmark::State& state) {
    if (!readyFixture(state)) {
        return;
    }
    QStringListModel model;
    QListView view;
    view.setModel(&model);
    view.resize(630, 380);
    view.show();
    QApplication::processEvents();
    for (auto _ : state) {
        CDataList list;
        orvel()->searchHistory(list, toUnicode(kPeer), 0, toUnicode(kHalf), 99999);
        QStringList texts;
        texts.reserve(int(list.elements.size()));
        for (CDataBase* element : list.elements) {
            auto* message = static_cast<CMessage*>(element);
            texts << toQString(message->attach->text);
        }
        model.setStringList(texts);
        paint(&view);
        scrollThrough(&view);
        state.PauseTiming();
        // Emptied outside the timing, so the next pass fills an empty model again.
        model.setStringList({});
        state.ResumeTiming();
    }
}

}  // namespace

// The long benchmarks have a fixed number of passes; the two searches for the rare word leave it
// to the library to choose one.
BENCHMARK(BM_Browse_ShowBox)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Browse_RawListView)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Search1_Facade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search1_SqliteC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search50_Facade)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Search50_SqliteC)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShowHits_ShowBox)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ShowHits_ListView)->Unit(benchmark::kMillisecond)->Iterations(2);

// The platform must be set before QApplication is constructed, which reads it then, and the
// application must exist before the benchmarks create widgets. QApplication takes its own
// arguments out first, and the benchmark library parses what remains.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The zone file read once, as the program's start does.
    pinLocalTimeZone();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
