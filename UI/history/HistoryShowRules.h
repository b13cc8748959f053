#pragma once
// The history show box's decisions that need no screen: what a paging mode
// does to the page flags and which anchor and direction it loads with, which
// entries a row's menu shows, where a day starts, and the search keyword
// marked in a message's HTML.
#include <QDate>
#include <QList>
#include <QString>
#include <QTimeZone>

// Paging modes of goPage: 0 last, 1 next, 2 previous, 3 first; anything
// else the newest page.
struct HistoryPagePlan {
    // -1 leaves the flag as it is, else its new value.
    int firstPage = -1;
    int lastPage = -1;
    // 0 no anchor, 1 the view's first record, 2 its last record.
    int anchor = 0;
    bool older = false;
};
HistoryPagePlan historyPagePlan(int mode);

// Entries of the row menu, in their order.
enum HistoryMenuEntry { HistoryMenuCopy, HistoryMenuSave, HistoryMenuDelete, HistoryMenuOpenFolder };
// The entries shown for a row: rowKind 2 text, 4 file, 5 picture or position
// (9 date rows get no menu); contentType of the stored message;
// localFileExists for its full-size file.
QList<int> historyMenuEntries(int rowKind, int contentType, bool localFileExists);

// Local midnight of the date in the zone, in seconds since 1970.
qint64 dayStartSeconds(const QDate& date, const QTimeZone& zone);

// Every occurrence of the keyword (case-sensitive) in the text of the HTML
// given a yellow background; tags and entities are never split or changed,
// so a keyword like "img" leaves the face pictures alone.
QString highlightKeyword(const QString& html, const QString& keyword);
