#include "LoginGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "Utility.h"

namespace {

QByteArray serialise(const UnicodeString& text) {
    QString value = toQString(text);
    if (value.isNull()) {
        // A null string would be written as the count 0xFFFFFFFF; other
        // clients expect the empty text as four zero bytes.
        value = QString(QLatin1String(""));
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    return bytes;
}

UnicodeString deserialise(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return UnicodeString();
    }
    QDataStream in(bytes);
    QString value;
    in >> value;
    return toUnicode(value);
}

int openLockFile(const QString& path, bool create) {
    const QByteArray native = QFile::encodeName(path);
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    if (create) {
        flags |= O_CREAT;
    }
    return ::open(native.constData(), flags, 0600);
}

// The core is never torn down, so a guard usually lives until the process
// ends. Here a segment outlives a process that ends attached, so every live
// guard leaves its segment at a normal exit: it then disappears with its last
// holder, as it does where the system removes it by itself.
std::mutex& liveGuardsLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::set<QSharedMemory*>& liveGuardSegments() {
    static auto* segments = new std::set<QSharedMemory*>;
    return *segments;
}

void detachLiveGuardsAtExit() {
    std::lock_guard<std::mutex> hold(liveGuardsLock());
    for (QSharedMemory* segment : liveGuardSegments()) {
        if (segment->isAttached()) {
            segment->detach();
        }
    }
}

// The toolkit locks a segment named by setKey through a system semaphore that
// it creates at 0 and raises to 1 in a second step: a process killed between
// the two leaves it at 0, and every later attach waits for ever. The guard
// names the very same segment by its platform key instead (the toolkit's
// form: the key's letters and its SHA-1 in the temporary folder), which uses
// no semaphore. The segment is written once, right after it is created, so
// readers need no lock.
QString platformKey(const UnicodeString& key) {
    const QString text = toQString(key);
    if (text.isEmpty()) {
        return QString();
    }
    QString name = QStringLiteral("qipc_sharedmemory_");
    for (const QChar ch : text) {
        if ((ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) ||
            (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))) {
            name += ch;
        }
    }
    name += QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
    return QDir::tempPath() + QLatin1Char('/') + name;
}

// Only a segment named by setKey has a semaphore to lock.
bool lockIfKeyed(QSharedMemory& segment) {
    return segment.key().isEmpty() || segment.lock();
}

void unlockIfKeyed(QSharedMemory& segment) {
    if (!segment.key().isEmpty()) {
        segment.unlock();
    }
}

}  // namespace

bool writeSharedText(QSharedMemory& segment, const UnicodeString& text) {
    if (segment.isAttached()) {
        segment.detach();
    }
    const QByteArray bytes = serialise(text);
    if (!segment.create(bytes.size(), QSharedMemory::ReadWrite)) {
        // The system key is made from the key file's inode, so a segment that
        // an ended process left under another name can stand on ours. With
        // nobody attached it is stale, and looking at it removes it, as it
        // does one of our own name; a segment somebody still holds stays.
        if (segment.error() != QSharedMemory::AlreadyExists) {
            return false;
        }
        {
            QSharedMemory stale;
            if (segment.key().isEmpty()) {
                stale.setNativeKey(segment.nativeKey());
            } else {
                stale.setKey(segment.key());
            }
            if (stale.attach(QSharedMemory::ReadOnly)) {
                stale.detach();
            }
        }
        // An object named by its platform key takes one create only (see
        // CLoginGuard::renewSegment): its owner tries again with a new one.
        if (segment.key().isEmpty() || !segment.create(bytes.size(), QSharedMemory::ReadWrite)) {
            return false;
        }
    }
    lockIfKeyed(segment);
    const int count = qMin(bytes.size(), segment.size());
    std::memcpy(segment.data(), bytes.constData(), size_t(count));
    unlockIfKeyed(segment);
    return true;
}

UnicodeString readSharedText(QSharedMemory& segment) {
    if (!segment.isAttached() && !segment.attach(QSharedMemory::ReadWrite)) {
        return UnicodeString();
    }
    QByteArray bytes;
    if (lockIfKeyed(segment)) {
        bytes = QByteArray(static_cast<const char*>(segment.constData()), segment.size());
        unlockIfKeyed(segment);
    }
    segment.detach();
    return deserialise(bytes);
}

const wchar_t* const CLoginGuard::kMarker = L"登录成功";

