#pragma once

#include <functional>

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

class CPeerActions;
class CPeerData;
class CPeerFileStore;
class CPeerLog;
class CPeerScript;
class CPeerTickets;
struct CPeerFile;
namespace httplib {
class Server;
}

// The server's smaller services, beside the core ones of CPeerActions and CPeerHttp:
//  - on the message link: "socialCorp", "socialUser" (two partner companies of
//    its own, which share one person), "searchGroupUser" (members of the
//    server's groups by name, initials or full pinyin, as the client searches
//    the groups it holds; answers for a key may be held back with
//    delaySearchGroupUser or holdSearchGroupUser), "listGroupFile" (files added with addGroupFile or
//    uploaded into the group, and still held),
//    "quickReply" (hash-gated: an equal "md5" gets the hash alone) and
//    "setQuickReply" (per user, kept in memory), "newest" (setNewest);
//  - over HTTP: "client/description.do", "client/download.do" (the installer,
//    with Range), "mirror/<n>/<name>" (the same installer, each hit logged with
//    type "mirror" and {"n"}), the company-app list and one app's data
//    ("api/v2/company_app/..."; numeric "code"; a script handler registered
//    under the path replaces the answer) and the app icons "icons/<name>.png".
//  - for the file service: group uploads listed for the group, head uploads
//    that replace the user's picture (new "headImg" stamp, "modHead" pushed to
//    every session), the pictures "base/head.do" serves, and the rule of
//    "base/remove.do": a group's file is removed by its uploader or by an
//    administrator of the group.
// Every call takes the object's lock.
class CPeerServices {
public:
    CPeerServices(CPeerData* data, CPeerTickets* tickets, CPeerFileStore* files,
                  CPeerScript* script, CPeerLog* log);

    void registerActions(CPeerActions& actions);
    void registerRoutes(httplib::Server& server);

    // "newest" answers {"newest": version, "url": url}; "1.0.0.0" and "" at first.
    void setNewest(const QString& version, const QString& url);
    // The description "client/description.do" gives for a version.
    void setDescription(const QString& version, const QString& text);
    static QByteArray installerBytes(const QString& version);

    // A file of the file service shared in a group; returns its id.
    QString addGroupFile(const QString& groupId, const QByteArray& content, const QString& fileName,
                         const QString& fileType, const QString& ownerId = QStringLiteral("u1002"));

    // The answer to "searchGroupUser" with this key comes `ms` later; 0 ends it.
    void delaySearchGroupUser(const QString& key, int ms);
    // The answers to "searchGroupUser" with this key wait until the hold is
    // lifted, which sends those still waiting on connections still open.
    void holdSearchGroupUser(const QString& key, bool held = true);
    // How the answers a lifted hold kept back are sent (the server's).
    void setHeldRelease(std::function<void()> release);

    // The file service's side (CPeerFileHooks).
    void fileUploaded(const CPeerFile& file);
    QString removalRefusal(const QString& fileId, const QString& userId) const;
    QByteArray headPicture(const QString& userId);
    // From now on "base/head.do" serves these bytes, whatever they are, for
    // the user, under a new "headImg" stamp (returned); nothing is pushed.
    QString setHeadPicture(const QString& userId, const QByteArray& bytes);

    // The phrases and hash the server holds for a user.
    QString quickReplyValues(const QString& userId) const;
    static QString quickReplyMd5(const QString& values);

    // The company apps "mobile_company_app_list" lists, in order.
    QJsonArray apps() const;
    // The picture "icons/<name>.png" serves.
    static QByteArray iconBytes(const QString& name);

    // The partner companies and their people.
    static QJsonArray partnerCompanies();
    static QJsonArray partnerUsers(const QString& corpId);

private:
    QJsonObject groupFileList(const QString& groupId) const;
    QJsonObject searchGroupUsers(const QJsonObject& data) const;

    CPeerData* m_data;
    CPeerTickets* m_tickets;
    CPeerFileStore* m_files;
    CPeerScript* m_script;
    CPeerLog* m_log;
    CPeerActions* m_actions = nullptr;

    mutable QMutex m_mutex;
    QHash<QString, int> m_searchDelays;
    QSet<QString> m_searchHolds;
    std::function<void()> m_heldRelease;
    QHash<QString, QByteArray> m_heads;  // by user id: the picture served (PNG)
    int m_headSerial = 1;
    QString m_newest = QStringLiteral("1.0.0.0");
    QString m_newestUrl;
    QHash<QString, QString> m_descriptions;
    QHash<QString, QString> m_quickReplies;  // by user id: phrases joined by "|"
    QHash<QString, QList<QJsonObject>> m_groupFiles;

    void headUploaded(const CPeerFile& file);
    void groupFileUploaded(const CPeerFile& file);
};
