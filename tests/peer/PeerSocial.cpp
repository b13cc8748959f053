#include "PeerSocial.h"

#include "PeerActions.h"
#include "PeerData.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <memory>

namespace {

// What the social actions changed on top of the data file.
struct SocialState {
    QMutex mutex;
    QSet<QString> online;
    QHash<QString, QJsonObject> userChanges;  // by user id: fields that replace the file's
    QList<QJsonObject> friendRequests;        // {"id", "from", "to", "message"}
    QList<QJsonObject> createdGroups;         // in the data file's shape
};

QMutex s_registryMutex;
QHash<const CPeerData*, std::weak_ptr<SocialState>> s_registry;

std::shared_ptr<SocialState> stateOf(CPeerData* data) {
    QMutexLocker lock(&s_registryMutex);
    return s_registry.value(data).lock();
}

QString text(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString();
}

QJsonObject dataOf(const CPeerRequest& request) {
    return request.message.value(QStringLiteral("data")).toObject();
}

qint64 now() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The file's user with the changes made by "modUser" and "setUser", md5 renewed.
QJsonObject userOf(CPeerData* data, SocialState& state, const QString& userId) {
    QJsonObject user = data->userJson(userId);
    if (user.isEmpty()) {
        return user;
    }
    QMutexLocker lock(&state.mutex);
    const QJsonObject changes = state.userChanges.value(userId);
    if (changes.isEmpty()) {
        return user;
    }
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        user.insert(it.key(), it.value());
    }
    user.remove(QStringLiteral("md5"));
    user.insert(QStringLiteral("md5"), CPeerData::md5Of(user));
    return user;
}

// The answer of a hash-gated list: only the hash when the client holds it.
QJsonObject gated(const QJsonObject& full, const QString& asked) {
    const QString md5 = text(full, "md5");
    return asked == md5 ? QJsonObject{{QStringLiteral("md5"), md5}} : full;
}

QJsonObject groupRawOf(CPeerData* data, SocialState& state, const QString& groupId) {
    for (const QJsonValue& g : data->raw().value(QStringLiteral("groups")).toArray()) {
        if (text(g.toObject(), "groupId") == groupId) {
            return g.toObject();
        }
    }
    QMutexLocker lock(&state.mutex);
    for (const QJsonObject& g : state.createdGroups) {
        if (text(g, "groupId") == groupId) {
            return g;
        }
    }
    return QJsonObject();
}

void registerGroupActions(CPeerActions& actions, const std::shared_ptr<SocialState>& state) {
    actions.registerAction(
        QStringLiteral("listGroup"), true,
        [](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            reply.answer = CPeerActions::success(
                req.message, gated(self.data()->groupList(req.userId), text(dataOf(req), "md5")));
        });

    actions.registerAction(
        QStringLiteral("queryGroup"), true,
        [state](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            const QJsonObject asked = dataOf(req);
            const QJsonObject raw = groupRawOf(self.data(), *state, text(asked, "groupId"));
            if (raw.isEmpty()) {
                reply.answer = CPeerActions::failure(req.message, QStringLiteral("0402"),
                                                     QStringLiteral("群聊不存在"));
                return;
            }
            QJsonObject group = self.data()->groupFor(raw, req.userId);
            if (group.isEmpty()) {
                reply.answer = CPeerActions::failure(req.message, QStringLiteral("0401"),
                                                     QStringLiteral("您已不在该群聊中"));
                return;
            }
            // Each part the client holds stays out of the answer.
            if (text(asked, "md5") == text(group, "md5")) {
                for (const char* key :
                     {"ownerId", "name", "intro", "disturb", "top", "topTime", "showName",
                      "joinTime", "createTime", "system", "count", "fixed"}) {
                    group.remove(QLatin1String(key));
                }
            }
            if (text(asked, "headMd5") == text(group, "headMd5")) {
                group.remove(QStringLiteral("heads"));
            }
            if (text(asked, "memberMd5") == text(group, "memberMd5")) {
                group.remove(QStringLiteral("members"));
                group.remove(QStringLiteral("count"));
            }
            reply.answer = CPeerActions::success(req.message, group);
        });

    actions.registerAction(
        QStringLiteral("createGroup"), true,
        [state](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            const QJsonObject asked = dataOf(req);
            QJsonArray members{QJsonObject{{QStringLiteral("userId"), req.userId},
                                           {QStringLiteral("role"), QStringLiteral("2")},
                                           {QStringLiteral("fixed"), false}}};
            for (const QString& id :
                 text(asked, "userIds").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                members.append(QJsonObject{{QStringLiteral("userId"), id},
                                           {QStringLiteral("role"), QStringLiteral("0")}});
            }
            const QJsonObject raw{
                {QStringLiteral("groupId"), QStringLiteral("g-") + CPeerActions::newId()},
                {QStringLiteral("name"), text(asked, "name")},
                {QStringLiteral("intro"), QString()},
                {QStringLiteral("ownerId"), req.userId},
                {QStringLiteral("createTime"), now()},
                {QStringLiteral("members"), members}};
            {
                QMutexLocker lock(&state->mutex);
                state->createdGroups.append(raw);
            }
            reply.answer =
                CPeerActions::success(req.message, self.data()->groupFor(raw, req.userId));
        });

    // Accepted as asked; the data file's groups stay as they are.
    for (const char* action : {"modGroup", "setGroup", "removeGroup", "quitGroup", "addGroupMember",
                               "removeGroupMember", "addGroupAdmin", "removeGroupAdmin"}) {
        actions.registerAction(QLatin1String(action), true,
                               [](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
                                   reply.answer = CPeerActions::success(
                                       req.message, QJsonObject{{QStringLiteral("groupId"),
                                                                 text(dataOf(req), "groupId")},
                                                                {QStringLiteral("time"), now()}});
                               });
    }
}

