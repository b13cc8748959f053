// Time and size texts, with the clock and zone pinned: UTC+8, no daylight
// saving, and "now" set per row.
#include <QTest>

#include "UI/Core/DisplayTexts.h"

namespace {

// A fixed offset of 28800 seconds has no transitions. secondsAt() and, through initTestCase(), the
// display functions both use it, so the expected texts do not depend on the machine's own zone.
const QTimeZone kZone(8 * 3600);

// Turns a wall-clock text in kZone into epoch seconds; "1970-01-02 08:00:00" gives 86400.
qint64 secondsAt(const QString& local) {
    QDateTime t = QDateTime::fromString(local, "yyyy-MM-dd hh:mm:ss");
    // fromString() reads the text as machine-local time. setTimeZone() keeps the date and time
    // fields and changes only the zone they are read in, so it must come before the conversion to
    // seconds.
    t.setTimeZone(kZone);
    return t.toSecsSinceEpoch();
}

// The clock reads milliseconds, with a fraction that must not count.
void setNow(const QString& local) {
    // 999 is the last millisecond of the second. If the fraction were rounded up, an age of 86400
    // s would become 86401 s and the row at that limit would change its text.
    const qint64 ms = secondsAt(local) * 1000 + 999;
    // The lambda holds its own copy of ms, so the clock stays usable after setNow() returns and
    // stands still until the next call.
    setDisplayClock([ms] { return ms; });
}

}  // namespace

// Each slot with a _data partner runs once per row of that partner and fetches the columns by
// name. The zone is set once for the whole run. The clock is set by the tests whose result depends
// on "now", before they ask for a text.
class TestDisplayTexts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void timeFromMs_data();
    void timeFromMs();
    void secondsBetween_data();
    void secondsBetween();
    void sameDayAndYear();
    void weekdayText_data();
    void weekdayText();

    void dayTexts_data();
    void dayTexts();

    void fileSizeText_data();
    void fileSizeText();
};

void TestDisplayTexts::initTestCase() {
    setDisplayTimeZone(kZone);
}

// Zone and clock are set through free functions and not on this object, so they are handed back
// here as a null clock and a default-made zone.
void TestDisplayTexts::cleanupTestCase() {
    setDisplayClock(nullptr);
    setDisplayTimeZone(QTimeZone());
}

void TestDisplayTexts::timeFromMs_data() {
    QTest::addColumn<qint64>("stamp");
    QTest::addColumn<QString>("expected");
    const qint64 s = secondsAt("2026-03-11 08:09:10");
    QTest::newRow("seconds") << s << "2026-03-11 08:09:10";
    // Thirteen digits: 1773187750999 stands for the second 1773187750.
    QTest::newRow("milliseconds, fraction dropped") << s * 1000 + 999 << "2026-03-11 08:09:10";
    // Five digits are taken as seconds as they are: 86400 is 1970-01-02 00:00 in UTC, eight hours
    // later in kZone.
    QTest::newRow("fewer digits: seconds") << qint64(86400) << "1970-01-02 08:00:00";
    QTest::newRow("zero") << qint64(0) << "1970-01-01 08:00:00";
    // Lengths other than 13 digits are not scaled by a unit; the leading ten digits count. Here
    // 17731877507 becomes 1773187750.
    QTest::newRow("11 digits cut to 10") << s * 10 + 7 << "2026-03-11 08:09:10";
    QTest::newRow("12 digits cut to 10") << s * 100 + 42 << "2026-03-11 08:09:10";
    QTest::newRow("14 digits cut to 10") << s * 10000 << "2026-03-11 08:09:10";
}

void TestDisplayTexts::timeFromMs() {
    QFETCH(qint64, stamp);
    QFETCH(QString, expected);
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside the class.
    QCOMPARE(::timeFromMs(stamp).toString("yyyy-MM-dd hh:mm:ss"), expected);
    QCOMPARE(formatTime(stamp, "yyyy-MM-dd hh:mm:ss"), expected);
}

void TestDisplayTexts::secondsBetween_data() {
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<qint64>("expected");
    const qint64 s = secondsAt("2026-03-11 08:00:00");
    QTest::newRow("later") << s << s + 90 << qint64(90);
    QTest::newRow("earlier") << s + 90 << s << qint64(-90);
    // Each stamp is brought to whole seconds before subtracting: s and s + 1 give 1, although the
    // real gap is one millisecond.
    QTest::newRow("ms and s mixed") << s * 1000 + 999 << s + 1 << qint64(1);
    // Both stamps reduce to s, so the 998 ms between them vanish.
    QTest::newRow("fractions ignored") << s * 1000 + 999 << s * 1000 + 1 << qint64(0);
    QTest::newRow("a day") << (s - 86400) * 1000 << s * 1000 << qint64(86400);
}

