#include "BusPhoto.h"

#include <QImage>
#include <algorithm>
#include <chrono>

#include "App.h"
#include "BusinessManager.h"
#include "BusinessReply.h"
#include "DataManager.h"
#include "FileComponent.h"
#include "Group.h"
#include "HeldHeads.h"
#include "HttpClient.h"
#include "JsonRead.h"
#include "LoginEpoch.h"
#include "Photo.h"
#include "PictureLoader.h"
#include "Protocol.h"
#include "ServerWait.h"
#include "StorageHealth.h"
#include "TransferRetry.h"
#include "User.h"
#include "Utility.h"

namespace {

// Source-over of a picture onto a premultiplied canvas at a point, clipped to
// the canvas: what a painter's drawImage does without a transform.
void drawOver(QImage& canvas, const QPoint& at, const QImage& picture) {
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRect area = QRect(at, source.size()).intersected(canvas.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y - at.y()));
        auto* to = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb s = from[x - at.x()];
            const int keep = 255 - qAlpha(s);
            const QRgb d = to[x];
            to[x] = qRgba(qRed(s) + (qRed(d) * keep + 127) / 255,
                          qGreen(s) + (qGreen(d) * keep + 127) / 255,
                          qBlue(s) + (qBlue(d) * keep + 127) / 255,
                          qAlpha(s) + (qAlpha(d) * keep + 127) / 255);
        }
    }
}

// Background of a composed group head, behind and between its tiles.
const QColor kGroupBackground(0xdc, 0xdf, 0xdd);

UnicodeString photoDir() {
    CDataManager* data = CDataManager::instance();
    return data ? data->config.paths.photoDir : UnicodeString();
}

// A program picture (the defaults, from the resources) is read as it is; a
// received one at most at the side asked for (its shorter side reaching it),
// within the loader's budget. The decode judges the file too: a head file is
// named .jpg, so it is a usable download (isUsableDownload) exactly when its
// fullSize is not empty, whether or not its picture could be decoded.
CDecodedPicture decodeHead(const UnicodeString& path, int side) {
    CPictureRequest request;
    request.path = toQString(path);
    if (!isProgramPicture(request.path)) {
        request.bound = QSize(side, side);
        request.fit = PictureFit::Cover;
    }
    return decodePicture(request);
}

bool downloaded(int code) {
    return code == 200 || code == 206;
}

// A downloaded file that is no picture: the default stands in, and the stamp
// is kept, so the file is not fetched (and logged) again until it changes
// (servedUnusable).
void noteUnreadable(const CPhoto& photo, const UnicodeString& file) {
    if (photo.path != file) {
        writeLog(L"头像", L"下载的文件不是图片，使用默认头像：" + file);
    }
}

}  // namespace

void CPhotoTask::copyFrom(const CBasicData& source) {
    CBasicData::copyFrom(source);
    if (const auto* task = dynamic_cast<const CPhotoTask*>(&source)) {
        type = task->type;
        login = task->login;
        failures = task->failures;
        due = task->due;
        server = task->server;
    }
}

CBusPhoto::CBusPhoto() {
    setMaxThreads(1);
    m_serverListener = CServerWait::instance().addListener([this](bool) { start(); });
    // Writes get through again: the group heads the disk refused are made.
    m_recoveryObserver = CStorageHealth::instance().addRecoveryObserver([this] {
        std::set<UnicodeString> refused;
        {
            std::lock_guard<std::mutex> hold(m_servedLock);
            refused.swap(m_headsRefused);
        }
        for (const UnicodeString& groupId : refused) {
            queueTask(groupId, KindGroup);
        }
    });
}

CBusPhoto::~CBusPhoto() {
    CStorageHealth::instance().removeRecoveryObserver(m_recoveryObserver);
    CServerWait::instance().removeListener(m_serverListener);
    leaveBus();
    // The worker reads the queue and the defaults: it ends before they go.
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_tasks.clear();
    }
    stop();
}

