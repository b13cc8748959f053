// A chat window opened on a conversation of 10,000 stored messages (texts of
// varied length with faces, some pictures and files), seeing more through its
// newest 100 pages of 10: each page is read from the store and handed to the
// window as its UI event 10, dispatched directly (the bus timer's wait is not
// counted); the view scrolls to the top and paints after each page. Beside it,
// as in the message-view benchmark, a plain QListView on a QStringListModel
// of the same texts fed from the same store reads with the same scrolls and
// paints, in the same run. Reports both totals, their ratio and the worst
// page of each.
// Two user-facing figures in the same program, each beside its baseline:
// - the conversation opened to its first painted page (window built and
//   shown, the newest page read from the 10,000-message store, put in and
//   painted) against a plain list view showing the same page;
// - a key typed in the chat input to its painted glyph, with 200 messages
//   open, the 99th percentile of 400 keys, against a bare QTextEdit of the
//   same size.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>
#include <QTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "MessageTables.h"
#include "Orvel/core/Utility.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/store/SqlStore.h"
#include "Orvel/data/User.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/SessionView.h"
#include "UI/chat/SessionWin.h"
#include "UI/chat/TextEdit.h"

namespace {

constexpr int kMessages = 10000;
constexpr int kPage = 10;
constexpr int kPages = 100;
const UnicodeString kPeer = L"u-peer";
const QSize kWindowSize(760, 620);

struct Figures {
    double totalMs = 0;
    double worstPageMs = 0;
    int worstPage = -1;
    int rows = 0;
};
Figures g_window;
Figures g_baseline;

struct Store {
    QTemporaryDir dir;
    std::unique_ptr<CDataManager> manager;
    CSqlStore store;
    CMessageTables messageTables;
    bool ready = false;
};

Store* g_store = nullptr;

QString messageId(int index) {
    return QStringLiteral("s%1").arg(index, 6, 10, QLatin1Char('0'));
}

void fillMessage(CMessage& message, int index, const QStringList& photos, const QString& folder) {
    static const char* const words[] = {
        "好的", "明天",         "会议",   "[微笑]",          "项目进度", "收到",   "请看一下附件",
        "[OK]", "今天下午三点", "没问题", "www.example.com", "辛苦了",   "[呲牙]", "我们再讨论"};
    const int nWords = int(sizeof(words) / sizeof(words[0]));
    message.id = toUnicode(messageId(index));
    message.time = 1600000000000LL + qint64(index) * 45000;
    message.des = (index * 7 / 3) % 2 == 0;
    message.belong = ConversationUser;
    message.status = MessageSent;
    message.isContinuity = 1;
    message.sourceId = message.des ? kPeer : UnicodeString(L"u-me");
    message.targetId = message.des ? UnicodeString(L"u-me") : kPeer;
    if (index % 20 == 7) {
        auto* image = new CMsgImg;
        image->attachId = toUnicode(QStringLiteral("img%1").arg(index));
        image->attachExt = L"png";
        image->attachPath = toUnicode(photos.at(index % photos.size()));
        image->thumbw = 160;
        image->thumbh = 90;
        message.attach = image;
    } else if (index % 25 == 3) {
        auto* file = new CMsgFile;
        file->text = toUnicode(QStringLiteral("报告%1.docx").arg(index));
        file->attachPath = toUnicode(folder + QStringLiteral("/报告%1.docx").arg(index));
        file->length = 1572864;
        message.attach = file;
    } else {
        QString text;
        const int length = 1 + (index * 37) % 60;
        for (int w = 0; w < length; ++w) {
            text += QString::fromUtf8(words[(index + w * 5) % nWords]);
        }
        auto* content = new CMsgText;
        content->text = toUnicode(text);
        message.attach = content;
    }
}

Store& store() {
    if (g_store) {
        return *g_store;
    }
    g_store = new Store;
    Store& s = *g_store;
    if (!s.dir.isValid() || !CSqlStore::setup()) {
        return s;
    }
    s.manager = std::make_unique<CDataManager>();
    CDataManager::setInstance(s.manager.get());
    if (!s.store.open(toUnicode(s.dir.filePath(QStringLiteral("Qiro.db"))))) {
        return s;
    }
    CUser me;
    me.id = L"u-me";
    me.name = L"Me";
    s.manager->setCurrentUser(me);
    QStringList photos;
    const QSize sizes[] = {{640, 360}, {300, 600}, {1200, 800}, {90, 90}};
    for (int i = 0; i < 4; ++i) {
        QImage image(sizes[i], QImage::Format_RGB32);
        image.fill(QColor::fromHsv(60 * i, 120, 220));
        photos << s.dir.filePath(QStringLiteral("p%1.png").arg(i));
        image.save(photos.last());
    }
    s.store.transaction();
    for (int i = 0; i < kMessages; ++i) {
        CMessage message;
        fillMessage(message, i, photos, s.dir.path());
        s.messageTables.saveMessage(message);
    }
    s.store.commit();
    s.ready = true;
    return s;
}

// The page before the anchor, oldest first, as the message module hands it on.
std::unique_ptr<CDataList> readPage(const QString& anchor) {
    auto page = std::make_unique<CDataList>();
    store().messageTables.loadMessagesBefore(kPeer, toUnicode(anchor), ConversationUser, kPage,
                                             *page);
    return page;
}

void settle(QAbstractScrollArea* view) {
    view->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    view->viewport()->repaint();
}

// Runs putPage for every page (it returns the page's oldest id, the next
// anchor) and keeps the total and the worst page.
void seeMorePages(benchmark::State& state, Figures& figures,
                  const std::function<QString(const QString& anchor)>& putPage) {
    QElapsedTimer clock;
    clock.start();
    QString anchor;
    for (int page = 0; page < kPages; ++page) {
        const qint64 start = clock.nsecsElapsed();
        anchor = putPage(anchor);
        const double ms = (clock.nsecsElapsed() - start) / 1e6;
        if (ms > figures.worstPageMs) {
            figures.worstPageMs = ms;
            figures.worstPage = page;
        }
    }
    figures.totalMs = clock.nsecsElapsed() / 1e6;
    state.SetIterationTime(figures.totalMs / 1000.0);
    state.counters["worst_page_ms"] = figures.worstPageMs;
    state.counters["rows"] = figures.rows;
}

// False (and the benchmark skipped) when the store could not be made.
bool storeReady(benchmark::State& state) {
    if (!store().ready) {
        state.SkipWithError("no database");
    }
    return store().ready;
}

// The chat window on the stored conversation, shown.
std::unique_ptr<CSessionWin> shownWindow() {
    auto win = std::make_unique<CSessionWin>(toQString(kPeer));
    win->resize(kWindowSize);
    win->show();
    return win;
}

// The baseline's view: word wrap and scrolling per pixel, as the chat list.
void showPlainView(QListView& view, QStringListModel& model) {
    view.setWordWrap(true);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setModel(&model);
    view.resize(kWindowSize);
    view.show();
}

void BM_ChatWindow(benchmark::State& state) {
    if (!storeReady(state)) {
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<CSessionWin> window = shownWindow();
        CSessionWin& win = *window;
        QCoreApplication::processEvents();
        CSessionView* view = win.sessionView();
        seeMorePages(state, g_window, [&](const QString& anchor) {
            std::unique_ptr<CDataList> page = readPage(anchor);
            const QString oldest = toQString(page->elements.front()->id);
            win.update(NT_EARLIER_MESSAGES, NS_SUCCESS, kPeer, UnicodeString(), page.get());
            settle(view);
            return oldest;
        });
        g_window.rows = view->count();
        state.counters["rows"] = g_window.rows;
    }
}

void BM_PlainListView(benchmark::State& state) {
    if (!storeReady(state)) {
        return;
    }
    for (auto _ : state) {
        QStringListModel model;
        QListView view;
        showPlainView(view, model);
        QCoreApplication::processEvents();
        seeMorePages(state, g_baseline, [&](const QString& anchor) {
            std::unique_ptr<CDataList> page = readPage(anchor);
            const int count = int(page->elements.size());
            const int before = view.verticalScrollBar()->maximum();
            model.insertRows(0, count);
            for (int k = 0; k < count; ++k) {
                auto* message = static_cast<CMessage*>(page->elements[std::size_t(k)]);
                model.setData(model.index(k),
                              message->attach ? toQString(message->attach->text) : QString());
            }
            view.viewport()->repaint();
            const int grown = view.verticalScrollBar()->maximum() - before;
            if (grown > 0) {
                view.verticalScrollBar()->setValue(grown);
            }
            settle(&view);
            return toQString(page->elements.front()->id);
        });
        g_baseline.rows = model.rowCount();
        state.counters["rows"] = g_baseline.rows;
    }
}

// The conversation opened: the window built and shown, its newest page read
// and put in, painted.
void BM_OpenToFirstPage(benchmark::State& state) {
    if (!storeReady(state)) {
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<CSessionWin> window = shownWindow();
        CSessionWin& win = *window;
        std::unique_ptr<CDataList> page = readPage(QString());
        win.update(NT_EARLIER_MESSAGES, NS_SUCCESS, kPeer, UnicodeString(), page.get());
        QCoreApplication::processEvents();
        win.repaint();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        state.counters["rows"] = win.sessionView()->count();
    }
}

void BM_OpenToFirstPagePlainList(benchmark::State& state) {
    if (!storeReady(state)) {
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QStringListModel model;
        QListView view;
        showPlainView(view, model);
        std::unique_ptr<CDataList> page = readPage(QString());
        QStringList texts;
        for (CDataBase* element : page->elements) {
            auto* message = static_cast<CMessage*>(element);
            texts << (message->attach ? toQString(message->attach->text) : QString());
        }
        model.setStringList(texts);
        view.scrollToBottom();
        QCoreApplication::processEvents();
        view.repaint();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        state.counters["rows"] = model.rowCount();
    }
}

constexpr int kKeys = 400;
constexpr int kOpenPages = 20;  // 200 messages open while typing

// Types kKeys keys into the editor, each to its painted glyph, and returns
// the 99th percentile in milliseconds.
double typeKeys(QTextEdit* editor) {
    editor->setFocus();
    QCoreApplication::processEvents();
    std::vector<double> times;
    times.reserve(kKeys);
    QElapsedTimer clock;
    for (int k = 0; k < kKeys; ++k) {
        const char key = char('a' + k % 26);
        clock.start();
        QTest::keyClick(editor, key);
        QCoreApplication::processEvents();
        editor->viewport()->repaint();
        times.push_back(clock.nsecsElapsed() / 1e6);
        if (k % 60 == 59) {
            QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
        }
    }
    std::sort(times.begin(), times.end());
    return times[std::size_t(times.size() * 99 / 100)];
}

void BM_KeyToGlyph(benchmark::State& state) {
    if (!storeReady(state)) {
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<CSessionWin> window = shownWindow();
        CSessionWin& win = *window;
        QString anchor;
        for (int p = 0; p < kOpenPages; ++p) {
            std::unique_ptr<CDataList> page = readPage(anchor);
            anchor = toQString(page->elements.front()->id);
            win.update(NT_EARLIER_MESSAGES, NS_SUCCESS, kPeer, UnicodeString(), page.get());
        }
        settle(win.sessionView());
        const double p99 = typeKeys(win.textEdit());
        state.SetIterationTime(p99 / 1000.0);
        state.counters["rows"] = win.sessionView()->count();
    }
}

void BM_KeyToGlyphBareEdit(benchmark::State& state) {
    for (auto _ : state) {
        QTextEdit editor;
        editor.resize(kWindowSize.width(), 120);
        editor.show();
        const double p99 = typeKeys(&editor);
        state.SetIterationTime(p99 / 1000.0);
    }
}

BENCHMARK(BM_OpenToFirstPagePlainList)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstPage)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyToGlyphBareEdit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyToGlyph)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListView)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The zone file read once, as the program's start does.
    pinLocalTimeZone();
    QApplication app(argc, argv);
    // Nobody is logged in: the facade's "called before init" lines, one per
    // own message, are not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    CSkinManager skin(QStringLiteral("://Image/skin.ini"));
    CFaceManager faces;
    store();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_baseline.totalMs > 0 && g_window.totalMs > 0) {
        std::printf("newest %d pages: chat window %.0f ms, plain list %.0f ms, ratio %.2f\n",
                    kPages, g_window.totalMs, g_baseline.totalMs,
                    g_window.totalMs / g_baseline.totalMs);
        std::printf("worst page: chat window %.1f ms (page %d), plain list %.1f ms (page %d)\n",
                    g_window.worstPageMs, g_window.worstPage, g_baseline.worstPageMs,
                    g_baseline.worstPage);
    }
    return 0;
}
