/*
 * Answers the group requests of the test server: listing, querying, creating and changing groups.
 * The changing actions share one path: changing fetches a copy of the group from CPeerData, checks
 * that the asker is a member, and lets a small lambda either set a refusal or edit the copy inside
 * a Change. An accepted copy is put back while s_changeMutex is still held, and only afterwards
 * does the relay push the news to the users in told and leaving. The listing, querying and
 * creating actions are registered directly and do not take that mutex.
 */
#include "PeerGroups.h"

#include "PeerActions.h"
#include "PeerData.h"
#include "PeerJson.h"
#include "PeerRelay.h"

#include <QDateTime>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>

#include <functional>

namespace {

using peerjson::dataOf;
using peerjson::gated;
using peerjson::now;
using peerjson::text;

// Each change reads a group, changes it and puts it back; the link and the
// HTTP request channel may both do so.
QMutex s_changeMutex;

const QString kRefused = QStringLiteral("0403");

// Skips empty parts, so "a,,b" gives a and b, and an empty text gives no ids. Duplicates stay in
// the list; the callers deal with them by looking each id up in the current member array.
QStringList idsOf(const QJsonObject& asked) {
    return text(asked, "userIds").split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QJsonArray membersOf(const QJsonObject& group) {
    return group.value(QStringLiteral("members")).toArray();
}

// Serves as both lookup and membership test, with -1 for no member. An index holds only until the
// array changes, so code that removes members looks each one up afresh.
int memberIndex(const QJsonArray& members, const QString& userId) {
    for (int i = 0; i < members.size(); ++i) {
        if (text(members.at(i).toObject(), "userId") == userId) {
            return i;
        }
    }
    return -1;
}

QStringList memberIds(const QJsonObject& group) {
    QStringList ids;
    for (const QJsonValue& m : membersOf(group)) {
        ids.append(text(m.toObject(), "userId"));
    }
    return ids;
}

// A group without the field counts as an ordinary one, which is the case for those made by
// createGroup, as it does not write "system".
bool isSystem(const QJsonObject& group) {
    return group.value(QStringLiteral("system")).toBool(false);
}

QJsonObject done(const QString& groupId) {
    return QJsonObject{{QStringLiteral("groupId"), groupId}, {QStringLiteral("time"), now()}};
}

// What one change request does with a group the server holds: refuses (a text
// in `refusal`, with its code) or changes `group`, and says whom to tell.
struct Change {
    // A working copy: edits reach the shared data only when changing puts it back, so a refusal
    // leaves the stored group as it was.
    QJsonObject group;
    QString code = kRefused;
    QString refusal;
    bool removed = false;  // the group is gone
    // A user should be in only one of the two lists, or the same change reaches them as two
    // pushes. The lambdas ensure this by filling told after the leaving members are out of the
    // array.
    QStringList told;      // members who get the request's own action
    QStringList leaving;   // members who get "quitGroup"
    QString pushAction;    // the action pushed to `told` ("" for the request's)
    QJsonObject pushData;  // extra fields of every push
};

using Apply = std::function<void(CPeerData& data, const CPeerRequest& req, Change& change)>;

// The common road of the changing actions: the group is looked up, the role
// rule applied, the new state saved and the members' sessions told.
CPeerActions::Action changing(Apply apply) {
    // The lambda holds its own copy of apply, so the action goes on working after registerChanges
    // has returned.
    return [apply](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
        const QString action = text(req.message, "type");
        const QString groupId = text(dataOf(req), "groupId");
        Change change;
        {
            // Held from reading the group to putting it back. CPeerData locks only each single
            // call, so without this two requests could start from the same state and the later put
            // would undo the earlier change. The block ends before the pushes, which run without
            // the mutex.
            QMutexLocker lock(&s_changeMutex);
            change.group = self.data()->groupRaw(groupId);
            if (change.group.isEmpty()) {
                // A group that is already gone is answered with success, so repeating a
                // removeGroup does no harm; nothing is pushed in that case.
                reply.answer = CPeerActions::success(req.message, done(groupId));
                return;
            }
            // Every changing action relies on this check: setGroup and quitGroup use the asker's
            // index without testing it for -1.
            if (memberIndex(membersOf(change.group), req.userId) < 0) {
                reply.answer = CPeerActions::failure(req.message, QStringLiteral("0401"),
                                                     QStringLiteral("您已不在该群聊中"));
                return;
            }
            apply(*self.data(), req, change);
            // A non-empty refusal text is the only sign of failure, so a lambda that refuses has
            // to set one; code alone has no effect.
            if (!change.refusal.isEmpty()) {
                reply.answer = CPeerActions::failure(req.message, change.code, change.refusal);
                return;
            }
            if (change.removed) {
                self.data()->removeGroup(groupId);
            } else {
                self.data()->putGroup(change.group);
            }
        }
        const QJsonObject answer = done(groupId);
        reply.answer = CPeerActions::success(req.message, answer);
        // The push starts as a copy of the answer and gains the extra fields, which the asker's
        // own answer does not carry. A field of the same name in pushData would replace the one
        // from done.
        QJsonObject push = answer;
        for (auto it = change.pushData.begin(); it != change.pushData.end(); ++it) {
            push.insert(it.key(), it.value());
        }
        CPeerRelay* relay = self.relay();
        relay->pushToUsers(change.told, change.pushAction.isEmpty() ? action : change.pushAction,
                           push, req.connection);
        // Those leaving get the plain answer, without the userIds that the remaining members
        // receive.
        relay->pushToUsers(change.leaving, QStringLiteral("quitGroup"), answer, req.connection);
    };
}

// Members, administrators, name: only the owner and the administrators, and
// never in a system group.
bool refuseUnlessAdmin(const CPeerRequest& req, Change& change, const QString& refusal) {
    // Tested before the role, so that even the owner is refused in a system group. A true result
    // means refused, and the caller has to return at once without touching the group.
    if (isSystem(change.group)) {
        change.refusal = QStringLiteral("系统群不能修改");
        return true;
    }
    if (!peerIsGroupAdmin(change.group, req.userId)) {
        change.refusal = refusal;
        return true;
    }
    return false;
}

void setRole(QJsonArray& members, int index, const QString& role) {
    // QJsonArray::at gives a copy, so the edited member has to be written back with replace. The
    // index must be a valid one.
    QJsonObject member = members.at(index).toObject();
    member.insert(QStringLiteral("role"), role);
    members.replace(index, member);
}

// Each lambda below runs inside changing, with s_changeMutex held and the asker known to be a
// member. It has to write an edited member array back into change.group, since membersOf returns a
// copy.
void registerChanges(CPeerActions& actions) {
    actions.registerAction(
        QStringLiteral("modGroup"), true,
        changing([](CPeerData&, const CPeerRequest& req, Change& change) {
            if (refuseUnlessAdmin(req, change, QStringLiteral("只有群主或管理员可以修改群资料"))) {
                return;
            }
            const QJsonObject asked = dataOf(req);
            // Both fields are written on every request, so the client has to send the name and the
            // intro together even when only one changes.
            change.group.insert(QStringLiteral("name"), text(asked, "name"));
            change.group.insert(QStringLiteral("intro"), text(asked, "intro"));
            change.told = memberIds(change.group);
        }));

    // The asking member's own view of the group; nobody else is told.
    actions.registerAction(QStringLiteral("setGroup"), true,
                           changing([](CPeerData&, const CPeerRequest& req, Change& change) {
                               const QJsonObject asked = dataOf(req);
                               QJsonArray members = membersOf(change.group);
                               const int index = memberIndex(members, req.userId);
                               // Starting from the stored member keeps its role and join time;
                               // only the view flags are overwritten.
                               QJsonObject member = members.at(index).toObject();
                               const bool top = asked.value(QStringLiteral("top")).toBool();
                               member.insert(QStringLiteral("fixed"),
                                             asked.value(QStringLiteral("fixed")).toBool());
                               member.insert(QStringLiteral("disturb"),
                                             asked.value(QStringLiteral("disturb")).toInt());
                               member.insert(QStringLiteral("top"), top);
                               // The time is renewed on each request with top set and goes back to
                               // 0 when it is cleared. A missing "showName" counts as true,
                               // whereas the other flags fall back to false or 0.
                               member.insert(QStringLiteral("topTime"), top ? double(now()) : 0.0);
                               member.insert(QStringLiteral("showName"),
                                             asked.value(QStringLiteral("showName")).toBool(true));
                               members.replace(index, member);
                               change.group.insert(QStringLiteral("members"), members);
                           }));

    actions.registerAction(
        QStringLiteral("addGroupMember"), true,
        changing([](CPeerData& data, const CPeerRequest& req, Change& change) {
            if (refuseUnlessAdmin(req, change, QStringLiteral("只有群主或管理员可以添加成员"))) {
                return;
            }
            QJsonArray members = membersOf(change.group);
            QStringList added;
            for (const QString& id : idsOf(dataOf(req))) {
                // The lookup runs against the growing array, so an id named twice is added once,
                // and ids without a user object are skipped. With a in the group and x unknown,
                // "a,b,b,x" adds only b.
                if (memberIndex(members, id) < 0 && !data.userJson(id).isEmpty()) {
                    members.append(QJsonObject{{QStringLiteral("userId"), id},
                                               {QStringLiteral("role"), QStringLiteral("0")},
                                               {QStringLiteral("joinTime"), double(now())}});
                    added.append(id);
                }
            }
            change.group.insert(QStringLiteral("members"), members);
            // Taken after the additions, so the new members are told as well. The pushed userIds
            // hold only those really added, not the whole list asked for.
            change.told = memberIds(change.group);
            change.pushData.insert(QStringLiteral("userIds"), added.join(QLatin1Char(',')));
        }));

    actions.registerAction(
        QStringLiteral("removeGroupMember"), true,
        changing([](CPeerData&, const CPeerRequest& req, Change& change) {
            if (refuseUnlessAdmin(req, change, QStringLiteral("只有群主或管理员可以移除成员"))) {
                return;
            }
            const QStringList asked = idsOf(dataOf(req));
            // Checked before anything is removed: a list that includes the owner is refused as a
            // whole. Administrators have no such protection and can be removed like other members.
            if (asked.contains(text(change.group, "ownerId"))) {
                change.refusal = QStringLiteral("不能移除群主");
                return;
            }
            QJsonArray members = membersOf(change.group);
            for (const QString& id : asked) {
                // Looked up again for each id because removeAt shifts the later members. An id
                // named twice is not found the second time, so it enters leaving once.
                const int index = memberIndex(members, id);
                if (index >= 0) {
                    members.removeAt(index);
                    change.leaving.append(id);
                }
            }
            change.group.insert(QStringLiteral("members"), members);
            // Read from the shortened array: those who stay get removeGroupMember with the removed
            // ids, while the removed ones get quitGroup through leaving.
            change.told = memberIds(change.group);
            change.pushData.insert(QStringLiteral("userIds"),
                                   change.leaving.join(QLatin1Char(',')));
        }));

    actions.registerAction(
        QStringLiteral("addGroupAdmin"), true,
        changing([](CPeerData&, const CPeerRequest& req, Change& change) {
            if (refuseUnlessAdmin(req, change, QStringLiteral("只有群主或管理员可以设置管理员"))) {
                return;
            }
            QJsonArray members = membersOf(change.group);
            for (const QString& id : idsOf(dataOf(req))) {
                const int index = memberIndex(members, id);
                // Only role "0" is raised. Without this test, naming the owner, whom createGroup
                // gives role "2", would lower that role to "1".
                if (index >= 0 &&
                    text(members.at(index).toObject(), "role") == QLatin1String("0")) {
                    setRole(members, index, QStringLiteral("1"));
                }
            }
            change.group.insert(QStringLiteral("members"), members);
            change.told = memberIds(change.group);
            // Pushes the ids as asked, including those whose role did not change, unlike the
            // member actions, which push only the ids that took effect.
            change.pushData.insert(QStringLiteral("userIds"), text(dataOf(req), "userIds"));
        }));

    actions.registerAction(
        QStringLiteral("removeGroupAdmin"), true,
        changing([](CPeerData&, const CPeerRequest& req, Change& change) {
            if (refuseUnlessAdmin(req, change, QStringLiteral("只有群主或管理员可以设置管理员"))) {
                return;
            }
            const QStringList asked = idsOf(dataOf(req));
            // Refuses the whole list when the owner is in it, since the loop below sets "0"
            // whatever the role was before. For an ordinary member that changes nothing.
            if (asked.contains(text(change.group, "ownerId"))) {
                change.refusal = QStringLiteral("不能移除群主的管理员角色");
                return;
            }
            QJsonArray members = membersOf(change.group);
            for (const QString& id : asked) {
                const int index = memberIndex(members, id);
                if (index >= 0) {
                    setRole(members, index, QStringLiteral("0"));
                }
            }
            change.group.insert(QStringLiteral("members"), members);
            change.told = memberIds(change.group);
            change.pushData.insert(QStringLiteral("userIds"), text(dataOf(req), "userIds"));
        }));

    actions.registerAction(QStringLiteral("quitGroup"), true,
                           changing([](CPeerData&, const CPeerRequest& req, Change& change) {
                               if (isSystem(change.group)) {
                                   change.refusal = QStringLiteral("不能退出系统群");
                                   return;
                               }
                               // Together with the owner check in removeGroupMember, this keeps
                               // the owner in the member list; the way out for an owner is
                               // removeGroup.
                               if (text(change.group, "ownerId") == req.userId) {
                                   change.refusal =
                                       QStringLiteral("群主不能退出群聊，请先解散群聊");
                                   return;
                               }
                               QJsonArray members = membersOf(change.group);
                               // The index cannot be -1 here, because changing has already turned
                               // away anyone who is not a member.
                               members.removeAt(memberIndex(members, req.userId));
                               change.group.insert(QStringLiteral("members"), members);
                               // The user's other sessions leave too; the others see one member
                               // less.
                               change.leaving = QStringList{req.userId};
                               // Has to follow the insert above, or the quitting user would be
                               // told as well. When b leaves a group of a, b and c, a and c get
                               // removeGroupMember with userIds "b", and b gets quitGroup.
                               change.told = memberIds(change.group);
                               change.pushAction = QStringLiteral("removeGroupMember");
                               change.pushData.insert(QStringLiteral("userIds"), req.userId);
                           }));

    actions.registerAction(QStringLiteral("removeGroup"), true,
                           changing([](CPeerData&, const CPeerRequest& req, Change& change) {
                               if (isSystem(change.group)) {
                                   change.refusal = QStringLiteral("系统群不能解散");
                                   return;
                               }
                               // Stricter than the other changes: administrators are refused too.
                               if (text(change.group, "ownerId") != req.userId) {
                                   change.refusal = QStringLiteral("只有群主可以解散群聊");
                                   return;
                               }
                               change.removed = true;
                               // The members are still in the working copy, so all of them, the
                               // owner included, can be told after changing has removed the stored
                               // group.
                               change.told = memberIds(change.group);
                           }));
}

}  // namespace

bool peerIsGroupAdmin(const QJsonObject& group, const QString& userId) {
    // Without this, an empty id would equal an empty ownerId and pass as the owner.
    if (userId.isEmpty()) {
        return false;
    }
    if (text(group, "ownerId") == userId) {
        return true;
    }
    const QJsonArray members = membersOf(group);
    const int index = memberIndex(members, userId);
    // Any role other than "0" or empty counts, so both "1" and "2" pass. Someone who is no member
    // has no role to test and fails, unless ownerId already named them above.
    return index >= 0 && text(members.at(index).toObject(), "role") != QLatin1String("0") &&
           !text(members.at(index).toObject(), "role").isEmpty();
}

void registerGroupActions(CPeerActions& actions) {
    actions.registerAction(
        QStringLiteral("listGroup"), true,
        [](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            reply.answer = CPeerActions::success(
                req.message, gated(self.data()->groupList(req.userId), text(dataOf(req), "md5")));
        });

    actions.registerAction(
        QStringLiteral("queryGroup"), true,
        [](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            const QJsonObject asked = dataOf(req);
            // An unknown group and a group without the asker give different codes here, "0402" and
            // "0401", whereas the changing actions answer an unknown group with success.
            const QJsonObject raw = self.data()->groupRaw(text(asked, "groupId"));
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
                // The digests are not among the removed keys, so the two comparisons below still
                // work and the client gets them back. "count" goes when either this digest or the
                // member digest matches; removing it twice is harmless.
                for (const char* key :
                     {"ownerId", "name", "intro", "disturb", "top", "topTime", "showName",
                      "joinTime", "createTime", "system", "count", "fixed"}) {
                    group.remove(QLatin1String(key));
                }
            }
            // The three digests are compared independently: a client whose headMd5 alone matches
            // gets everything but the heads.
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
        [](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
            const QJsonObject asked = dataOf(req);
            // The creator is put in before the invited ids are read, so naming oneself in
            // "userIds" adds no second entry and does not lower role "2" to "0".
            QJsonArray members{QJsonObject{{QStringLiteral("userId"), req.userId},
                                           {QStringLiteral("role"), QStringLiteral("2")},
                                           {QStringLiteral("fixed"), false}}};
            QStringList invited;
            for (const QString& id : idsOf(asked)) {
                // Same filter as in addGroupMember: duplicates and ids without a user object are
                // dropped, so the group may end up with the creator alone.
                if (memberIndex(members, id) < 0 && !self.data()->userJson(id).isEmpty()) {
                    members.append(QJsonObject{{QStringLiteral("userId"), id},
                                               {QStringLiteral("role"), QStringLiteral("0")}});
                    invited.append(id);
                }
            }
            const QString groupId = QStringLiteral("g-") + CPeerActions::newId();
            const QJsonObject raw{{QStringLiteral("groupId"), groupId},
                                  {QStringLiteral("name"), text(asked, "name")},
                                  {QStringLiteral("intro"), QString()},
                                  {QStringLiteral("ownerId"), req.userId},
                                  {QStringLiteral("createTime"), double(now())},
                                  {QStringLiteral("members"), members}};
            // A single write under a fresh id, not a read and a put back, so s_changeMutex is not
            // needed. It comes before the push, so that users who fetch the group on that news
            // find it.
            self.data()->putGroup(raw);
            // Goes through groupFor as queryGroup does, so the creator gets the group as a member
            // sees it, not the stored form.
            reply.answer =
                CPeerActions::success(req.message, self.data()->groupFor(raw, req.userId));
            // The new members (and the owner's other sessions) fetch the group.
            const QJsonObject push{{QStringLiteral("groupId"), groupId},
                                   {QStringLiteral("userIds"), invited.join(QLatin1Char(','))},
                                   {QStringLiteral("time"), now()}};
            self.relay()->pushToUsers(invited + QStringList{req.userId},
                                      QStringLiteral("addGroupMember"), push, req.connection);
        });

    registerChanges(actions);
}
