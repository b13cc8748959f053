#pragma once
// Texts of test's to demo's child client, for the tests that drive it
// (ClientProcessSupport.h) with texts longer than a store's page.
#include <QString>

#include "ClientProcessSupport.h"
#include "MessageTestSupport.h"

// A text of test's (the children's server's sender) to demo's conversation:
// the one of demo and test ("u1001" or "u1002"), or a group of both. The
// server's id.
inline QString sendBigText(ClientChildServer& c, const QString& conversation, const QString& tag) {
    const bool group =
        conversation != QLatin1String("u1001") && conversation != QLatin1String("u1002");
    return sendTextTo(c.sender, group ? conversation : QStringLiteral("u1001"), bigText(tag),
                      group ? QStringLiteral("group") : QStringLiteral("user"))
        .value(QStringLiteral("id"))
        .toString();
}

// The same, once demo's client has handled the push (empty when not).
inline QString pushBigText(ClientChildServer& c, ClientProcess& client, const QString& conversation,
                           const QString& tag) {
    return client.pushed(sendBigText(c, conversation, tag));
}
