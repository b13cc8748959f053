// The shake limiter's windows on a test clock: which of a series of shakes
// at given times pass.
#include <QTest>

#include "Orvel/business/RateLimiter.h"

class TestRateLimiter : public QObject {
    Q_OBJECT

private slots:
    void windows_data() {
        QTest::addColumn<QList<qint64>>("times");  // ms since the first shake
        QTest::addColumn<QString>("expected");     // "+" passed, "-" refused

        QTest::newRow("four pass, fifth at 20.9 s refused, 21 s starts a new window")
            << QList<qint64>{0, 0, 0, 0, 20900, 21000, 21000, 21000, 21000, 21000} << "++++-++++-";
        QTest::newRow("pauses between the first four start no window")
            << QList<qint64>{0, 100000, 200000, 300000, 301000, 301000, 301000, 301000, 301000}
            << "++++++++-";
        QTest::newRow("exactly 20 whole seconds is still the same window")
            << QList<qint64>{0, 0, 0, 0, 20000, 20999, 21000} << "++++--+";
        QTest::newRow("refused shakes keep counting and do not move the window")
            << QList<qint64>{0, 1000, 2000, 3000, 5000, 10000, 15000, 21500} << "++++---+";
        QTest::newRow("a single shake") << QList<qint64>{0} << "+";
    }
    void windows() {
        QFETCH(QList<qint64>, times);
        QFETCH(QString, expected);
        qint64 now = 1000000;  // any origin
        const qint64 origin = now;
        CRateLimiter limiter([&now] { return now; });
        QCOMPARE(limiter.window(), 20);
        QCOMPARE(limiter.limit(), 3);
        QString seen;
        for (qint64 at : times) {
            now = origin + at;
            seen += limiter.allow() ? QLatin1Char('+') : QLatin1Char('-');
        }
        QCOMPARE(seen, expected);
    }

    // The production limiter runs on its stopwatch: four shakes in a row
    // pass and the fifth, at once, is refused.
    void stopwatchClock() {
        CRateLimiter limiter;
        QString seen;
        for (int i = 0; i < 5; ++i) {
            seen += limiter.allow() ? QLatin1Char('+') : QLatin1Char('-');
        }
        QCOMPARE(seen, QStringLiteral("++++-"));
    }
};

QTEST_GUILESS_MAIN(TestRateLimiter)
#include "tst_ratelimiter.moc"
