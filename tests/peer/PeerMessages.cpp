#include "PeerMessages.h"

#include "PeerActions.h"
#include "PeerData.h"

#include <QDateTime>
#include <QMutexLocker>

#include <algorithm>

namespace {

QString text(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString();
}

QJsonObject dataOf(const CPeerRequest& request) {
    return request.message.value(QStringLiteral("data")).toObject();
}

bool isGroup(const QJsonObject& message) {
    return text(message, "type").compare(QLatin1String("group"), Qt::CaseInsensitive) == 0;
}

QString groupOf(const QJsonObject& message) {
    const QString group = text(message, "groupId");
    return group.isEmpty() ? text(message, "targetId") : group;
}

// The conversation the message belongs to for that viewer; "" when the
// viewer takes no part in it. Group messages are visible to everyone.
QString conversationFor(const QJsonObject& message, const QString& viewerId) {
    if (isGroup(message)) {
        return groupOf(message);
    }
    const QString source = text(message, "sourceId");
    const QString target = text(message, "targetId");
    if (source == viewerId) {
        return target;
    }
    return target == viewerId ? source : QString();
}

}  // namespace

CPeerMessages::CPeerMessages(CPeerData* data) : m_data(data) {}

QJsonObject CPeerMessages::messageObject(const QString& id, qint64 time, const QString& sourceId,
                                         const QString& sourceName, const QString& type,
                                         const QString& targetId, const QString& targetName,
                                         int msgType, const QJsonObject& content) {
    QJsonObject message{
        {QStringLiteral("id"), id},
        {QStringLiteral("time"), double(time)},
        {QStringLiteral("sourceId"), sourceId},
        {QStringLiteral("sourceName"), sourceName},
        {QStringLiteral("type"), type},
        {QStringLiteral("targetId"), targetId},
        {QStringLiteral("targetName"), targetName},
        {QStringLiteral("msgType"), msgType},
        {QStringLiteral("message"), content},
    };
    if (type == QLatin1String("group")) {
        message.insert(QStringLiteral("groupId"), targetId);
        message.insert(QStringLiteral("groupName"), targetName);
    }
    return message;
}

void CPeerMessages::addHistory(const QJsonObject& message) {
    QMutexLocker lock(&m_mutex);
    m_history.append(message);
}

void CPeerMessages::clearHistory() {
    QMutexLocker lock(&m_mutex);
    m_history.clear();
}

QJsonArray CPeerMessages::history(const QString& viewerId, const QString& conversationId) const {
    QMutexLocker lock(&m_mutex);
    return windowLocked(viewerId, conversationId, QString(), QString(), m_history.size(), false);
}

void CPeerMessages::failNext(const QString& action, const QString& code, const QString& msg,
                             int count) {
    QMutexLocker lock(&m_mutex);
    m_failures.insert(action.toLower(), Failure{code, msg, count});
}

void CPeerMessages::setUnread(const QString& conversationId, int unread) {
    QMutexLocker lock(&m_mutex);
    m_unread.insert(conversationId, unread);
}

void CPeerMessages::setRecentContacts(const QJsonArray& list) {
    QMutexLocker lock(&m_mutex);
    m_recentOverride = list;
}

bool CPeerMessages::takeFailure(const QString& action, Failure* failure) {
    QMutexLocker lock(&m_mutex);
    auto it = m_failures.find(action.toLower());
    if (it == m_failures.end() || it->remaining <= 0) {
        return false;
    }
    *failure = *it;
    if (--it->remaining <= 0) {
        m_failures.erase(it);
    }
    return true;
}

QJsonArray CPeerMessages::windowLocked(const QString& viewerId, const QString& conversationId,
                                       const QString& fromId, const QString& toId, int limit,
                                       bool newestFirst) const {
    QList<QJsonObject> messages;
    for (const QJsonObject& message : m_history) {
        if (conversationFor(message, viewerId) == conversationId) {
            messages.append(message);
        }
    }
    // Strictly after fromId and strictly before toId; an id the history does
    // not hold sets no bound.
    int begin = 0;
    int end = messages.size();
    for (int i = 0; i < messages.size(); ++i) {
        const QString id = text(messages.at(i), "id");
        if (!fromId.isEmpty() && id == fromId) {
            begin = i + 1;
        }
        if (!toId.isEmpty() && id == toId) {
            end = i;
        }
    }
    QJsonArray out;
    if (begin >= end || limit <= 0) {
        return out;
    }
    if (newestFirst) {
        for (int i = end - 1; i >= std::max(begin, end - limit); --i) {
            out.append(messages.at(i));
        }
    } else {
        for (int i = begin; i < std::min(end, begin + limit); ++i) {
            out.append(messages.at(i));
        }
    }
    return out;
}

