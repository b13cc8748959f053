/*
 * Builds the group requests: the calls pack their arguments into a JSON object and hand it to
 * sendRequest with an action code. The answers arrive in onResponse, whose handlers read the group
 * id and the sent names, flags and hash back from the pending request by the same keys, so a key
 * renamed here must be renamed there too. The member and administrator calls share changeMembers,
 * and refreshGroup is queryGroup with the stored hashes.
 */
#include "BusGroup.h"

#include "DataManager.h"
#include "Group.h"
#include "Protocol.h"
#include "Utility.h"

namespace {

QString q(const UnicodeString& text) {
    return toQString(text);
}

}  // namespace

CBusGroup::CBusGroup() = default;

CBusGroup::~CBusGroup() {
    leaveBus();
}

void CBusGroup::createGroup(const UnicodeString& name, const std::vector<UnicodeString>& userIds) {
    QJsonObject data;
    data.insert(QStringLiteral("name"), q(name));
    // Groups made here are never saved to the address book by the request.
    data.insert(QStringLiteral("fixed"), false);
    // Ids "7" and "9" travel as the one string "7,9", not as a JSON array.
    data.insert(QStringLiteral("userIds"), q(joinIds(userIds)));
    sendRequest(AT_createGroup, data);
}

void CBusGroup::modifyGroup(const UnicodeString& groupId, const UnicodeString& name,
                            const UnicodeString& intro) {
    writeLog(L"intro", intro);
    QJsonObject data;
    data.insert(QStringLiteral("groupId"), q(groupId));
    // onGroupChanged stores this name and introduction from the pending request, as the answer
    // need not carry any data.
    data.insert(QStringLiteral("name"), q(name));
    data.insert(QStringLiteral("intro"), q(intro));
    sendRequest(AT_modGroup, data);
}

void CBusGroup::setGroup(const UnicodeString& groupId, bool fixed, bool disturb, bool top,
                         bool showName) {
    // All four flags go out each time and all four are stored on success, so a caller changing one
    // must pass the present values of the others.
    QJsonObject data;
    data.insert(QStringLiteral("groupId"), q(groupId));
    data.insert(QStringLiteral("fixed"), fixed);
    // The server takes no-disturb as a number, the other flags as booleans.
    data.insert(QStringLiteral("disturb"), disturb ? 1 : 0);
    data.insert(QStringLiteral("top"), top);
    data.insert(QStringLiteral("showName"), showName);
    sendRequest(AT_setGroup, data);
}

void CBusGroup::requestGroupList(const UnicodeString& md5) {
    QJsonObject data;
    data.insert(QStringLiteral("md5"), q(md5));
    sendRequest(AT_listGroup, data);
}

void CBusGroup::queryGroup(const UnicodeString& groupId, const UnicodeString& md5,
                           const UnicodeString& headMd5, const UnicodeString& memberMd5,
                           bool quitRemind) {
    QJsonObject data;
    data.insert(QStringLiteral("groupId"), q(groupId));
    data.insert(QStringLiteral("md5"), q(md5));
    data.insert(QStringLiteral("headMd5"), q(headMd5));
    data.insert(QStringLiteral("memberMd5"), q(memberMd5));
    // Read back by onQueryGroup: when the server says the group is no longer the user's, true
    // shows the user a message and posts the group removal event as well.
    data.insert(QStringLiteral("quitRemind"), quitRemind);
    sendRequest(AT_queryGroup, data);
}

void CBusGroup::refreshGroup(const UnicodeString& groupId) {
    CGroup group;
    if (CDataManager* data = CDataManager::instance()) {
        // Not stored: the record stays empty and every part is asked for.
        data->getGroup(groupId, group);
    }
    // With false, a group the user has lost leaves the conversation list without a message.
    queryGroup(groupId, group.md5, group.headMd5, group.memberMd5, false);
}

void CBusGroup::removeGroup(const UnicodeString& groupId) {
    QJsonObject data;
    data.insert(QStringLiteral("groupId"), q(groupId));
    sendRequest(AT_removeGroup, data);
}

void CBusGroup::quitGroup(const UnicodeString& groupId) {
    QJsonObject data;
    data.insert(QStringLiteral("groupId"), q(groupId));
    sendRequest(AT_quitGroup, data);
}

void CBusGroup::changeMembers(int action, const UnicodeString& groupId,
                              const std::vector<UnicodeString>& userIds) {
    QJsonObject data;
    data.insert(QStringLiteral("groupId"), q(groupId));
    data.insert(QStringLiteral("userIds"), q(joinIds(userIds)));
    // The action is the only thing that tells the four requests apart; onResponse picks the event
    // by it.
    sendRequest(action, data);
}

void CBusGroup::addMembers(const UnicodeString& groupId,
                           const std::vector<UnicodeString>& userIds) {
    changeMembers(AT_addGroupMember, groupId, userIds);
}

void CBusGroup::removeMembers(const UnicodeString& groupId,
                              const std::vector<UnicodeString>& userIds) {
    changeMembers(AT_removeGroupMember, groupId, userIds);
}

void CBusGroup::addAdmins(const UnicodeString& groupId, const std::vector<UnicodeString>& userIds) {
    changeMembers(AT_addGroupAdmin, groupId, userIds);
}

void CBusGroup::removeAdmins(const UnicodeString& groupId,
                             const std::vector<UnicodeString>& userIds) {
    changeMembers(AT_removeGroupAdmin, groupId, userIds);
}
