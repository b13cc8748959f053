/*
 * Answers the requests around plain messaging: partner companies, member search, group files,
 * quick replies, head pictures, client updates and company apps. registerActions() serves them on
 * the message link and registerRoutes() over HTTP, while fileUploaded(), removalRefusal() and
 * headPicture() are called as hooks of the file service. Link and HTTP handlers run on different
 * threads, so the changeable state here is guarded by m_mutex, which is released before calls that
 * lead into the relay or back to the link. File contents stay in the file store; this class keeps
 * only the entries that list them for a group.
 */
#include "PeerServices.h"

#include "PeerActions.h"
#include "PeerData.h"
#include "PeerFileStore.h"
#include "PeerGroups.h"
#include "PeerHeads.h"
#include "PeerHttp.h"
#include "PeerLog.h"
#include "PeerRelay.h"
#include "PeerScript.h"
#include "PeerTickets.h"
#include "UI/pinyin/MemberPinyin.h"

#include <httplib.h>

#include <QColor>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QMutexLocker>

#include <chrono>
#include <thread>

namespace {

const char kBinaryType[] = "application/octet-stream";
// Written without a leading slash, the form used for the log and for scripted handlers;
// registerRoutes() adds the slash for the route.
const QString kAppListPath = QStringLiteral("api/v2/company_app/mobile_company_app_list");
const QString kWebAppPath = QStringLiteral("api/v2/company_app/get_web_app");
// One string with "|" between the phrases, the same form in which a user's own list is stored and
// sent.
const QString kDefaultPhrases = QStringLiteral("您好，请稍等|收到，马上处理|好的，谢谢");

// A missing key and a value that is not a string both give an empty string, so callers need no
// check of their own.
QString text(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString();
}

QJsonObject dataOf(const CPeerRequest& request) {
    return request.message.value(QStringLiteral("data")).toObject();
}

QString param(const httplib::Request& req, const char* key) {
    return QString::fromStdString(req.get_param_value(key));
}

// Only %1 is filled in, so "${ticket}" stays in the address as it is: "app-oa" gives
// "apps/app-oa/index.html?ticket=${ticket}". The icon "oa" becomes "icons/oa.png", which the icon
// route below serves.
QJsonObject app(const QString& id, const QString& name, const QString& icon) {
    return QJsonObject{
        {QStringLiteral("appId"), id},
        {QStringLiteral("appName"), name},
        {QStringLiteral("appType"), QStringLiteral("web")},
        {QStringLiteral("appDesc"), name + QStringLiteral("：公司内部应用")},
        {QStringLiteral("appHomeUrl"),
         QStringLiteral("apps/%1/index.html?ticket=${ticket}").arg(id)},
        {QStringLiteral("appConfigUrl"), QString()},
        {QStringLiteral("fileUrl"), QStringLiteral("icons/%1.png").arg(icon)},
        {QStringLiteral("fileMd5"), CPeerData::md5Of(QJsonValue(icon))},
        {QStringLiteral("fileSize"), QStringLiteral("1024")},
        {QStringLiteral("fileId"), QStringLiteral("f-") + icon},
        {QStringLiteral("status"), QStringLiteral("02")},
        {QStringLiteral("visible"), 1},
        {QStringLiteral("ext"), QStringLiteral("png")},
        {QStringLiteral("md5"), CPeerData::md5Of(QJsonValue(id + name))},
    };
}

const QString kHxId = QStringLiteral("p-hx");
const QString kHxName = QStringLiteral("华信物流有限公司");
const QString kTyId = QStringLiteral("p-ty");
const QString kTyName = QStringLiteral("天域设计工作室");

QJsonObject company(const QString& corpId, const QString& corpName) {
    return QJsonObject{{QStringLiteral("corpId"), corpId}, {QStringLiteral("name"), corpName}};
}

// A partner person lists every company it belongs to.
QJsonObject partnerUser(const QString& id, const QString& name, const QJsonArray& companies) {
    return QJsonObject{
        {QStringLiteral("userId"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("headImg"), QStringLiteral("head-") + id},
        {QStringLiteral("mobile"), QString()},
        {QStringLiteral("entrance"), companies},
    };
}

}  // namespace

// The pointers are kept, not owned, and must outlive this object. m_actions is not among them: it
// is set by registerActions().
CPeerServices::CPeerServices(CPeerData* data, CPeerTickets* tickets, CPeerFileStore* files,
                             CPeerScript* script, CPeerLog* log)
    : m_data(data), m_tickets(tickets), m_files(files), m_script(script), m_log(log) {}

// ---- Data ----

void CPeerServices::setNewest(const QString& version, const QString& url) {
    // Version and address change under one lock, so the "newest" answer never pairs the version of
    // one call with the address of another.
    QMutexLocker lock(&m_mutex);
    m_newest = version;
    m_newestUrl = url;
}

void CPeerServices::setDescription(const QString& version, const QString& text) {
    // Replaces the generated text that the description route gives for this version otherwise.
    QMutexLocker lock(&m_mutex);
    m_descriptions.insert(version, text);
}

QByteArray CPeerServices::installerBytes(const QString& version) {
    // Large enough to be fetched in several pieces, and different per version.
    QByteArray bytes = "MZ";
    const QByteArray line = "QIRO-SETUP " + version.toUtf8() + "\n";
    // Adds whole lines until 262144 bytes are reached. For "1.2.3" a line has 17 bytes, so 15421
    // of them after the first two bytes give 262159. The same version always gives the same bytes,
    // so pieces fetched by separate requests fit together.
    while (bytes.size() < 256 * 1024) {
        bytes += line;
    }
    return bytes;
}

QString CPeerServices::addGroupFile(const QString& groupId, const QByteArray& content,
                                    const QString& fileName, const QString& fileType,
                                    const QString& ownerId) {
    QString error;
    // Opened here too, so a test can share files before the server starts. An empty id reports
    // failure.
    if (!m_files->open(&error)) {
        return QString();
    }
    const QString id = m_files->addFile(content, fileName, ownerId);
    // The hash and length are worked out from the content, and the creation time is a fixed
    // number, where groupFileUploaded() takes the file's own values and the clock.
    const QJsonObject entry{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), fileName},
        {QStringLiteral("md5"),
         QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex())},
        {QStringLiteral("fileType"), fileType},
        {QStringLiteral("ownerId"), ownerId},
        {QStringLiteral("ownerName"), m_data->userName(ownerId)},
        {QStringLiteral("description"), QString()},
        {QStringLiteral("length"), double(content.size())},
        {QStringLiteral("createTime"), double(1717200000000LL)},
    };
    // Locked only now, after the calls to the store and the data. The first file of a group
    // creates its list through operator[].
    QMutexLocker lock(&m_mutex);
    m_groupFiles[groupId].append(entry);
    return id;
}

