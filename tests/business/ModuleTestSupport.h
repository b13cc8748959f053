#pragma once
// Helpers of the tests of the smaller business modules (partners, member
// search, head images, group files, quick replies, update, company apps): the
// demo login, the records of a posted list and the HTTP requests the test
// server received.
#include "LoginTestSupport.h"
#include "Orvel/core/DataList.h"

// Logs in as "demo" (u1001) and waits for the login's event 0 with result 2.
inline bool loginDemo(CBusinessManager* registry, UiEventLog& ui, int timeoutMs = 15000) {
    registry->dispatchCommand(loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
    QElapsedTimer timer;
    timer.start();
    while (!ui.has(NT_LOGIN, NS_SUCCESS) && timer.elapsed() < timeoutMs) {
        QTest::qWait(20);
    }
    return ui.has(NT_LOGIN, NS_SUCCESS);
}

// Ids (or names) of the records of the event's CDataList, in order.
inline QStringList listIds(const SeenUiEvent& event, bool names = false) {
    QStringList out;
    if (const CDataList* list = event.recordAs<CDataList>()) {
        for (const CDataBase* element : list->elements) {
            out << toQString(names ? element->name : element->id);
        }
    }
    return out;
}

// text1 (or text2) of every event of one type from position from on, in order.
inline QStringList eventTexts(const UiEventLog& ui, int type, std::size_t from,
                              bool second = false) {
    QStringList out;
    for (const SeenUiEvent& event : ui.ofType(type, from)) {
        out << (second ? event.text2 : event.text1);
    }
    return out;
}

// The HTTP requests of one path (or route type) received at or after from.
inline QList<CPeerLine> httpLines(const CPeerServer& peer, const QString& type, int from = 0) {
    QList<CPeerLine> out;
    for (const CPeerLine& line : peer.receivedLines()) {
        if (line.index >= from && line.channel == QLatin1String("http") && line.type == type) {
            out << line;
        }
    }
    return out;
}

// Waits until everything posted on the UI bus so far has been delivered: a
// marker event is posted behind it and waited for.
inline bool flushUi(UiEventLog& ui, int timeoutMs = 5000) {
    static int serial = 0;
    const QString marker = QStringLiteral("flush-%1").arg(++serial);
    CUIObserverManager::instance()->post(NT_SHOW_MESSAGE, NS_SUCCESS, toUnicode(marker),
                                         UnicodeString());
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        for (const SeenUiEvent& event : ui.ofType(NT_SHOW_MESSAGE)) {
            if (event.text1 == marker) {
                return true;
            }
        }
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(10);
    }
}

// A whole answer envelope for a scripted handler: "code" "0000" and the data.
inline QJsonObject answerTo(const QJsonObject& request, const QJsonValue& data,
                            const QString& code = QStringLiteral("0000")) {
    QJsonObject answer{{"type", request.value("type")},
                       {"action", "response"},
                       {"id", request.value("id")},
                       {"code", code},
                       {"msg", code == QLatin1String("0000") ? "" : "服务器拒绝"}};
    if (!data.isUndefined()) {
        answer.insert("data", data);
    }
    return answer;
}

// A table's scripted "data": {"refused": true} stands for a "0401" answer.
inline QJsonObject answerOrRefusal(const QJsonObject& request, const QJsonObject& data) {
    return data.contains(QStringLiteral("refused"))
               ? answerTo(request, QJsonValue(), QStringLiteral("0401"))
               : answerTo(request, data);
}

// Starts the test server, makes the core against it, then the UI log and the
// bus probe (both register on buses the core makes), and logs in as "demo".
// Null when any step fails (the server's errorString() tells a failed start).
inline CBusinessManager* startLoggedIn(CPeerServer& peer, std::unique_ptr<UiEventLog>& ui,
                                       std::unique_ptr<BusProbe>& probe) {
    if (!peer.start()) {
        return nullptr;
    }
    CBusinessManager* registry = initCoreForTests(peer);
    ui = std::make_unique<UiEventLog>();
    probe = std::make_unique<BusProbe>();
    return registry && loginDemo(registry, *ui) ? registry : nullptr;
}

// Waits for the request of that action sent at or after from, until its
// answer has passed every module and what they posted has been delivered.
inline bool settleRequest(const CPeerServer& peer, BusProbe& probe, UiEventLog& ui,
                          const QString& action, int from) {
    CPeerLine line;
    return peer.waitForRequest(action, 5000, &line, from) && probe.waitForId(line.id) &&
           flushUi(ui);
}
