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
