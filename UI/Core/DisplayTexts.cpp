/*
 * Turns stamps and byte counts into short display texts. Stamps pass through timeFromMs() into the
 * display zone, and the current time comes from nowStamp(), so the replaceable clock and zone
 * reach the texts that depend on them. The conversation and message texts try today first, then
 * the relative day, then a date.
 */
#include "DisplayTexts.h"

#include <QObject>
#include <QTextDocument>

#include "Orvel/core/Utility.h"

namespace {

std::function<qint64()> g_nowMs;
QTimeZone g_zone;

QDateTime inDisplayZone(const QDateTime& time) {
    // A default-constructed QTimeZone is invalid, so until a zone is set the time is returned as
    // it came.
    return g_zone.isValid() ? time.toTimeZone(g_zone) : time;
}

// Now is read like any stamp, so it too is cut to whole seconds.
qint64 nowStamp() {
    return g_nowMs ? g_nowMs() : nowMs();
}

// Qt numbers the days 1 for Monday to 7 for Sunday; 7 falls to the default, as does the 0 of an
// invalid date.
QString weekdayCharacter(int isoDay) {
    switch (isoDay) {
        case 1:
            return QObject::tr("一");
        case 2:
            return QObject::tr("二");
        case 3:
            return QObject::tr("三");
        case 4:
            return QObject::tr("四");
        case 5:
            return QObject::tr("五");
        case 6:
            return QObject::tr("六");
        default:
            return QObject::tr("日");
    }
}

}  // namespace

void setDisplayClock(std::function<qint64()> nowMs) {
    // The parameter hides the nowMs() function that nowStamp() falls back to when the stored clock
    // is empty.
    g_nowMs = std::move(nowMs);
}

void setDisplayTimeZone(const QTimeZone& zone) {
    g_zone = zone;
}

QDateTime timeFromMs(qint64 stamp) {
    return inDisplayZone(dateTimeOfStamp(stamp));
}

QString formatTime(qint64 stamp, const QString& format) {
    return timeFromMs(stamp).toString(format);
}

qint64 secondsBetween(qint64 a, qint64 b) {
    return msecsBetween(a, b) / 1000;
}

bool isSameDay(qint64 a, qint64 b) {
    return timeFromMs(a).date() == timeFromMs(b).date();
}

bool isThisYear(qint64 stamp) {
    return timeFromMs(stamp).date().year() == timeFromMs(nowStamp()).date().year();
}

QString weekdayText(qint64 stamp, const QString& prefix) {
    return prefix + weekdayCharacter(timeFromMs(stamp).date().dayOfWeek());
}

namespace {

// The relative day of a stamp shown at that local time, seen at now: each
// text below converts its stamp and now once (a conversion to local time
// asks the C library for the zone each time).
QString relativeDayOf(qint64 stamp, const QDateTime& time, qint64 now, const QDateTime& nowTime) {
    if (time.date() == nowTime.date()) {
        return QString();
    }
    // Elapsed time decides, not the calendar: 23 hours ago on the previous
    // day is "昨天", 25 hours ago already shows its weekday.
    const double days = secondsBetween(stamp, now) / 86400.0;
    // A future stamp on another date gets no relative text, so the callers go on to a date.
    if (days <= 0) {
        return QString();
    }
    if (days <= 1) {
        return QObject::tr("昨天");
    }
    // At 6 days and one hour this fails, the result is empty, and conversationTimeText() shows
    // "MM-dd" or the year.
    if (days <= 6) {
        return QStringLiteral("星期") + weekdayCharacter(time.date().dayOfWeek());
    }
    return QString();
}

}  // namespace

QString relativeDayText(qint64 stamp) {
    const qint64 now = nowStamp();
    return relativeDayOf(stamp, timeFromMs(stamp), now, timeFromMs(now));
}

QString conversationTimeText(qint64 stamp) {
    const QDateTime time = timeFromMs(stamp);
    const qint64 now = nowStamp();
    const QDateTime nowTime = timeFromMs(now);
    if (time.date() == nowTime.date()) {
        return time.toString(QStringLiteral("hh:mm"));
    }
    // Tried before the year is compared: at noon on 2 January, a stamp from noon on 31 December is
    // two days old and shows its weekday, not "yyyy".
    const QString relative = relativeDayOf(stamp, time, now, nowTime);
    if (!relative.isEmpty()) {
        return relative;
    }
    return time.toString(time.date().year() == nowTime.date().year() ? QStringLiteral("MM-dd")
                                                                     : QStringLiteral("yyyy"));
}

QString messageTimeText(qint64 stamp) {
    const QDateTime time = timeFromMs(stamp);
    const qint64 now = nowStamp();
    const QDateTime nowTime = timeFromMs(now);
    const QString clock = time.toString(QStringLiteral("hh:mm"));
    if (time.date() == nowTime.date()) {
        return clock;
    }
    const QString relative = relativeDayOf(stamp, time, now, nowTime);
    if (!relative.isEmpty()) {
        return relative + QLatin1Char(' ') + clock;
    }
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

QString fileSizeText(qint64 bytes) {
    if (bytes < 1024) {
        return QString::number(bytes) + QObject::tr("字节");
    }
    double value;
    QString unit;
    if (bytes < (qint64(1) << 20)) {
        value = bytes / 1024.0;
        unit = QStringLiteral("K");
    } else if (bytes < (qint64(1) << 30)) {
        value = bytes / double(qint64(1) << 20);
        unit = QStringLiteral("M");
    } else {
        value = bytes / double(qint64(1) << 30);
        unit = QStringLiteral("G");
    }
    // Six significant digits round before the cut below: 1048575 bytes are 1023.999 K, which
    // becomes "1024" and has no point left to cut at.
    QString number = QString::number(value, 'g', 6);
    const int point = number.indexOf(QLatin1Char('.'));
    if (point >= 0) {
        // Two decimals at most, cut; "x.00…" loses its fraction altogether.
        const QString decimals = number.mid(point + 1, 2);
        // 1029 bytes give "1.00488" and end as "1K"; 1130 bytes give "1.10352" and end as "1.10K",
        // since only a double zero is dropped.
        number = decimals == QLatin1String("00") ? number.left(point)
                                                 : number.left(point + 1) + decimals;
    }
    return number + unit;
}

QString plainToolTip(const QString& text) {
    // The conversion escapes the markup, so "<b>" is shown as typed. Other text is passed
    // unchanged because a tool tip already shows it plain.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text;
}

QString deleteRefusedTip(int count) {
    // Counts of one or less use the wording without a number.
    const QString what =
        count > 1 ? QStringLiteral("%1 条消息未能删除").arg(count) : QStringLiteral("消息未能删除");
    return what + QStringLiteral("：磁盘空间不足，本机无法保存删除。请清理磁盘空间后重试。");
}
