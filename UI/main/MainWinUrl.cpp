#include "MainWinUrl.h"

#include <QDesktopServices>

QUrl webPageUrl(const UnicodeString& address) {
    const QByteArray text = QString::fromStdWString(address).trimmed().toUtf8();
    // Everything but unreserved and reserved characters (and '%' of escapes
    // already made) is encoded, byte by byte.
    const QByteArray encoded =
        QUrl::toPercentEncoding(QString::fromUtf8(text), "!$&'()*+,;=:/?#[]@%~");
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return QUrl();
    }
    return url;
}

bool openWebPage(const UnicodeString& address) {
    const QUrl url = webPageUrl(address);
    if (url.isEmpty()) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}
