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

// The content type of a withdraw marker: {"id": the withdrawn message}.
constexpr int kWithdrawMarker = 10;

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

QString CPeerMessages::nextId() {
    QMutexLocker lock(&m_mutex);
    return QStringLiteral("s%1").arg(++m_serial);
}

int CPeerMessages::unreadOf(const QString& viewerId, const QString& conversationId) const {
    QMutexLocker lock(&m_mutex);
    return m_unreadBy.value(viewerId).value(conversationId, 0);
}

void CPeerMessages::addHistory(const QJsonObject& message) {
    QMutexLocker lock(&m_mutex);
    m_history.append(message);
}

void CPeerMessages::countUnread(const QString& viewerId, const QString& conversationId) {
    QMutexLocker lock(&m_mutex);
    ++m_unreadBy[viewerId][conversationId];
}

void CPeerMessages::clearHistory() {
    QMutexLocker lock(&m_mutex);
    m_history.clear();
    m_unreadBy.clear();
}

bool CPeerMessages::forgetMessage(const QString& id) {
    QMutexLocker lock(&m_mutex);
    for (auto it = m_history.begin(); it != m_history.end(); ++it) {
        if (text(*it, "id") == id) {
            m_history.erase(it);
            return true;
        }
    }
    return false;
}

QJsonArray CPeerMessages::history(const QString& viewerId, const QString& conversationId) const {
    QMutexLocker lock(&m_mutex);
    return windowLocked(viewerId, conversationId, QString(), QString(), m_history.size(), false);
}

void CPeerMessages::failNext(const QString& action, const QString& code, const QString& msg,
                             int count, const QString& onlyId) {
    QMutexLocker lock(&m_mutex);
    m_failures.insert(action.toLower(), Failure{code, msg, count, onlyId});
}

void CPeerMessages::setUnread(const QString& conversationId, int unread) {
    QMutexLocker lock(&m_mutex);
    m_unread.insert(conversationId, unread);
}

void CPeerMessages::setRecentContacts(const QJsonArray& list) {
    QMutexLocker lock(&m_mutex);
    m_recentOverride = list;
}

void CPeerMessages::pushBeforeRecentContacts(bool on) {
    QMutexLocker lock(&m_mutex);
    m_pushBeforeRecent = on;
}

void CPeerMessages::textBeforeFetch(const QString& senderId) {
    QMutexLocker lock(&m_mutex);
    m_textBeforeFetch = senderId;
}

void CPeerMessages::groupTextDuringFetch(const QString& groupId, const QString& senderId,
                                         bool pushed) {
    QMutexLocker lock(&m_mutex);
    m_groupTextGroup = groupId;
    m_groupTextSender = senderId;
    m_groupTextPushed = pushed;
}

void CPeerMessages::acceptNextTextUnpushed(int msAfterLast) {
    QMutexLocker lock(&m_mutex);
    m_unpushedAfterLast = msAfterLast;
}