void registerFriendActions(CPeerActions& actions, const std::shared_ptr<SocialState>& state) {
    actions.registerAction(
        QStringLiteral("listFriend"), true,
        [](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            reply.answer = CPeerActions::success(
                req.message, gated(self.data()->friendList(req.userId), text(dataOf(req), "md5")));
        });

    actions.registerAction(
        QStringLiteral("addFriend"), true,
        [state](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            const QJsonObject asked = dataOf(req);
            if (self.data()->userJson(text(asked, "userId")).isEmpty()) {
                reply.answer = CPeerActions::failure(req.message, QStringLiteral("0001"),
                                                     QStringLiteral("用户不存在"));
                return;
            }
            const QJsonObject request{{QStringLiteral("id"), CPeerActions::newId()},
                                      {QStringLiteral("from"), req.userId},
                                      {QStringLiteral("to"), text(asked, "userId")},
                                      {QStringLiteral("message"), text(asked, "message")}};
            {
                QMutexLocker lock(&state->mutex);
                state->friendRequests.append(request);
            }
            reply.answer = CPeerActions::success(
                req.message, QJsonObject{{QStringLiteral("id"), text(request, "id")},
                                         {QStringLiteral("time"), now()}});
        });

    // Answers a request made to the asking user: accepted ones make friends.
    auto answerRequest = [state](bool accept) {
        return [state, accept](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            const QString id = text(dataOf(req), "id");
            QJsonObject found;
            {
                QMutexLocker lock(&state->mutex);
                for (int i = 0; i < state->friendRequests.size(); ++i) {
                    const QJsonObject& r = state->friendRequests.at(i);
                    if (text(r, "id") == id && text(r, "to") == req.userId) {
                        found = state->friendRequests.takeAt(i);
                        break;
                    }
                }
            }
            if (found.isEmpty()) {
                reply.answer = CPeerActions::failure(req.message, QStringLiteral("0001"),
                                                     QStringLiteral("好友请求不存在"));
                return;
            }
            if (accept) {
                self.data()->setFriends(text(found, "from"), req.userId, true);
            }
            reply.answer =
                CPeerActions::success(req.message, QJsonObject{{QStringLiteral("time"), now()}});
        };
    };
    actions.registerAction(QStringLiteral("acceptFriend"), true, answerRequest(true));
    actions.registerAction(QStringLiteral("refuseFriend"), true, answerRequest(false));

    actions.registerAction(QStringLiteral("removeFriend"), true,
                           [](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
                               const QString other = text(dataOf(req), "userId");
                               self.data()->setFriends(req.userId, other, false);
                               reply.answer = CPeerActions::success(
                                   req.message, QJsonObject{{QStringLiteral("userId"), other},
                                                            {QStringLiteral("time"), now()}});
                           });
}

