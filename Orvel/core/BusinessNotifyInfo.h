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
    // A message from the server: the login live when it was received
    // (CLoginEpoch; 0: none). Connection states and time-outs: 0.
    quint64 login = 0;
};
