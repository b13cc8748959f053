#pragma once
// The presence module: asks for the online states of the people in the
// logged-in user's companies ("listOnline") while the organisation tree is
// shown, follows the "status" pushes, keeps the states in the data manager's
// state list and tells the windows with events 30 and 31. The subscription is
// the server's; the module keeps no state.
#include <QJsonObject>

#include "BusinessBase.h"

class CBusState : public CBusinessBase {
public:
    CBusState();
    ~CBusState() override;

    // "listOnline" {"corpId": the ids of the user's companies joined by ","}.
    void subscribe();
    // "unsubscribe" {}, then empties the stored states at once.
    void unsubscribe();

    bool onResponse(QJsonObject message) override;
    bool onServerRequest(QJsonObject message) override;

    // Stores every listed state; event 30 with all of them.
    void onOnlineList(const QJsonObject& answer);
    // Stores the pushed state; event 31.
    void onStatusPush(const QJsonObject& push);
};
