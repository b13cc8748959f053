#pragma once
// The group module. The requests: create a group, rename it and change its
// introduction, change its settings, fetch the saved groups and one group's
// details, dissolve or leave a group, add or remove members and
// administrators. Each operation builds one request, queues it and returns;
// nothing is checked and nothing is remembered: an answer handler reads the
// request it answers back from the send queue's pending list.
//
// The operations run on the caller's thread (the GUI thread for commands and
// facade queries, the business dispatcher for calls from answer handlers).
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
};
