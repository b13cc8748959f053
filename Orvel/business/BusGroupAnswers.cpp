// The receiving side of the group module: answers and pushes.
#include "BusGroup.h"

#include "BusinessReply.h"
#include "DataList.h"
#include "DataManager.h"
#include "Group.h"
#include "JsonMapper.h"
#include "JsonRead.h"
#include "Protocol.h"
#include "Session.h"
#include "SqlTransaction.h"
#include "Utility.h"

namespace {

// A stored group's sort value when the server lists it nowhere.
constexpr int kUnlistedSort = 9999;

// Must stay equal to the key the requests are built with, since the handlers read the group id
// back from the pending request by it; pushes carry it in their data too.
const QString kGroupId = QStringLiteral("groupId");

}  // namespace

// Routes each answer by its action. For the six membership answers the arguments carry the
// difference: the event to post, and true where the group ends for the user (dissolved or left),
// false where only its members or administrators change.
bool CBusGroup::onResponse(QJsonObject message) {
    switch (actionOf(message)) {
        case AT_listGroup:
            onGroupList(message);
            break;
        case AT_createGroup:
            onCreateGroup(message);
            break;
        case AT_queryGroup:
            onQueryGroup(message);
            break;
        case AT_modGroup:
            onModifyGroup(message);
            break;
        case AT_setGroup:
            onSetGroup(message);
            break;
        case AT_removeGroup:
            onMemberResult(message, NT_GROUP_REMOVED, true);
            break;
        case AT_quitGroup:
            onMemberResult(message, NT_GROUP_LEFT, true);
            break;
        case AT_addGroupMember:
            onMemberResult(message, NT_MEMBERS_ADDED, false);
            break;
        case AT_removeGroupMember:
            onMemberResult(message, NT_MEMBERS_REMOVED, false);
            break;
        case AT_addGroupAdmin:
            onMemberResult(message, NT_ADMINS_ADDED, false);
            break;
        case AT_removeGroupAdmin:
            onMemberResult(message, NT_ADMINS_REMOVED, false);
            break;
        default:
            break;
    }
    return true;
}

bool CBusGroup::onServerRequest(QJsonObject message) {
    switch (actionOf(message)) {
        case AT_modGroup:
        case AT_addGroupMember:
        case AT_removeGroupMember:
        case AT_addGroupAdmin:
        case AT_removeGroupAdmin:
            // The group changed but still exists: only a new query goes out, and its answer posts
            // the details, so the returned id is not needed.
            onGroupPush(message, false);
            break;
        case AT_removeGroup:
            // The argument is evaluated first, so the stored group is deleted before the event is
            // posted.
            postUi(NT_GROUP_REMOVED, NS_SUCCESS, onGroupPush(message, true), UnicodeString());
            break;
        case AT_quitGroup:
            postUi(NT_GROUP_LEFT, NS_SUCCESS, onGroupPush(message, true), UnicodeString());
            break;
        default:
            break;
    }
    return true;
}

void CBusGroup::onGroupList(const QJsonObject& answer) {
    if (!checkResponse(answer).empty()) {
        return;
    }
    // The server sends back the hash we hold when our list is current.
    if (matchesRequest(answer, QStringLiteral("md5"))) {
        return;
    }
    CDataManager* data = CDataManager::instance();
    if (!data) {
        return;
    }
    const QJsonObject json = answer.value(QStringLiteral("data")).toObject();
    const UnicodeString md5 = jsonText(json.value(QStringLiteral("md5")));

    // The list stands or falls as a whole: after a failed write the stored
    // list and its hash stay as they were, so the next login fetches it again.
    CDataList list;
    bool stored = false;
    {
        CSqlTransaction transaction(data->store);
        stored = transaction.isActive();
        // Fails only when no group was ever stored (no table): nothing to clear.
        data->clearFixedGroups();
        const QJsonArray groups = jsonArray(json.value(QStringLiteral("list")));
        // The position in the server's list is the sort value, and an entry without an id still
        // uses up a number: A, an entry without id, B are stored as 0 and 2, which keeps the
        // order.
        for (int i = 0; stored && i < groups.size(); ++i) {
            CGroup group;
            parseGroupJson(jsonObject(groups.at(i)), group);
            if (group.id.empty()) {
                continue;  // nothing is stored without an id
            }
            group.sort = i;  // the cached copy carries the stored order too
            stored = data->saveGroup(group, i);
            list.upsert(group);
        }
        // After a failed write commit() is skipped; the transaction ends with this block, before
        // the hash and the event.
        stored = stored && transaction.commit();
    }
    if (!stored) {
        writeLog(L"群列表保存失败", md5);
        return;
    }
    // Comes after the commit: with the new hash beside the old list, the server's next answer
    // would count as current and be skipped by the test above.
    data->config.userConfig.update([&](CUserSettings& settings) { settings.groupsMd5 = md5; });
    postUi(NT_GROUP_LIST, NS_SUCCESS, UnicodeString(), UnicodeString(), &list);
}

