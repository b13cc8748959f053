#pragma once
// The digest by which the file service knows a file: MD5 of the file with its
// carriage-return bytes left out, taken from samples above 32 MiB, as 32
// upper-case hex digits. The MD5 arithmetic is the toolkit's; this class keeps
// the feed-and-finish operations and the file rules around it.
#include <QCryptographicHash>
#include <array>
#include <cstddef>
#include <string>

class CMd5 {
public:
    using Digest = std::array<unsigned char, 16>;

    // Files up to this size are hashed whole; larger ones from samples.
    static constexpr long long kWholeFileLimit = 33554432;  // 32 MiB
    // One sample of at most kSampleSize bytes starts at every multiple of kSampleStep.
    static constexpr long long kSampleStep = 32768;
    static constexpr int kSampleSize = 1024;

    CMd5();

    void update(const unsigned char* bytes, std::size_t count);
    // The 16 digest bytes; the object starts a new digest afterwards.
    Digest final();

    // Two upper-case hex digits per byte, high nibble first.
    static std::string toHexString(const unsigned char* bytes, std::size_t count);

    // The file service's digest of the file at the UTF-8 path; empty when the
    // file cannot be opened.
    static std::string fileDigest(const std::string& utf8Path);

private:
    // Feeds bytes with every 0x0D left out.
    void updateWithoutCarriageReturns(const unsigned char* bytes, std::size_t count);

    QCryptographicHash m_hash;
};