void CBusPhoto::setDefaultHeads(const UnicodeString& user, const UnicodeString& group,
                                const UnicodeString& system, const UnicodeString& app) {
    m_defaultUserHead = user;
    m_defaultGroupHead = group;
    m_systemGroupHead = system;
    m_defaultAppHead = app;
}

void CBusPhoto::requestImage(const UnicodeString& id, int kind, CPhoto& out) {
    switch (kind) {
        case KindUser:
            requestUserHead(id, out);
            break;
        case KindGroup:
            requestGroupHead(id, out);
            break;
        case KindApp:
            requestAppIcon(id, out);
            break;
        default:
            break;
    }
}

void CBusPhoto::queueTask(const UnicodeString& id, int type) {
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        const quint64 login = CLoginEpoch::current();
        // Asked again while its download waits for a retry or for its
        // server: it keeps its place in that wait, one of its tries still.
        const auto waiting =
            std::find_if(m_tasks.begin(), m_tasks.end(), [&](const CPhotoTask& task) {
                return (task.failures > 0 || !task.server.empty()) && task.id == id &&
                       task.type == type && task.login == login;
            });
        if (waiting != m_tasks.end()) {
            CPhotoTask task = *waiting;
            task.due = {};
            m_tasks.erase(waiting);
            m_tasks.push_back(task);
        } else {
            CPhotoTask task;
            task.id = id;
            task.type = type;
            task.login = login;
            m_tasks.push_back(task);
        }
    }
    start();
}

void CBusPhoto::requestUserHead(const UnicodeString& id, CPhoto& out) {
    // What is held now, before the worker starts: the caller's answer never
    // depends on how far the worker got.
    heldImage(out, id, m_defaultUserHead, headPath(id));
    queueTask(id, KindUser);
}

void CBusPhoto::requestGroupHead(const UnicodeString& id, CPhoto& out) {
    CGroup group;
    if (CDataManager* data = CDataManager::instance()) {
        data->getGroup(id, group);
    }
    if (group.system) {
        loadSystemGroupHead(out, id);
        return;
    }
    heldImage(out, id, m_defaultGroupHead, headPath(id));
    queueTask(id, KindGroup);
}

void CBusPhoto::requestAppIcon(const UnicodeString& appId, CPhoto& out) {
    CApp app;
    CDataManager* data = CDataManager::instance();
    if (!data || !data->getApp(appId, app) || app.iconMd5.empty()) {
        loadImage(out, appId, m_defaultAppHead, m_defaultAppHead);
        return;
    }
    // An icon file never changes (a new icon has a new hash): the one the
    // worker decoded stays current. Without it the worker decodes the file
    // held, or downloads it.
    const UnicodeString icon = appIconPath(app.iconMd5);
    if (!icon.empty() && heldImage(out, appId, m_defaultAppHead, icon)) {
        return;
    }
    queueTask(appId, KindApp);
}

UnicodeString CBusPhoto::headPath(const UnicodeString& id) {
    const UnicodeString folder = photoDir();
    if (!folder.empty()) {
        return fileInFolder(folder, id + L".jpg");
    }
    // Before the first login: the head in that user's own folder.
    CDataManager* data = CDataManager::instance();
    const UnicodeString own = safeFileComponent(id);
    if (!data || own.empty()) {
        return UnicodeString();
    }
    return fileInFolder(data->config.paths.usersDir + own + L"/photo/", id + L".jpg");
}

void CBusPhoto::loadSystemGroupHead(CPhoto& out, const UnicodeString& id) const {
    loadImage(out, id, m_systemGroupHead, m_systemGroupHead);
}

UnicodeString CBusPhoto::appIconPath(const UnicodeString& iconMd5) {
    return fileInFolder(photoDir(), iconMd5 + L".jpg");
}

