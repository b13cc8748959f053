/*
 * Computes a file's digest by streaming its bytes, minus carriage returns, into the toolkit's MD5.
 * The file path opens the file, chooses whole or sampled reading by its size, and passes each
 * block through the carriage-return filter before the hash is finished and turned into hex. Reads
 * name their own offsets, so the descriptor's position plays no part.
 */
#include "Md5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Closes the descriptor on every way out.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// A read that retries on interruption; -1 on error.
ssize_t readAt(int fd, unsigned char* buffer, std::size_t count, long long offset) {
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, count, off_t(offset));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

}  // namespace

CMd5::CMd5() : m_hash(QCryptographicHash::Md5) {}

void CMd5::update(const unsigned char* bytes, std::size_t count) {
    // Empty runs arrive here when a carriage return opens a block or two stand side by side; they
    // add nothing.
    if (bytes && count > 0) {
        m_hash.addData(reinterpret_cast<const char*>(bytes), int(count));
    }
}

CMd5::Digest CMd5::final() {
    const QByteArray result = m_hash.result();
    // Reading the result does not clear the hash, so without this the next digest would continue
    // the old stream.
    m_hash.reset();
    Digest digest{};
    std::memcpy(digest.data(), result.constData(), digest.size());
    return digest;
}

std::string CMd5::toHexString(const unsigned char* bytes, std::size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

void CMd5::updateWithoutCarriageReturns(const unsigned char* bytes, std::size_t count) {
    const unsigned char* end = bytes + count;
    // Feeds the runs between carriage returns: "a\r\nb" goes in as "a", then "\nb", the line feed
    // kept. Each byte is judged alone, so where a block ends does not change the digest.
    while (bytes < end) {
        const auto* cr = static_cast<const unsigned char*>(std::memchr(bytes, 0x0D, end - bytes));
        const unsigned char* stop = cr ? cr : end;
        update(bytes, std::size_t(stop - bytes));
        bytes = cr ? cr + 1 : end;
    }
}

std::string CMd5::fileDigest(const std::string& utf8Path) {
    // The raw bytes, so the carriage returns are dropped the same way on every
    // platform; the toolkit's name encoding turns the UTF-8 path into the
    // file system's.
    const QByteArray native = QFile::encodeName(QString::fromUtf8(utf8Path.c_str()));
    FileDescriptor file;
    file.fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
        return std::string();
    }
    struct stat info;
    // A directory opens read-only without error, so it is turned away here.
    if (::fstat(file.fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        return std::string();
    }
    const long long size = info.st_size;

    CMd5 md5;
    if (size <= kWholeFileLimit) {
        // Hashed whole: larger reads give the same stream as reads of
        // kSampleSize bytes, only faster.
        std::vector<unsigned char> buffer(256 * 1024);
        long long offset = 0;
        for (;;) {
            const ssize_t got = readAt(file.fd, buffer.data(), buffer.size(), offset);
            if (got <= 0) {
                break;
            }
            md5.updateWithoutCarriageReturns(buffer.data(), std::size_t(got));
            // Counts the bytes read, dropped ones included, so a short read goes on at the right
            // place.
            offset += got;
        }
    } else {
        unsigned char buffer[kSampleSize];
        // A file of 33554433 bytes gives 1025 samples, at 0, 32768 and so on to 33554432, the last
        // a single byte.
        for (long long offset = 0; offset < size; offset += kSampleStep) {
            const ssize_t got = readAt(file.fd, buffer, sizeof buffer, offset);
            if (got <= 0) {
                break;
            }
            md5.updateWithoutCarriageReturns(buffer, std::size_t(got));
        }
    }
    const Digest digest = md5.final();
    return toHexString(digest.data(), digest.size());
}
