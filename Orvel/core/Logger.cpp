#include "Logger.h"

#include <QDateTime>
#include <QFile>
#include <atomic>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "AppPaths.h"

namespace {
std::atomic<CLogger*> g_logger{nullptr};

// Warnings from before the first logger; a few at most.
std::mutex g_heldLock;
std::vector<UnicodeString> g_held;
const std::size_t kMostHeld = 32;

struct LevelInfo {
    const char* tag;
    const char* file;
};

const LevelInfo kLevels[] = {
    {"[DEBUG]", "debug.log"}, {"[WARNING]", "warning.log"}, {"[ERROR]", "error.log"},
    {"[FAIL]", "fail.log"},   {"[INFO]", "info.log"},
};
}  // namespace

CLogger::CLogger() = default;
CLogger::~CLogger() = default;

CLogger* CLogger::instance() {
    return g_logger.load();
}

void CLogger::setInstance(CLogger* logger) {
    std::vector<UnicodeString> held;
    {
        std::lock_guard<std::mutex> hold(g_heldLock);
        g_logger.store(logger);
        if (logger) {
            held.swap(g_held);
        }
    }
    for (const UnicodeString& text : held) {
        logger->warning(text);
    }
}

void CLogger::warnWhenReady(const UnicodeString& text) {
    {
        std::lock_guard<std::mutex> hold(g_heldLock);
        if (!g_logger.load()) {
            if (g_held.size() < kMostHeld) {
                g_held.push_back(text);
            }
            return;
        }
    }
    g_logger.load()->warning(text);
}

void CLogger::setRoot(const UnicodeString& folder) {
    std::lock_guard<std::mutex> guard(m_writeLock);
    m_root = toQString(folder);
}

void CLogger::write(int level, const UnicodeString& text) {
    std::lock_guard<std::mutex> guard(m_writeLock);
    QString path = m_root + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + "/";
    // The day's folder is made even for an entry of an unknown level.
    CAppPaths::makeFolderPath(path);
    if (level < Debug || level > Info) {
        return;
    }
    path += QLatin1String(kLevels[level].file);

    QString line =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")) + " ";
    line += QLatin1String(kLevels[level].tag);
    line += " - ";
    line += toQString(text);

    // Opened without text mode so the CR LF reaches the file as two bytes;
    // always UTF-8, whatever the locale. Made with the mode of the data
    // root's files, not the umask's; the descriptor appends by itself (the
    // toolkit's append mode would seek, which a pipe refuses).
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, CAppPaths::newFileMode(path));
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    QByteArray bytes = line.toUtf8();
    bytes += "\r\n";
    file.write(bytes);
    file.flush();
    file.close();
}