void CBusPhoto::loadImage(CPhoto& out, const UnicodeString& id, const UnicodeString& defaultPath,
                          const UnicodeString& path) {
    out.id = id;
    out.path = path;
    if (path == defaultPath) {
        loadImageFile(out.image, defaultPath);
        return;
    }
    loadDownloaded(out, defaultPath, path);
}

bool CBusPhoto::loadDownloaded(CPhoto& out, const UnicodeString& defaultPath,
                               const UnicodeString& path) {
    // Judged by its structure, then decoded at head size only, in the one
    // read of the file: a head file may announce any size.
    const CDecodedPicture head = path.empty() ? CDecodedPicture() : decodeHead(path, kHeadSide);
    takeHead(out, defaultPath, path, head.image);
    return !head.fullSize.isEmpty();
}

void CBusPhoto::takeHead(CPhoto& out, const UnicodeString& defaultPath, const UnicodeString& path,
                         const QImage& head) {
    const QString file = toQString(path);
    if (head.isNull()) {
        CHeldHeads::instance().forget(file);
        out.path = defaultPath;
        loadImageFile(out.image, defaultPath);
        return;
    }
    CHeldHeads::instance().keep(file, head);
    out.path = path;
    out.image = head;
}

bool CBusPhoto::heldImage(CPhoto& out, const UnicodeString& id, const UnicodeString& defaultPath,
                          const UnicodeString& path) {
    out.id = id;
    const QImage held = path.empty() || path == defaultPath
                            ? QImage()
                            : CHeldHeads::instance().find(toQString(path));
    if (held.isNull()) {
        out.path = defaultPath;
        loadImageFile(out.image, defaultPath);
        return path == defaultPath;
    }
    out.path = path;
    out.image = held;
    return true;
}

bool CBusPhoto::announceHeld(const UnicodeString& id, const UnicodeString& defaultPath,
                             const UnicodeString& file, quint64 login) {
    // A picture kept for the file as it is now was decoded from it: the
    // file is whole.
    if (CHeldHeads::instance().isCurrent(toQString(file))) {
        return true;
    }
    const CDecodedPicture head = decodeHead(file, kHeadSide);
    if (head.fullSize.isEmpty()) {
        return false;  // no usable download: what is held stays until it is fetched
    }
    CPhoto photo;
    photo.id = id;
    takeHead(photo, defaultPath, file, head.image);
    CLoginEpoch::Step step(login);
    if (step && photo.path == file) {
        postUi(NT_HEAD_IMAGE_READY, NS_SUCCESS, id, UnicodeString(), &photo);
    }
    return true;
}

bool CBusPhoto::takeTask(CPhotoTask& out, std::chrono::steady_clock::time_point& nextRetry) {
    nextRetry = {};
    const auto later = [&nextRetry](std::chrono::steady_clock::time_point when) {
        if (when != std::chrono::steady_clock::time_point{} &&
            (nextRetry == std::chrono::steady_clock::time_point{} || when < nextRetry)) {
            nextRetry = when;
        }
    };
    const auto now = std::chrono::steady_clock::now();
    CServerWait& waits = CServerWait::instance();
    std::lock_guard<std::mutex> hold(m_queueLock);
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (it->due > now) {
            later(it->due);
            continue;
        }
        std::chrono::steady_clock::time_point again{};
        if (!waits.isOpen(it->server, &again)) {
            later(again);
            continue;
        }
        out = *it;
        m_tasks.erase(it);
        return true;
    }
    return false;
}

void CBusPhoto::retryLater(CPhotoTask task, bool failed) {
    if (failed) {
        if (task.failures + 1 > CTransferRetry::kRetries) {
            return;  // given up: the next ask of the picture tries again
        }
        ++task.failures;
    }
    task.due = {};
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_tasks.push_back(task);
}