QJsonObject CPeerServices::groupFileList(const QString& groupId) const {
    QList<QJsonObject> entries;
    {
        // The entries are copied under the lock and checked against the store without it. An
        // unknown group gives an empty list.
        QMutexLocker lock(&m_mutex);
        entries = m_groupFiles.value(groupId);
    }
    QJsonArray list;
    for (const QJsonObject& entry : entries) {
        // Needed only as the target of find(). Entries of removed files are skipped on each
        // listing but stay in m_groupFiles.
        CPeerFile file;
        // A file removed through "base/remove.do" is no longer shared.
        if (m_files->find(entry.value(QStringLiteral("id")).toString(), &file)) {
            list.append(entry);
        }
    }
    return QJsonObject{{QStringLiteral("list"), list}};
}

QString CPeerServices::quickReplyValues(const QString& userId) const {
    QMutexLocker lock(&m_mutex);
    // The defaults stand in only until the user saves a list; after that the saved one is
    // returned, whatever it holds.
    return m_quickReplies.value(userId, kDefaultPhrases);
}

QString CPeerServices::quickReplyMd5(const QString& values) {
    // The text is hashed as a JSON value. The quickReply action compares this hash with the one
    // the client sends, so a change of form here makes every client fetch its list again.
    return CPeerData::md5Of(QJsonValue(values));
}

