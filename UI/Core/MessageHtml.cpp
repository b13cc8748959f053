#include "MessageHtml.h"

#include <QRegExp>

namespace {

const QRegExp& urlPattern() {
    static const QRegExp pattern(
        QStringLiteral(R"(((http|https|ftp)://|(www)\.)(\w+)(\.?[\.a-z0-9/:?%&=\-_+#;]*))"),
        Qt::CaseInsensitive, QRegExp::RegExp);
    return pattern;
}

// Where the next of the addresses occurs in text from position from; the
// longest address wins at a position, so "www.a.com/x" is not cut to the
// "www.a.com" that it starts with.
int nextAddress(const QString& text, int from, const QStringList& addresses, QString& found) {
    int best = -1;
    for (const QString& address : addresses) {
        const int at = text.indexOf(address, from);
        if (at < 0) {
            continue;
        }
        if (best < 0 || at < best || (at == best && address.size() > found.size())) {
            best = at;
            found = address;
        }
    }
    return best;
}

}  // namespace

bool findUrls(const QString& text, QStringList& urls) {
    // Every address starts with "://" after its scheme or with "www.": most
    // texts hold neither and need no (costly) copy of the pattern.
    if (!text.contains(QLatin1String("://")) &&
        !text.contains(QLatin1String("www."), Qt::CaseInsensitive)) {
        return false;
    }
    QRegExp pattern = urlPattern();
    QString rest = text;
    bool found = false;
    while (pattern.indexIn(rest) >= 0) {
        const QString match = pattern.cap(0);
        urls.append(match);
        found = true;
        rest.remove(0, rest.indexOf(match) + match.size());
    }
    return found;
}

QString linkHtml(const QString& url) {
    const QString href =
        url.toLower().contains(QLatin1String("http")) ? url : QStringLiteral("http://") + url;
    return QStringLiteral("<a href=\"") + href + QStringLiteral("\">") + url +
           QStringLiteral("</a>");
}

bool linkify(QString text, QString& out) {
    // Blanks in place of "&nbsp;" keep the entity's "&" and ";" out of the
    // addresses; the returned text keeps its entities.
    out = text;
    out.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    QStringList urls;
    if (!findUrls(out, urls)) {
        return false;
    }
    urls.removeDuplicates();

    // One pass from left to right: a link already written is never searched
    // again, so an address inside another one's link cannot nest anchors.
    QString linked;
    int position = 0;
    QString address;
    for (int at; (at = nextAddress(text, position, urls, address)) >= 0;) {
        linked += text.midRef(position, at - position);
        linked += linkHtml(address);
        position = at + address.size();
    }
    linked += text.midRef(position);
    out = linked;
    return true;
}

void imageTag(QString& path, int width, int height) {
    const QString w = width >= 1 ? QStringLiteral("width=\"%1\"").arg(width) : QString();
    const QString h = height >= 1 ? QStringLiteral("height=\"%1\"").arg(height) : QString();
    path = QStringLiteral("<img src=\"%1\" %2 %3/>").arg(path, w, h);
}

void backgroundSpan(QString& text, const QColor& colour) {
    const QString rgb = QStringLiteral("%1").arg(colour.rgb() & 0xffffff, 6, 16, QLatin1Char('0'));
    text = QStringLiteral("<span  style=\" background:#%1;\">%2</span>").arg(rgb, text);
}

QString removeWhitespace(QString text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace() && c != QLatin1Char('\r')) {
            result.append(c);
        }
    }
    return result;
}