void TestDisplayTexts::secondsBetween() {
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(qint64, expected);
    QCOMPARE(::secondsBetween(a, b), expected);
}

void TestDisplayTexts::sameDayAndYear() {
    // isThisYear() takes only one stamp and gets the year to compare with from the clock;
    // isSameDay() compares its two arguments.
    setNow("2026-03-11 08:00:00");
    const qint64 midnight = secondsAt("2026-03-11 00:00:00");
    // 86399 seconds after midnight is 23:59:59, the last second of the day. One stamp is in
    // seconds and the other in milliseconds, so mixed units must work too.
    QVERIFY(isSameDay(midnight, (midnight + 86399) * 1000));
    // One second before midnight already belongs to 10 March in kZone.
    QVERIFY(!isSameDay(midnight, midnight - 1));
    // Equal day and month are not enough; the year has to match as well.
    QVERIFY(!isSameDay(midnight, secondsAt("2025-03-11 00:00:00")));
    QVERIFY(isThisYear(secondsAt("2026-01-01 00:00:00") * 1000));
    // The last second before the year and, below, a time in the year after it: neighbours on both
    // sides are refused.
    QVERIFY(!isThisYear(secondsAt("2025-12-31 23:59:59")));
    QVERIFY(!isThisYear(secondsAt("2027-01-01 00:00:00")));
}

void TestDisplayTexts::weekdayText_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("expected");
    // 2026-03-09 is a Monday.
    const QStringList days = {"一", "二", "三", "四", "五", "六", "日"};
    // Runs from Monday the 9th to Sunday the 15th, so days[i] is the name for 9 + i.
    for (int i = 0; i < 7; ++i) {
        // The width of 2 with '0' turns 9 into "09", which the "dd" in secondsAt() needs.
        const QString date = QString("2026-03-%1 12:00:00").arg(9 + i, 2, 10, QChar('0'));
        QTest::newRow(qPrintable(date)) << date << "周" + days[i];
    }
}

void TestDisplayTexts::weekdayText() {
    QFETCH(QString, date);
    QFETCH(QString, expected);
    QCOMPARE(::weekdayText(secondsAt(date) * 1000, "周"), expected);
}

// The rows fix this order of rules. The same date gives the time and an empty relative text. An
// earlier stamp up to 86400 s old gives 昨天, and up to six days old its weekday. Anything else
// gives a date, which the conversation text shortens to month and day, or to the year alone if
// that differs from the year of "now".
void TestDisplayTexts::dayTexts_data() {
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("conversation");
    QTest::addColumn<QString>("message");
    // 2026-03-11 is a Wednesday.
    const QString now = "2026-03-11 08:00:00";
    QTest::newRow("earlier today") << now << "2026-03-11 00:00:00"
                                   << ""
                                   << "00:00"
                                   << "00:00";
    // A stamp ahead of the clock but on the same date is still treated as today.
    QTest::newRow("later today") << now << "2026-03-11 23:59:59"
                                 << ""
                                 << "23:59"
                                 << "23:59";
    QTest::newRow("23 hours, previous day") << now << "2026-03-10 09:00:00"
                                            << "昨天"
                                            << "昨天"
                                            << "昨天 09:00";
    // The limit of 86400 s is inclusive.
    QTest::newRow("exactly 86400 s") << now << "2026-03-10 08:00:00"
                                     << "昨天"
                                     << "昨天"
                                     << "昨天 08:00";
    // Elapsed seconds decide, not the calendar: 10 March is still the day before, but at 86401 s
    // the text changes to the weekday.
    QTest::newRow("86401 s, previous day") << now << "2026-03-10 07:59:59"
                                           << "星期二"
                                           << "星期二"
                                           << "星期二 07:59";
    QTest::newRow("25 hours, previous day") << now << "2026-03-10 07:00:00"
                                            << "星期二"
                                            << "星期二"
                                            << "星期二 07:00";
    // Six days are 518400 s, and this limit is inclusive too; the next row is one second past it.
    QTest::newRow("exactly six days") << now << "2026-03-05 08:00:00"
                                      << "星期四"
                                      << "星期四"
                                      << "星期四 08:00";
    QTest::newRow("six days and a second") << now << "2026-03-05 07:59:59"
                                           << ""
                                           << "03-05"
                                           << "2026-03-05 07:59";
    // The age is negative here and so below 86400, yet the text must not be 昨天: a future stamp on
    // another date goes straight to the date form.
    QTest::newRow("future, another day") << now << "2026-05-01 12:00:00"
                                         << ""
                                         << "05-01"
                                         << "2026-05-01 12:00";
    QTest::newRow("future, next year") << now << "2027-01-01 12:00:00"
                                       << ""
                                       << "2027"
                                       << "2027-01-01 12:00";
    // The same stamp appears in this row and the next with a later clock: 22 h 55 min old gives
    // 昨天, 24 h 55 min old gives the weekday.
    QTest::newRow("yesterday 09:05 seen at 08:00") << "2026-03-11 08:00:00"
                                                   << "2026-03-10 09:05:00"
                                                   << "昨天"
                                                   << "昨天"
                                                   << "昨天 09:05";
    QTest::newRow("yesterday 09:05 seen at 10:00") << "2026-03-11 10:00:00"
                                                   << "2026-03-10 09:05:00"
                                                   << "星期二"
                                                   << "星期二"
                                                   << "星期二 09:05";
    // 2027-01-02 is a Saturday; two days back is the previous year.
    QTest::newRow("31 December, two days ago") << "2027-01-02 10:00:00"
                                               << "2026-12-31 10:00:00"
                                               << "星期四"
                                               << "星期四"
                                               << "星期四 10:00";
    // More than six days old and in another year than "now", so the conversation text is the year
    // alone.
    QTest::newRow("previous year, a week ago") << "2027-01-02 10:00:00"
                                               << "2026-12-20 18:30:00"
                                               << ""
                                               << "2026"
                                               << "2026-12-20 18:30";
    // The first second of the clock's own year still counts as this year, so the month and day are
    // shown.
    QTest::newRow("this year, long ago") << now << "2026-01-01 00:00:00"
                                         << ""
                                         << "01-01"
                                         << "2026-01-01 00:00";
}