// Built anew on each call. The ids are what the single-app route looks up, and the third argument
// names the icon.
QJsonArray CPeerServices::apps() const {
    return QJsonArray{
        app(QStringLiteral("app-oa"), QStringLiteral("办公审批"), QStringLiteral("oa")),
        app(QStringLiteral("app-news"), QStringLiteral("公司新闻"), QStringLiteral("news")),
        app(QStringLiteral("app-hr"), QStringLiteral("人事服务"), QStringLiteral("hr"))};
}

QByteArray CPeerServices::iconBytes(const QString& name) {
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    QImage image(64, 64, QImage::Format_RGB32);
    // The first three bytes of the hash are the colour, so a name always gets the same picture.
    // The cast matters where char is signed: the byte 0xF0 would be -16 there, which is no valid
    // colour part, instead of 240.
    image.fill(QColor(quint8(hash.at(0)), quint8(hash.at(1)), quint8(hash.at(2))));
    return pngBytes(image);
}

QJsonArray CPeerServices::partnerCompanies() {
    return QJsonArray{company(kHxId, kHxName), company(kTyId, kTyName)};
}

// An id that is neither partner's, or a missing one, gives an empty list.
QJsonArray CPeerServices::partnerUsers(const QString& corpId) {
    const QJsonObject hx = company(kHxId, kHxName);
    const QJsonObject ty = company(kTyId, kTyName);
    // 苏青 works for both partners, and is listed by each.
    const QJsonObject shared =
        partnerUser(QStringLiteral("p4001"), QStringLiteral("苏青"), QJsonArray{hx, ty});
    if (corpId == kHxId) {
        return QJsonArray{
            partnerUser(QStringLiteral("p2001"), QStringLiteral("周航"), QJsonArray{hx}),
            partnerUser(QStringLiteral("p2002"), QStringLiteral("吴静"), QJsonArray{hx}), shared};
    }
    if (corpId == kTyId) {
        return QJsonArray{
            partnerUser(QStringLiteral("p3001"), QStringLiteral("郑凯"), QJsonArray{ty}), shared};
    }
    return QJsonArray();
}

// Start and limit count matches, not members. With matches A, B, C and D, start 1 and limit 2, A
// is skipped, B and C are listed, and D ends the loop. A request without a limit reads it as 0 and
// gets an empty list; an empty key matches every member.
QJsonObject CPeerServices::searchGroupUsers(const QJsonObject& data) const {
    const QString groupId = text(data, "groupId");
    // Matched as the client matches the members of a group it holds.
    const QString key = text(data, "key").toLower();
    const int start = data.value(QStringLiteral("start")).toInt();
    const int limit = data.value(QStringLiteral("limit")).toInt();
    QJsonArray list;
    int matched = 0;
    for (const QString& userId : m_data->groupMemberIds(groupId)) {
        const QString name = m_data->userName(userId);
        // The key is looked for in the search text made from the name, not in the name alone.
        // contains() minds case, which is why the key was lowered above.
        if (!memberSearchText(name).contains(key)) {
            continue;
        }
        // The counter goes up for skipped matches as well; that is what makes start an offset into
        // the matches.
        if (matched++ < start) {
            continue;
        }
        if (list.size() >= limit) {
            break;
        }
        list.append(
            QJsonObject{{QStringLiteral("userId"), userId}, {QStringLiteral("name"), name}});
    }
    return QJsonObject{{QStringLiteral("list"), list}};
}

void CPeerServices::delaySearchGroupUser(const QString& key, int ms) {
    QMutexLocker lock(&m_mutex);
    // Zero or less takes the delay away. The key is compared exactly as the client sends it, so a
    // delay for "li" does not touch a search for "Li".
    if (ms > 0) {
        m_searchDelays.insert(key, ms);
    } else {
        m_searchDelays.remove(key);
    }
}

