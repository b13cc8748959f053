/*
 * Learns of a newer program version and fetches its installer in the background. An accepted login
 * asks the server for the newest version; that answer, or a push from the server, stores version
 * and address and starts the worker if the version is newer. The worker loads the description,
 * then downloads the installer unless a usable one is already there, and posts a UI event once the
 * file is in place. Bus calls and worker share the version fields under one lock, which is not
 * held during network calls.
 */
#include "UpdateVersion.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include "BusinessReply.h"
#include "DataManager.h"
#include "FileComponent.h"
#include "HttpClient.h"
#include "JsonRead.h"
#include "Protocol.h"
#include "Utility.h"
#include "PictureWalk.h"

namespace {

CDataManager* dataManager() {
    return CDataManager::instance();
}

// A substring by start and length where a negative start is clipped to 0
// (the length shortened by as much), a length past the end takes the rest
// and a length of 0 or less gives an empty text.
QString cut(const QString& text, int start, int length) {
    if (start < 0) {
        length += start;
        start = 0;
    }
    if (length <= 0 || start >= text.size()) {
        return QString();
    }
    return text.mid(start, length);
}

// The installer must never be started by a double click on what we saved.
void dropExecutePermission(const UnicodeString& path) {
    QFile file(toQString(path));
    file.setPermissions(file.permissions() & ~(QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                               QFileDevice::ExeGroup | QFileDevice::ExeOther));
}

}  // namespace

CUpdateVersion::CUpdateVersion() {
    setMaxThreads(1);
}

CUpdateVersion::~CUpdateVersion() {
    // The bus is left first, so that no further message starts a worker; the cancel comes before
    // stop because the worker may be inside the download.
    leaveBus();
    // A download in flight ends now; its temporary file is resumed next time.
    m_installer.cancel();
    stop();
}

bool CUpdateVersion::onResponse(QJsonObject answer) {
    switch (actionOf(answer)) {
        case AT_newest:
            onNewest(answer, true);
            break;
        case AT_login:
            onLoginAnswer(answer);
            break;
        default:
            break;
    }
    return true;
}

bool CUpdateVersion::onServerRequest(QJsonObject push) {
    if (actionOf(push) == AT_newest) {
        onNewest(push, false);
    }
    return true;
}

void CUpdateVersion::requestNewest() {
    QJsonObject data;
    if (CDataManager* manager = dataManager()) {
        data.insert(QStringLiteral("deviceType"), toQString(manager->config.deviceInfo.deviceType));
    }
    sendRequest(AT_newest, data);
}

void CUpdateVersion::onLoginAnswer(const QJsonObject& answer) {
    if (checkResponse(answer).empty()) {
        requestNewest();
    }
}

void CUpdateVersion::onNewest(const QJsonObject& message, bool isAnswer) {
    // A refused or timed-out answer says nothing about the newest version:
    // what is known stays.
    if (isAnswer && !errorText(message).empty()) {
        return;
    }
    const QJsonValue data = message.value(QStringLiteral("data"));
    if (data.isNull()) {
        return;
    }
    const QJsonObject json = jsonObject(data);
    const UnicodeString announced = jsonText(json.value(QStringLiteral("newest")));
    const UnicodeString address = jsonText(json.value(QStringLiteral("url")));
    UnicodeString ownVersion;
    if (CDataManager* manager = dataManager()) {
        ownVersion = manager->config.deviceInfo.version;
    }
    const bool newer = isNewerVersion(announced, ownVersion);
    {
        // The three fields change under one lock, so getUpdateInfo cannot pair the version of one
        // message with the flag of another.
        std::lock_guard<std::mutex> hold(m_fieldsLock);
        newest = announced;
        url = address;
        hasNewVersion = newer;
    }
    // A worker already running picks the new values up; no second one.
    if (newer && runningThreads() == 0) {
        start();
    }
}

bool CUpdateVersion::getUpdateInfo(UnicodeString& newestOut, UnicodeString& descriptionOut,
                                   UnicodeString& installerPathOut) {
    std::lock_guard<std::mutex> hold(m_fieldsLock);
    newestOut = newest;
    descriptionOut = description;
    // Built from the member directly: currentNewest would take the lock held here a second time,
    // which a std::mutex does not allow. The outputs are filled even when the result is false.
    installerPathOut = installerPath(newest);
    return hasNewVersion;
}

UnicodeString CUpdateVersion::installerPath(const UnicodeString& version) {
    CDataManager* manager = dataManager();
    // An empty path tells downloadInstaller and run that there is nowhere to store the installer.
    if (!manager) {
        return UnicodeString();
    }
    return fileInFolder(manager->config.paths.updateDir, version + L".exe");
}