void CBusPhoto::run() {
    // A stop (at exit) leaves the tasks not yet taken.
    while (!isStopping()) {
        CPhotoTask task;
        std::chrono::steady_clock::time_point nextRetry;
        const unsigned long long seen = startsSeen();
        if (!takeTask(task, nextRetry)) {
            // Only retries and held downloads wait, for later: a new ask, or
            // a change of a server's wait, wakes the worker, also one since
            // the look at the queue.
            if (waitForLater(nextRetry, seen)) {
                continue;
            }
            return;
        }
        if (!CLoginEpoch::isLive(task.login)) {
            continue;  // its login has ended
        }
        Fetch fetch = Fetched;
        switch (task.type) {
            case KindUser:
                fetch = downloadUserHead(task.id, task.login, &task.server);
                break;
            case KindGroup:
                makeGroupHead(task.id, task.login);
                break;
            case KindApp:
                fetch = downloadAppIcon(task.id, task.login, &task.server);
                break;
            default:
                break;
        }
        if (fetch != Fetched) {
            retryLater(task, fetch == TryAgain);
        }
    }
}

CBusPhoto::Fetch CBusPhoto::fetchFile(const UnicodeString& url, const UnicodeString& file,
                                      quint64 login, std::string* server, int* code) {
    CServerWait& waits = CServerWait::instance();
    CServerWait::Pass pass = waits.admit(url);
    if (server) {
        *server = pass.server;
    }
    if (!pass.granted) {
        return HeldBack;
    }
    CHttpClient http;
    http.bindToLogin(login);
    http.setAnswerHandler([&waits, &pass](int status, const std::string& retryAfter) {
        waits.answered(pass, status, retryAfter);
    });
    http.setBodyHandler([&waits, &pass](qint64 bytes) { waits.bodyArrived(pass, bytes); });
    qint64 offset = 0;
    *code = http.download(url, file, offset);
    if (!CLoginEpoch::isLive(login) || CHttpClient::isAbortingAll()) {
        // Ended for the login's or the program's end: nothing of the server.
        waits.release(pass);
        *code = 0;
        return Fetched;
    }
    waits.report(pass, *code, http.retryAfter());
    return !downloaded(*code) && CTransferRetry::isTransient(*code) ? TryAgain : Fetched;
}

CBusPhoto::Fetch CBusPhoto::downloadUserHead(const UnicodeString& userId, quint64 login,
                                             std::string* server) {
    CDataManager* data = CDataManager::instance();
    const UnicodeString file = fileInFolder(photoDir(), userId + L".jpg");
    if (!data || file.empty() || !CLoginEpoch::isLive(login)) {
        return Fetched;
    }
    CUser user;
    if (!data->getUser(userId, user)) {
        // Asked for the way the windows ask (the facade's getUser); once the
        // answer is stored, the user module asks for the head again.
        if (CBusinessManager* registry = CBusinessManager::instance()) {
            registry->readUser(user, userId, true);
        }
        return Fetched;
    }
    const bool changed = !user.headImg.empty() && user.headImg != user.headImg2;
    const UnicodeString key = L"user:" + userId;
    if (!changed && announceHeld(userId, m_defaultUserHead, file, login)) {
        return Fetched;
    }
    if (!changed && servedUnusable(key, user.headImg, file)) {
        return Fetched;
    }
    const UnicodeString url = data->resourceServerUrl(L"base/head.do", true) + L"&userId=" +
                              percentEncode(userId) + L"&s=0";
    writeLog(L"下载个人头像", maskSecrets(url));
    int code = 0;
    const Fetch fetch = fetchFile(url, file, login, server, &code);
    if (fetch != Fetched || !downloaded(code)) {
        return fetch;
    }
    {
        CLoginEpoch::Step step(login);
        if (!step) {
            return Fetched;
        }
        writeLog(L"头像地址", file);
        CPhoto photo;
        photo.id = userId;
        const bool usable = loadDownloaded(photo, m_defaultUserHead, file);
        noteUnreadable(photo, file);
        noteServed(key, user.headImg, usable);
        data->setUserHeadImg2(userId, user.headImg);
        postUi(NT_HEAD_IMAGE_READY, NS_SUCCESS, userId, UnicodeString(), &photo);
    }
    refreshGroupHeadsOf(userId, login);
    return Fetched;
}

