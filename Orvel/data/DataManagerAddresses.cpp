// The data manager's server and company-app addresses, built from the login's
// servers, ticket and options.
#include "DataManager.h"

#include "Utility.h"

UnicodeString CDataManager::serverUrl(const CServerInfo& server, const UnicodeString& path,
                                      bool withTicket) const {
    UnicodeString url = L"http://" + server.ip + L":" + numberToText(server.httpPort) + L"/" + path;
    if (withTicket) {
        url += L"?ticket=" + getTicket() + L"&mac=" + config.deviceInfo.mac;
    }
    return url;
}

UnicodeString CDataManager::resourceServerUrl(const UnicodeString& path, bool withTicket) const {
    return serverUrl(getResourceServer(), path, withTicket);
}

UnicodeString CDataManager::mainServerUrl(const UnicodeString& path, bool withTicket) const {
    return serverUrl(getMessageServer(), path, withTicket);
}

UnicodeString CDataManager::buildAppApiUrl(
    const UnicodeString& path, const UnicodeString& refDeptId,
    const std::map<UnicodeString, UnicodeString>& params) const {
    UnicodeString url = getLoginOptions().appUrl + path;
    url += url.find(L'?') == UnicodeString::npos ? L"?" : L"&";
    url += L"ticket=" + getTicket();
    url += L"&mac=" + config.deviceInfo.mac;
    url += L"&from=pc";
    // Values from data are encoded so that a "&", "=" or "#" in them cannot
    // end the value or add a key.
    url += L"&refDeptId=" + percentEncode(refDeptId);
    for (const auto& param : params) {
        url += L"&" + percentEncode(param.first) + L"=" + percentEncode(param.second);
    }
    return url;
}

UnicodeString CDataManager::resolveAppUrl(const UnicodeString& url,
                                          const UnicodeString& rootDeptId) const {
    UnicodeString result = resolveUrl(url, getLoginOptions().appUrl);
    result = replaceAll(result, L"${ticket}", getTicket());
    result = replaceAll(result, L"${mac}", config.deviceInfo.mac);
    // Encoded ids cannot carry a placeholder into the replacements after them.
    result = replaceAll(result, L"${userId}", percentEncode(currentUserId()));
    result = replaceAll(result, L"${deviceType}", L"pc");
    result = replaceAll(result, L"${rootDeptId}", percentEncode(rootDeptId));
    return result;
}