void CPeerServices::holdSearchGroupUser(const QString& key, bool held) {
    // Copied under the lock but called after it is let go. The release can wait for the link's
    // thread, and the search handler there takes the same mutex, so calling it under the lock
    // could leave both waiting for each other.
    std::function<void()> release;
    {
        QMutexLocker lock(&m_mutex);
        if (held) {
            m_searchHolds.insert(key);
        } else {
            // Removed before the release runs, so that a search arriving meanwhile is no longer
            // held.
            m_searchHolds.remove(key);
            release = m_heldRelease;
        }
    }
    if (release) {
        release();
    }
}

void CPeerServices::setHeldRelease(std::function<void()> release) {
    // Searches may be held and released from another thread, so the callback is swapped under the
    // lock that guards its copying.
    QMutexLocker lock(&m_mutex);
    m_heldRelease = std::move(release);
}

// ---- Files ----

void CPeerServices::fileUploaded(const CPeerFile& file) {
    // Uploads of other types need nothing here: they are in the file store and belong to no list
    // of this class.
    if (file.type == QLatin1String("head")) {
        headUploaded(file);
    } else if (file.type == QLatin1String("group")) {
        groupFileUploaded(file);
    }
}

void CPeerServices::headUploaded(const CPeerFile& file) {
    // The head is the uploader's own, whatever target the upload named.
    const QString userId = file.ownerId;
    const QImage picture(file.path);
    // A file that does not decode as an image, or an uploader the data does not know, changes no
    // head. The uploader is not told.
    if (picture.isNull() || m_data->userJson(userId).isEmpty()) {
        return;
    }
    QString stamp;
    {
        QMutexLocker lock(&m_mutex);
        // Encoded again as PNG, whatever image format was uploaded.
        m_heads.insert(userId, pngBytes(picture));
        // The serial is shared by all users and only goes up, so no stamp comes twice:
        // "head-u1001-1" may be followed by "head-u1002-2" and then "head-u1001-3". The picture is
        // stored before the stamp is made known, so a client that reacts at once gets the new one.
        stamp = QStringLiteral("head-%1-%2").arg(userId).arg(++m_headSerial);
    }
    // A new stamp (and so a new profile hash): every client that holds the
    // user downloads the new picture.
    m_data->changeUser(userId, QJsonObject{{QStringLiteral("headImg"), stamp}});
    // Before registerActions() there is no relay to push through; the stamp in the data has
    // changed all the same. The push goes to all users online, not just to those who share a group
    // with the uploader.
    if (m_actions) {
        CPeerRelay* relay = m_actions->relay();
        relay->pushToUsers(
            relay->onlineUserIds(), QStringLiteral("modHead"),
            QJsonObject{{QStringLiteral("userId"), userId}, {QStringLiteral("headImg"), stamp}});
    }
}

void CPeerServices::groupFileUploaded(const CPeerFile& file) {
    const QStringList members = m_data->groupMemberIds(file.targetId);
    // An empty member list is taken as a group the data does not hold, and its files are listed.
    // In a group with members, a file from someone outside is left off the list, though it stays
    // in the store.
    if (!members.isEmpty() && !members.contains(file.ownerId)) {
        return;
    }
    const QJsonObject entry{
        {QStringLiteral("id"), file.id},
        {QStringLiteral("name"), file.fileName},
        {QStringLiteral("md5"), file.md5},
        {QStringLiteral("fileType"), file.fileType},
        {QStringLiteral("ownerId"), file.ownerId},
        {QStringLiteral("ownerName"), m_data->userName(file.ownerId)},
        {QStringLiteral("description"), QString()},
        {QStringLiteral("length"), double(file.length)},
        {QStringLiteral("createTime"), double(QDateTime::currentMSecsSinceEpoch())},
    };
    QMutexLocker lock(&m_mutex);
    // A reference into the map, good only while the lock is held. The search for the id and the
    // append share one lock, so the same file reported twice at once is still listed once.
    QList<QJsonObject>& listed = m_groupFiles[file.targetId];
    for (const QJsonObject& held : listed) {
        if (text(held, "id") == file.id) {
            return;
        }
    }
    listed.append(entry);
}

