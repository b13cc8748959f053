#pragma once
// The short texts of times and sizes shown in lists and message views.
// Stamps may be milliseconds (13 digits) or seconds (10 digits): only their
// first ten digits count. Dates, times and weekdays are those of the display
// zone (the machine's local time unless a test sets another).
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QtGlobal>
#include <functional>

QDateTime timeFromMs(qint64 stamp);
QString formatTime(qint64 stamp, const QString& format);
// Whole seconds from a to b, positive when b is later.
qint64 secondsBetween(qint64 a, qint64 b);
bool isSameDay(qint64 a, qint64 b);
bool isThisYear(qint64 stamp);
// prefix followed by "一" … "日" for Monday … Sunday.
QString weekdayText(qint64 stamp, const QString& prefix);
// "昨天" up to 86400 seconds old, "星期X" up to six days old, else empty (also
// for today and for the future).
QString relativeDayText(qint64 stamp);
// "hh:mm" today, the relative day, "MM-dd" this year, else "yyyy".
QString conversationTimeText(qint64 stamp);
// "hh:mm" today, the relative day and "hh:mm", else "yyyy-MM-dd hh:mm".
QString messageTimeText(qint64 stamp);
// "1023字节", "1.5K", "1024K", "5.11G": at most two decimals, cut, not rounded.
QString fileSizeText(qint64 bytes);
// Text from outside as a tool tip: a tool tip would otherwise render anything
// that looks like markup.
QString plainToolTip(const QString& text);
// What the user is told when deletes of count texts could be neither
// stored nor kept: the texts are still there.
QString deleteRefusedTip(int count);

// The clock and zone of the texts above. An empty clock means the system's,
// an invalid zone the machine's local time. Tests pin both; windows never
// call these.
void setDisplayClock(std::function<qint64()> nowMs);
void setDisplayTimeZone(const QTimeZone& zone);