UnicodeString CUpdateVersion::currentNewest() {
    std::lock_guard<std::mutex> hold(m_fieldsLock);
    return newest;
}

UnicodeString CUpdateVersion::fallbackUrl() {
    CDataManager* manager = dataManager();
    if (!manager) {
        return UnicodeString();
    }
    // The parameters are joined with "&", which relies on the address already having a query; run
    // opens its own query with "?".
    return manager->resourceServerUrl(L"client/download.do", true) + L"&type=" +
           percentEncode(manager->config.deviceInfo.deviceType) + L"&version=" +
           percentEncode(currentNewest());
}

// Picks one of several numbered servers. "dl[01-12].x" gives the range "[01-12]" with first 1 and
// last 12; a pick of 25 leaves 25 % 12 = 1, so number 2, padded to "02", and the result is
// "dl02.x". The modulo is over the count with both ends included, so the last server can be chosen
// too.
UnicodeString CUpdateVersion::mirrorUrl(const UnicodeString& address, const UnicodeString& fallback,
                                        unsigned int pick) {
    const QString u = toQString(address);
    const int a = u.indexOf(QLatin1Char('['));
    const int b = u.indexOf(QLatin1Char(']'));
    const QString range = cut(u, a, b - a + 1);
    // Without brackets both indexes are -1, and cut(u, -1, 1) shortens the length to 0, so the
    // address is used as it stands.
    if (range.isEmpty()) {
        return u.isEmpty() ? fallback : address;
    }
    const int d = range.indexOf(QLatin1Char('-'));
    const int first = cut(range, 1, d - 1).toInt();
    const int last = cut(range, d + 1, range.size() - d - 2).toInt();
    // A bound that is no number reads as 0, so "[a-b]" ends here as 0 and 0, as does a range of
    // one number such as "[5-5]".
    if (first >= last) {
        return fallback;
    }
    const unsigned int count = unsigned(last - first + 1);
    QString number = QString::number(first + int(pick % count));
    if (number.size() == 1) {
        number.prepend(QLatin1Char('0'));
    }
    QString chosen = u;
    chosen.replace(range, number);
    return toUnicode(chosen);
}

UnicodeString CUpdateVersion::installerUrl() {
    UnicodeString address;
    {
        std::lock_guard<std::mutex> hold(m_fieldsLock);
        address = url;
    }
    // The lock is free again here, as fallbackUrl takes it through currentNewest.
    return mirrorUrl(address, fallbackUrl(), QRandomGenerator::global()->generate());
}

bool CUpdateVersion::downloadInstaller() {
    const UnicodeString path = installerPath(currentNewest());
    const UnicodeString address = installerUrl();
    writeLog(L"下载更新包", maskSecrets(address));
    if (path.empty()) {
        return false;
    }
    // Through "<path>.qirotemp", resumed when an earlier attempt left one; an
    // address that is no web address is refused by the transfer.
    const int code = m_installer.downloadUrl(nullptr, L"UpdateVersion", address, path);
    // 200 answers with the whole file, 206 with the remaining part of a resumed one.
    if (code != 200 && code != 206) {
        return false;
    }
    dropExecutePermission(path);
    return true;
}

void CUpdateVersion::run() {
    CDataManager* manager = dataManager();
    if (!manager) {
        return;
    }
    const UnicodeString version = currentNewest();
    const UnicodeString descriptionUrl = manager->mainServerUrl(L"client/description.do", false) +
                                         L"?type=" +
                                         percentEncode(manager->config.deviceInfo.deviceType) +
                                         L"&version=" + percentEncode(version);
    {
        CHttpClient http;
        UnicodeString body;
        // A failed request or a body without usable JSON keeps the old description and does not
        // stop the installer from being fetched.
        if (http.get(descriptionUrl, body) == 0) {
            const QJsonObject answer = parseJsonObject(body);
            if (!answer.isEmpty()) {
                std::lock_guard<std::mutex> hold(m_fieldsLock);
                description = jsonText(answer.value(QStringLiteral("description")));
            }
        }
    }
    // A "newest" that came meanwhile names the installer from here on.
    const UnicodeString path = installerPath(currentNewest());
    if (!path.empty() && isUsableDownload(path)) {
        postUi(NT_NEW_VERSION, NS_SUCCESS, UnicodeString(), UnicodeString());
        return;
    }
    // A failed download posts nothing; the next message that announces a newer version starts the
    // worker again.
    if (downloadInstaller()) {
        postUi(NT_NEW_VERSION, NS_SUCCESS, UnicodeString(), UnicodeString());
    }
}
