#include "StoreLocks.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// An open-file-description lock on the whole file: a shared one becomes
// exclusive, or stays as it was when it cannot, in one step.
bool setFileLock(int fd, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    int done = 0;
    do {
        done = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (done != 0 && errno == EINTR);
    return done == 0;
}

// Whether an open file description other than fd's holds a lock on the file.
bool othersLock(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

bool setFlock(int fd, int operation) {
    int done = 0;
    do {
        done = ::flock(fd, operation);
    } while (done != 0 && errno == EINTR);
    return done == 0;
}

// The store's folder can always be locked (a file beside the store may not
// be makeable: owned by another user, a folder in its place, a full disk).
// Every process holds a shared lock of its open file description on it while
// the store is open; one that sets the store aside first takes the folder's
// flock alone, which every process takes shared for the moment it adds its
// lock (so none adds one during a set-aside), and then finds no other lock
// on the folder. The two kinds of lock are apart: a shared flock cannot
// become exclusive in one step, and a directory takes no exclusive lock of
// the other kind.
int holdFolderLock(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // Waits only for another process that sets the store aside right now.
    if (!setFlock(fd, LOCK_SH)) {
        ::close(fd);
        return -1;
    }
    const bool held = setFileLock(fd, F_RDLCK, false);
    setFlock(fd, LOCK_UN);
    if (!held) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

CStoreLocks::~CStoreLocks() {
    release();
}

QString CStoreLocks::lockPath(const QString& storePath) {
    return storePath + QStringLiteral(".lock");
}

void CStoreLocks::release() {
    for (int* fd : {&m_folderFd, &m_lockFd}) {
        if (*fd >= 0) {
            ::close(*fd);
        }
        *fd = -1;
    }
    m_lockedFile.clear();
}

void CStoreLocks::hold(const QString& path) {
    if (!m_lockedFile.isEmpty() && m_lockedFile == path) {
        return;
    }
    release();
    if (path.isEmpty()) {
        return;
    }
    m_folderFd = holdFolderLock(path);
    const QByteArray name = QFile::encodeName(lockPath(path));
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && setFileLock(fd, F_RDLCK, true)) {
        m_lockFd = fd;
    } else if (fd >= 0) {
        ::close(fd);
    }
    if (m_folderFd >= 0 || m_lockFd >= 0) {
        m_lockedFile = path;
    }
}

bool CStoreLocks::takeAlone(const QString& path) {
    if (path.isEmpty() || m_lockedFile != path) {
        return false;
    }
    if (m_folderFd >= 0) {
        if (!setFlock(m_folderFd, LOCK_EX)) {
            return false;
        }
        if (othersLock(m_folderFd)) {
            setFlock(m_folderFd, LOCK_UN);
            return false;
        }
    }
    if (m_lockFd >= 0 && !setFileLock(m_lockFd, F_WRLCK, false)) {
        if (m_folderFd >= 0) {
            setFlock(m_folderFd, LOCK_UN);
        }
        return false;
    }
    return true;
}

void CStoreLocks::letGo() {
    if (m_lockFd >= 0) {
        setFileLock(m_lockFd, F_RDLCK, true);
    }
    if (m_folderFd >= 0) {
        setFlock(m_folderFd, LOCK_UN);
    }
}
