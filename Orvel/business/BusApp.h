#pragma once
// The company applications of the app centre: the list (event 42, each app
// saved to the store) and one app's data (event 43, with its icon asked of
// the head-image module), fetched from the company's app web service.
#include <QJsonObject>

#include "BusAppBase.h"

class CBusApp : public CBusAppBase {
public:
    CBusApp() = default;
    ~CBusApp() override;

    void requestAppList(const UnicodeString& refDeptId);
    void requestWebApp(const UnicodeString& appId);

    // Empty when the answer is usable, else the text to show.
    static UnicodeString checkResult(int transportResult, const QJsonObject& answer);

protected:
    void onResponse(const CRequestData& request, int transportResult,
                    const UnicodeString& body) override;

private:
    void onAppList(int transportResult, const UnicodeString& body);
    void onWebApp(const CRequestData& request, int transportResult, const UnicodeString& body);
};
