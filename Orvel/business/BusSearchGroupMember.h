#pragma once
// Finds the members of a group whose names match a text, for the mention
// picker (event 26). An ordinary group is searched in the store at once, on
// the caller's thread; a system group is asked of the server
// ("searchGroupUser"), and only the answer to the latest search is posted.
#include <QJsonObject>
#include <mutex>

#include "BusinessBase.h"
#include "UnicodeString.h"

class CBusSearchGroupMember : public CBusinessBase {
public:
    CBusSearchGroupMember();
    ~CBusSearchGroupMember() override;

    void searchMember(const UnicodeString& groupId, const UnicodeString& key);

    bool onResponse(QJsonObject answer) override;

private:
    void onSearchMember(const QJsonObject& answer);

    // The latest search: written on the caller's thread, read by the
    // business dispatcher.
    std::mutex m_latestLock;
    UnicodeString m_groupId;
    UnicodeString m_key;
};
