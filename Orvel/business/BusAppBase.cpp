/*
 * Makes the app service's calls one at a time on a background thread. request() queues a call
 * under the lock and starts the worker; run() takes the oldest, builds its address, makes the GET
 * and hands the outcome to onResponse. The worker ends when the queue is empty.
 */
#include "BusAppBase.h"

#include "DataManager.h"
#include "HttpClient.h"
#include "Utility.h"

namespace {

// Indexed by the request type, so the order matters. A third path also needs the range check in
// requestUrl widened.
const wchar_t* const kPaths[] = {
    L"api/v2/company_app/mobile_company_app_list",
    L"api/v2/company_app/get_web_app",
};

}  // namespace

CBusAppBase::CBusAppBase() {
    setMaxThreads(1);
}

// A subclass whose onResponse uses its own members must stop the worker in its own destructor:
// here they are already gone.
CBusAppBase::~CBusAppBase() {
    stopWorker();
}

void CBusAppBase::stopWorker() {
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_queue.clear();
    }
    stop();
}

void CBusAppBase::request(int type, const UnicodeString& param,
                          const std::map<UnicodeString, UnicodeString>& parameters) {
    CRequestData request;
    request.type = type;
    request.param = param;
    request.parameters = parameters;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_queue.push_back(request);
    }
    start();
}

UnicodeString CBusAppBase::requestUrl(const CRequestData& request) {
    CDataManager* data = CDataManager::instance();
    if (!data || request.type < 0 || request.type > 1) {
        return UnicodeString();
    }
    return data->buildAppApiUrl(kPaths[request.type], request.param, request.parameters);
}

void CBusAppBase::run() {
    // A stop (at exit) leaves the calls not yet taken.
    while (!isStopping()) {
        CRequestData request;
        {
            std::lock_guard<std::mutex> hold(m_queueLock);
            if (m_queue.empty()) {
                return;
            }
            request = m_queue.front();
            m_queue.pop_front();
        }
        const UnicodeString url = requestUrl(request);
        UnicodeString body;
        // Stands when no address could be built, as for type 2: the call still reaches onResponse,
        // with an empty body.
        int transportResult = CHttpClient::NoHandle;
        if (!url.empty()) {
            CHttpClient http;
            transportResult = http.get(url, body);
        }
        onResponse(request, transportResult, body);
        writeLog(L"请求", maskSecrets(url));
        writeLog(L"请求是否成功", numberToText(transportResult));
        writeLog(L"返回", maskSecrets(body));
    }
}
