/*
 * Asks the server for the company's app list or for one web app, and turns the answers into stored
 * apps and UI events. Each request carries a type number that onResponse() uses to pick the
 * handler. Both handlers parse the body, let checkResult() judge it, and on an error post a
 * failure event and stop. Otherwise the apps are saved first and the success event follows, so the
 * store is up to date when the event is handled.
 */
#include "BusApp.h"

#include "App.h"
#include "BusPhoto.h"
#include "BusinessManager.h"
#include "BusinessReply.h"
#include "DataList.h"
#include "DataManager.h"
#include "JsonMapper.h"
#include "JsonRead.h"
#include "Photo.h"
#include "Utility.h"

CBusApp::~CBusApp() {
    // onResponse is ours: no worker may reach it once this part is gone.
    stopWorker();
}

// Type 0 here and type 1 in requestWebApp() must match the cases in onResponse(); an answer of
// another type is dropped there.
void CBusApp::requestAppList(const UnicodeString& refDeptId) {
    request(0, refDeptId, {});
}

void CBusApp::requestWebApp(const UnicodeString& appId) {
    request(1, UnicodeString(), {{L"appId", appId}});
}

// Returns the text to show, or empty when the answer can be used. The transport is judged first,
// so the body of a failed call does not matter. Code 5 with a msg gives that msg, without one the
// general text; a "data" that is an array or null is refused too.
UnicodeString CBusApp::checkResult(int transportResult, const QJsonObject& answer) {
    if (transportResult != 0) {
        return L"通讯错误!";
    }
    // A "code" that is not a number (missing, or a text such as "0000")
    // counts as 0.
    const QJsonValue code = answer.value(QStringLiteral("code"));
    if (code.isDouble() && code.toDouble() != 0) {
        const UnicodeString msg = jsonText(answer.value(QStringLiteral("msg")));
        return msg.empty() ? UnicodeString(L"未知错误！") : msg;
    }
    if (!answer.value(QStringLiteral("data")).isObject()) {
        return L"服务器返回缺少DATA数据!";
    }
    return UnicodeString();
}

void CBusApp::onResponse(const CRequestData& request, int transportResult,
                         const UnicodeString& body) {
    switch (request.type) {
        case 0:
            onAppList(transportResult, body);
            break;
        case 1:
            onWebApp(request, transportResult, body);
            break;
        default:
            break;
    }
}

void CBusApp::onAppList(int transportResult, const UnicodeString& body) {
    const QJsonObject answer = parseJsonObject(body);
    const UnicodeString error = checkResult(transportResult, answer);
    if (!error.empty()) {
        postUi(NT_APP_LIST, NS_FAILURE, UnicodeString(), error);
        return;
    }
    const QJsonObject data = jsonObject(answer.value(QStringLiteral("data")));
    CDataManager* manager = CDataManager::instance();
    CDataList apps;
    for (const QJsonValue& element : jsonArray(data.value(QStringLiteral("companyApp")))) {
        CApp app;
        parseAppJson(jsonObject(element), app);
        apps.upsert(app);
        // Without a data manager the apps are not saved, but the list still reaches the UI.
        if (manager) {
            manager->saveApp(app);
        }
    }
    postUi(NT_APP_LIST, NS_SUCCESS, UnicodeString(), UnicodeString(), &apps);
}

void CBusApp::onWebApp(const CRequestData& request, int transportResult,
                       const UnicodeString& body) {
    // The id comes from the request, not from the answer, so that a failure event can also name
    // the app it belongs to.
    const auto asked = request.parameters.find(L"appId");
    const UnicodeString appId = asked == request.parameters.end() ? UnicodeString() : asked->second;
    const QJsonObject answer = parseJsonObject(body);
    const UnicodeString error = checkResult(transportResult, answer);
    if (!error.empty()) {
        postUi(NT_WEB_APP_DATA, NS_FAILURE, appId, error);
        return;
    }
    const QJsonObject json = jsonObject(
        jsonObject(answer.value(QStringLiteral("data"))).value(QStringLiteral("companyApp")));
    if (json.isEmpty()) {
        return;
    }
    CApp app;
    parseAppJson(json, app);
    if (CDataManager* manager = CDataManager::instance()) {
        manager->saveApp(app);
    }
    // The icon arrives later as event 37; the cached one is not needed here.
    if (CBusinessManager* registry = CBusinessManager::instance()) {
        if (CBusPhoto* photo = registry->busPhoto()) {
            CPhoto cached;
            photo->requestImage(app.id, CBusPhoto::KindApp, cached);
        }
    }
    postUi(NT_WEB_APP_DATA, NS_SUCCESS, appId, UnicodeString(), &app);
}
