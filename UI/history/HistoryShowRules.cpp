/*
 * Works out answers for the history list without touching a widget; the functions share no state
 * and can be called in any order. To mark a keyword, highlightKeyword cuts the HTML into tags,
 * which it copies unchanged, and the runs of text between them. markRun searches each run in
 * decoded form, then writes it out in its original escaped form.
 */
#include "HistoryShowRules.h"

#include <QColor>
#include <QDateTime>
#include <QVector>

#include "UI/Core/MessageHtml.h"

// A flag that a case does not set stays at -1, so the caller's value stands: mode 2 clears the
// last-page flag and leaves the first-page flag alone, mode 1 the reverse.
HistoryPagePlan historyPagePlan(int mode) {
    HistoryPagePlan plan;
    switch (mode) {
        case 3:
            plan.firstPage = 1;
            plan.lastPage = 0;
            plan.older = true;
            break;
        case 2:
            plan.lastPage = 0;
            plan.anchor = 1;
            plan.older = true;
            break;
        case 1:
            plan.firstPage = 0;
            plan.anchor = 2;
            break;
        case 0:
            plan.firstPage = 0;
            plan.lastPage = 1;
            break;
        default:
            plan.lastPage = 1;
            break;
    }
    return plan;
}

// Save is offered only when the local file exists. In kind 5 only content type 3 can be copied or
// saved.
QList<int> historyMenuEntries(int rowKind, int contentType, bool localFileExists) {
    switch (rowKind) {
        case 2:
            return {HistoryMenuCopy, HistoryMenuDelete};
        case 4:
            if (localFileExists) {
                return {HistoryMenuSave, HistoryMenuDelete, HistoryMenuOpenFolder};
            }
            return {HistoryMenuDelete};
        case 5:
            if (contentType == 3) {
                if (localFileExists) {
                    return {HistoryMenuCopy, HistoryMenuSave, HistoryMenuDelete};
                }
                return {HistoryMenuCopy, HistoryMenuDelete};
            }
            return {HistoryMenuDelete};
        default:
            return {};
    }
}

// The zone shifts the result: 1970-01-02 gives 86400 in UTC but 57600 at UTC+8.
qint64 dayStartSeconds(const QDate& date, const QTimeZone& zone) {
    return QDateTime(date, QTime(0, 0), zone).toSecsSinceEpoch();
}

namespace {

// One character of the shown text: where it stands in the HTML and what it
// reads as (an entity is one character).
struct TextUnit {
    int from;
    int to;
    QChar shown;
};

// A non-breaking space reads as 0xa0, so a keyword with an ordinary space does not match it.
QChar entityChar(const QString& entity) {
    static const struct {
        const char* name;
        ushort ch;
    } kNamed[] = {{"&lt;", '<'},   {"&gt;", '>'},    {"&amp;", '&'},
                  {"&quot;", '"'}, {"&#39;", '\''}, {"&nbsp;", 0xa0}};
    for (const auto& named : kNamed) {
        if (entity == QLatin1String(named.name)) {
            return QChar(named.ch);
        }
    }
    // An entity we do not read never matches a typed keyword.
    return QChar(0xfffc);
}

// Marks the keyword in one run of text between tags.
void markRun(const QString& html, int from, int to, const QString& keyword, QString& out) {
    // units and shown grow in step, so an index in shown leads back to the HTML. In "a&amp;b" the
    // keyword "&b" is found at 1; units 1 and 2 cover positions 1 to 7, so "&amp;b" is wrapped
    // whole.
    QVector<TextUnit> units;
    QString shown;
    for (int i = from; i < to;) {
        if (html.at(i) == QLatin1Char('&')) {
            const int end = html.indexOf(QLatin1Char(';'), i);
            // An ampersand with no semicolon close by in the same run counts as a plain character.
            if (end > i && end < to && end - i <= 8) {
                const QChar ch = entityChar(html.mid(i, end - i + 1));
                units.append({i, end + 1, ch});
                shown.append(ch);
                i = end + 1;
                continue;
            }
        }
        units.append({i, i + 1, html.at(i)});
        shown.append(html.at(i));
        ++i;
    }
    int next = 0;
    int at = shown.indexOf(keyword, 0, Qt::CaseSensitive);
    while (at >= 0) {
        const int last = at + keyword.size() - 1;
        if (at > next) {
            out += html.midRef(units[next].from, units[at].from - units[next].from);
        }
        QString piece = html.mid(units[at].from, units[last].to - units[at].from);
        backgroundSpan(piece, QColor(QStringLiteral("#ffffff00")));
        out += piece;
        // Matches never overlap: "aa" in "aaa" is marked once.
        next = last + 1;
        at = shown.indexOf(keyword, next, Qt::CaseSensitive);
    }
    if (next < units.size()) {
        out += html.midRef(units[next].from, to - units[next].from);
    }
}

}  // namespace

QString highlightKeyword(const QString& html, const QString& keyword) {
    // An empty keyword would match at every position, and markRun would look up a unit before the
    // match.
    if (keyword.isEmpty()) {
        return html;
    }
    QString out;
    out.reserve(html.size() + 64);
    int i = 0;
    while (i < html.size()) {
        const int tag = html.indexOf(QLatin1Char('<'), i);
        const int runEnd = tag < 0 ? html.size() : tag;
        if (runEnd > i) {
            markRun(html, i, runEnd, keyword, out);
        }
        if (tag < 0) {
            break;
        }
        const int close = html.indexOf(QLatin1Char('>'), tag);
        // A tag that is never closed takes the rest of the HTML with it, unmarked.
        const int tagEnd = close < 0 ? html.size() : close + 1;
        out += html.midRef(tag, tagEnd - tag);
        i = tagEnd;
    }
    return out;
}