// An empty answer means that the removal may go ahead; otherwise the text is the reason for
// refusing. Files shared with no group are not refused here.
QString CPeerServices::removalRefusal(const QString& fileId, const QString& userId) const {
    QHash<QString, QList<QJsonObject>> shared;
    {
        QMutexLocker lock(&m_mutex);
        // A copy, so the groups can be asked for without holding the lock.
        shared = m_groupFiles;
    }
    // Every group is looked at, because a file id can be listed in more than one. If u1001 shared
    // it in two groups, u1002 must be an administrator of both, while u1001 passes as the owner.
    for (auto it = shared.constBegin(); it != shared.constEnd(); ++it) {
        for (const QJsonObject& entry : it.value()) {
            if (text(entry, "id") != fileId || text(entry, "ownerId") == userId) {
                continue;
            }
            // A group the server does not hold has no administrators to ask.
            const QJsonObject group = m_data->groupRaw(it.key());
            if (!group.isEmpty() && !peerIsGroupAdmin(group, userId)) {
                return QStringLiteral("只有上传者或群管理员可以删除该文件");
            }
        }
    }
    return QString();
}

// For tests: unlike an uploaded head, the bytes are kept just as given, even if they are no
// picture, and no push tells the clients. The new stamp is returned, and clients meet it when they
// next read the user's data.
QString CPeerServices::setHeadPicture(const QString& userId, const QByteArray& bytes) {
    QString stamp;
    {
        QMutexLocker lock(&m_mutex);
        m_heads.insert(userId, bytes);
        stamp = QStringLiteral("head-%1-%2").arg(userId).arg(++m_headSerial);
    }
    m_data->changeUser(userId, QJsonObject{{QStringLiteral("headImg"), stamp}});
    return stamp;
}

QByteArray CPeerServices::headPicture(const QString& userId) {
    // Read before locking, so the data is not asked while m_mutex is held.
    const QJsonObject user = m_data->userJson(userId);
    QMutexLocker lock(&m_mutex);
    // A stored picture wins, even for a user the data does not hold. Only then does an unknown
    // user get an empty answer.
    auto it = m_heads.constFind(userId);
    if (it != m_heads.constEnd()) {
        return it.value();
    }
    // Every user of the company has a picture, also one without a head stamp
    // (whose client asks all the same).
    if (user.isEmpty()) {
        return QByteArray();
    }
    const QByteArray drawn = pngBytes(peerDrawnHead(userId, text(user, "name")));
    // Kept, so the drawn head is made once and later requests get the same bytes. An upload or
    // setHeadPicture() replaces it.
    m_heads.insert(userId, drawn);
    return drawn;
}

// ---- The message link ----

void CPeerServices::registerActions(CPeerActions& actions) {
    // The partner answers are fixed and need no object. The handlers further down capture this, so
    // the services must live as long as requests can reach them.
    actions.registerAction(QStringLiteral("socialCorp"), true,
                           [](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
                               reply.answer = CPeerActions::success(
                                   req.message,
                                   QJsonObject{{QStringLiteral("list"), partnerCompanies()}});
                           });
    actions.registerAction(
        QStringLiteral("socialUser"), true,
        [](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
            reply.answer = CPeerActions::success(
                req.message,
                QJsonObject{{QStringLiteral("list"), partnerUsers(text(dataOf(req), "id"))}});
        });
    // Kept for headUploaded(), which reaches the relay through it.
    m_actions = &actions;
    actions.registerAction(QStringLiteral("searchGroupUser"), true,
                           [this](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
                               const QJsonObject data = dataOf(req);
                               // The answer is worked out at once, and a delay or hold only puts
                               // off its sending. A held search therefore shows the members as
                               // they were when it was asked.
                               reply.answer =
                                   CPeerActions::success(req.message, searchGroupUsers(data));
                               // Locked after the search is done. A key with no entry gives a
                               // delay of 0 and no hold.
                               QMutexLocker lock(&m_mutex);
                               reply.delayMs = m_searchDelays.value(text(data, "key"));
                               reply.held = m_searchHolds.contains(text(data, "key"));
                           });
    actions.registerAction(QStringLiteral("listGroupFile"), true,
                           [this](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
                               reply.answer = CPeerActions::success(
                                   req.message, groupFileList(text(dataOf(req), "groupId")));
                           });
    actions.registerAction(QStringLiteral("quickReply"), true,
                           [this](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
                               // Read once, so the hash and the phrases belong to the same list
                               // even if setQuickReply changes it meanwhile. A client without a
                               // hash gets both.
                               const QString values = quickReplyValues(req.userId);
                               const QString md5 = quickReplyMd5(values);
                               QJsonObject data{{QStringLiteral("md5"), md5}};
                               // The client holds this list already: the hash alone.
                               if (text(dataOf(req), "md5") != md5) {
                                   data.insert(QStringLiteral("values"), values);
                               }
                               reply.answer = CPeerActions::success(req.message, data);
                           });
    actions.registerAction(QStringLiteral("setQuickReply"), true,
                           [this](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
                               {
                                   QMutexLocker lock(&m_mutex);
                                   // The user comes from the request, not from its data, so each
                                   // user can change only their own list. The whole list is
                                   // replaced, and its new hash makes the next quickReply send the
                                   // phrases again.
                                   m_quickReplies.insert(req.userId, text(dataOf(req), "values"));
                               }
                               reply.answer = CPeerActions::success(req.message);
                           });
    actions.registerAction(QStringLiteral("newest"), true,
                           [this](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
                               QMutexLocker lock(&m_mutex);
                               reply.answer = CPeerActions::success(
                                   req.message, QJsonObject{{QStringLiteral("newest"), m_newest},
                                                            {QStringLiteral("url"), m_newestUrl}});
                           });
}

