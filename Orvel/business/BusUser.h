#pragma once
// The user module: fetches single profiles ("getUser", hash-gated), runs the
// directory search ("searchUser") and merges matching local group and notice
// conversations and stored fixed groups into its result, sends the own
// profile edits ("modUser"), pins and unpins contacts ("setUser") and applies
// the server's "setUser" and "modUser" pushes.
//
// The users a search returns are saved by the module's own worker (one
// thread), off the business dispatcher, so a user picked from a result is
// known locally afterwards. The requests run on the caller's thread; the
// handlers on the business dispatcher.
#include <QJsonObject>
#include <mutex>

#include "BusinessBase.h"
#include "DataList.h"
#include "Thread.h"
#include "UnicodeString.h"

class CUser;

class CBusUser : public CBusinessBase, public CThread {
public:
    CBusUser();
    // Stops the saver and waits for it before the queue goes; users still
    // waiting are not saved.
    ~CBusUser() override;

    // "getUser" {"userId", "md5": the stored profile's hash, empty when the
    // user is not stored}.
    void requestUser(const UnicodeString& userId, const UnicodeString& md5);
    // Remembers the key as the current one, then "searchUser" {"key", "all":
    // false, "limit": 50}. Only the answer to the latest search is shown.
    void searchUser(const UnicodeString& key);
    // "modUser" with the record's name, mobile, email, telephone, signature,
    // sex, qq and weiXin.
    void modifyUser(const CUser& user);
    // "setUser" {"userId", "top"}.
    void setUserTop(const UnicodeString& userId, bool top);

    bool onResponse(QJsonObject message) override;
    bool onServerRequest(QJsonObject message) override;

    // A changed profile is stored; events 2 and, with a conversation, 8.
    void onUser(const QJsonObject& answer);
    // Event 34 for the current key: the server's users (queued for the saver),
    // matching group and notice conversations and up to 10 fixed groups.
    void onSearchUser(const QJsonObject& answer);
    // Copies the sent fields back into the logged-in user; event 35.
    void onModifyUser(const QJsonObject& answer);
    // Stores the pinned flag on the user and its conversation; events 8, 36.
    void onSetUser(const QJsonObject& answer);
    // The stored user's pinned flag only; no event.
    void onSetUserPush(const QJsonObject& push);
    // Maps the push over a stored user and posts event 2.
    void onModifyUserPush(const QJsonObject& push);

    UnicodeString currentSearchKey() const;
    // Users waiting for the saver.
    int waitingUsers();

protected:
    // The saver: saves the queued users one by one until the queue is empty
    // or the module stops.
    void run() override;

private:
    mutable std::mutex m_keyLock;  // the key is written by callers, read by the dispatcher
    UnicodeString m_searchKey;
    CDataList m_saveQueue;  // of CUser, at most one per id
};
