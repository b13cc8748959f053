/*
 * Serves the contact side of a test message server: friend requests and friendships, profiles,
 * user search, pinned contacts and who is online. Profiles and friendships live in CPeerData,
 * while a SocialState, shared by the handlers and listeners, holds what the data does not. A
 * handler typically reads or changes one of these, fills the reply, then pushes the change through
 * the relay to the other people and sessions concerned. The free functions at the end let a test
 * reset, set or read the same state by its CPeerData pointer, so registerSocialActions has to run
 * first for them to have an effect.
 */
#include "PeerSocial.h"

#include "PeerActions.h"
#include "PeerData.h"
#include "PeerJson.h"
#include "PeerGroups.h"
#include "PeerRelay.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <memory>

namespace {

using peerjson::dataOf;
using peerjson::gated;
using peerjson::now;
using peerjson::text;

// What the social actions keep beside the data: presence a test set, the
// friend requests not yet answered, and each user's pinned contacts.
struct SocialState {
    // Guards the three containers below. It is not recursive, so code holding it must not call
    // userOf, which takes it again; the handlers also let go of it before they push through the
    // relay.
    QMutex mutex;
    // Only what setPeerOnline put here. Users with a real session are not added; listOnline joins
    // the two when it answers.
    QSet<QString> online;
    QList<QJsonObject> friendRequests;            // {"id", "from", "to", "message", "time"}
    QHash<QString, QHash<QString, qint64>> pins;  // viewer -> pinned user -> topTime
};

// Guards the registry map alone, never the contents of a state, which have their own mutex.
QMutex s_registryMutex;
// Finds the state belonging to a data object for callers that have no handler at hand. The
// pointers are weak so that the map does not keep a state alive: the captured copies in the
// handlers own it.
QHash<const CPeerData*, std::weak_ptr<SocialState>> s_registry;

// Gives null both for data never registered, where the map returns an empty weak pointer, and for
// data whose handlers are gone. Callers must test the result; while they hold it the state stays
// alive.
std::shared_ptr<SocialState> stateOf(CPeerData* data) {
    QMutexLocker lock(&s_registryMutex);
    return s_registry.value(data).lock();
}

// The user as the viewer sees it: the profile with the viewer's own pin, md5 renewed.
QJsonObject userOf(CPeerData* data, SocialState& state, const QString& userId,
                   const QString& viewerId) {
    // An unknown user comes back as an empty object, which getUser takes as its sign to fail.
    QJsonObject user = data->userJson(userId);
    if (user.isEmpty()) {
        return user;
    }
    QMutexLocker lock(&state.mutex);
    // A missing viewer gives an empty hash, so somebody who pinned nobody gets the profile
    // untouched, with the md5 it came with.
    const auto pins = state.pins.value(viewerId);
    if (!pins.contains(userId)) {
        return user;
    }
    user.insert(QStringLiteral("isTop"), true);
    user.insert(QStringLiteral("topTime"), double(pins.value(userId)));
    // The old hash is taken out before the new one is computed, so that it does not count as part
    // of the content. The new one covers isTop and topTime, so two viewers of one user can hold
    // different hashes.
    user.remove(QStringLiteral("md5"));
    user.insert(QStringLiteral("md5"), CPeerData::md5Of(user));
    return user;
}

// The "addFriend" push of a held request, as the asked user's client reads it.
QJsonObject helloOf(CPeerData* data, const QJsonObject& request) {
    // The name is looked up at each push, not stored with the request, so a later login shows the
    // name the sender has by then.
    return QJsonObject{{QStringLiteral("userId"), text(request, "from")},
                       {QStringLiteral("name"), data->userName(text(request, "from"))},
                       {QStringLiteral("id"), text(request, "id")},
                       {QStringLiteral("time"), request.value(QStringLiteral("time")).toDouble()},
                       {QStringLiteral("message"), text(request, "message")},
                       {QStringLiteral("status"), 0}};
}

// The handlers that need the requests capture the shared pointer by value, which is what keeps the
// state alive after registration returns.
void registerFriendActions(CPeerActions& actions, const std::shared_ptr<SocialState>& state) {
    actions.registerAction(
        QStringLiteral("listFriend"), true,
        [](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            reply.answer = CPeerActions::success(
                req.message, gated(self.data()->friendList(req.userId), text(dataOf(req), "md5")));
        });

    // Held until answered; pushed now when the asked user is online, and at
    // each of its logins until then.
    actions.registerAction(
        QStringLiteral("addFriend"), true,
        [state](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            const QJsonObject asked = dataOf(req);
            const QString to = text(asked, "userId");
            if (self.data()->userJson(to).isEmpty()) {
                reply.answer = CPeerActions::failure(req.message, QStringLiteral("0001"),
                                                     QStringLiteral("用户不存在"));
                return;
            }
            if (to == req.userId) {
                reply.answer = CPeerActions::failure(req.message, QStringLiteral("0001"),
                                                     QStringLiteral("不能添加自己为好友"));
                return;
            }
            if (self.data()->areFriends(req.userId, to)) {
                reply.answer = CPeerActions::failure(req.message, QStringLiteral("0001"),
                                                     QStringLiteral("对方已经是您的好友"));
                return;
            }
            // Built in full before the lock is taken. These keys are the ones helloOf and
            // answerRequest read back, and requests loaded by resetPeerSocial need the same ones.
            const QJsonObject request{{QStringLiteral("id"), CPeerActions::newId()},
                                      {QStringLiteral("from"), req.userId},
                                      {QStringLiteral("to"), to},
                                      {QStringLiteral("message"), text(asked, "message")},
                                      {QStringLiteral("time"), double(now())}};
            {
                // One request per pair: asking again replaces the earlier one.
                QMutexLocker lock(&state->mutex);
                QList<QJsonObject>& held = state->friendRequests;
                // Runs backwards because removeAt shifts only the entries behind i, which have
                // been checked already. The new request then goes to the end with a new id, so an
                // answer naming the replaced id finds nothing.
                for (int i = held.size() - 1; i >= 0; --i) {
                    if (text(held.at(i), "from") == req.userId && text(held.at(i), "to") == to) {
                        held.removeAt(i);
                    }
                }
                held.append(request);
            }
            reply.answer = CPeerActions::success(
                req.message, QJsonObject{{QStringLiteral("id"), text(request, "id")},
                                         {QStringLiteral("time"), now()}});
            // Pushed after the lock's block has ended, from the local copy of the request, so the
            // relay is never entered with the state locked.
            self.relay()->pushToUser(to, QStringLiteral("addFriend"),
                                     helloOf(self.data(), request));
        });

    // Answers a request made to the asking user: accepted ones make friends.
    // The asker hears of it ("acceptFriend" / "refuseFriend"), and so do the
    // answering user's other sessions.
    auto answerRequest = [state](bool accept) {
        // One body serves both actions: the outer call fixes accept, and the lambda it returns is
        // the handler. Both copies hold the state.
        return [state, accept](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            const QJsonObject asked = dataOf(req);
            const QString id = text(asked, "id");
            QJsonObject found;
            {
                QMutexLocker lock(&state->mutex);
                for (int i = 0; i < state->friendRequests.size(); ++i) {
                    const QJsonObject& r = state->friendRequests.at(i);
                    // The id alone is not enough: the request must also be addressed to the asking
                    // user, so neither its sender nor a third person can answer it.
                    if (text(r, "id") == id && text(r, "to") == req.userId) {
                        // Finding and taking happen under one lock, so of two answers to the same
                        // request only one gets it and the other is told it does not exist. After
                        // takeAt the reference r no longer names this request, hence the copy and
                        // the break at once.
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
            const QString from = text(found, "from");
            if (accept) {
                self.data()->setFriends(from, req.userId, true);
            }
            const qint64 time = now();
            reply.answer =
                CPeerActions::success(req.message, QJsonObject{{QStringLiteral("time"), time}});
            QJsonObject push{{QStringLiteral("id"), id},
                             {QStringLiteral("userId"), req.userId},
                             {QStringLiteral("name"), self.data()->userName(req.userId)},
                             {QStringLiteral("time"), time}};
            if (!accept) {
                push.insert(QStringLiteral("reason"), text(asked, "reason"));
            }
            const QString action =
                accept ? QStringLiteral("acceptFriend") : QStringLiteral("refuseFriend");
            self.relay()->pushToUser(from, action, push);
            self.relay()->pushToUser(req.userId, action, push, req.connection);
        };
    };
    actions.registerAction(QStringLiteral("acceptFriend"), true, answerRequest(true));
    actions.registerAction(QStringLiteral("refuseFriend"), true, answerRequest(false));

    actions.registerAction(
        QStringLiteral("removeFriend"), true,
        [](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            const QString other = text(dataOf(req), "userId");
            // Read before the friendship is cleared, since afterwards it could not be told whether
            // there had been one. Removing somebody who was no friend still succeeds, but pushes
            // nothing.
            const bool were = self.data()->areFriends(req.userId, other);
            self.data()->setFriends(req.userId, other, false);
            const qint64 time = now();
            reply.answer = CPeerActions::success(
                req.message,
                QJsonObject{{QStringLiteral("userId"), other}, {QStringLiteral("time"), time}});
            if (were) {
                // Each side is told whom it lost.
                self.relay()->pushToUser(other, QStringLiteral("removeFriend"),
                                         QJsonObject{{QStringLiteral("userId"), req.userId},
                                                     {QStringLiteral("time"), time}});
                self.relay()->pushToUser(
                    req.userId, QStringLiteral("removeFriend"),
                    QJsonObject{{QStringLiteral("userId"), other}, {QStringLiteral("time"), time}},
                    req.connection);
            }
        });
}

void registerUserActions(CPeerActions& actions, const std::shared_ptr<SocialState>& state) {
    actions.registerAction(
        QStringLiteral("getUser"), true,
        [state](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            const QJsonObject asked = dataOf(req);
            // Uses the viewer's version of the profile, so pinning or unpinning the contact also
            // changes the hash that the client's md5 is compared with.
            const QJsonObject user = userOf(self.data(), *state, text(asked, "userId"), req.userId);
            reply.answer =
                user.isEmpty()
                    ? CPeerActions::failure(req.message, QStringLiteral("0001"),
                                            QStringLiteral("用户不存在"))
                    : CPeerActions::success(req.message, gated(user, text(asked, "md5")));
        });

    // People of the company by id, name or mobile number; the client adds the
    // matching groups it holds itself.
    actions.registerAction(QStringLiteral("searchUser"), true,
                           [state](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
                               const QJsonObject asked = dataOf(req);
                               const QString key = text(asked, "key");
                               const int limit = asked.value(QStringLiteral("limit")).toInt(50);
                               QJsonArray list;
                               for (const QString& id : self.data()->userIds()) {
                                   // Tested before each user is looked at: an empty key or a limit
                                   // of 0 gives an empty list, and with a limit of 2 the loop ends
                                   // as the third user comes up. Matches keep the order of
                                   // userIds.
                                   if (list.size() >= limit || key.isEmpty()) {
                                       break;
                                   }
                                   const QJsonObject user =
                                       userOf(self.data(), *state, id, req.userId);
                                   if (id.contains(key, Qt::CaseInsensitive) ||
                                       text(user, "name").contains(key, Qt::CaseInsensitive) ||
                                       text(user, "mobile").contains(key)) {
                                       list.append(user);
                                   }
                               }
                               reply.answer = CPeerActions::success(
                                   req.message, QJsonObject{{QStringLiteral("list"), list}});
                           });

    // The new profile goes to every session but the one that sent it.
    actions.registerAction(
        QStringLiteral("modUser"), true,
        [](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            const QJsonObject asked = dataOf(req);
            // Copies just the listed keys, and those only when the request has them. Other keys,
            // such as a user id, are dropped, and a field left out is not mistaken for one set to
            // empty.
            QJsonObject fields;
            for (const char* key :
                 {"name", "mobile", "email", "telephone", "signature", "sex", "qq", "weiXin"}) {
                if (asked.contains(QLatin1String(key))) {
                    fields.insert(QLatin1String(key), asked.value(QLatin1String(key)));
                }
            }
            self.data()->changeUser(req.userId, fields);
            reply.answer = CPeerActions::success(req.message);
            // Read again after the change, so the push carries the new values. It is the plain
            // profile without a pin, because one push goes to many users and a pin belongs to a
            // single viewer.
            self.relay()->pushToUsers(self.relay()->onlineUserIds(), QStringLiteral("modUser"),
                                      self.data()->userJson(req.userId), req.connection);
        });

    // The pinned flag is the asking user's view of the contact; its other
    // sessions are told.
    actions.registerAction(
        QStringLiteral("setUser"), true,
        [state](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            const QJsonObject asked = dataOf(req);
            const QString userId = text(asked, "userId");
            const bool top = asked.value(QStringLiteral("top")).toBool();
            {
                QMutexLocker lock(&state->mutex);
                // The subscript creates the user's hash on first use. The reference into the map
                // is valid only while the lock is held. Pinning a contact again replaces its time
                // with the current one.
                QHash<QString, qint64>& pins = state->pins[req.userId];
                if (top) {
                    pins.insert(userId, now());
                } else {
                    pins.remove(userId);
                }
            }
            reply.answer = CPeerActions::success(req.message);
            self.relay()->pushToUser(
                req.userId, QStringLiteral("setUser"),
                QJsonObject{{QStringLiteral("userId"), userId}, {QStringLiteral("top"), top}},
                req.connection);
        });
}

void registerPresenceActions(CPeerActions& actions, const std::shared_ptr<SocialState>& state) {
    // Lists everybody, and subscribes the session to the "status" pushes.
    actions.registerAction(
        QStringLiteral("listOnline"), true,
        [state](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            // Joins three sources: the users a test set, those the relay has sessions for, and the
            // asker. With u1 set, u2 connected and u3 asking, these three are listed as online and
            // everybody else as offline.
            QSet<QString> online;
            {
                QMutexLocker lock(&state->mutex);
                online = state->online;
            }
            for (const QString& id : self.relay()->onlineUserIds()) {
                online.insert(id);
            }
            online.insert(req.userId);
            QJsonArray list;
            // Goes through the users of the data, not the online set, so offline people are listed
            // too and an online id unknown to the data is left out.
            for (const QString& id : self.data()->userIds()) {
                list.append(peerStatusData(self.data(), id, online.contains(id), now()));
            }
            reply.answer =
                CPeerActions::success(req.message, QJsonObject{{QStringLiteral("list"), list}});
            // A request with connection 0 gets the list but no subscription, as there is no
            // session to push to.
            if (req.connection != 0) {
                self.relay()->subscribe(req.connection);
            }
        });
    actions.registerAction(QStringLiteral("unsubscribe"), true,
                           [](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
                               self.relay()->unsubscribe(req.connection);
                               reply.answer = CPeerActions::success(req.message);
                           });

    // Both pointers are read once and captured raw by the listeners, so the relay must exist at
    // registration, and both objects must outlive any call to a listener.
    CPeerData* data = actions.data();
    CPeerRelay* relay = actions.relay();
    // Passes on what the relay reports about sessions. Changes made with setPeerOnline do not come
    // through here; they show in the next listOnline.
    relay->setPresenceListener([data, relay](const QString& userId, bool online) {
        relay->pushToSubscribers(QStringLiteral("status"),
                                 peerStatusData(data, userId, online, now()));
    });
    // A held friend request reaches its user at every login until answered.
    relay->setLoginListener([data, relay, state](qint64 connection, const QString& userId) {
        QList<QJsonObject> held;
        {
            QMutexLocker lock(&state->mutex);
            // Copied so that the pushes below run without the lock. Nothing is removed here: a
            // request leaves the list when it is answered, replaced or reset.
            held = state->friendRequests;
        }
        for (const QJsonObject& request : held) {
            if (text(request, "to") == userId) {
                relay->pushToSession(connection, QStringLiteral("addFriend"),
                                     helloOf(data, request));
            }
        }
    });
}

}  // namespace

void registerSocialActions(CPeerActions& actions) {
    // Each call makes a fresh state. Once this function returns, only the copies held by handlers
    // and the login listener own it.
    auto state = std::make_shared<SocialState>();
    {
        QMutexLocker lock(&s_registryMutex);
        // Registering again for the same data replaces the entry, so the test functions then reach
        // the newer state.
        s_registry.insert(actions.data(), state);
    }
    registerGroupActions(actions);
    registerFriendActions(actions, state);
    registerUserActions(actions, state);
    registerPresenceActions(actions, state);
}

// Drops all pins and replaces the pending requests, either with those in the data's
// "friendRequests" or with none. The online set stays as it is, and nobody is sent a push.
void resetPeerSocial(CPeerData* data, bool withDataRequests) {
    const auto state = stateOf(data);
    if (!state) {
        return;
    }
    QList<QJsonObject> requests;
    if (withDataRequests) {
        for (const QJsonValue& r : data->raw().value(QStringLiteral("friendRequests")).toArray()) {
            requests.append(r.toObject());
        }
    }
    QMutexLocker lock(&state->mutex);
    state->friendRequests = requests;
    state->pins.clear();
}

void setPeerOnline(CPeerData* data, const QStringList& userIds) {
    if (const auto state = stateOf(data)) {
        QMutexLocker lock(&state->mutex);
        // Replaces the earlier set, so an empty list clears it.
        state->online = QSet<QString>(userIds.begin(), userIds.end());
    }
}

QList<QJsonObject> peerFriendRequests(CPeerData* data) {
    if (const auto state = stateOf(data)) {
        QMutexLocker lock(&state->mutex);
        // The returned copy is made before the lock is released, so the caller may read it freely
        // while handlers change the list.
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
        // Climbs from the post's department to the top, putting each parent in front: with d3
        // under d2 and d2 under d1, a post in d3 gives "d1,d2,d3". A department missing from the
        // map has an empty parent and ends the climb. The contains test stops departments that
        // name each other as parents from looping forever.
        for (QString id = text(p.toObject(), "departmentId"); !id.isEmpty() && !chain.contains(id);
             id = parents.value(id)) {
            chain.prepend(id);
        }
        // One path for each post, so a user with two posts has two, and an unknown user or one
        // without posts has an empty array.
        paths.append(chain.join(QLatin1Char(',')));
    }
    return QJsonObject{
        {QStringLiteral("userId"), userId},
        {QStringLiteral("path"), paths},
        {QStringLiteral("status"), online ? QStringLiteral("online") : QStringLiteral("offline")},
        {QStringLiteral("time"), time}};
}