void registerUserActions(CPeerActions& actions, const std::shared_ptr<SocialState>& state) {
    actions.registerAction(
        QStringLiteral("getUser"), true,
        [state](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            const QJsonObject asked = dataOf(req);
            const QJsonObject user = userOf(self.data(), *state, text(asked, "userId"));
            reply.answer =
                user.isEmpty()
                    ? CPeerActions::failure(req.message, QStringLiteral("0001"),
                                            QStringLiteral("用户不存在"))
                    : CPeerActions::success(req.message, gated(user, text(asked, "md5")));
        });

    actions.registerAction(
        QStringLiteral("searchUser"), true,
        [state](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            const QJsonObject asked = dataOf(req);
            const QString key = text(asked, "key");
            const int limit = asked.value(QStringLiteral("limit")).toInt(50);
            QJsonArray list;
            for (const QString& id : self.data()->userIds()) {
                if (list.size() >= limit || key.isEmpty()) {
                    break;
                }
                if (id.contains(key, Qt::CaseInsensitive) ||
                    self.data()->userName(id).contains(key, Qt::CaseInsensitive)) {
                    list.append(userOf(self.data(), *state, id));
                }
            }
            reply.answer =
                CPeerActions::success(req.message, QJsonObject{{QStringLiteral("list"), list}});
        });

    actions.registerAction(
        QStringLiteral("modUser"), true,
        [state](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
            const QJsonObject asked = dataOf(req);
            {
                QMutexLocker lock(&state->mutex);
                QJsonObject& changes = state->userChanges[req.userId];
                for (const char* key :
                     {"name", "mobile", "email", "telephone", "signature", "sex", "qq", "weiXin"}) {
                    if (asked.contains(QLatin1String(key))) {
                        changes.insert(QLatin1String(key), asked.value(QLatin1String(key)));
                    }
                }
            }
            reply.answer = CPeerActions::success(req.message);
        });

    // The pinned flag is the asking user's view of the contact; this server
    // keeps one view for everybody.
    actions.registerAction(QStringLiteral("setUser"), true,
                           [state](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
                               const QJsonObject asked = dataOf(req);
                               const bool top = asked.value(QStringLiteral("top")).toBool();
                               {
                                   QMutexLocker lock(&state->mutex);
                                   QJsonObject& changes = state->userChanges[text(asked, "userId")];
                                   changes.insert(QStringLiteral("isTop"), top);
                                   changes.insert(QStringLiteral("topTime"), top ? now() : 0);
                               }
                               reply.answer = CPeerActions::success(req.message);
                           });
}

void registerPresenceActions(CPeerActions& actions, const std::shared_ptr<SocialState>& state) {
    actions.registerAction(
        QStringLiteral("listOnline"), true,
        [state](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            QSet<QString> online;
            {
                QMutexLocker lock(&state->mutex);
                online = state->online;
            }
            online.insert(req.userId);
            QJsonArray list;
            for (const QString& id : self.data()->userIds()) {
                list.append(peerStatusData(self.data(), id, online.contains(id), now()));
            }
            reply.answer =
                CPeerActions::success(req.message, QJsonObject{{QStringLiteral("list"), list}});
        });
    actions.registerAction(QStringLiteral("unsubscribe"), true,
                           [](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
                               reply.answer = CPeerActions::success(req.message);
                           });
}

}  // namespace

void registerSocialActions(CPeerActions& actions) {
    auto state = std::make_shared<SocialState>();
    {
        QMutexLocker lock(&s_registryMutex);
        s_registry.insert(actions.data(), state);
    }
    registerGroupActions(actions, state);
    registerFriendActions(actions, state);
    registerUserActions(actions, state);
    registerPresenceActions(actions, state);
}

void setPeerOnline(CPeerData* data, const QStringList& userIds) {
    if (const auto state = stateOf(data)) {
        QMutexLocker lock(&state->mutex);
        state->online = QSet<QString>(userIds.begin(), userIds.end());
    }
}

QList<QJsonObject> peerFriendRequests(CPeerData* data) {
    if (const auto state = stateOf(data)) {
        QMutexLocker lock(&state->mutex);
        return state->friendRequests;
    }
    return {};
}

QJsonObject peerStatusData(CPeerData* data, const QString& userId, bool online, qint64 time) {
    // Each post's department, with its parents up to the company.
    QHash<QString, QString> parents;
    for (const QJsonValue& d : data->raw().value(QStringLiteral("departments")).toArray()) {
        parents.insert(text(d.toObject(), "departmentId"), text(d.toObject(), "parentId"));
    }
    QJsonArray paths;
    for (const QJsonValue& p : data->userJson(userId).value(QStringLiteral("position")).toArray()) {
        QStringList chain;
        for (QString id = text(p.toObject(), "departmentId"); !id.isEmpty() && !chain.contains(id);
             id = parents.value(id)) {
            chain.prepend(id);
        }
        paths.append(chain.join(QLatin1Char(',')));
    }
    return QJsonObject{
        {QStringLiteral("userId"), userId},
        {QStringLiteral("path"), paths},
        {QStringLiteral("status"), online ? QStringLiteral("online") : QStringLiteral("offline")},
        {QStringLiteral("time"), time}};
}
