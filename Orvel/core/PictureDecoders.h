#pragma once
// The decoders behind decodePicture (libjpeg and libpng called directly, the
// toolkit's readers for GIF and BMP through a device that ends on demand),
// each keeping its own limits whatever the file's headers promised: no more
// memory than the decode was given, no more than kMaxDecodeCpuMs of the
// thread's processor time, and an end at the next check (a row, a scan, a
// few kilobytes read) once decodes are stopped. Past any of them the decode
// gives a null image.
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

// The processor time one decode may take on its thread: a worker is free
// again after about this long, whatever the file.
constexpr qint64 kMaxDecodeCpuMs = 2000 * QIRO_DECODE_CPU_SCALE;
// Memory touched for the first time costs processor time too (a page fault
// every 4 KB: up to 10 ms a MB on a busy virtual machine), and a decode may
// touch all the memory its plan gives it; so much more time is allowed,
// bounded by the plan as the memory is.
constexpr qint64 kDecodeCpuMsPerMb = 10 * QIRO_DECODE_CPU_SCALE;
inline qint64 decodeCpuMsWith(qint64 plannedBytes) {
    return kMaxDecodeCpuMs + plannedBytes / (1024 * 1024) * kDecodeCpuMsPerMb;
}

class CDecodeLimits {
public:
    // From now on, on the calling thread (the decode's own).
    explicit CDecodeLimits(qint64 memoryBytes, qint64 cpuMs = kMaxDecodeCpuMs);
    // What the decoder itself may hold (libjpeg's coefficients and rows).
    qint64 memoryBytes() const { return m_memoryBytes; }
    // True once the decode is to end: decodes were stopped, or its processor
    // time is spent. Once true, true for good.
    bool over();

private:
    qint64 m_memoryBytes;
    qint64 m_deadlineNs;
    bool m_over = false;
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
// Chunks no picture shown needs (text, palettes suggested, colour profiles)
// are passed over unread. Null when it cannot be read, or past the limits.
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
// For tests: while set, every check finds the decode's processor time
// spent.
void setPictureDecodeTimeSpentForTests(bool spent);
