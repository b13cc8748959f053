#pragma once
// One queued notification of the business bus: a message from the server, a
// change of the connection, or a request that timed out.
#include <QJsonObject>

#include "BasicData.h"

class BusinessNotifyInfo : public CBasicData {
public:
    BusinessNotifyInfo() = default;
    BusinessNotifyInfo(const QJsonObject& message, int kind) : kind(kind), message(message) {}

    // id, name, value, kind and message.
    void copyFrom(const CBasicData& source) override;

    // BusinessNotifyKind of Protocol.h.
    int kind = 0;
    // The received message; empty for connection states; the request for a time-out.
    QJsonObject message;
    // The login it belongs to (CLoginEpoch; 0: none): a message's is the one
    // live when it was received, a time-out's the one its request was sent
    // for. Connection states: 0.
    quint64 login = 0;
};
