#pragma once
// The group module. The requests: create a group, rename it and change its
// introduction, change its settings, fetch the saved groups and one group's
// details, dissolve or leave a group, add or remove members and
// administrators. Each operation builds one request, queues it and returns;
// nothing is checked and nothing is remembered: an answer handler reads the
// request it answers back from the send queue's pending list.
//
// The receiving side turns the answers (local time-outs included) and the
// group pushes into stored groups, conversation-list changes, the per-user
// "groupsMd5" and UI events. An answer whose request is no longer pending, or
// that names no group, is dropped: nothing is stored under an empty id and no
// query goes out for one.
//
// The operations run on the caller's thread (the GUI thread for commands and
// facade queries, the business dispatcher for calls from answer handlers);
// the handlers on the business dispatcher.
#include <QJsonObject>
#include <vector>

#include "BusinessBase.h"
#include "UnicodeString.h"

class CBusGroup : public CBusinessBase {
public:
    CBusGroup();
    ~CBusGroup() override;

    // "createGroup" {"name", "fixed": false, "userIds": the ids joined by ","}.
    void createGroup(const UnicodeString& name, const std::vector<UnicodeString>& userIds);
    // "modGroup" {"groupId", "name", "intro"}; the introduction is logged first.
    void modifyGroup(const UnicodeString& groupId, const UnicodeString& name,
                     const UnicodeString& intro);
    // "setGroup" {"groupId", "fixed", "disturb": 1 or 0, "top", "showName"}.
    void setGroup(const UnicodeString& groupId, bool fixed, bool disturb, bool top, bool showName);
    // "listGroup" {"md5": the hash of the saved-group list held}.
    void requestGroupList(const UnicodeString& md5);
    // "queryGroup" {"groupId", "md5", "headMd5", "memberMd5", "quitRemind"}.
    void queryGroup(const UnicodeString& groupId, const UnicodeString& md5,
                    const UnicodeString& headMd5, const UnicodeString& memberMd5, bool quitRemind);
    // "queryGroup" with the hashes of the stored group (empty when it is not
    // stored) and quitRemind false.
    void refreshGroup(const UnicodeString& groupId);
    // "removeGroup" {"groupId"}: dissolves the group.
    void removeGroup(const UnicodeString& groupId);
    // "quitGroup" {"groupId"}.
    void quitGroup(const UnicodeString& groupId);

    // The four member and administrator requests: {"groupId", "userIds"}.
    void changeMembers(int action, const UnicodeString& groupId,
                       const std::vector<UnicodeString>& userIds);
    void addMembers(const UnicodeString& groupId, const std::vector<UnicodeString>& userIds);
    void removeMembers(const UnicodeString& groupId, const std::vector<UnicodeString>& userIds);
    void addAdmins(const UnicodeString& groupId, const std::vector<UnicodeString>& userIds);
    void removeAdmins(const UnicodeString& groupId, const std::vector<UnicodeString>& userIds);

    bool onResponse(QJsonObject message) override;
    bool onServerRequest(QJsonObject message) override;

    // Hash-gated: replaces the saved groups and "groupsMd5"; event 5.
    void onGroupList(const QJsonObject& answer);
    // Stores the parts whose hash changed; events 6 and 8. "0401"/"0402"
    // removes the conversation (events 17 and 18 too with quitRemind).
    void onQueryGroup(const QJsonObject& answer);
    // Stores the new group with sort 9999; event 14 (and 17 on failure).
    void onCreateGroup(const QJsonObject& answer);
    // Stores the sent name and introduction; events 8, 15 and 6. A group not
    // stored is queried instead of saved.
    void onModifyGroup(const QJsonObject& answer);
    // Stores the sent settings; events 8 and 16. A group not stored is
    // queried instead of saved.
    void onSetGroup(const QJsonObject& answer);
    // The six membership answers: with removing ("removeGroup",
    // "quitGroup") the conversation and the group go; otherwise the group is
    // re-queried. Then the event with the group as stored now.
    void onMemberResult(const QJsonObject& answer, int eventId, bool removing);
    // Deletes (removing) or re-queries the pushed group; its id, empty when
    // the push names none.
    UnicodeString onGroupPush(const QJsonObject& push, bool removing);

private:
    // Stores the changed fields of a "modGroup"/"setGroup" answer; see above.
    void onGroupChanged(const QJsonObject& answer, bool settings);
};
