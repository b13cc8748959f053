// Logins and their steps: once end() has returned, no step of the ended
// login is still changing anything and no new one starts.
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "Orvel/core/LoginEpoch.h"

namespace {

// A step of a login, run on a thread of its own and parked inside until the
// test releases it. Its change has two halves, one on each side of the park:
// what end() sees of it tells whether the step was still under way.
class ParkedStep {
public:
    explicit ParkedStep(quint64 login) : m_released(m_release.get_future().share()) {
        m_thread = std::async(std::launch::async, [this, login] {
            CLoginEpoch::Step step(login);
            m_live = bool(step);
            m_halves = 1;
            m_entered.set_value();
            m_released.wait();
            m_halves = 2;
        });
    }
    ~ParkedStep() { release(); }
    ParkedStep(const ParkedStep&) = delete;
    ParkedStep& operator=(const ParkedStep&) = delete;

    bool waitEntered() {
        return m_entered.get_future().wait_for(std::chrono::seconds(5)) ==
               std::future_status::ready;
    }
    void release() {
        if (!m_releasedOnce) {
            m_releasedOnce = true;
            m_release.set_value();
        }
    }
    bool waitDone() {
        return m_thread.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    }
    bool live() const { return m_live.load(); }
    int halves() const { return m_halves.load(); }

private:
    std::promise<void> m_release;
    std::shared_future<void> m_released;
    std::promise<void> m_entered;
    bool m_releasedOnce = false;
    std::atomic<bool> m_live{false};
    std::atomic<int> m_halves{0};
    std::future<void> m_thread;
};

struct OnExit {
    std::function<void()> run;
    ~OnExit() { run(); }
};

}  // namespace

class TestLoginEpoch : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { CLoginEpoch::end(); }

    // end() is called while steps of the login are parked inside; it returns
    // only once the last of them has finished its change.
    void endWaitsForTheStepsUnderWay_data() {
        QTest::addColumn<int>("steps");
        QTest::newRow("one step") << 1;
        QTest::newRow("steps on two threads") << 2;
    }
    void endWaitsForTheStepsUnderWay() {
        QFETCH(int, steps);
        const quint64 login = CLoginEpoch::begin();
        QVERIFY(login != 0);
        std::vector<std::unique_ptr<ParkedStep>> parked;
        for (int i = 0; i < steps; ++i) {
            parked.push_back(std::make_unique<ParkedStep>(login));
            QVERIFY(parked.back()->waitEntered());
            QVERIFY(parked.back()->live());
        }

        std::atomic<bool> ended{false};
        // What end() left behind, read the moment it returned.
        std::atomic<int> halvesAtEnd{-1};
        std::future<void> ending = std::async(std::launch::async, [&] {
            CLoginEpoch::end();
            int least = 2;
            for (const auto& step : parked) {
                least = std::min(least, step->halves());
            }
            halvesAtEnd = least;
            ended = true;
        });
        // A check that fails below must not leave end() waiting for ever.
        OnExit releaseAll{[&] {
            for (const auto& step : parked) {
                step->release();
            }
        }};
        // Nothing may happen while the steps are parked: a short look suffices,
        // the order itself is checked below once they are released.
        QVERIFY2(ending.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout,
                 "end() returned while a step of its login was under way");
        for (int i = 0; i + 1 < steps; ++i) {
            parked[i]->release();
            QVERIFY(parked[i]->waitDone());
            QVERIFY2(!ended, "end() returned while a step of its login was under way");
        }
        parked.back()->release();
        QVERIFY(ending.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
        QCOMPARE(halvesAtEnd.load(), 2);
        QCOMPARE(CLoginEpoch::current(), quint64(0));
        QVERIFY(!CLoginEpoch::isLive(login));

        // No step of the ended login does anything any more, not even once the
        // next login has begun.
        QVERIFY(!CLoginEpoch::Step(login));
        const quint64 next = CLoginEpoch::begin();
        QVERIFY(next != login);
        QVERIFY(!CLoginEpoch::Step(login));
        QVERIFY(bool(CLoginEpoch::Step(next)));
    }
};

QTEST_GUILESS_MAIN(TestLoginEpoch)
#include "tst_loginepoch.moc"
