#include "PictureLoader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>

#include "ImagePages.h"
#include "PictureDecoders.h"
#include "PictureLoading.h"
#include "PictureRowScaler.h"
#include "PictureWalk.h"
#include "Utility.h"

using namespace PictureLoading;

namespace {

// What one decoder may hold for pixels or coefficients: the decoded-pixel
// budget at 4 bytes a pixel (about 144 MB).
constexpr qint64 kMaxDecoderBytes = kMaxDecodedPixels * 4;

// A GIF is decoded frame by frame at its screen's size (the toolkit draws
// every frame on the whole screen), and the reader goes through every pixel
// a frame's codes stand for, cut to the screen or not: its decoding costs
// the screen's pixels and its codes' once a frame. The toolkit's reader does
// 30 to 100 MP a second, and 100 MP (1,000 x 1,000 in 100 frames, 480 x 270
// in 770) is one to three seconds on a worker. An animation's frames are
// kept at the size they are shown, all of them: 64 MB holds 500 frames of a
// chat row's 256 x 128, or 130 of 480 x 270 in the viewer. Past either, the
// first frame is shown still, when it alone is within the pixels.
constexpr qint64 kMaxGifDecodingPixels = 100LL * 1000 * 1000;
constexpr qint64 kMaxAnimationFrameBytes = 64LL * 1024 * 1024;

// What every decode in the process holds together (the pictures' files in
// memory and what their decoders hold), whichever thread decodes: a burst of
// arriving pictures waits for memory instead of adding to it.
constexpr qint64 kDecodingBudgetBytes = 400LL * 1024 * 1024;

qint64 pixelsOf(const QSize& size) {
    return qint64(size.width()) * size.height();
}

QSize fittedSize(const QSize& picture, const QSize& bound, PictureFit fit) {
    if (bound.isEmpty() || picture.isEmpty()) {
        return picture;
    }
    if (picture.width() <= bound.width() && picture.height() <= bound.height()) {
        return picture;
    }
    QSize result = picture.scaled(
        bound, fit == PictureFit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    // Cover never enlarges either: a side already below the bound stays.
    if (result.width() > picture.width() || result.height() > picture.height()) {
        result = picture;
    }
    return QSize(std::max(result.width(), 1), std::max(result.height(), 1));
}

QImage scaledTo(const QImage& image, const QSize& size) {
    if (image.isNull() || image.size() == size) {
        return image;
    }
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A picture asked for to cover its bound is cut to the bound afterwards: a
// side far beyond it (a head of 100 x 20,000) is cut around its middle to
// twice the bound, so what the caller keeps stays near the bound's size.
QImage cutToCover(const QImage& image, const QSize& bound) {
    if (image.isNull() || bound.isEmpty()) {
        return image;
    }
    const int width = std::min(image.width(), 2 * bound.width());
    const int height = std::min(image.height(), 2 * bound.height());
    if (width == image.width() && height == image.height()) {
        return image;
    }
    return image.copy((image.width() - width) / 2, (image.height() - height) / 2, width, height);
}

// The size libjpeg decodes a side at when scaled by eighths.
int eighths(int side, int numerator) {
    return int((qint64(side) * numerator + 7) / 8);
}

// The eighths (1 to 8) the toolkit's JPEG reader has libjpeg decode at when
// asked for the scaled size: the fewest still at least that size.
int jpegEighthsFor(const QSize& full, const QSize& scaled) {
    const double factor =
        std::min(double(full.width()) / scaled.width(), double(full.height()) / scaled.height());
    return std::max(1, std::min(8, int(std::ceil(8 / factor))));
}

// ---- The decoding budget ----

// Kept free of large decodes for small ones (a file of at most 8 MB and a
// plan of at most 32 MB, see isSmallDecode), so a thumbnail or a head never
// waits for large pictures to end.
constexpr qint64 kSmallDecodeReserveBytes = 40LL * 1024 * 1024;

class DecodingBudget {
public:
    static DecodingBudget& instance() {
        static DecodingBudget budget;
        return budget;
    }
    // Waits until bytes are free (at most the whole budget is asked); -1
    // once decodes are stopped.
    qint64 take(qint64 bytes) {
        bytes = std::min(bytes, kDecodingBudgetBytes - kSmallDecodeReserveBytes);
        QMutexLocker hold(&m_lock);
        while (m_free - reservedFor(bytes) < bytes && !pictureDecodesStopped()) {
            m_freed.wait(&m_lock);
        }
        if (pictureDecodesStopped()) {
            return -1;
        }
        m_free -= bytes;
        return bytes;
    }
    // Wakes every decode that waits, to see that decodes are stopped.
    void wakeAll() {
        QMutexLocker hold(&m_lock);
        m_freed.wakeAll();
    }
    // Takes bytes more, for a share of total in all, when they are free now.
    qint64 tryTake(qint64 bytes, qint64 total) {
        QMutexLocker hold(&m_lock);
        if (m_free - reservedFor(total) < bytes) {
            return -1;
        }
        m_free -= bytes;
        return bytes;
    }
    void give(qint64 bytes) {
        QMutexLocker hold(&m_lock);
        m_free += bytes;
        m_freed.wakeAll();
    }

private:
    // What a share of total in all must leave free.
    static qint64 reservedFor(qint64 total) {
        return total <= kSmallDecodeReserveBytes ? 0 : kSmallDecodeReserveBytes;
    }

    QMutex m_lock;
    QWaitCondition m_freed;
    qint64 m_free = kDecodingBudgetBytes;
};

// The budget a decode holds, given back when it ends.
class BudgetShare {
public:
    BudgetShare() = default;
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;
    ~BudgetShare() { release(); }

    // Waits for bytes, holding nothing meanwhile; false once decodes are
    // stopped.
    bool take(qint64 bytes) {
        release();
        m_held = std::max<qint64>(DecodingBudget::instance().take(bytes), 0);
        return m_held > 0 || bytes <= 0;
    }
    // Grows the share to bytes in all (at most the whole budget) when they
    // are free now; false when they are not.
    bool growTo(qint64 bytes) {
        bytes = std::min(bytes, kDecodingBudgetBytes - kSmallDecodeReserveBytes);
        if (bytes <= m_held) {
            return true;
        }
        const qint64 more = DecodingBudget::instance().tryTake(bytes - m_held, bytes);
        if (more < 0) {
            return false;
        }
        m_held += more;
        return true;
    }
    void release() {
        if (m_held > 0) {
            DecodingBudget::instance().give(m_held);
        }
        m_held = 0;
    }

private:
    qint64 m_held = 0;
};

// ---- Decoding ----

// How a walked picture is decoded, or why it is not.
struct DecodePlan {
    bool refused = true;
    // A JPEG's eighths of its size libjpeg decodes it at.
    int eighths = 8;
    // The size handed back.
    QSize shown;
    bool animate = false;
    // What the decode holds beyond the file's bytes.
    qint64 bytes = 0;
    // Of that, what the decoder itself may hold beside the decoded picture
    // (libjpeg's coefficients and rows).
    qint64 decoderBytes = 0;
    // The pixels the decoder goes through: the picture decoded, or a GIF's
    // frames each on its whole screen (or its codes' pixels when more).
    qint64 workPixels = 0;
    // What the decode's work costs here at most, in ns of its own processor
    // time, as the slowest sound picture of its plan costs (a JPEG of many
    // scans and fine detail, a PNG of Paeth rows or interlaced), its file's
    // bytes aside.
    qint64 workNs = 0;
};

// What the work a plan counts costs here, in ns of a decode's own time, on
// a machine whose other cores are busy, for the slowest sound picture of
// each kind (measured with the tests' sound pictures at the 36 MP edge).
// A byte of the file: read, walked, Huffman decoded or inflated.
constexpr qint64 kByteNs = 40;
// A JPEG: each block each scan goes through, and each pixel decoded.
constexpr qint64 kJpegScanBlockNs = 100;
constexpr qint64 kJpegPixelNs = 60;
// A PNG: each pixel (16-bit samples twice), whatever its filter or its
// passes, and each row handed out.
constexpr qint64 kPngPixelNs = 60;
constexpr qint64 kPngRowNs = 400;
// A GIF's pixel drawn or coded, a BMP's read.
constexpr qint64 kGifPixelNs = 50;
constexpr qint64 kBmpPixelNs = 30;

// The processor time a decode is given: never below what the slowest sound
// picture of its plan costs on a processor four times slower than this
// one, with as much again for a busy one, so no sound picture ever meets
// it; its counts stop the work its plan cannot take long before. A net for
// what no count foresaw, at the sanitizer's scale there.
constexpr qint64 kSlowerProcessor = 4;
constexpr qint64 kBusyMachine = 2;

qint64 decodeNetMs(const DecodePlan& plan, qint64 fileBytes) {
    const qint64 workNs = plan.workNs + fileBytes * kByteNs;
    return kMinDecodeCpuMs +
           workNs / 1000000 * kSlowerProcessor * kBusyMachine * QIRO_DECODE_CPU_SCALE;
}

// The blocks all of a JPEG's scans may go through together: libjpeg takes
// some 12 ns a block for a scan of Huffman codes that has no data (a
// restart after every block), 30 to 35 for one arithmetic coded (counted
// three times), up to a second here for a picture at the bound. A camera's
// 48 MP picture goes through 6 million in ten progressive scans, 1.1
// million in one; a picture of one scan libjpeg decodes at 1/8 within the
// pixels above (2.3 G pixels, 54 million blocks in colour) still fits.
constexpr qint64 kMaxJpegScanBlocks = 64LL * 1024 * 1024;

// What libjpeg holds beside the coefficients: a few rows of every component
// at the picture's width, and its tables.
qint64 jpegRowBytes(const CPictureWalk& walk) {
    const qint64 components = std::max(walk.jpegSampling.size(), 1);
    return 4LL * 1024 * 1024 + qint64(walk.size.width()) * components * 64;
}

DecodePlan planJpeg(const CPictureWalk& walk, const CPictureRequest& request) {
    DecodePlan plan;
    const QSize full = walk.size;
    // Progressive and multi-scan pictures keep every coefficient of the
    // whole picture while they decode, at any scale.
    const qint64 coefficients = walk.jpegCoefficientBytes();
    if (coefficients > kMaxDecoderBytes ||
        walk.jpegScanBlocks * (walk.jpegArithmetic ? 3 : 1) > kMaxJpegScanBlocks) {
        return plan;
    }
    QSize shown = fittedSize(full, request.bound, request.fit);
    int numerator = 8;
    if (shown == full) {
        // Its own size, or the largest of 1/2, 1/4 and 1/8 within the budget.
        while (numerator > 1 &&
               pixelsOf(QSize(eighths(full.width(), numerator),
                              eighths(full.height(), numerator))) > kMaxDecodedPixels) {
            numerator /= 2;
        }
        if (numerator < 8) {
            shown = QSize(std::max(full.width() * numerator / 8, 1),
                          std::max(full.height() * numerator / 8, 1));
        }
    } else {
        numerator = jpegEighthsFor(full, shown);
    }
    const QSize decoded(eighths(full.width(), numerator), eighths(full.height(), numerator));
    if (pixelsOf(decoded) > kMaxDecodedPixels) {
        return plan;  // 1/8 is the most libjpeg reduces
    }
    plan.refused = false;
    plan.eighths = numerator;
    plan.shown = shown;
    plan.workPixels = pixelsOf(decoded);
    plan.workNs = walk.jpegScanBlocks * (walk.jpegArithmetic ? 3 : 1) * kJpegScanBlockNs +
                  plan.workPixels * kJpegPixelNs;
    plan.decoderBytes = coefficients + jpegRowBytes(walk);
    // The rows are scaled as they come, straight into the picture shown;
    // beside it, its copy cut to cover.
    plan.bytes = plan.decoderBytes +
                 CPictureRowScaler::heldBytes(decoded.width(), shown.width(), 4) +
                 pixelsOf(shown) * 4 * 2;
    return plan;
}

DecodePlan planGif(const CPictureWalk& walk, const CPictureRequest& request) {
    DecodePlan plan;
    const qint64 screen = pixelsOf(walk.size);
    if (screen > kMaxDecodedPixels || walk.gifCodedPixels.isEmpty()) {
        return plan;
    }
    // Each frame costs its screen drawn, or the pixels its codes stand for
    // when they are more.
    qint64 decoding = 0;
    for (const qint64 coded : walk.gifCodedPixels) {
        decoding += std::max(screen, coded);
    }
    const qint64 still = std::max(screen, walk.gifCodedPixels.first());
    if (still > kMaxGifDecodingPixels) {
        return plan;
    }
    plan.refused = false;
    plan.shown = fittedSize(walk.size, request.bound, request.fit);
    // The reader's screen, the frame it hands out, and the frame scaled.
    plan.bytes = screen * 4 * 2 + pixelsOf(plan.shown) * 4;
    const qint64 frameBytes = pixelsOf(plan.shown) * 4 * walk.frames;
    plan.animate = request.animate && walk.frames > 1 && decoding <= kMaxGifDecodingPixels &&
                   frameBytes <= kMaxAnimationFrameBytes;
    plan.workPixels = plan.animate ? decoding : still;
    plan.workNs = plan.workPixels * kGifPixelNs;
    if (plan.animate) {
        plan.bytes += frameBytes;
    }
    return plan;
}

// PNG and BMP are decoded whole, then scaled.
DecodePlan planWhole(const CPictureWalk& walk, const CPictureRequest& request) {
    DecodePlan plan;
    const qint64 pixels = pixelsOf(walk.size);
    const qint64 decoded = pixels * (walk.pngBitDepth == 16 ? 8 : 4);
    if (pixels > kMaxDecodedPixels || decoded > kMaxDecoderBytes) {
        return plan;
    }
    plan.refused = false;
    plan.shown = fittedSize(walk.size, request.bound, request.fit);
    // libpng's rows (of 16-bit samples at most) and its inflater's window.
    plan.decoderBytes = 1024 * 1024 + qint64(walk.size.width()) * 8 * 2;
    plan.bytes = plan.decoderBytes + decoded + pixelsOf(plan.shown) * 4;
    plan.workPixels = pixels;
    plan.workNs = walk.format == PictureFormat::Bmp
                      ? pixels * kBmpPixelNs
                      : pixels * kPngPixelNs * (walk.pngBitDepth == 16 ? 2 : 1) +
                            walk.size.height() * kPngRowNs;
    return plan;
}

DecodePlan planFor(const CPictureWalk& walk, const CPictureRequest& request) {
    switch (walk.format) {
        case PictureFormat::Jpeg:
            return planJpeg(walk, request);
        case PictureFormat::Gif:
            return planGif(walk, request);
        case PictureFormat::Png:
        case PictureFormat::Bmp:
            return planWhole(walk, request);
        default:
            return DecodePlan();
    }
}

// Drops the byte ranges (in order, apart) from the bytes, in place.
void dropRanges(QByteArray& bytes, const QVector<QPair<qint64, qint64>>& ranges) {
    if (ranges.isEmpty()) {
        return;
    }
    char* data = bytes.data();
    qint64 to = ranges.first().first;
    for (int i = 0; i < ranges.size(); ++i) {
        const qint64 from = ranges[i].first + ranges[i].second;
        const qint64 until = i + 1 < ranges.size() ? ranges[i + 1].first : bytes.size();
        std::memmove(data + to, data + from, size_t(until - from));
        to += until - from;
    }
    bytes.truncate(int(to));
}

// How a decoded picture (or frame) is handed back: scaled to size, and cut
// when it is to cover its bound.
std::function<QImage(const QImage&)> shownAt(const CPictureRequest& request, const QSize& size) {
    return [&request, size](const QImage& decoded) {
        const QImage scaled = scaledTo(decoded, size);
        return request.fit == PictureFit::Cover ? cutToCover(scaled, request.bound) : scaled;
    };
}

}  // namespace

namespace PictureLoading {

void dropFrames(CDecodedPicture& result) {
    result.frames.clear();
    result.delays.clear();
    result.loopCount = -1;
}

}  // namespace PictureLoading

namespace {

// Reads the frames after the first (already in result.image), each as it is
// shown, of the frames the walk counted; a picture that turns out to have
// one frame stays a still. The frames after the first are kept in pages of
// their own, which go with them: the first may stay on as the still.
void readFrames(QImageReader& reader, CDecodedPicture& result,
                const std::function<QImage(const QImage&)>& shown, int frames) {
    // The toolkit counts the repeats after the first play.
    const int repeats = reader.loopCount();
    result.loopCount = repeats < 0 ? -1 : repeats + 1;
    result.frames.append(result.image);
    result.delays.append(std::max(reader.nextImageDelay(), 20));
    CImagePages pages(result.image.sizeInBytes(), frames - 1);
    QImage image;
    while (reader.read(&image)) {
        result.frames.append(pages.keep(shown(image)));
        result.delays.append(std::max(reader.nextImageDelay(), 20));
        image = QImage();
    }
    if (result.frames.size() < 2) {
        dropFrames(result);
    }
}

// The program's own pictures (resources): small and known, read and decoded
// at once, outside the budget, so the thread asking never waits for other
// decodes. Fitted and cut as any other picture.
CDecodedPicture decodeProgramPicture(const CPictureRequest& request) {
    CDecodedPicture result;
    QString path = request.path;
    if (path.startsWith(QLatin1String("qrc:"))) {
        path.remove(0, 3);  // "qrc:/x" names the resource ":/x"
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return result;
    }
    QByteArray bytes = file.readAll();
    file.close();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const CPictureWalk walk = walkPicture(buffer);
    result.format = pictureFormatName(walk.format);
    if (!walk.isWhole() || !buffer.seek(0)) {
        return result;
    }
    result.fullSize = walk.size;
    QImageReader reader(&buffer, result.format);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return result;
    }
    const auto shown = shownAt(request, fittedSize(walk.size, request.bound, request.fit));
    result.image = shown(image);
    if (request.animate && walk.frames > 1) {
        readFrames(reader, result, shown, walk.frames);
    }
    return result;
}

std::atomic<int> g_cutByCount{0};
std::atomic<int> g_cutByTime{0};

// Counts how the decode ended once it has, for the tests: by a count of
// its work, or by its own time (a slice is the small-decode worker's, not
// the decode's).
class CDecodeCutNote {
public:
    CDecodeCutNote(const CDecodeLimits& limits, bool ownTime)
        : m_limits(limits), m_ownTime(ownTime) {}
    ~CDecodeCutNote() {
        if (m_limits.cut() == CDecodeLimits::Cut::Count) {
            ++g_cutByCount;
        } else if (m_limits.cut() == CDecodeLimits::Cut::Time && m_ownTime) {
            ++g_cutByTime;
        }
    }
    CDecodeCutNote(const CDecodeCutNote&) = delete;
    CDecodeCutNote& operator=(const CDecodeCutNote&) = delete;

private:
    const CDecodeLimits& m_limits;
    const bool m_ownTime;
};

}  // namespace

namespace PictureLoading {

// A decode whose file and plan stay within these is small: a thumbnail, a
// head, a picture in a row. A decode beyond them (a viewer's picture at its
// size, a GIF whose frames are each drawn on a large screen) may take
// seconds.
constexpr qint64 kSmallFileBytes = 8LL * 1024 * 1024;
constexpr qint64 kSmallDecodeBytes = 32LL * 1024 * 1024;

bool isSmallDecode(const CPictureRequest& request) {
    if (isProgramPicture(request.path)) {
        return true;
    }
    QFile file(request.path);
    if (!QFileInfo(request.path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return true;
    }
    if (file.size() > kSmallFileBytes) {
        return false;
    }
    const CPictureWalk walk = walkPicture(file);
    if (!walk.isWhole()) {
        return true;
    }
    const DecodePlan plan = planFor(walk, request);
    if (plan.refused) {
        return true;
    }
    // Small in memory and in time: a GIF's frames are each drawn on its
    // whole screen, and its codes can stand for far more pixels still.
    return plan.bytes <= kSmallDecodeBytes && plan.workPixels * 4 <= kSmallDecodeBytes;
}

static_assert(kSmallFileBytes + kSmallDecodeBytes <= kSmallDecodeReserveBytes,
              "a small decode fits in the room kept for it");

}  // namespace PictureLoading

void stopPictureDecodes() {
    markPictureDecodesStopped();
    DecodingBudget::instance().wakeAll();
}

int pictureDecodesCutByCount() {
    return g_cutByCount.load();
}

int pictureDecodesCutByTime() {
    return g_cutByTime.load();
}

qint64 pictureDecodeCpuMs(const CPictureRequest& request) {
    QFile file(request.path);
    if (isProgramPicture(request.path) || !QFileInfo(request.path).isFile() ||
        !file.open(QIODevice::ReadOnly) || file.size() > kMaxPictureFileBytes) {
        return 0;
    }
    const CPictureWalk walk = walkPicture(file);
    const DecodePlan plan = walk.isWhole() ? planFor(walk, request) : DecodePlan();
    return plan.refused ? 0 : decodeNetMs(plan, file.size());
}

bool isProgramPicture(const QString& path) {
    return path.startsWith(QLatin1Char(':')) || path.startsWith(QLatin1String("qrc:"));
}

CDecodedPicture decodePicture(const CPictureRequest& request) {
    return decodePictureWithin(request, std::numeric_limits<qint64>::max());
}

namespace PictureLoading {

CDecodedPicture decodePictureWithin(const CPictureRequest& request, qint64 cpuMs) {
    if (isProgramPicture(request.path)) {
        return decodeProgramPicture(request);
    }
    CDecodedPicture result;
    // Only a regular file: opening a pipe would wait for a writer.
    QFile file(request.path);
    if (!QFileInfo(request.path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return result;
    }
    if (file.size() > kMaxPictureFileBytes) {
        // Never read into memory, but walked where it lies, so a whole
        // picture still tells its size (its callers tell a picture too large
        // from a file that is none by it).
        const CPictureWalk walk = walkPicture(file);
        result.format = pictureFormatName(walk.format);
        result.fullSize = walk.size;
        return result;
    }
    // The share covers the file's bytes and what its decode holds. One that
    // cannot grow to that at once is given back, and the bytes with it:
    // the decode waits for the whole holding nothing, so nothing it holds
    // goes uncounted and no two decodes wait on each other's shares. Then
    // the file is read and walked again (it may have changed meanwhile).
    BudgetShare budget;
    QByteArray bytes;
    CPictureWalk walk;
    DecodePlan plan;
    qint64 wanted = file.size();
    for (int round = 0;; ++round) {
        if (round == 3 || !budget.take(wanted) || !file.seek(0)) {
            return result;
        }
        // Read once a round: the walk judges the very bytes the decoder reads.
        bytes = file.read(std::min(std::max<qint64>(wanted, 0), kMaxPictureFileBytes));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        walk = walkPicture(buffer);
        result.format = pictureFormatName(walk.format);
        if (!walk.isWhole()) {
            return result;
        }
        result.fullSize = walk.size;
        plan = planFor(walk, request);
        if (plan.refused) {
            return result;
        }
        wanted = bytes.size() + plan.bytes;
        if (budget.growTo(wanted)) {
            break;
        }
        bytes = QByteArray();
        budget.release();
    }
    file.close();
    const qint64 netMs = decodeNetMs(plan, bytes.size());
    dropRanges(bytes, walk.textRanges);

    CDecodeLimits limits(plan.decoderBytes, std::min(cpuMs, netMs));
    const CDecodeCutNote cutNote(limits, cpuMs >= netMs);
    const auto shown = shownAt(request, plan.shown);
    if (walk.format == PictureFormat::Jpeg) {
        result.image = shown(decodeJpegPicture(bytes, walk.size, plan.eighths, limits, plan.shown));
        return result;
    }
    if (walk.format == PictureFormat::Png) {
        result.image = shown(decodePngPicture(bytes, walk.size, limits));
        return result;
    }
    // GIF and BMP: the toolkit's readers, on a source that ends their read
    // once the limits are over.
    CLimitedSource source(bytes, limits);
    source.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QImageReader reader(&source, result.format);
    QImage image;
    if (!reader.read(&image) || image.isNull() || source.wasCut()) {
        return result;
    }
    result.image = shown(image);
    image = QImage();
    if (plan.animate) {
        readFrames(reader, result, shown, walk.frames);
        // Cut short after its first frame, read whole: an animation whose
        // time ran out shows that frame, still, rather than nothing.
        if (source.wasCut()) {
            dropFrames(result);
        }
    }
    return result;
}

}  // namespace PictureLoading

bool loadImageFile(QImage& image, const UnicodeString& path) {
    CPictureRequest request;
    request.path = toQString(path);
    const CDecodedPicture picture = decodePicture(request);
    if (picture.isNull()) {
        return false;
    }
    image = picture.image;
    return true;
}

bool saveScaledImage(const UnicodeString& source, const UnicodeString& target, int maxWidth,
                     int maxHeight) {
    // Decoded at twice the size (a large JPEG reduced while it is decoded),
    // then scaled smoothly to the size the whole picture fits in.
    CPictureRequest request;
    request.path = toQString(source);
    request.bound = QSize(std::max(maxWidth, 1), std::max(maxHeight, 1)) * 2;
    const CDecodedPicture decoded = decodePicture(request);
    if (decoded.isNull()) {
        return false;
    }
    const QImage& image = decoded.image;
    const QSize size =
        scaleToFit(decoded.fullSize.width(), decoded.fullSize.height(), maxWidth, maxHeight);
    const QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return saveImageFile(scaled, target, target);
}

void holdDecodingBudgetForTests(qint64 bytes) {
    // Never destroyed: the budget may go first at exit.
    static BudgetShare* held = new BudgetShare;
    if (bytes > 0) {
        held->take(bytes);
    } else {
        held->release();
    }
}
