// Lists of the UI kit against the toolkit's own views on a model, in the same
// run, offscreen:
// - an organisation of 50,000 users in 2,000 departments (40 top departments
//   of 49 sub-departments each, 25 users in every department) put into a
//   CBaseListTree level by level with department (6) and tree-user (7) rows,
//   shown and first painted; beside a QTreeView on a QStandardItemModel with
//   the same rows. Variants: as built (collapsed) and all expanded. The
//   expanded tree also times one page scroll at the start and one after
//   scrolling to the end.
// - 50,000 conversation rows (3) in a CBaseListWidget against a QListView on
//   a QStandardItemModel.
// - The same tree with its users as lazy rows (an id and a name until a row
//   comes near the view), as the address book fills it.
// - The floor of any list with a widget per row: a bare QWidget and a list
//   item per organisation row.
// Counters: rows_MB is the heap the rows hold (bytes in use after the first
// paint minus bytes in use before building), the largest over the
// iterations. Heap in use, not the resident size: memory an earlier benchmark
// of the same process freed is reused without growing the resident size, so
// the resident size understated whichever variant ran later.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QListWidget>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <vector>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/SkinManager.h"

namespace {

constexpr int kTopDepartments = 40;
constexpr int kSubDepartments = 49;
constexpr int kUsersPerDepartment = 25;
constexpr int kFlatRows = 50000;

// Bytes the allocator has handed out and not got back, in MB.
double heapInUseMb() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

QString userId(int top, int sub, int n) {
    return QString("u%1_%2_%3").arg(top).arg(sub).arg(n);
}

CBaseListItemEx* departmentRow(const QString& id) {
    auto* row = new CBaseListItemEx(6);
    row->setId(id);
    row->setName("部门" + id);
    return row;
}

CBaseListItemEx* userRow(const QString& id) {
    auto* row = new CBaseListItemEx(7);
    row->setId(id);
    row->setName("用户" + id);
    row->setSubText("工程师");
    return row;
}

void paint(QAbstractScrollArea& view) {
    view.resize(280, 700);
    view.show();
    QCoreApplication::processEvents();
    view.viewport()->repaint();
}

// Level by level: the top departments, then their sub-departments and their
// own users, then the users of the sub-departments. Lazy: the users as lazy
// rows made by the tree's row maker.
void fillTree(CBaseListTree& tree, QStringList* departmentIds, bool lazyUsers) {
    if (lazyUsers) {
        tree.setRowMaker([](const QString& id, const QString& name) {
            CBaseListItemEx* row = userRow(id);
            row->setName(name);
            return row;
        });
    }
    const auto addUser = [&tree, lazyUsers](const QString& id, CBaseListItemEx* parent) {
        if (lazyUsers) {
            tree.insertLazyRow(id, "用户" + id, parent);
        } else {
            tree.insertRow(userRow(id), parent);
        }
    };
    std::vector<CBaseListItemEx*> tops;
    for (int t = 0; t < kTopDepartments; ++t) {
        tops.push_back(departmentRow(QString("d%1").arg(t)));
        tree.insertRow(tops.back(), nullptr);
        departmentIds->append(tops.back()->id());
    }
    std::vector<CBaseListItemEx*> subs;
    for (int t = 0; t < kTopDepartments; ++t) {
        for (int s = 0; s < kSubDepartments; ++s) {
            subs.push_back(departmentRow(QString("d%1_%2").arg(t).arg(s)));
            tree.insertRow(subs.back(), tops[t]);
            departmentIds->append(subs.back()->id());
        }
        for (int u = 0; u < kUsersPerDepartment; ++u) {
            addUser(userId(t, -1, u), tops[t]);
        }
    }
    for (int t = 0; t < kTopDepartments; ++t) {
        for (int s = 0; s < kSubDepartments; ++s) {
            for (int u = 0; u < kUsersPerDepartment; ++u) {
                addUser(userId(t, s, u), subs[t * kSubDepartments + s]);
            }
        }
    }
}

void fillModel(QStandardItemModel& model) {
    std::vector<QStandardItem*> tops;
    for (int t = 0; t < kTopDepartments; ++t) {
        tops.push_back(new QStandardItem("部门" + QString("d%1").arg(t)));
        model.appendRow(tops.back());
    }
    std::vector<QStandardItem*> subs;
    for (int t = 0; t < kTopDepartments; ++t) {
        for (int s = 0; s < kSubDepartments; ++s) {
            subs.push_back(new QStandardItem("部门" + QString("d%1_%2").arg(t).arg(s)));
            tops[t]->appendRow(subs.back());
        }
        for (int u = 0; u < kUsersPerDepartment; ++u) {
            tops[t]->appendRow(new QStandardItem("用户" + userId(t, -1, u)));
        }
    }
    for (int t = 0; t < kTopDepartments; ++t) {
        for (int s = 0; s < kSubDepartments; ++s) {
            for (int u = 0; u < kUsersPerDepartment; ++u) {
                subs[t * kSubDepartments + s]->appendRow(
                    new QStandardItem("用户" + userId(t, s, u)));
            }
        }
    }
}

// Time of one page scroll (down from the current value, or up at the end).
double pageScrollMs(QAbstractScrollArea& view, bool up) {
    QScrollBar* bar = view.verticalScrollBar();
    QElapsedTimer timer;
    timer.start();
    bar->setValue(bar->value() + (up ? -bar->pageStep() : bar->pageStep()));
    QCoreApplication::processEvents();
    view.viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// A shown view and the model behind it (none for the kit's own lists).
struct Shown {
    std::unique_ptr<QAbstractItemModel> model;
    std::unique_ptr<QAbstractScrollArea> view;
};

// Times build() plus showing and the first paint; records the rows' memory
// and, when asked, one page scroll at the start and one at the end.
template <class Build>
void measure(benchmark::State& state, bool scroll, Build build) {
    double mb = 0;
    double scrollStart = 0;
    double scrollEnd = 0;
    for (auto _ : state) {
        const double before = heapInUseMb();
        Shown shown = build();
        paint(*shown.view);
        state.PauseTiming();
        mb = qMax(mb, heapInUseMb() - before);
        if (scroll) {
            scrollStart += pageScrollMs(*shown.view, false);
            QScrollBar* bar = shown.view->verticalScrollBar();
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
            shown.view->viewport()->repaint();
            scrollEnd += pageScrollMs(*shown.view, true);
        }
        shown.view.reset();
        shown.model.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["rows_MB"] = mb;
    if (scroll) {
        state.counters["page_scroll_start_ms"] = scrollStart / state.iterations();
        state.counters["page_scroll_end_ms"] = scrollEnd / state.iterations();
    }
}

// The kit's tree filled, and opened fully when asked.
Shown shownTree(bool expanded, bool lazyUsers) {
    auto tree = std::make_unique<CBaseListTree>();
    QStringList departments;
    fillTree(*tree, &departments, lazyUsers);
    if (expanded) {
        for (const QString& id : departments) {
            tree->expandRow(id, true);
        }
    }
    return Shown{nullptr, std::move(tree)};
}

void BM_ListTree(benchmark::State& state) {
    const bool expanded = state.range(0) != 0;
    measure(state, expanded, [expanded] { return shownTree(expanded, false); });
}

void BM_ListTreeLazyUsers(benchmark::State& state) {
    const bool expanded = state.range(0) != 0;
    measure(state, expanded, [expanded] { return shownTree(expanded, true); });
}

void BM_TreeViewBaseline(benchmark::State& state) {
    const bool expanded = state.range(0) != 0;
    measure(state, expanded, [expanded] {
        auto model = std::make_unique<QStandardItemModel>();
        auto view = std::make_unique<QTreeView>();
        view->setHeaderHidden(true);
        fillModel(*model);
        view->setModel(model.get());
        if (expanded) {
            view->expandAll();
        }
        return Shown{std::move(model), std::move(view)};
    });
}

void BM_ListWidget(benchmark::State& state) {
    measure(state, false, [] {
        auto list = std::make_unique<CBaseListWidget>();
        for (int i = 0; i < kFlatRows; ++i) {
            auto* row = new CBaseListItemEx(3);
            row->setId(QString("c%1").arg(i));
            row->setName(QString("会话%1").arg(i));
            row->setSubText("最后一条消息");
            row->setTime("12:30");
            row->setUnreadCount(i % 7);
            list->addRow(row);
        }
        return Shown{nullptr, std::move(list)};
    });
}

void BM_ListViewBaseline(benchmark::State& state) {
    measure(state, false, [] {
        auto model = std::make_unique<QStandardItemModel>();
        auto view = std::make_unique<QListView>();
        for (int i = 0; i < kFlatRows; ++i) {
            auto* item = new QStandardItem(QString("会话%1").arg(i));
            item->setData(QString("最后一条消息"), Qt::ToolTipRole);
            item->setSizeHint(QSize(150, 50));
            model->appendRow(item);
        }
        view->setModel(model.get());
        return Shown{std::move(model), std::move(view)};
    });
}

// The floor any widget-per-row list pays: one bare QWidget and one list item
// per organisation row (52,040), the items in a QListWidget.
void BM_WidgetPerRowFloor(benchmark::State& state) {
    std::vector<std::unique_ptr<QWidget>> widgets;
    measure(state, false, [&widgets] {
        auto list = std::make_unique<QListWidget>();
        const int rows = kTopDepartments * (1 + kSubDepartments) * (1 + kUsersPerDepartment);
        widgets.clear();
        widgets.reserve(rows);
        for (int i = 0; i < rows; ++i) {
            widgets.emplace_back(new QWidget);
            list->addItem(new QListWidgetItem);
        }
        return Shown{nullptr, std::move(list)};
    });
}

}  // namespace

// Collapsed and all expanded, three iterations each.
void treeVariants(benchmark::internal::Benchmark* b) {
    b->Arg(0)
        ->Arg(1)
        ->ArgName("expanded")
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

BENCHMARK(BM_ListTree)->Apply(treeVariants);
BENCHMARK(BM_ListTreeLazyUsers)->Apply(treeVariants);
BENCHMARK(BM_TreeViewBaseline)->Apply(treeVariants);
BENCHMARK(BM_WidgetPerRowFloor)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListWidget)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListViewBaseline)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CSkinManager skin("://Image/skin.ini");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
