/*
 * Runs a member search along one of two routes that end in the same notification. For an ordinary
 * group the stored members are filtered and the result is posted within the call; for a system
 * group a request goes out and the answer comes back through onResponse. The group id and key of
 * the latest search, kept under one lock, join the two halves: an answer is posted only while its
 * own request still matches them.
 */
#include "BusSearchGroupMember.h"

#include "BusinessReply.h"
#include "DataList.h"
#include "DataManager.h"
#include "Group.h"
#include "GroupMember.h"
#include "JsonRead.h"
#include "Protocol.h"

namespace {

// Both the local search and the server's are cut at this many members.
constexpr int kMaxMembers = 50;

}  // namespace

CBusSearchGroupMember::CBusSearchGroupMember() = default;

CBusSearchGroupMember::~CBusSearchGroupMember() {
    // Done while the lock and the two texts still exist: members are destroyed only after this
    // body ends.
    leaveBus();
}

void CBusSearchGroupMember::searchMember(const UnicodeString& groupId, const UnicodeString& key) {
    {
        // Recorded for a local search too, so a late server answer to an earlier system group
        // search no longer matches and cannot replace the local result.
        std::lock_guard<std::mutex> hold(m_latestLock);
        m_groupId = groupId;
        m_key = key;
    }
    // A group stored nowhere reads as an ordinary group without members.
    CGroup group;
    if (CDataManager* data = CDataManager::instance()) {
        data->getGroup(groupId, group);
    }
    if (group.system) {
        QJsonObject request;
        request.insert(QStringLiteral("groupId"), toQString(groupId));
        request.insert(QStringLiteral("key"), toQString(key));
        request.insert(QStringLiteral("start"), 0);
        request.insert(QStringLiteral("limit"), kMaxMembers);
        sendRequest(AT_searchGroupUser, request);
        return;
    }
    std::vector<CGroupMember> found;
    group.searchMembers(key, kMaxMembers, found);
    CDataList list;
    for (const CGroupMember& member : found) {
        list.upsert(member);
    }
    postUi(NT_GROUP_MEMBER_SEARCH, NS_SUCCESS, groupId, key, &list);
}

bool CBusSearchGroupMember::onResponse(QJsonObject answer) {
    if (actionOf(answer) == AT_searchGroupUser) {
        onSearchMember(answer);
    }
    return true;
}

void CBusSearchGroupMember::onSearchMember(const QJsonObject& answer) {
    if (!checkResponse(answer).empty()) {
        return;
    }
    // The group and key are taken from the request this answer belongs to; the answer is read only
    // for its list.
    const QJsonObject request = pendingRequestOf(answer);
    const UnicodeString groupId = requestText(request, QStringLiteral("groupId"));
    const UnicodeString key = requestText(request, QStringLiteral("key"));
    {
        // An answer to an earlier search: the picker shows a newer one.
        std::lock_guard<std::mutex> hold(m_latestLock);
        if (groupId != m_groupId || key != m_key) {
            return;
        }
    }
    CDataList list;
    for (const QJsonValue& element : jsonArray(dataValue(answer, QStringLiteral("list")))) {
        const QJsonObject json = jsonObject(element);
        CGroupMember member;
        member.id = jsonText(json.value(QStringLiteral("userId")));
        member.name = jsonText(json.value(QStringLiteral("name")));
        member.role = 0;
        list.upsert(member);
    }
    postUi(NT_GROUP_MEMBER_SEARCH, NS_SUCCESS, groupId, key, &list);
}
