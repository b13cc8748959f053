// Web addresses built from the login data: company pages and apps, links
// from other users, and the position page of a position message.
#include <QUrl>

#include "Orvel.h"
#include "core/Utility.h"
#include "data/DataManager.h"
#include "data/records/Message.h"
#include "data/records/MsgAttach.h"

namespace {

const wchar_t* const kCircleTemplate =
    L"pc-app/v1.0/prod/circle/#auth?ticket=${ticket}&mac=${mac}&rootDeptId=${rootDeptId}";
const wchar_t* const kChangePasswordTemplate =
    L"ticket-signin.html#/company-panel/update-password.html/${ticket}/${mac}";

// Logs a built address without the ticket, wherever in it the ticket stands
// (the password page carries it in its path, not as "ticket=").
void logUrl(const UnicodeString& url) {
    UnicodeString text = maskSecrets(url);
    const UnicodeString ticket = CDataManager::instance()->getTicket();
    if (!ticket.empty()) {
        text = replaceAll(text, ticket, L"***");
    }
    writeLog(L"url", text);
}

// Scheme, host and port of an http(s) address; false for anything else.
bool originOf(const UnicodeString& address, QString& origin) {
    const QUrl url(toQString(address));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return false;
    }
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    origin = scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') +
             QString::number(port);
    return true;
}

}  // namespace

UnicodeString COrvel::expandUrl(const UnicodeString& urlTemplate, const UnicodeString& rootDeptId) {
    if (!ready("expandUrl")) {
        return UnicodeString();
    }
    return CDataManager::instance()->resolveAppUrl(urlTemplate, rootDeptId);
}

UnicodeString COrvel::expandUserUrl(const UnicodeString& url, const UnicodeString& rootDeptId) {
    if (!ready("expandUserUrl")) {
        return UnicodeString();
    }
    CDataManager* data = CDataManager::instance();
    const UnicodeString base = data->getLoginOptions().appUrl;
    QString baseOrigin;
    QString linkOrigin;
    if (base.empty() || !originOf(normalizeBaseUrl(base), baseOrigin) ||
        !originOf(resolveUrl(url, base), linkOrigin) || linkOrigin != baseOrigin) {
        // Someone else's address: the ticket and the device id stay with us.
        return url;
    }
    return data->resolveAppUrl(url, rootDeptId);
}

UnicodeString COrvel::corpCircleUrl() {
    if (!ready("corpCircleUrl")) {
        return UnicodeString();
    }
    const UnicodeString url = expandUrl(kCircleTemplate, UnicodeString());
    logUrl(url);
    return url;
}

UnicodeString COrvel::changePasswordUrl() {
    if (!ready("changePasswordUrl")) {
        return UnicodeString();
    }
    const UnicodeString url = expandUrl(kChangePasswordTemplate, UnicodeString());
    logUrl(url);
    return url;
}

UnicodeString COrvel::locationUrl(const CMessage& message) {
    if (!ready("locationUrl")) {
        return UnicodeString();
    }
    const auto* position = dynamic_cast<const CMsgPosition*>(message.attach);
    if (!position || position->msgType != MsgTypePosition) {
        return UnicodeString();
    }
    // Every value is encoded: a name holding "&" or "#" must not change the
    // address.
    UnicodeString url = CDataManager::instance()->mainServerUrl(L"client/location.html?", false);
    url += L"name=" + percentEncode(message.conversationName());
    url += L"&time=" + percentEncode(formatStamp(message.time, L"yyyy-MM-dd hh:mm:ss"));
    url += L"&lo=" + percentEncode(doubleToText(position->lo));
    url += L"&la=" + percentEncode(doubleToText(position->la));
    logUrl(url);
    return url;
}
