#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QStringList>

// The organisation, accounts, friends, groups and stored messages the test
// server plays with, read from a JSON file (tests/peer/demo.json). Answers are
// built here as JSON in the shapes the client reads; hashes ("md5") are MD5 of
// the compact JSON of what they guard, so they change exactly when the data does.
// Every public call takes the object's lock: the message link and the HTTP
// threads share one instance.
class CPeerData {
public:
    CPeerData() = default;

    bool load(const QString& path, QString* error);
    QJsonObject raw() const;

    // "" when the name and password match a demo account, else the text to show.
    QString checkAccount(const QString& loginId, const QString& password, QString* userId) const;
    QStringList accountLoginIds() const;

    QString userName(const QString& userId) const;
    QStringList userIds() const;
    // Replaces the given fields of the user's profile (what "modUser" and a
    // new head image change); false for an unknown user.
    bool changeUser(const QString& userId, const QJsonObject& fields);

    // One user object as "getUser", "listFriend" and the organisation carry it.
    QJsonObject userJson(const QString& userId) const;
    // The "data" of an accepted "login": the user object plus what only the login carries.
    QJsonObject loginData(const QString& userId) const;

    // One level of the organisation: the department with its child departments
    // (without their children) and its users. Empty when the id is unknown.
    QJsonObject departmentLevel(const QString& departmentId) const;

    // {"md5", "list"} of the groups the user saved, each as the user sees it.
    QJsonObject groupList(const QString& userId) const;
    // {"md5", "list"} of the user's friends.
    QJsonObject friendList(const QString& userId) const;
    // Makes the two users friends of each other, or no longer.
    void setFriends(const QString& userId, const QString& otherId, bool friends);
    bool areFriends(const QString& userId, const QString& otherId) const;

    // The groups as the server holds them now, in the data file's shape
    // (groupId, name, intro, ownerId, system, createTime, members with userId,
    // role and the member's own flags). Empty when the id is unknown.
    QJsonObject groupRaw(const QString& groupId) const;
    QString groupName(const QString& groupId) const;
    QStringList groupMemberIds(const QString& groupId) const;
    // Replaces the group with the same id, or adds it.
    void putGroup(const QJsonObject& group);
    bool removeGroup(const QString& groupId);
    // A group of the file's shape (raw()["groups"]) as the member sees it;
    // empty when the user is no member.
    QJsonObject groupFor(const QJsonObject& group, const QString& userId) const;

    // The "data" of the "clientConfig" answer.
    QJsonObject clientConfig() const;

    QJsonArray messages() const;

    static QString md5Of(const QJsonValue& value);

private:
    struct Department {
        QJsonObject json;  // departmentId, name, parentId, sn
        QStringList childIds;
        QStringList userIds;
    };

    QJsonObject userJsonLocked(const QString& userId) const;
    QJsonObject groupJsonLocked(const QJsonObject& group, const QJsonObject& member) const;
    QJsonObject memberJsonLocked(const QJsonObject& member) const;
    int userCountLocked(const QString& departmentId) const;

    mutable QMutex m_mutex;
    QJsonObject m_raw;
    QJsonObject m_company;
    QHash<QString, QJsonObject> m_users;  // by userId, as in the file
    QStringList m_userOrder;
    QHash<QString, Department> m_departments;
    QStringList m_departmentOrder;
    QList<QJsonObject> m_accounts;
    QHash<QString, QStringList> m_friends;
    QList<QJsonObject> m_groups;
    QJsonArray m_messages;
    QJsonObject m_clientConfig;
};
