#pragma once
// The decoders behind decodePicture (libjpeg and libpng called directly, the
// toolkit's readers for GIF and BMP through a device that ends on demand),
// each keeping its own limits whatever the file's headers promised: no more
// memory than the decode was given, no more work than its plan can take (a
// PNG's compressed rows counted against the rows it has), a net of its
// thread's processor time far past what the plan costs, and an end at the
// next check (a row, a scan, a few kilobytes read or inflated) once decodes
// are stopped. Past any of them the decode gives a null image.
#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QtGlobal>

// A build with the address sanitizer runs unoptimised and checks every
// access: the same decode takes several times the processor time there.
#if defined(__SANITIZE_ADDRESS__)
#define QIRO_DECODE_CPU_SCALE 8
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QIRO_DECODE_CPU_SCALE 8
#endif
#endif
#ifndef QIRO_DECODE_CPU_SCALE
#define QIRO_DECODE_CPU_SCALE 1
#endif

// The least processor time (user time) a decode is given, whatever its
// plan: its fixed costs (the decoder's set-up, a first touch of its tables)
// many times over.
constexpr qint64 kMinDecodeCpuMs = 500 * QIRO_DECODE_CPU_SCALE;
// Its thread's whole time, the kernel's included, is given this many times
// its own: the kernel's share is mostly the first touch of memory (a page
// fault every 4 KB, up to 10 ms a MB on a busy virtual machine), which a
// sound large picture needs and its plan bounds already; this bounds a
// decoder made to spend its time there otherwise (memory mapped and
// unmapped over again).
constexpr qint64 kDecodeThreadTimeFactor = 3;

class CDecodeLimits {
public:
    // From now on, on the calling thread (the decode's own), for cpuMs of
    // its own work at most (its plan's net, or less: the small-decode
    // worker's slice) and kDecodeThreadTimeFactor times that in all.
    explicit CDecodeLimits(qint64 memoryBytes, qint64 cpuMs = kMinDecodeCpuMs);
    // What the decoder itself may hold (libjpeg's coefficients and rows).
    qint64 memoryBytes() const { return m_memoryBytes; }
    // True once the decode is to end: decodes were stopped, its work went
    // past what its plan can take, or its processor time is spent. Once
    // true, true for good.
    bool over();
    // The decoder's count of its work went past what the plan can take: the
    // decode ends here, on any machine at the same point.
    void countSpent();
    // What ended the decode early, if anything did.
    enum class Cut { None, Stopped, Count, Time };
    Cut cut() const { return m_cut; }
    // Whether its processor time is spent, the stop and the checks' test
    // hooks aside (for a measure of a slice around a decode, which is no
    // check of that decode's).
    bool timeSpent() const;

private:
    qint64 m_memoryBytes;
    qint64 m_userDeadlineUs;
    qint64 m_threadDeadlineUs;
    Cut m_cut = Cut::None;
};

// Every running decode ends at its next check, and every later one at its
// first; for the program's end.
void markPictureDecodesStopped();
bool pictureDecodesStopped();

// A JPEG decoded at eighths / 8 of its size (1 to 8, as libjpeg scales while
// it decodes), when its header gives exactly size (what the decode was
// planned for): Format_Grayscale8 for a grey picture, Format_RGB32 for any
// other (CMYK converted). With shown (at most that decoded size) the rows
// are scaled down to it as they come (CPictureRowScaler), never held whole.
// Null when it is no picture libjpeg reads, or past the limits (libjpeg
// holds at most memoryBytes for its own arrays).
QImage decodeJpegPicture(const QByteArray& bytes, const QSize& size, int eighths,
                         CDecodeLimits& limits, const QSize& shown = QSize());

// A PNG decoded whole, when its header gives exactly size: Format_ARGB32
// with transparency, Format_RGB32 without (16-bit samples reduced to 8).
// Chunks no picture shown needs (text, palettes suggested, colour profiles:
// every ancillary chunk but the transparency) are passed over, never handed
// to libpng, and nothing after the last row is read. The compressed rows
// (the image data chunks' data, not their framing) are counted as they are
// fed: past what its rows can take (pngMostCompressedBytes), the rest is
// data that makes no row, and the decode ends. Its limits are looked at
// every few kilobytes of the file, however many chunks they hold, and every
// few milliseconds of rows handed out. Null when it cannot be read, or past
// the limits.
QImage decodePngPicture(const QByteArray& bytes, const QSize& size, CDecodeLimits& limits);

// The bytes as a read-only device for the toolkit's readers, which read from
// it as they decode: once the limits are over, every read fails, so a reader
// stops at its next read (every few kilobytes at most).
class CLimitedSource : public QIODevice {
public:
    CLimitedSource(const QByteArray& bytes, CDecodeLimits& limits);
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    // At its end once the limits are over, so a reader looks no further.
    bool atEnd() const override { return m_over || QIODevice::atEnd(); }
    // Whether a read was refused: what the reader handed out since may be
    // partly drawn; what it handed out before was read whole.
    bool wasCut() const { return m_over; }
    qint64 bytesAvailable() const override { return m_over ? 0 : QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
    CDecodeLimits& m_limits;
    qint64 m_sinceCheck = 0;
    bool m_over = false;
};

// For tests: called at every check of a decode's limits, on its thread,
// before the check.
void setPictureDecodeCheckHookForTests(void (*hook)());
// For tests: called on the decode's thread with each row a PNG's decoder
// hands out (each pass's, in an interlaced picture).
void setPngRowHookForTests(void (*hook)());
// For tests: while set, every check finds the decode's processor time
// spent.
void setPictureDecodeTimeSpentForTests(bool spent);
