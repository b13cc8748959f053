#include "MainWinUrl.h"

#include <QDesktopServices>

#include "UI/Core/WindowHelpers.h"

QUrl webPageUrl(const UnicodeString& address) {
    const QByteArray text = QString::fromStdWString(address).trimmed().toUtf8();
    // Everything but unreserved and reserved characters (and '%' of escapes
    // already made) is encoded, byte by byte.
    const QByteArray encoded =
        QUrl::toPercentEncoding(QString::fromUtf8(text), "!$&'()*+,;=:/?#[]@%~");
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::TolerantMode);
    return isWebUrl(url) ? url : QUrl();
}

bool openWebPage(const UnicodeString& address) {
    const QUrl url = webPageUrl(address);
    if (url.isEmpty()) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}
