// Pinyin of generated names: full pinyin, initials and the member-search
// pair over 50,000 two- and three-character names, in names per second.
// Baselines: the GBK codec alone, one call per character; and a plain table
// lookup per character (a syllable for every UTF-16 unit, made before the
// timing) giving the same full pinyin and initials, the least any conversion
// has to do.
#include "UI/pinyin/MemberPinyin.h"
#include "UI/pinyin/Pinyin.h"

#include <benchmark/benchmark.h>

#include <QStringList>
#include <QTextCodec>
#include <vector>

namespace {

constexpr int kNames = 50000;

// A surname (a few of them traditional forms outside GB2312), then one or
// two given-name characters drawn from all of GB2312's hanzi. Fixed seed, so
// every run converts the same names.
const QStringList& names() {
    static const QStringList list = [] {
        QTextCodec* gbk = QTextCodec::codecForName("GBK");
        const QString surnames = QString::fromUtf8(
            "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐曾单亓闾許陳張黃歐");
        quint32 seed = 20240601u;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        QStringList out;
        out.reserve(kNames);
        for (int i = 0; i < kNames; ++i) {
            QString name = surnames.at(int(next() % uint(surnames.size())));
            const int given = 1 + int(next() % 2);
            for (int g = 0; g < given; ++g) {
                const int area = 16 + int(next() % 72);  // 16..87: both hanzi levels
                int position = 1 + int(next() % 94);
                if (area == 55 && position > 89) {
                    position = 89;
                }
                const char bytes[2] = {char(area + 160), char(position + 160)};
                name += gbk ? gbk->toUnicode(bytes, 2) : QString(QChar(0x4E00 + i % 1000));
            }
            out << name;
        }
        return out;
    }();
    return list;
}

void reportRate(benchmark::State& state) {
    state.counters["names/s"] = benchmark::Counter(double(kNames) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_GbkCodecBaseline(benchmark::State& state) {
    const QStringList& list = names();
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    if (!gbk) {
        state.SkipWithError("no GBK codec");
        return;
    }
    for (auto _ : state) {
        for (const QString& name : list) {
            for (const QChar ch : name) {
                benchmark::DoNotOptimize(gbk->fromUnicode(QString(ch)));
            }
        }
    }
    reportRate(state);
}

void BM_TableLookupBaseline(benchmark::State& state) {
    const QStringList& list = names();
    std::vector<QString> table(0x10000);
    for (int u = 0x4E00; u <= 0x9FA5; ++u) {
        table[size_t(u)] = fullPinyin(QString(QChar(ushort(u))), 0, 1);
        if (table[size_t(u)].isEmpty()) {
            table[size_t(u)] = pinyinInitials(QString(QChar(ushort(u))), 0, 1);
        }
    }
    for (auto _ : state) {
        for (const QString& name : list) {
            QString full;
            QString initials;
            for (const QChar ch : name) {
                const QString& syllable = table[ch.unicode()];
                if (!syllable.isEmpty()) {
                    full += syllable;
                    initials += syllable.at(0);
                }
            }
            benchmark::DoNotOptimize(full);
            benchmark::DoNotOptimize(initials);
        }
    }
    reportRate(state);
}

void BM_FullPinyin(benchmark::State& state) {
    const QStringList& list = names();
    for (auto _ : state) {
        for (const QString& name : list) {
            benchmark::DoNotOptimize(fullPinyin(name, -1, -1));
        }
    }
    reportRate(state);
}

void BM_PinyinInitials(benchmark::State& state) {
    const QStringList& list = names();
    for (auto _ : state) {
        for (const QString& name : list) {
            benchmark::DoNotOptimize(pinyinInitials(name, -1, -1));
        }
    }
    reportRate(state);
}

void BM_FullPinyinAndInitials(benchmark::State& state) {
    const QStringList& list = names();
    for (auto _ : state) {
        for (const QString& name : list) {
            benchmark::DoNotOptimize(fullPinyin(name, -1, -1));
            benchmark::DoNotOptimize(pinyinInitials(name, -1, -1));
        }
    }
    reportRate(state);
}

void BM_MemberSearchPair(benchmark::State& state) {
    const QStringList& list = names();
    for (auto _ : state) {
        for (const QString& name : list) {
            benchmark::DoNotOptimize(memberInitials(name));
            benchmark::DoNotOptimize(memberFullPinyin(name));
        }
    }
    reportRate(state);
}

}  // namespace

BENCHMARK(BM_GbkCodecBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableLookupBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullPinyin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PinyinInitials)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullPinyinAndInitials)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemberSearchPair)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