void TestDisplayTexts::dayTexts() {
    QFETCH(QString, now);
    QFETCH(QString, stamp);
    QFETCH(QString, relative);
    QFETCH(QString, conversation);
    QFETCH(QString, message);
    // The clock must be set before the texts are asked for, since they are worked out against it.
    setNow(now);
    const qint64 seconds = secondsAt(stamp);
    // The same instant in seconds and in milliseconds gives the same texts.
    for (const qint64 t : {seconds, seconds * 1000 + 999}) {
        QCOMPARE(relativeDayText(t), relative);
        QCOMPARE(conversationTimeText(t), conversation);
        QCOMPARE(messageTimeText(t), message);
    }
}

// The unit changes at 1024, 1024² and 1024³ bytes. Values below 1024, negative ones included, stay
// plain bytes.
void TestDisplayTexts::fileSizeText_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << qint64(0) << "0字节";
    QTest::newRow("-1") << qint64(-1) << "-1字节";
    QTest::newRow("-5000") << qint64(-5000) << "-5000字节";
    QTest::newRow("1023") << qint64(1023) << "1023字节";
    QTest::newRow("1024") << qint64(1024) << "1K";
    // 1034 / 1024 is 1.0098. Cutting gives 1.00 and then 1, where rounding to two decimals would
    // give 1.01.
    QTest::newRow("1034: .00 dropped") << qint64(1034) << "1K";
    QTest::newRow("1100: cut, not rounded") << qint64(1100) << "1.07K";
    QTest::newRow("1536") << qint64(1536) << "1.5K";
    // 1048575 / 1024 is 1023.99902, which is 1024.00 in six digits. That happens before the cut,
    // which would otherwise leave 1023.99. The unit was chosen from the byte count and stays K.
    QTest::newRow("1048575: six digits round up") << qint64(1048575) << "1024K";
    QTest::newRow("1048576") << qint64(1048576) << "1M";
    QTest::newRow("1572864") << qint64(1572864) << "1.5M";
    QTest::newRow("1073741823") << qint64(1073741823) << "1024M";
    QTest::newRow("1073741824") << qint64(1073741824) << "1G";
    QTest::newRow("5492165909") << qint64(5492165909LL) << "5.11G";
    // G is the largest unit, so the number grows past 1023 here. The shift is done on a qint64
    // because 1 << 40 does not fit a 32-bit int.
    QTest::newRow("a terabyte") << (qint64(1) << 40) << "1024G";
}

void TestDisplayTexts::fileSizeText() {
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(::fileSizeText(bytes), expected);
}

// The test class is declared in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(TestDisplayTexts)
#include "tst_displaytexts.moc"