// ---- HTTP ----

void CPeerServices::registerRoutes(httplib::Server& server) {
    server.Get(
        "/client/description.do", [this](const httplib::Request& req, httplib::Response& res) {
            const QString version = param(req, "version");
            QString description;
            {
                QMutexLocker lock(&m_mutex);
                // A version that no test has described gets a generated text, so this route has no
                // "not found" answer.
                description = m_descriptions.value(
                    version,
                    QStringLiteral("版本 %1 更新说明：修复若干问题，提升稳定性。").arg(version));
            }
            // No ticket is asked for here, so the user is recorded as empty.
            recordHttpRequest(m_log, QStringLiteral("client/description.do"), req,
                              httpParamsJson(req), QString(), QStringLiteral("200"));
            sendHttpJson(res, QJsonObject{{QStringLiteral("description"), description}});
        });

    // The installer: from the resource server with a ticket, or from a mirror.
    auto installer = [this](const QString& type, const httplib::Request& req,
                            httplib::Response& res, const QJsonObject& message,
                            const QString& userId, bool allowed) {
        const QString path = QStringLiteral("client/download.do");
        // All mirrors share the one delay name "mirror", whatever their number; the resource
        // server's download has its own path.
        const int ms = m_script->httpDelayOf(type == path ? path : QStringLiteral("mirror"));
        if (ms > 0) {
            // Blocks only the thread that serves this request. It comes before the check, so
            // refusals are delayed too.
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        if (!allowed) {
            res.status = 403;
            recordHttpRequest(m_log, type, req, message, userId, QStringLiteral("403"));
            return;
        }
        // The whole installer is handed over even for a partial request; httplib cuts out the
        // range asked for after the handler returns.
        res.set_content(
            installerBytes(message.value(QStringLiteral("version")).toString()).toStdString(),
            kBinaryType);
        // The final status is not set yet at this point, so the recorded one is told from the
        // request: 206 when it names a range, else 200.
        recordHttpRequest(m_log, type, req, message, userId,
                          QString::number(req.ranges.empty() ? 200 : 206));
    };
    // The lambda is captured by value in both routes, since the local one is gone when
    // registerRoutes() returns and requests come later.
    server.Get("/client/download.do",
               [this, installer](const httplib::Request& req, httplib::Response& res) {
                   // An unknown or missing ticket gives an empty user, which is refused with 403.
                   const QString userId = m_tickets->userOf(param(req, "ticket"));
                   installer(QStringLiteral("client/download.do"), req, res, httpParamsJson(req),
                             userId, !userId.isEmpty());
               });
    server.Get(
        R"(/mirror/(\d+)/.*)", [installer](const httplib::Request& req, httplib::Response& res) {
            // The version is the file name without ".exe", as the announced address names it.
            const QString name = QString::fromStdString(req.path).section(QLatin1Char('/'), -1);
            // "/mirror/2/1.4.0.exe" gives n "2" and version "1.4.0". The version goes into the
            // message because the installer reads it from there, as it does from the parameters of
            // the other route.
            const QJsonObject message{
                {QStringLiteral("n"), QString::fromStdString(req.matches[1].str())},
                {QStringLiteral("version"), name.section(QStringLiteral(".exe"), 0, 0)}};
            installer(QStringLiteral("mirror"), req, res, message, QString(), true);
        });

    auto companyApps = [this](const QString& path, const httplib::Request& req,
                              httplib::Response& res) {
        const QJsonObject message = httpParamsJson(req);
        const QString userId = m_tickets->userOf(param(req, "ticket"));
        QJsonObject answer;
        // A scripted handler comes before the ticket check, so a test can also decide the answer
        // for a caller without a valid ticket.
        if (const CPeerHandler scripted = m_script->handlerOf(path)) {
            answer = scripted(message, userId);
        } else if (userId.isEmpty()) {
            // The refusal is a code in the JSON body; no HTTP status is set here.
            answer = QJsonObject{{QStringLiteral("code"), 401},
                                 {QStringLiteral("msg"), QStringLiteral("登录已失效")}};
        } else if (path == kAppListPath) {
            answer = QJsonObject{
                {QStringLiteral("code"), 0},
                {QStringLiteral("msg"), QString()},
                {QStringLiteral("data"), QJsonObject{{QStringLiteral("companyApp"), apps()}}}};
        } else {
            // Starts as "not found" and is overwritten when the id matches. The ids in apps()
            // differ, so at most one app does.
            answer = QJsonObject{{QStringLiteral("code"), 404},
                                 {QStringLiteral("msg"), QStringLiteral("应用不存在")}};
            for (const QJsonValue& a : apps()) {
                if (text(a.toObject(), "appId") == param(req, "appId")) {
                    answer = QJsonObject{
                        {QStringLiteral("code"), 0},
                        {QStringLiteral("msg"), QString()},
                        {QStringLiteral("data"), QJsonObject{{QStringLiteral("companyApp"), a}}}};
                }
            }
        }
        // A scripted answer may give its code as a number or as text: 0 is recorded as "0" and
        // "0000" as it stands. An answer without a code records an empty one.
        const QJsonValue code = answer.value(QStringLiteral("code"));
        // httplib sends the response after the handler returns, so a client that has its answer
        // can count on the request being recorded already.
        recordHttpRequest(m_log, path, req, message, userId,
                          code.isDouble() ? QString::number(code.toInt()) : code.toString());
        sendHttpJson(res, answer);
    };
    server.Get("/" + kAppListPath.toStdString(),
               [companyApps](const httplib::Request& req, httplib::Response& res) {
                   companyApps(kAppListPath, req, res);
               });
    server.Get("/" + kWebAppPath.toStdString(),
               [companyApps](const httplib::Request& req, httplib::Response& res) {
                   companyApps(kWebAppPath, req, res);
               });

    // Any name made of these characters gets an icon, not just those of the listed apps; other
    // names do not reach this handler.
    server.Get(R"(/icons/([A-Za-z0-9_-]+)\.png)", [this](const httplib::Request& req,
                                                         httplib::Response& res) {
        const QString name = QString::fromStdString(req.matches[1].str());
        QString answer = QStringLiteral("200");
        // When a failure is scripted for icons, it fills the response itself and may change the
        // recorded code, so no picture is set then. The request is recorded either way.
        if (!failRequestOfKind(m_script, CPeerRequestKind::AppIcon, res, &answer)) {
            res.set_content(iconBytes(name).toStdString(), "image/png");
        }
        recordHttpRequest(m_log, QStringLiteral("icons"), req,
                          QJsonObject{{QStringLiteral("name"), name}}, QString(), answer);
    });
}