void CBusPhoto::refreshGroupHeadsOf(const UnicodeString& userId, quint64 login) {
    CDataManager* data = CDataManager::instance();
    if (!data) {
        return;
    }
    std::vector<CGroup> groups;
    data->getGroups(groups, true, 9999);
    for (const CGroup& group : groups) {
        if (group.system) {
            continue;  // it shows its own picture, never its members' heads
        }
        const std::size_t shown = std::min<std::size_t>(group.heads.size(), 4);
        for (std::size_t i = 0; i < shown; ++i) {
            if (group.heads[i].id == userId) {
                makeGroupHead(group.id, login);
                break;
            }
        }
    }
}

void CBusPhoto::makeGroupHead(const UnicodeString& groupId, quint64 login) {
    CDataManager* data = CDataManager::instance();
    CGroup group;
    if (!data || !CLoginEpoch::isLive(login) || !data->getGroup(groupId, group)) {
        return;
    }
    if (group.system) {
        // Asked for before the group was known as a system group: its head
        // is the system picture, whichever of the two came first.
        CPhoto photo;
        loadSystemGroupHead(photo, groupId);
        CLoginEpoch::Step step(login);
        if (step) {
            postUi(NT_HEAD_IMAGE_READY, NS_SUCCESS, groupId, UnicodeString(), &photo);
        }
        return;
    }
    if (CStorageHealth::instance().failing(CStorageHealth::Files)) {
        std::lock_guard<std::mutex> hold(m_servedLock);
        if (m_headsRefused.count(groupId)) {
            return;  // refused once in this refusal: made when it ends
        }
    }
    // Each member's head file is read once, judged and decoded at the
    // tile's size; one that is no usable download shows the default head.
    const std::size_t count = std::min<std::size_t>(group.heads.size(), 4);
    std::vector<QImage> tiles(count);
    for (std::size_t i = 0; count >= 2 && i < count; ++i) {
        const UnicodeString head = headPath(group.heads[i].id);
        const CDecodedPicture decoded =
            head.empty() ? CDecodedPicture() : decodeHead(head, kGroupHeadSize / 2);
        tiles[i] = decoded.fullSize.isEmpty()
                       ? decodeHead(m_defaultUserHead, kGroupHeadSize / 2).image
                       : decoded.image;
    }
    const QImage picture = composeTiles(tiles, kGroupHeadSize);
    const UnicodeString file = headPath(groupId);
    CLoginEpoch::Step step(login);
    if (!step) {
        return;
    }
    const bool saved = !file.empty() && !picture.isNull() && saveImageFile(picture, file, file);
    {
        std::lock_guard<std::mutex> hold(m_servedLock);
        if (saved) {
            m_headsRefused.erase(groupId);
        } else if (CStorageHealth::instance().failing(CStorageHealth::Files)) {
            m_headsRefused.insert(groupId);
        }
    }
    if (!saved) {
        writeLog(L"群头像", L"保存失败：" + file);
        return;
    }
    CPhoto photo;
    loadImage(photo, groupId, m_defaultUserHead, file);
    postUi(NT_HEAD_IMAGE_READY, NS_SUCCESS, groupId, UnicodeString(), &photo);
}

QImage CBusPhoto::composeGroupHead(const std::vector<UnicodeString>& paths, int size) const {
    std::vector<QImage> tiles(paths.size());
    for (std::size_t i = 0; paths.size() >= 2 && i < paths.size(); ++i) {
        // Each member's head decoded at the tile's size, never whole.
        tiles[i] = decodeHead(paths[i], size / 2).image;
    }
    return composeTiles(tiles, size);
}