void CBusGroup::onQueryGroup(const QJsonObject& answer) {
    const QJsonObject request = pendingRequestOf(answer);
    const UnicodeString groupId = requestText(request, kGroupId);
    // Late (after the local time-out) or for no group: nothing to act on.
    if (groupId.empty()) {
        return;
    }
    const bool quitRemind = requestFlag(request, QStringLiteral("quitRemind"));
    CDataManager* data = CDataManager::instance();
    const UnicodeString error = checkResponse(answer);
    if (!error.empty()) {
        const int code = resultCodeFromText(jsonText(answer.value(QStringLiteral("code"))));
        // Only these two codes mean that the group is lost to the user. On another error the group
        // and its conversation stay untouched.
        if (code != RC_0401 && code != RC_0402) {
            return;
        }
        // The group is no longer the user's: its conversation goes, the
        // stored group stays.
        if (quitRemind) {
            postUi(NT_SHOW_MESSAGE, NS_SUCCESS, L"查询群聊", error);
        }
        // The windows hear of a removal only when the conversation list reports one.
        if (data && data->sessions.remove(groupId)) {
            postUi(NT_SESSION_REMOVED, NS_SUCCESS, groupId, UnicodeString());
        }
        if (quitRemind) {
            postUi(NT_GROUP_REMOVED, NS_SUCCESS, groupId, UnicodeString());
        }
        return;
    }
    if (!data) {
        return;
    }
    CGroup group;
    // The requested id is set before the data is read into the record; the test after parsing
    // catches a record left without one.
    group.id = groupId;
    parseGroupJson(answer.value(QStringLiteral("data")).toObject(), group);
    if (group.id.empty()) {
        return;
    }
    data->saveGroup(group, group.sort);
    postUi(NT_GROUP_DETAILS, NS_SUCCESS, group.id, UnicodeString(), &group);

    CSession session;
    // A query refreshes a conversation that is in the list but does not create one. The change is
    // made on a copy, so it must go back through update() to take effect.
    if (data->sessions.getCopy(groupId, session)) {
        sessionFromGroup(group, session);
        data->sessions.update(session);
        postUi(NT_SESSION_UPDATED, NS_SUCCESS, session.id, UnicodeString(), &session);
    }
}

// Works from the answer's data alone, without the pending request, because the id of a new group
// is known only from the server.
void CBusGroup::onCreateGroup(const QJsonObject& answer) {
    UnicodeString error = checkResponse(answer);
    CGroup group;
    if (error.empty()) {
        parseGroupJson(answer.value(QStringLiteral("data")).toObject(), group);
        // A group without an id cannot be stored or opened.
        if (group.id.empty()) {
            error = L"服务器返回数据为空！";
        }
    }
    if (!error.empty()) {
        postUi(NT_GROUP_CREATED, NS_FAILURE, UnicodeString(), error);
        // NS_SUCCESS here belongs to the message event, not to the creation; the failure is told
        // by the event before it and by the text.
        postUi(NT_SHOW_MESSAGE, NS_SUCCESS, L"创建群聊", error);
        return;
    }
    // Set in the record as well as passed to saveGroup, so the copy sent with the event carries
    // the stored order.
    group.sort = kUnlistedSort;
    if (CDataManager* data = CDataManager::instance()) {
        data->saveGroup(group, kUnlistedSort);
    }
    postUi(NT_GROUP_CREATED, NS_SUCCESS, group.id, UnicodeString(), &group);
}

void CBusGroup::onModifyGroup(const QJsonObject& answer) {
    onGroupChanged(answer, false);
}

void CBusGroup::onSetGroup(const QJsonObject& answer) {
    onGroupChanged(answer, true);
}

