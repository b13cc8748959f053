// The transfer bus: posting order, observer order, late observers, posts from
// a handler, a handler with a nested event loop, an observer removed during a
// delivery.
#include <QTimer>
#include <QTest>

#include <QEventLoop>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Orvel/transfer/TransferObserver.h"
#include "Orvel/transfer/TransferObserverManager.h"

namespace {

// Every call as "<name> <kind> <id> <number or text>", in one list shared by
// all observers of a test.
class Recorder : public CTransferObserver {
public:
    Recorder(const QString& name, QStringList* calls) : m_name(name), m_calls(calls) {}

    void onTransferProgress(const UnicodeString& id, int percent) override {
        record(QStringLiteral("progress"), id, QString::number(percent));
    }
    void onTransferFinished(const UnicodeString& id, int code) override {
        record(QStringLiteral("finished"), id, QString::number(code));
    }
    void onTransferText(const UnicodeString& id, const UnicodeString& text) override {
        record(QStringLiteral("text"), id, toQString(text));
    }

    // Runs after the call is recorded.
    std::function<void(const QString& id)> then;

private:
    void record(const QString& kind, const UnicodeString& id, const QString& value) {
        *m_calls << QStringLiteral("%1 %2 %3 %4").arg(m_name, kind, toQString(id), value);
        if (then) {
            then(toQString(id));
        }
    }
    QString m_name;
    QStringList* m_calls;
};

}  // namespace

class TestTransferBus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_bus.reset(new CTransferObserverManager);
        QCOMPARE(CTransferObserverManager::instance(), m_bus.get());
    }
    void init() {
        // Nothing of an earlier test stays queued.
        m_bus->dispatch();
    }

    void postingAndObserverOrder() {
        QStringList calls;
        Recorder a(QStringLiteral("A"), &calls);
        Recorder b(QStringLiteral("B"), &calls);
        m_bus->postProgress(L"t1", 40);
        m_bus->postText(L"t1", L"file-9");
        m_bus->postFinished(L"t1", 206);
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 6, 30000);
        QCOMPARE(calls,
                 QStringList({"A progress t1 40", "B progress t1 40", "A text t1 file-9",
                              "B text t1 file-9", "A finished t1 206", "B finished t1 206"}));
    }

    void withoutObserversEventsAreDropped() {
        m_bus->postFinished(L"lost", 200);
        m_bus->dispatch();
        QStringList calls;
        Recorder late(QStringLiteral("L"), &calls);
        m_bus->dispatch();
        QVERIFY(calls.isEmpty());
    }

    // Created after the post but before the tick: it gets the event.
    void lateObserverGetsQueuedEvent() {
        m_bus->postProgress(L"late", 5);
        QStringList calls;
        Recorder late(QStringLiteral("L"), &calls);
        QTRY_COMPARE_WITH_TIMEOUT(calls, QStringList({"L progress late 5"}), 30000);
    }

    // What a handler posts is delivered within the same delivery.
    void postFromHandlerInSameTick() {
        QStringList calls;
        Recorder a(QStringLiteral("A"), &calls);
        a.then = [this](const QString& id) {
            if (id == QLatin1String("first")) {
                m_bus->postFinished(L"second", 200);
            }
        };
        m_bus->postFinished(L"first", 200);
        m_bus->dispatch();
        QCOMPARE(calls, QStringList({"A finished first 200", "A finished second 200"}));
    }

    // Ticks during a handler's nested event loop deliver nothing; the rest
    // follows once the handler returns, in order.
    void nestedEventLoopDefersDelivery() {
        QStringList calls;
        Recorder a(QStringLiteral("A"), &calls);
        int ticksSeen = 0;
        a.then = [&](const QString& id) {
            if (id != QLatin1String("modal")) {
                return;
            }
            m_bus->postProgress(L"during", 1);
            QEventLoop loop;
            QTimer spin;
            // Runs the loop through several bus ticks.
            QObject::connect(&spin, &QTimer::timeout, [&] {
                if (++ticksSeen >= 4) {
                    loop.quit();
                }
            });
            spin.start(100);
            loop.exec();
            calls << QStringLiteral("loop ended");
        };
        m_bus->postFinished(L"modal", 200);
        m_bus->postFinished(L"after", 200);
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 4, 60000);
        QCOMPARE(calls, QStringList({"A finished modal 200", "loop ended", "A finished after 200",
                                     "A progress during 1"}));
    }

    // An observer destroyed by an earlier observer's handler is not called;
    // the ones after it are.
    void observerRemovedDuringDelivery() {
        QStringList calls;
        Recorder a(QStringLiteral("A"), &calls);
        auto b = std::make_unique<Recorder>(QStringLiteral("B"), &calls);
        Recorder c(QStringLiteral("C"), &calls);
        a.then = [&](const QString&) { b.reset(); };
        m_bus->postFinished(L"x", 200);
        m_bus->postFinished(L"y", 200);
        m_bus->dispatch();
        QCOMPARE(calls, QStringList({"A finished x 200", "C finished x 200", "A finished y 200",
                                     "C finished y 200"}));
    }

    // Every percent posted arrives; nothing is merged.
    void progressIsNotMerged() {
        QStringList calls;
        Recorder a(QStringLiteral("A"), &calls);
        for (int percent = 0; percent <= 100; ++percent) {
            m_bus->postProgress(L"p", percent);
        }
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 101, 30000);
        QCOMPARE(calls.first(), QStringLiteral("A progress p 0"));
        QCOMPARE(calls.last(), QStringLiteral("A progress p 100"));
    }

    // Posting from other threads is safe and keeps each thread's order.
    void postFromWorkers() {
        QStringList calls;
        Recorder a(QStringLiteral("A"), &calls);
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([this, w] {
                for (int i = 0; i < 50; ++i) {
                    m_bus->postProgress(toUnicode(QString::number(w)), i);
                }
            });
        }
        for (auto& worker : workers) {
            worker.join();
        }
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 200, 30000);
        for (int w = 0; w < 4; ++w) {
            const QStringList mine = calls.filter(QStringLiteral("A progress %1 ").arg(w));
            QCOMPARE(mine.size(), 50);
            QCOMPARE(mine.last(), QStringLiteral("A progress %1 49").arg(w));
        }
    }

private:
    std::unique_ptr<CTransferObserverManager> m_bus;
};

QTEST_GUILESS_MAIN(TestTransferBus)
#include "tst_transferbus.moc"
