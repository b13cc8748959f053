// The wait of a failing server: what a Retry-After asks for (delta-seconds
// or an HTTP-date, bounded), one request at a time once the wait is over,
// the wait never shorter than the server asked, failures of requests let
// through together counted once, and an answer that ends the wait at once,
// heard by the listeners.
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>

#include "Orvel/core/ServerWait.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const UnicodeString kUrl = L"http://Files.Example.test:8080/base/download.do?id=1&s=1";
const std::string kServer = "files.example.test:8080";

// 2026-01-01 00:00:00 UTC.
const std::time_t kNow = 1767225600;

}  // namespace

class TestServerWait : public QObject {
    Q_OBJECT

private slots:
    void init() { CServerWait::setTimeUnitForTests(milliseconds(1000)); }
    void cleanupTestCase() { CServerWait::setTimeUnitForTests(milliseconds(1000)); }

    void serverOfAnAddress_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("server");
        QTest::newRow("host and port, in lower case")
            << toQString(kUrl) << "files.example.test:8080";
        QTest::newRow("http without a port") << "http://127.0.0.1/a"
                                             << "127.0.0.1:80";
        QTest::newRow("https without a port") << "https://h.test/a"
                                              << "h.test:443";
        QTest::newRow("not a web address") << "file:///etc/passwd"
                                           << "";
        QTest::newRow("no host") << "http:///a"
                                 << "";
    }
    void serverOfAnAddress() {
        QFETCH(QString, url);
        QFETCH(QString, server);
        QCOMPARE(QString::fromStdString(CServerWait::serverOf(toUnicode(url))), server);
    }

    void retryAfter_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<long long>("ms");
        QTest::newRow("delta-seconds") << QByteArray("120") << 120000LL;
        QTest::newRow("zero") << QByteArray("0") << 0LL;
        QTest::newRow("past the bound") << QByteArray("86400") << 300000LL;
        QTest::newRow("very many digits") << QByteArray("99999999999999999999") << 300000LL;
        QTest::newRow("IMF-fixdate") << QByteArray("Thu, 01 Jan 2026 00:01:30 GMT") << 90000LL;
        QTest::newRow("RFC 850 date") << QByteArray("Thursday, 01-Jan-26 00:00:10 GMT") << 10000LL;
        QTest::newRow("asctime date") << QByteArray("Thu Jan  1 00:00:45 2026") << 45000LL;
        QTest::newRow("a date past") << QByteArray("Wed, 31 Dec 2025 23:00:00 GMT") << 0LL;
        QTest::newRow("a date far ahead")
            << QByteArray("Fri, 01 Jan 2027 00:00:00 GMT") << 300000LL;
        QTest::newRow("negative") << QByteArray("-5") << -1LL;
        QTest::newRow("fraction") << QByteArray("1.5") << -1LL;
        QTest::newRow("words") << QByteArray("soon") << -1LL;
        QTest::newRow("empty") << QByteArray("") << -1LL;
        QTest::newRow("overlong") << QByteArray(200, '1') << -1LL;
    }
    void retryAfter() {
        QFETCH(QByteArray, value);
        QFETCH(long long, ms);
        QCOMPARE(CServerWait::retryAfterWait(value.toStdString(), kNow).count(), ms);
    }

    // A failure closes the server: nothing goes before its wait is over,
    // then one request (the probe), and no other while it is out. The
    // failures of the requests let through beside the first count once. An
    // answer opens it at once and is heard.
    void oneWaitOneProbe() {
        // The server asks for 3 s: the look at the wait comes well before.
        CServerWait& waits = CServerWait::instance();
        std::atomic<int> recoveries{0};
        const int listener =
            waits.addListener([&](bool recovered) { recoveries += recovered ? 1 : 0; });
        const CServerWait::Pass first = waits.admit(kUrl);
        const CServerWait::Pass second = waits.admit(kUrl);
        QVERIFY(first.granted && second.granted && !first.probe);
        waits.report(first, 503, "3");
        Clock::time_point again{};
        const CServerWait::Pass held = waits.admit(kUrl, &again);
        QVERIFY(!held.granted);
        QVERIFY(again > Clock::now() + milliseconds(1000));
        // The second failed of the same cause: the wait is not drawn anew.
        waits.report(second, 0);
        QTRY_VERIFY_WITH_TIMEOUT(waits.isOpen(kServer), 30000);
        const CServerWait::Pass probe = waits.admit(kUrl);
        QVERIFY(probe.granted && probe.probe);
        QVERIFY(!waits.admit(kUrl).granted);
        QCOMPARE(waits.granted(kServer), 3);
        waits.report(probe, 200);
        QCOMPARE(recoveries.load(), 1);
        QVERIFY(waits.admit(kUrl).granted);
        QVERIFY(waits.admit(kUrl).granted);
        waits.removeListener(listener);
    }

    // The wait is never shorter than the server's Retry-After asks (on 503
    // and 429; here a second is 10 ms), nor longer than the bound; without
    // one it stays below its cap.
    void waitHonoursRetryAfter_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("atLeastUnits");
        QTest::addColumn<int>("atMostUnits");
        QTest::newRow("503 asking 120 s") << 503 << QByteArray("120") << 120 << 121;
        QTest::newRow("429 asking a day") << 429 << QByteArray("86400") << 300 << 301;
        QTest::newRow("503 without one") << 503 << QByteArray() << 0 << 8;
        QTest::newRow("500 asking: not read") << 500 << QByteArray("120") << 0 << 8;
        QTest::newRow("dropped link") << 0 << QByteArray() << 0 << 8;
    }
    void waitHonoursRetryAfter() {
        QFETCH(int, code);
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, atLeastUnits);
        QFETCH(int, atMostUnits);
        const milliseconds unit(10);
        CServerWait::setTimeUnitForTests(unit);
        CServerWait& waits = CServerWait::instance();
        const Clock::time_point before = Clock::now();
        waits.report(waits.admit(kUrl), code, retryAfter.toStdString());
        const Clock::time_point after = Clock::now();
        Clock::time_point until{};
        QVERIFY(!waits.isOpen(kServer, &until));
        QVERIFY(until >= before + unit * atLeastUnits);
        QVERIFY(until <= after + unit * atMostUnits);
    }

    // The wait grows with the failures in a row up to its cap (8 units),
    // drawn at random below it: the same failures do not give the same wait.
    void waitGrowsToItsCap() {
        const milliseconds unit(1000);
        CServerWait::setTimeUnitForTests(unit);
        CServerWait& waits = CServerWait::instance();
        // Each failure is a probe's, reported as soon as it was drawn.
        QList<long long> drawn;
        CServerWait::Pass pass = waits.admit(kUrl);
        for (int failure = 1; failure <= 8; ++failure) {
            const Clock::time_point before = Clock::now();
            waits.report(pass, 503);
            Clock::time_point until{};
            QVERIFY(!waits.isOpen(kServer, &until));
            drawn << std::chrono::duration_cast<milliseconds>(until - before).count();
            const long long ceiling = std::min(8000LL, 1000LL << (failure - 1));
            QVERIFY2(drawn.last() >= 499 && drawn.last() <= ceiling + 5,
                     qPrintable(QString::number(drawn.last())));
            // The next probe, as the wait's end lets it through.
            pass = CServerWait::Pass{kServer, true, true, quint64(failure)};
        }
    }

    // The waits of the same failures are spread below the ceiling (full
    // jitter), not all the ceiling: many clients do not come back in step.
    void waitsAreSpreadBelowTheCeiling() {
        const milliseconds unit(1000);
        CServerWait::setTimeUnitForTests(unit);
        CServerWait& waits = CServerWait::instance();
        // 40 first failures: drawn between half a unit and one unit. That
        // all of them fall in the top tenth of that range by chance is
        // one in 10^40.
        long long shortest = 1000000;
        long long longest = 0;
        for (int i = 0; i < 40; ++i) {
            waits.forgetForTests();
            const Clock::time_point before = Clock::now();
            waits.report(waits.admit(kUrl), 0);
            const Clock::time_point after = Clock::now();
            Clock::time_point until{};
            QVERIFY(!waits.isOpen(kServer, &until));
            // Drawn at least until - after, at most until - before.
            shortest = std::min<long long>(
                shortest, std::chrono::duration_cast<milliseconds>(until - before).count());
            longest = std::max<long long>(
                longest, std::chrono::duration_cast<milliseconds>(until - after).count());
        }
        QVERIFY2(longest <= 1000, qPrintable(QString::number(longest)));
        QVERIFY2(shortest < 950, qPrintable(QString::number(shortest)));
    }

    // What the server answered about a download (a status of its own) says
    // it is up: it starts no wait, and ends the wait of a failing server at
    // once. The failures are the answers that say it cannot serve now.
    void answersThatAreNoFailure_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("failure");
        QTest::newRow("200") << 200 << false;
        QTest::newRow("206") << 206 << false;
        QTest::newRow("404: no such file") << 404 << false;
        QTest::newRow("416: range past its end") << 416 << false;
        QTest::newRow("403") << 403 << false;
        QTest::newRow("-1: a picture that cannot be decoded") << -1 << false;
        QTest::newRow("21: a local file error") << 21 << false;
        QTest::newRow("no answer") << 0 << true;
        QTest::newRow("408") << 408 << true;
        QTest::newRow("429") << 429 << true;
        QTest::newRow("500") << 500 << true;
        QTest::newRow("503") << 503 << true;
    }
    void answersThatAreNoFailure() {
        QFETCH(int, code);
        QFETCH(bool, failure);
        // Waits of an hour: over only when an answer ends them.
        CServerWait::setTimeUnitForTests(std::chrono::hours(1));
        CServerWait& waits = CServerWait::instance();
        // On a healthy server.
        waits.report(waits.admit(kUrl), code);
        QCOMPARE(waits.isWaiting(kServer), failure);
        // As the probe of a failing one, let through as its wait ended.
        waits.forgetForTests();
        waits.report(waits.admit(kUrl), 503);
        QVERIFY(waits.isWaiting(kServer));
        waits.report(CServerWait::Pass{kServer, true, true, 1}, code);
        QCOMPARE(waits.isWaiting(kServer), failure);
        QCOMPARE(waits.admit(kUrl).granted, !failure);
    }

    // The probe is judged by its answer's status and headers as soon as
    // they are in, a file answer once a good part of its body came: a good
    // one lets the others go while the rest of its body still comes, and
    // its end changes nothing; a body that then breaks off is a failure of
    // its own; a 503 is the failure as it comes, its end adds none.
    void probeJudgedByItsAnswer() {
        CServerWait::setTimeUnitForTests(std::chrono::hours(1));
        CServerWait& waits = CServerWait::instance();
        std::atomic<int> recoveries{0};
        const int listener =
            waits.addListener([&](bool recovered) { recoveries += recovered ? 1 : 0; });
        waits.report(waits.admit(kUrl), 0);
        QVERIFY(waits.isWaiting(kServer));
        // Let through as the wait ended.
        CServerWait::Pass probe{kServer, true, true, 1};
        waits.answered(probe, 200, std::string());
        waits.bodyArrived(probe, CServerWait::kGoodPartBytes);
        QCOMPARE(recoveries.load(), 1);
        QVERIFY(!probe.probe);
        const CServerWait::Pass during = waits.admit(kUrl);
        QVERIFY(during.granted && !during.probe);
        waits.report(probe, 200);
        waits.release(probe);
        QVERIFY(!waits.isWaiting(kServer));
        QCOMPARE(recoveries.load(), 1);

        // Its body broken off after a good answer (before a good part): a
        // failure, once for the requests let through beside it.
        CServerWait::Pass second = waits.admit(kUrl);
        waits.answered(second, 206, std::string());
        waits.report(second, 0);
        QVERIFY(waits.isWaiting(kServer));
        Clock::time_point first{};
        QVERIFY(!waits.isOpen(kServer, &first));
        waits.report(during, 0);
        Clock::time_point after{};
        QVERIFY(!waits.isOpen(kServer, &after));
        QVERIFY(after == first);

        // A 503 answer to the next probe: noted as it comes, with its
        // Retry-After; its end adds nothing, nor does its release.
        CServerWait::Pass busy{kServer, true, true, 2};
        waits.answered(busy, 503, "120");
        Clock::time_point until{};
        QVERIFY(!waits.isOpen(kServer, &until));
        QVERIFY(until > Clock::now() + std::chrono::seconds(100));
        waits.report(busy, 0);
        waits.release(busy);
        Clock::time_point still{};
        QVERIFY(!waits.isOpen(kServer, &still));
        QVERIFY(still == until);
        QCOMPARE(recoveries.load(), 1);
        waits.removeListener(listener);
    }

    // A failing server's probe answered 200 (or 206): until its body is
    // whole or has brought a good part, the server is not judged and the
    // others still wait; then its end decides. Broken off before, it is
    // the failure it would be without an answer, and the wait grows a step
    // (a server that cuts every body is spared as one that fails); whole,
    // or past a good part, the server answers; what fails after a good part
    // is a failure of its own, at the first step again.
    void fileAnswerJudgedByItsBody_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<qint64>("body");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("failures");
        const qint64 good = CServerWait::kGoodPartBytes;
        QTest::newRow("200, its first bytes, broken off") << 200 << qint64(1000) << 0 << 2;
        QTest::newRow("206, just short of a good part, broken off") << 206 << good - 1 << 0 << 2;
        QTest::newRow("200, no byte, broken off") << 200 << qint64(0) << 0 << 2;
        QTest::newRow("200, a short body, whole") << 200 << qint64(1000) << 200 << 0;
        QTest::newRow("206, a short body, whole") << 206 << qint64(1000) << 206 << 0;
        QTest::newRow("200, a short body, no picture") << 200 << qint64(1000) << -1 << 0;
        QTest::newRow("200, a good part, broken off") << 200 << good << 0 << 1;
        QTest::newRow("200, a good part, whole") << 200 << good << 200 << 0;
    }
    void fileAnswerJudgedByItsBody() {
        QFETCH(int, answer);
        QFETCH(qint64, body);
        QFETCH(int, end);
        QFETCH(int, failures);
        CServerWait::setTimeUnitForTests(std::chrono::hours(1));
        CServerWait& waits = CServerWait::instance();
        std::atomic<int> recoveries{0};
        const int listener =
            waits.addListener([&](bool recovered) { recoveries += recovered ? 1 : 0; });
        waits.report(waits.admit(kUrl), 0);
        QCOMPARE(waits.failures(kServer), 1);
        CServerWait::Pass probe{kServer, true, true, 1};
        waits.answered(probe, answer, std::string());
        for (qint64 bytes = 0; bytes <= body; bytes += 4096) {
            waits.bodyArrived(probe, std::min(bytes, body));
        }
        waits.bodyArrived(probe, body);
        const bool judged = body >= CServerWait::kGoodPartBytes;
        QCOMPARE(recoveries.load(), judged ? 1 : 0);
        // Until judged, the probe is still out: nothing else goes.
        QCOMPARE(waits.isWaiting(kServer), !judged);
        QCOMPARE(waits.admit(kUrl).granted, judged);
        waits.report(probe, end);
        QCOMPARE(waits.failures(kServer), failures);
        QCOMPARE(waits.isWaiting(kServer), failures > 0);
        QCOMPARE(recoveries.load(), judged || failures == 0 ? 1 : 0);
        waits.removeListener(listener);
    }
};

QTEST_GUILESS_MAIN(TestServerWait)
#include "tst_serverwait.moc"