// Shared by the rename and the settings answers. The new values come from the pending request, are
// laid over the stored record and saved, then passed on to the conversation if it is in the list;
// the events follow.
void CBusGroup::onGroupChanged(const QJsonObject& answer, bool settings) {
    const NOTIFY_TYPE event = settings ? NT_GROUP_SETTINGS_SET : NT_GROUP_CHANGED;
    const QJsonObject request = pendingRequestOf(answer);
    const UnicodeString groupId = requestText(request, kGroupId);
    if (groupId.empty()) {
        return;
    }
    // Only the code counts: a successful change needs no "data".
    const UnicodeString error = errorText(answer);
    // A refused change is only reported; the sent values are dropped.
    if (!error.empty()) {
        postUi(event, NS_FAILURE, groupId, error);
        return;
    }
    CDataManager* data = CDataManager::instance();
    if (!data) {
        return;
    }
    CGroup group;
    // The full record is loaded first so that saving it changes the sent fields and keeps the
    // rest, such as the hashes and the sort value.
    const bool stored = data->getGroup(groupId, group);
    if (!stored) {
        // Its answer stores the whole group; a record holding only the
        // changed fields is not saved meanwhile.
        queryGroup(groupId, UnicodeString(), UnicodeString(), UnicodeString(), true);
        // The event below still needs the id, as the record was not filled from the store.
        group.id = groupId;
    }
    CSession session;
    if (settings) {
        group.fixed = requestFlag(request, QStringLiteral("fixed"));
        // Kept as the number sent, 1 or 0; the conversation list takes a flag, hence the
        // comparison with 0 below.
        group.disturb = requestInt(request, QStringLiteral("disturb"));
        group.top = requestFlag(request, QStringLiteral("top"));
        group.showName = requestFlag(request, QStringLiteral("showName"));
        if (stored) {
            data->saveGroup(group, group.sort);
        }
        if (data->sessions.setTopAndDisturb(groupId, group.top, group.disturb != 0, session)) {
            postUi(NT_SESSION_UPDATED, NS_SUCCESS, session.id, UnicodeString(), &session);
        }
        postUi(event, NS_SUCCESS, groupId, UnicodeString(), &group);
        return;
    }
    group.name = requestText(request, QStringLiteral("name"));
    group.intro = requestText(request, QStringLiteral("intro"));
    if (stored) {
        data->saveGroup(group, group.sort);
    }
    if (data->sessions.getCopy(groupId, session)) {
        // Only the name is carried to the conversation; the introduction reaches the windows with
        // the group record.
        session.name = group.name;
        data->sessions.update(session);
        postUi(NT_SESSION_UPDATED, NS_SUCCESS, session.id, UnicodeString(), &session);
    }
    postUi(event, NS_SUCCESS, groupId, UnicodeString(), &group);
    // The details follow from the query's answer for a group not stored.
    if (stored) {
        postUi(NT_GROUP_DETAILS, NS_SUCCESS, groupId, UnicodeString(), &group);
    }
}

void CBusGroup::onMemberResult(const QJsonObject& answer, int eventId, bool removing) {
    const NOTIFY_TYPE event = NOTIFY_TYPE(eventId);
    const UnicodeString groupId = requestText(pendingRequestOf(answer), kGroupId);
    if (groupId.empty()) {
        return;
    }
    const UnicodeString error = checkResponse(answer);
    if (!error.empty()) {
        postUi(event, NS_FAILURE, groupId, error);
        return;
    }
    CDataManager* data = CDataManager::instance();
    if (removing) {
        if (data && data->sessions.remove(groupId)) {
            postUi(NT_SESSION_REMOVED, NS_SUCCESS, groupId, UnicodeString());
        }
        // Conversation and group are removed separately, so a group with no conversation is still
        // deleted.
        if (data) {
            data->deleteGroup(groupId);
        }
    } else {
        // Only queues a query with the hashes held, so the new member data arrives later through
        // onQueryGroup.
        refreshGroup(groupId);
    }
    // The group as stored now: empty once deleted; for a membership change
    // the one before the re-query's answer arrives.
    CGroup group;
    if (data) {
        data->getGroup(groupId, group);
    }
    postUi(event, NS_SUCCESS, groupId, UnicodeString(), &group);
}

// Returns the id so that the caller can still name the group in its event after the group has been
// deleted.
UnicodeString CBusGroup::onGroupPush(const QJsonObject& push, bool removing) {
    if (!hasData(push)) {
        return UnicodeString();
    }
    const UnicodeString groupId = jsonText(dataValue(push, kGroupId));
    if (groupId.empty()) {
        return groupId;
    }
    if (removing) {
        if (CDataManager* data = CDataManager::instance()) {
            data->deleteGroup(groupId);
        }
    } else {
        refreshGroup(groupId);
    }
    return groupId;
}