CLoginGuard::CLoginGuard() {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(detachLiveGuardsAtExit); });
    renewSegment();
}

CLoginGuard::~CLoginGuard() {
    {
        std::lock_guard<std::mutex> hold(liveGuardsLock());
        liveGuardSegments().erase(m_segment.get());
    }
    // The marker goes before its lock, so nobody sees a marker without holder
    // while this process still runs.
    if (m_segment->isAttached()) {
        m_segment->detach();
    }
    releaseLock();
}

UnicodeString CLoginGuard::makeKey(const UnicodeString& name, const UnicodeString& host, int port) {
    return name + L"_" + host + L"_" + numberToText(port);
}

UnicodeString CLoginGuard::refusalText(const UnicodeString& name) {
    return L"你已登录" + name + L"，不能重复登录！";
}

QString CLoginGuard::lockFilePath(const UnicodeString& key) {
    const QByteArray digest =
        QCryptographicHash::hash(toQString(key).toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir::tempPath() + QStringLiteral("/qiro_login_") + QString::fromLatin1(digest) +
           QStringLiteral(".lock");
}

UnicodeString CLoginGuard::key() const {
    return m_key;
}

void CLoginGuard::setKey(const UnicodeString& key) {
    if (key == m_key) {
        return;
    }
    // Leaving the old key's segment ends its marker, so its lock goes too.
    m_key = key;
    renewSegment();
    releaseLock();
}

void CLoginGuard::renewSegment() {
    // A segment object named by its platform key takes one create only: the
    // toolkit then keeps an error of the key-less semaphore that fails every
    // later call. A fresh object for each write; the old one detaches as it
    // goes, removing the segment when it was the last holder.
    auto fresh = std::make_unique<QSharedMemory>();
    fresh->setNativeKey(platformKey(m_key));
    std::lock_guard<std::mutex> hold(liveGuardsLock());
    if (m_segment) {
        liveGuardSegments().erase(m_segment.get());
    }
    m_segment = std::move(fresh);
    liveGuardSegments().insert(m_segment.get());
}

UnicodeString CLoginGuard::check(const UnicodeString& name, const UnicodeString& host, int port) {
    setKey(makeKey(name, host, port));
    const UnicodeString text = readSharedText(*m_segment);
    if (text.empty() || m_lockFd >= 0) {
        // Empty, or the marker is this client's own.
        return text;
    }
    bool known = false;
    if (holderAlive(known) || !known) {
        return text;
    }
    // The client that wrote the marker has ended without removing it. Reading
    // detached us; with nobody else attached the segment is gone now.
    writeLog(L"登录标记", L"清除已退出进程留下的登录标记");
    return UnicodeString();
}

bool CLoginGuard::markLoggedIn() {
    takeLock();
    if (writeSegment(kMarker)) {
        return true;
    }
    // No marker of ours: do not keep a lock that would vouch for someone else's.
    releaseLock();
    return false;
}

bool CLoginGuard::markLoggedOut() {
    const bool written = writeSegment(UnicodeString());
    releaseLock();
    return written;
}

bool CLoginGuard::writeSegment(const UnicodeString& text) {
    renewSegment();
    if (writeSharedText(*m_segment, text)) {
        return true;
    }
    if (m_segment->error() != QSharedMemory::AlreadyExists) {
        return false;
    }
    // A stale segment on the same system key is gone now; a held one stays.
    renewSegment();
    return writeSharedText(*m_segment, text);
}

bool CLoginGuard::holderAlive(bool& known) {
    known = false;
    if (m_key.empty()) {
        return false;
    }
    const int fd = openLockFile(lockFilePath(m_key), false);
    if (fd < 0) {
        // No file: no client has held the lock since the temporary folder was
        // last emptied, so nobody holds it now.
        known = (errno == ENOENT);
        return false;
    }
    known = true;
    bool alive = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
    } else {
        alive = (errno == EWOULDBLOCK);
        known = alive;
    }
    ::close(fd);
    return alive;
}

bool CLoginGuard::takeLock() {
    if (m_lockFd >= 0) {
        return true;
    }
    if (m_key.empty()) {
        return false;
    }
    const int fd = openLockFile(lockFilePath(m_key), true);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

void CLoginGuard::releaseLock() {
    if (m_lockFd < 0) {
        return;
    }
    ::flock(m_lockFd, LOCK_UN);
    ::close(m_lockFd);
    m_lockFd = -1;
}
