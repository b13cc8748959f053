#pragma once

#include "PeerActions.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// Small helpers of the server's action handlers.
namespace peerjson {

// The text under the key ("" when absent or no text).
inline QString text(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString();
}

// The request's "data" object.
inline QJsonObject dataOf(const CPeerRequest& request) {
    return request.message.value(QStringLiteral("data")).toObject();
}

inline qint64 now() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The answer of a hash-gated list: only the hash when the client holds it.
inline QJsonObject gated(const QJsonObject& full, const QString& asked) {
    const QString md5 = text(full, "md5");
    return asked == md5 ? QJsonObject{{QStringLiteral("md5"), md5}} : full;
}

}  // namespace peerjson