bool CPeerMessages::takeFailure(const QString& action, const QString& dataId, Failure* failure) {
    QMutexLocker lock(&m_mutex);
    auto it = m_failures.find(action.toLower());
    if (it == m_failures.end() || it->remaining <= 0 ||
        (!it->onlyId.isEmpty() && it->onlyId != dataId)) {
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
            // 1: the conversation alerts (the no-disturb mark is 0); a
            // group's flags are the viewer's own of that group.
            bool top = false;
            int disturb = 1;
            if (isGroup(it.value())) {
                const QJsonObject group = m_data->groupFor(m_data->groupRaw(it.key()), viewerId);
                top = group.value(QStringLiteral("top")).toBool(false);
                disturb = group.value(QStringLiteral("disturb")).toInt(1);
            }
            const int unread = m_unread.contains(it.key())
                                   ? m_unread.value(it.key())
                                   : m_unreadBy.value(viewerId).value(it.key(), 0);
            entries.append(QJsonObject{
                {QStringLiteral("lastMessage"), it.value()},
                {QStringLiteral("unread"), unread},
                {QStringLiteral("top"), top},
                {QStringLiteral("disturb"), disturb},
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

QJsonObject CPeerMessages::accept(CPeerActions& self, const QString& senderId,
                                  const QJsonObject& data, qint64 senderConnection,
                                  QString* refusal, bool push) {
    const QString targetId = text(data, "targetId");
    const bool group = text(data, "type").compare(QLatin1String("group"), Qt::CaseInsensitive) == 0;
    QStringList recipients;
    QString targetName;
    if (group) {
        const QStringList members = self.data()->groupMemberIds(targetId);
        if (!members.isEmpty() && !members.contains(senderId)) {
            *refusal = QStringLiteral("您已不在该群聊中");
            return QJsonObject();
        }
        targetName = self.data()->groupName(targetId);
        recipients = members;
        recipients.removeAll(senderId);
    } else {
        targetName = self.data()->userName(targetId);
        if (targetId != senderId) {
            recipients.append(targetId);
        }
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QJsonObject message =
        messageObject(nextId(), now, senderId, self.data()->userName(senderId), text(data, "type"),
                      targetId, targetName, data.value(QStringLiteral("msgType")).toInt(),
                      data.value(QStringLiteral("message")).toObject());
    bool pushed = push;
    {
        QMutexLocker lock(&m_mutex);
        if (m_unpushedAfterLast >= 0) {
            pushed = false;
            // The sender's view names the conversation by the target.
            for (auto it = m_history.crbegin(); it != m_history.crend(); ++it) {
                if (conversationFor(*it, senderId) == targetId) {
                    message.insert(
                        QStringLiteral("time"),
                        it->value(QStringLiteral("time")).toDouble() + m_unpushedAfterLast);
                    break;
                }
            }
            m_unpushedAfterLast = -1;
        }
        m_history.append(message);
        for (const QString& recipient : recipients) {
            ++m_unreadBy[recipient][conversationFor(message, recipient)];
        }
        // Sent from one of the sender's devices: read on all of them.
        m_unreadBy[senderId].remove(targetId);
    }
    if (pushed) {
        self.relay()->pushToUsers(recipients, QStringLiteral("message"), message);
        self.relay()->pushToUser(senderId, QStringLiteral("message"), message, senderConnection);
    }
    return message;
}

void CPeerMessages::registerActions(CPeerActions& actions) {
    {
        // A restarted server starts again from the data's messages.
        QMutexLocker lock(&m_mutex);
        m_history.clear();
        // The data's messages count as read: unread counts start with the
        // messages passed on while the server runs.
        m_unreadBy.clear();
        for (const QJsonValue& message : m_data->messages()) {
            m_history.append(message.toObject());
        }
    }

    // Scripted failures come first for every action of this file.
    const auto failed = [this](const CPeerRequest& req, CPeerReply& reply) {
        Failure failure;
        if (!takeFailure(text(req.message, "type"), text(dataOf(req), "id"), &failure)) {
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
            QString refusal;
            const QJsonObject message =
                accept(self, req.userId, dataOf(req), req.connection, &refusal);
            if (message.isEmpty()) {
                reply.answer = CPeerActions::failure(req.message, QStringLiteral("0401"), refusal);
                return;
            }
            reply.answer = CPeerActions::success(
                req.message, QJsonObject{{QStringLiteral("id"), text(message, "id")},
                                         {QStringLiteral("time"), message.value("time")}});
        });

    // Only the sender withdraws a message; the other side (and the sender's
    // other sessions) get the withdraw marker as a "message", which also
    // stays in the history for those who are offline.
    actions.registerAction(
        QStringLiteral("removeMessage"), true,
        [this, failed](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            if (failed(req, reply)) {
                return;
            }
            const QJsonObject data = dataOf(req);
            const QString withdrawn = text(data, "id");
            QJsonObject original;
            {
                QMutexLocker lock(&m_mutex);
                for (const QJsonObject& message : m_history) {
                    if (text(message, "id") == withdrawn) {
                        original = message;
                    }
                }
            }
            if (!original.isEmpty() && text(original, "sourceId") != req.userId) {
                reply.answer = CPeerActions::failure(req.message, QStringLiteral("0001"),
                                                     QStringLiteral("只能撤回自己发送的消息"));
                return;
            }
            const QString belong =
                original.isEmpty() ? text(data, "belong") : text(original, "type");
            const bool group = belong.compare(QLatin1String("group"), Qt::CaseInsensitive) == 0;
            const QString chatId =
                original.isEmpty() ? text(data, "chatId") : conversationFor(original, req.userId);
            QStringList recipients;
            if (group) {
                recipients = self.data()->groupMemberIds(chatId);
                recipients.removeAll(req.userId);
            } else if (!chatId.isEmpty() && chatId != req.userId) {
                recipients.append(chatId);
            }
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const QJsonObject marker = messageObject(
                nextId(), now, req.userId, self.data()->userName(req.userId), belong, chatId,
                group ? self.data()->groupName(chatId) : self.data()->userName(chatId),
                kWithdrawMarker, QJsonObject{{QStringLiteral("id"), withdrawn}});
            {
                QMutexLocker lock(&m_mutex);
                m_history.erase(std::remove_if(m_history.begin(), m_history.end(),
                                               [&](const QJsonObject& message) {
                                                   return text(message, "id") == withdrawn;
                                               }),
                                m_history.end());
                if (!chatId.isEmpty()) {
                    m_history.append(marker);
                }
            }
            reply.answer = CPeerActions::success(
                req.message, QJsonObject{{QStringLiteral("id"), text(marker, "id")},
                                         {QStringLiteral("time"), double(now)}});
            self.relay()->pushToUsers(recipients, QStringLiteral("message"), marker);
            self.relay()->pushToUser(req.userId, QStringLiteral("message"), marker, req.connection);
        });

    // The conversation is read on every device of the user.
    actions.registerAction(
        QStringLiteral("read"), true,
        [this, failed](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            if (failed(req, reply)) {
                return;
            }
            const QJsonObject data = dataOf(req);
            {
                QMutexLocker lock(&m_mutex);
                m_unreadBy[req.userId].remove(text(data, "id"));
            }
            reply.answer = CPeerActions::success(req.message);
            self.relay()->pushToUser(req.userId, QStringLiteral("read"),
                                     QJsonObject{{QStringLiteral("id"), text(data, "id")},
                                                 {QStringLiteral("type"), text(data, "type")}},
                                     req.connection);
        });

    actions.registerAction(
        QStringLiteral("listLastContact"), true,
        [this, failed](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
            const qint64 fromTime =
                qint64(dataOf(req).value(QStringLiteral("fromTime")).toDouble());
            QJsonArray list;
            bool pushFirst = false;
            {
                QMutexLocker lock(&m_mutex);
                list = recentLocked(req.userId, fromTime);
                pushFirst = m_pushBeforeRecent;
            }
            if (pushFirst) {
                for (const QJsonValue& entry : list) {
                    reply.pushesFirst.append(CPeerActions::pushEnvelope(
                        QStringLiteral("message"),
                        entry.toObject().value(QStringLiteral("lastMessage")).toObject()));
                }
            }
            // A scripted failure still comes after the pushes: a sync cut
            // short once the new messages began to arrive.
            if (failed(req, reply)) {
                return;
            }
            reply.answer =
                CPeerActions::success(req.message, QJsonObject{{QStringLiteral("list"), list}});
        });

    actions.registerAction(
        QStringLiteral("listMessage"), true,
        [this, failed](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            if (failed(req, reply)) {
                return;
            }
            const QJsonObject data = dataOf(req);
            QString sender;
            QString group;
            QString groupSender;
            bool groupPushed = true;
            {
                QMutexLocker lock(&m_mutex);
                sender = m_textBeforeFetch;
                group = m_groupTextGroup;
                groupSender = m_groupTextSender;
                groupPushed = m_groupTextPushed;
            }
            if (!group.isEmpty() && group != text(data, "id")) {
                QString refusal;
                accept(
                    self, groupSender,
                    QJsonObject{
                        {QStringLiteral("targetId"), group},
                        {QStringLiteral("type"), QStringLiteral("group")},
                        {QStringLiteral("msgType"), 2},
                        {QStringLiteral("message"),
                         QJsonObject{{QStringLiteral("txt"), QStringLiteral("同步时群里收到的")}}}},
                    0, &refusal, groupPushed);
            }
            if (!sender.isEmpty() && sender == text(data, "id")) {
                QString refusal;
                accept(
                    self, sender,
                    QJsonObject{
                        {QStringLiteral("targetId"), req.userId},
                        {QStringLiteral("type"), QStringLiteral("user")},
                        {QStringLiteral("msgType"), 2},
                        {QStringLiteral("message"),
                         QJsonObject{{QStringLiteral("txt"), QStringLiteral("取消息前收到的")}}}},
                    0, &refusal);
            }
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
