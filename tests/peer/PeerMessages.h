#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

class CPeerActions;
class CPeerData;

// The server's side of chat messages: the conversation histories (seeded
// from the demo data, added to by tests and by every accepted "message"),
// and the actions "message", "removeMessage", "read", "listLastContact" and
// the request channel's "listMessage". An accepted "message" is pushed to the
// recipients' sessions (the peer, or every member of the group but the
// sender) and to the sender's other sessions, and counts as unread for each
// recipient until its "read"; "read" is pushed to the user's other sessions;
// "removeMessage" pushes the withdraw marker (a "message" of type 10) the same
// way. Tests script failures and may fix the unread counts the recent-contact
// list reports. Every call takes the lock: the link worker, the HTTP workers
// and the test thread share it.
class CPeerMessages {
public:
    explicit CPeerMessages(CPeerData* data);

    // Adds the actions to the server's table.
    void registerActions(CPeerActions& actions);

    // A server message object as pushes and lists carry it. For a group
    // message targetId is the group ("groupId"/"groupName" are written too).
    static QJsonObject messageObject(const QString& id, qint64 time, const QString& sourceId,
                                     const QString& sourceName, const QString& type,
                                     const QString& targetId, const QString& targetName,
                                     int msgType, const QJsonObject& content);

    // History, oldest first. Messages added here are what "listMessage" and
    // "listLastContact" answer from.
    void addHistory(const QJsonObject& message);
    // One more unread message of the conversation for the viewer, until its
    // "read" (a message added to the history by the test counts for nobody).
    void countUnread(const QString& viewerId, const QString& conversationId);
    // No messages, and nothing unread for anyone.
    void clearHistory();
    // Removes the message from the history, as a server that no longer holds
    // it: a request naming it as a bound finds no such id (false: none).
    bool forgetMessage(const QString& id);
    // The messages of a conversation as viewerId sees it, oldest first.
    QJsonArray history(const QString& viewerId, const QString& conversationId) const;

    // The next `count` requests of the action get this failure answer
    // ("message", "removeMessage", "read", "listLastContact", "listMessage");
    // with an id, only those whose data "id" is that one (a conversation's
    // fetch among the sync's others).
    void failNext(const QString& action, const QString& code, const QString& msg, int count = 1,
                  const QString& onlyId = QString());
    // The unread count "listLastContact" reports for a conversation, for
    // every viewer; without it each viewer's own count is reported.
    void setUnread(const QString& conversationId, int unread);
    // The messages of the conversation the viewer has not read yet.
    int unreadOf(const QString& viewerId, const QString& conversationId) const;
    // Replaces the computed "listLastContact" list; an empty array goes back
    // to computing it.
    void setRecentContacts(const QJsonArray& list);
    // While on, a "listLastContact" answer is preceded on its connection by
    // a "message" push of the last message of every conversation it lists:
    // the order in which a message sent just after a login reaches the
    // client before the answer of its synchronisation, every time.
    void pushBeforeRecentContacts(bool on);
    // While set (not empty), every "listMessage" request for the conversation
    // with senderId is preceded by a text from senderId to the requesting
    // user, accepted as that account's "message" would be (stored, counted
    // unread, pushed): a text the server takes after its "listLastContact"
    // answer and before the fetch, every time.
    void textBeforeFetch(const QString& senderId);
    // While set (groupId not empty), every "listMessage" request for another
    // conversation is preceded by a text from senderId into the group,
    // accepted as that account's "message" would be (stored, counted unread,
    // and pushed unless pushed is false): a text of the group the server
    // takes while a sync fetches another conversation, whose push the client
    // handles only once that sync has ended (or never gets), every time.
    void groupTextDuringFetch(const QString& groupId, const QString& senderId, bool pushed = true);
    // The next accepted "message" (once; -1 turns it off) is pushed to
    // nobody and stamped with the time of its conversation's last message
    // plus msAfterLast, not the clock's: a text taken in the same
    // millisecond as the one before it (0), or in the next (1), that has not
    // reached the recipient when the recipient's session ends.
    void acceptNextTextUnpushed(int msAfterLast);

private:
    struct Failure {
        QString code;
        QString msg;
        int remaining = 0;
        QString onlyId;
    };

    bool takeFailure(const QString& action, const QString& dataId, Failure* failure);
    // A "message" from senderId with the request's data: stored, counted
    // unread for the recipients, pushed (unless push is false) to them and to
    // the sender's sessions but senderConnection. Empty, with the refusal,
    // when the sender may not write there.
    QJsonObject accept(CPeerActions& self, const QString& senderId, const QJsonObject& data,
                       qint64 senderConnection, QString* refusal, bool push = true);
    QString nextId();
    QJsonArray windowLocked(const QString& viewerId, const QString& conversationId,
                            const QString& fromId, const QString& toId, int limit,
                            bool newestFirst) const;
    QJsonArray recentLocked(const QString& viewerId, qint64 fromTime) const;

    CPeerData* m_data;
    mutable QMutex m_mutex;
    QList<QJsonObject> m_history;
    QHash<QString, Failure> m_failures;
    QHash<QString, int> m_unread;
    QHash<QString, QHash<QString, int>> m_unreadBy;  // viewer -> conversation -> count
    QJsonArray m_recentOverride;
    bool m_pushBeforeRecent = false;
    QString m_textBeforeFetch;
    QString m_groupTextGroup;
    QString m_groupTextSender;
    bool m_groupTextPushed = true;
    int m_unpushedAfterLast = -1;
    qint64 m_serial = 0;
};
