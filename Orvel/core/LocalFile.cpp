/*
 * Wraps one stdio handle, closed when its owner goes or opens another file. Modes that may create
 * a file go through the system's open, which sets its permissions, and then fdopen; the others use
 * fopen.
 */
#include "LocalFile.h"

#include <QString>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "AppPaths.h"

CLocalFile::~CLocalFile() {
    close();
}

FILE* CLocalFile::open(const std::string& path, const std::string& mode) {
    // The result is dropped here: a caller that must know its buffered data was written closes
    // first.
    close();
    if (mode.empty() || mode[0] == 'r') {
        m_file = std::fopen(path.c_str(), mode.c_str());
        return m_file;
    }
    // fopen would create it with the umask's mode: a download into the data
    // root is the owner's alone from its first byte.
    int flags = O_CREAT | O_CLOEXEC | (mode[0] == 'w' ? O_TRUNC : O_APPEND);
    flags |= mode.find('+') != std::string::npos ? O_RDWR : O_WRONLY;
    const int fd =
        ::open(path.c_str(), flags, CAppPaths::newFileMode(QString::fromStdString(path)));
    if (fd < 0) {
        return nullptr;
    }
    m_file = ::fdopen(fd, mode.c_str());
    if (!m_file) {
        // The close below may overwrite errno, which tells the caller why the open failed.
        const int failedWith = errno;
        ::close(fd);
        errno = failedWith;
    }
    return m_file;
}

int CLocalFile::seek(qint64 offset, int origin) {
    if (!m_file) {
        return -1;
    }
    return fseeko(m_file, off_t(offset), origin);
}

qint64 CLocalFile::tell() {
    if (!m_file) {
        return -1;
    }
    return qint64(ftello(m_file));
}

size_t CLocalFile::write(const void* data, size_t size, size_t count) {
    if (!m_file) {
        return 0;
    }
    return std::fwrite(data, size, count, m_file);
}

size_t CLocalFile::read(void* data, size_t size, size_t count) {
    if (!m_file) {
        return 0;
    }
    return std::fread(data, size, count, m_file);
}

bool CLocalFile::close() {
    if (!m_file) {
        return true;
    }
    // Buffered data is flushed here, so a full disk may show only now. The handle is gone even on
    // failure and must not be used again.
    const bool ok = std::fclose(m_file) == 0;
    m_file = nullptr;
    return ok;
}