QImage CBusPhoto::composeTiles(const std::vector<QImage>& tiles, int size) const {
    const std::size_t count = tiles.size();
    if (count < 2) {
        QImage single;
        loadImageFile(single, m_defaultGroupHead);
        return single;
    }
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(kGroupBackground);
    const int h = size / 2;
    const int q = size / 4;
    std::vector<QPoint> corners;
    if (count == 2) {
        corners = {QPoint(0, q), QPoint(h + 1, q)};
    } else if (count == 3) {
        corners = {QPoint(q, 0), QPoint(0, h + 1), QPoint(h + 1, h + 1)};
    } else {
        corners = {QPoint(0, 0), QPoint(h + 1, 0), QPoint(0, h + 1), QPoint(h + 1, h + 1)};
    }
    // Drawn by hand, not with a painter: a painter reads the application's
    // fonts, and this runs on the worker, which may still be composing a head
    // that arrived late while the application is being torn down at exit.
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const QImage& tile = tiles[i];
        if (tile.isNull()) {
            continue;  // its square keeps the background
        }
        drawOver(canvas, corners[i],
                 tile.scaled(h, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return canvas;
}

CBusPhoto::Fetch CBusPhoto::downloadAppIcon(const UnicodeString& appId, quint64 login,
                                            std::string* server) {
    CDataManager* data = CDataManager::instance();
    CApp app;
    if (!data || !CLoginEpoch::isLive(login) || !data->getApp(appId, app) || app.iconMd5.empty()) {
        return Fetched;
    }
    const UnicodeString file = appIconPath(app.iconMd5);
    const UnicodeString key = L"app:" + appId;
    if (file.empty()) {
        return Fetched;
    }
    if (announceHeld(appId, m_defaultAppHead, file, login)) {
        return Fetched;
    }
    if (servedUnusable(key, app.iconMd5, file)) {
        return Fetched;
    }
    const UnicodeString url = data->resolveAppUrl(app.iconUrl, UnicodeString());
    writeLog(L"下载应用图标", maskSecrets(url));
    if (!isWebAddress(url)) {
        writeLog(L"下载应用图标", L"不是 http/https 地址，已拒绝");
        return Fetched;
    }
    int code = 0;
    const Fetch fetch = fetchFile(url, file, login, server, &code);
    if (fetch != Fetched || !downloaded(code)) {
        return fetch;
    }
    CLoginEpoch::Step step(login);
    if (!step) {
        return Fetched;
    }
    CPhoto photo;
    photo.id = appId;
    const bool usable = loadDownloaded(photo, m_defaultAppHead, file);
    noteUnreadable(photo, file);
    noteServed(key, app.iconMd5, usable);
    postUi(NT_HEAD_IMAGE_READY, NS_SUCCESS, appId, UnicodeString(), &photo);
    return Fetched;
}

bool CBusPhoto::servedUnusable(const UnicodeString& key, const UnicodeString& stamp,
                               const UnicodeString& file) {
    std::lock_guard<std::mutex> hold(m_servedLock);
    const auto it = m_servedUnusable.find(key);
    return it != m_servedUnusable.end() && it->second == stamp && fileExists(file);
}

void CBusPhoto::noteServed(const UnicodeString& key, const UnicodeString& stamp, bool usable) {
    std::lock_guard<std::mutex> hold(m_servedLock);
    if (usable) {
        m_servedUnusable.erase(key);
    } else {
        m_servedUnusable[key] = stamp;
    }
}

bool CBusPhoto::onServerRequest(QJsonObject push) {
    if (actionOf(push) == AT_modHead) {
        onModHeadPush(push);
    }
    return true;
}

void CBusPhoto::onModHeadPush(const QJsonObject& push) {
    if (!hasData(push)) {
        return;
    }
    const UnicodeString userId = jsonText(dataValue(push, QStringLiteral("userId")));
    const UnicodeString stamp = jsonText(dataValue(push, QStringLiteral("headImg")));
    if (CDataManager* data = CDataManager::instance()) {
        data->setUserHeadImg(userId, stamp);
    }
    CPhoto discarded;
    requestUserHead(userId, discarded);
}