QJsonArray CPeerMessages::recentLocked(const QString& viewerId, qint64 fromTime) const {
    if (!m_recentOverride.isEmpty()) {
        return m_recentOverride;
    }
    // The last message of every conversation of the viewer, newest first.
    QHash<QString, QJsonObject> last;
    for (const QJsonObject& message : m_history) {
        const QString conversation = conversationFor(message, viewerId);
        if (!conversation.isEmpty()) {
            last.insert(conversation, message);
        }
    }
    QList<QJsonObject> entries;
    for (auto it = last.constBegin(); it != last.constEnd(); ++it) {
        if (qint64(it->value(QStringLiteral("time")).toDouble()) > fromTime) {
            entries.append(QJsonObject{
                {QStringLiteral("lastMessage"), it.value()},
                {QStringLiteral("unread"), m_unread.value(it.key(), 0)},
                {QStringLiteral("top"), false},
                {QStringLiteral("disturb"), 0},
            });
        }
    }
    std::sort(entries.begin(), entries.end(), [](const QJsonObject& a, const QJsonObject& b) {
        const auto timeOf = [](const QJsonObject& entry) {
            return entry.value(QStringLiteral("lastMessage"))
                .toObject()
                .value(QStringLiteral("time"))
                .toDouble();
        };
        return timeOf(a) > timeOf(b);
    });
    QJsonArray out;
    for (const QJsonObject& entry : entries) {
        out.append(entry);
    }
    return out;
}

void CPeerMessages::registerActions(CPeerActions& actions) {
    {
        // A restarted server starts again from the data's messages.
        QMutexLocker lock(&m_mutex);
        m_history.clear();
        for (const QJsonValue& message : m_data->messages()) {
            m_history.append(message.toObject());
        }
    }

    // Scripted failures come first for every action of this file.
    const auto failed = [this](const CPeerRequest& req, CPeerReply& reply) {
        Failure failure;
        if (!takeFailure(text(req.message, "type"), &failure)) {
            return false;
        }
        reply.answer = CPeerActions::failure(req.message, failure.code, failure.msg);
        return true;
    };

    actions.registerAction(
        QStringLiteral("message"), true,
        [this, failed](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            if (failed(req, reply)) {
                return;
            }
            const QJsonObject data = dataOf(req);
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            QString id;
            {
                QMutexLocker lock(&m_mutex);
                id = QStringLiteral("s%1").arg(++m_serial);
            }
            const QString targetId = text(data, "targetId");
            addHistory(messageObject(id, now, req.userId, self.data()->userName(req.userId),
                                     text(data, "type"), targetId, self.data()->userName(targetId),
                                     data.value(QStringLiteral("msgType")).toInt(),
                                     data.value(QStringLiteral("message")).toObject()));
            reply.answer = CPeerActions::success(
                req.message,
                QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("time"), double(now)}});
        });

    actions.registerAction(
        QStringLiteral("removeMessage"), true,
        [this, failed](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
            if (failed(req, reply)) {
                return;
            }
            const QString withdrawn = text(dataOf(req), "id");
            QString id;
            {
                QMutexLocker lock(&m_mutex);
                m_history.erase(std::remove_if(m_history.begin(), m_history.end(),
                                               [&](const QJsonObject& message) {
                                                   return text(message, "id") == withdrawn;
                                               }),
                                m_history.end());
                id = QStringLiteral("s%1").arg(++m_serial);
            }
            reply.answer = CPeerActions::success(
                req.message,
                QJsonObject{{QStringLiteral("id"), id},
                            {QStringLiteral("time"), double(QDateTime::currentMSecsSinceEpoch())}});
        });

    actions.registerAction(QStringLiteral("read"), true,
                           [failed](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
                               if (!failed(req, reply)) {
                                   reply.answer = CPeerActions::success(req.message);
                               }
                           });

    actions.registerAction(
        QStringLiteral("listLastContact"), true,
        [this, failed](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
            if (failed(req, reply)) {
                return;
            }
            const qint64 fromTime =
                qint64(dataOf(req).value(QStringLiteral("fromTime")).toDouble());
            QJsonArray list;
            {
                QMutexLocker lock(&m_mutex);
                list = recentLocked(req.userId, fromTime);
            }
            reply.answer =
                CPeerActions::success(req.message, QJsonObject{{QStringLiteral("list"), list}});
        });

    actions.registerAction(
        QStringLiteral("listMessage"), true,
        [this, failed](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
            if (failed(req, reply)) {
                return;
            }
            const QJsonObject data = dataOf(req);
            const bool newestFirst =
                text(data, "order").compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0;
            QJsonArray list;
            {
                QMutexLocker lock(&m_mutex);
                list = windowLocked(req.userId, text(data, "id"), text(data, "fromId"),
                                    text(data, "toId"), text(data, "limit").toInt(), newestFirst);
            }
            reply.answer =
                CPeerActions::success(req.message, QJsonObject{{QStringLiteral("list"), list}});
        });
}
