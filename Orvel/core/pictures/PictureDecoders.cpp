#include "PictureDecoders.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

#include <jpeglib.h>
#include <png.h>
#include <optional>

#include "PictureRowScaler.h"
#include "PictureWalk.h"

namespace {

std::atomic<bool> g_stopped{false};
std::atomic<void (*)()> g_checkHook{nullptr};
std::atomic<void (*)()> g_pngRowHook{nullptr};
std::atomic<bool> g_timeSpentForTests{false};

struct ThreadTimes {
    qint64 userUs = 0;
    qint64 allUs = 0;  // user and kernel
};

// The calling thread's own: never another thread's time, whatever else the
// process does meanwhile.
ThreadTimes threadTimes() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto us = [](const timeval& time) {
        return qint64(time.tv_sec) * 1000000 + time.tv_usec;
    };
    ThreadTimes times;
    times.userUs = us(usage.ru_utime);
    times.allUs = times.userUs + us(usage.ru_stime);
    return times;
}

// The toolkit's readers read a few kilobytes at a time; the clock is read
// once that many bytes have been read since it last was (a GIF's 4 KB of
// codes stand for at most 11 million pixels, some 50 ms).
constexpr qint64 kBytesBetweenClockChecks = 4096;

}  // namespace

CDecodeLimits::CDecodeLimits(qint64 memoryBytes, qint64 cpuMs) : m_memoryBytes(memoryBytes) {
    const ThreadTimes now = threadTimes();
    // Far beyond any decode's plan: no overflow below.
    const qint64 us = std::clamp<qint64>(cpuMs, 0, qint64(1) << 40) * 1000;
    m_userDeadlineUs = now.userUs + us;
    m_threadDeadlineUs = now.allUs + us * kDecodeThreadTimeFactor;
}

bool CDecodeLimits::over() {
    if (void (*hook)() = g_checkHook.load()) {
        hook();
    }
    if (m_cut != Cut::None) {
        return true;
    }
    if (g_stopped.load()) {
        m_cut = Cut::Stopped;
    } else if (g_timeSpentForTests.load() || timeSpent()) {
        m_cut = Cut::Time;
    }
    return m_cut != Cut::None;
}

void CDecodeLimits::countSpent() {
    if (m_cut == Cut::None) {
        m_cut = Cut::Count;
    }
}

bool CDecodeLimits::timeSpent() const {
    const ThreadTimes now = threadTimes();
    return now.userUs > m_userDeadlineUs || now.allUs > m_threadDeadlineUs;
}

void markPictureDecodesStopped() {
    g_stopped = true;
}

bool pictureDecodesStopped() {
    return g_stopped.load();
}

void setPictureDecodeCheckHookForTests(void (*hook)()) {
    g_checkHook = hook;
}

void setPngRowHookForTests(void (*hook)()) {
    g_pngRowHook = hook;
}

void setPictureDecodeTimeSpentForTests(bool spent) {
    g_timeSpentForTests = spent;
}

// ---- JPEG ----
//
// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to the setjmp in runJpeg. No object with a destructor lives in
// the frames it jumps over (libjpeg's own and runJpeg's), and runJpeg reads
// none of its locals after the jump.

namespace {

struct JpegJob {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    CDecodeLimits* limits = nullptr;
    bool created = false;
    // Here, not in runJpeg, whose frame a failure jumps out of.
    std::optional<CPictureRowScaler> scaler;
};

JpegJob* jobOf(j_common_ptr info) {
    // The job begins with its decompress struct.
    return reinterpret_cast<JpegJob*>(info);
}

[[noreturn]] void jpegFailed(j_common_ptr info) {
    std::longjmp(jobOf(info)->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

// Called by libjpeg between rows, and while it takes in the scans of a
// picture whose coefficients it keeps whole (all of them before the first
// row).
void jpegProgress(j_common_ptr info) {
    if (jobOf(info)->limits->over()) {
        jpegFailed(info);
    }
}

bool runJpeg(JpegJob* job, const QByteArray* bytes, const QSize* size, int eighths,
             const QSize* shown, QImage* image) {
    if (setjmp(job->jump)) {
        return false;
    }
    jpeg_create_decompress(&job->info);
    job->created = true;
    j_decompress_ptr info = &job->info;
    // libjpeg's virtual arrays (every coefficient of a progressive or
    // multi-scan picture) are kept in memory only within this; past it
    // libjpeg would need a backing store, which this build has not, and
    // fails instead.
    info->mem->max_memory_to_use = long(std::min<qint64>(job->limits->memoryBytes(), LONG_MAX));
    job->progress.progress_monitor = jpegProgress;
    info->progress = &job->progress;
    jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(bytes->constData()),
                 static_cast<unsigned long>(bytes->size()));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK ||
        info->image_width != JDIMENSION(size->width()) ||
        info->image_height != JDIMENSION(size->height())) {
        return false;
    }
    info->scale_num = unsigned(std::max(1, std::min(8, eighths)));
    info->scale_denom = 8;
    info->dct_method = JDCT_ISLOW;
    bool cmyk = false;
    QImage::Format format = QImage::Format_RGB32;
    switch (info->jpeg_color_space) {
        case JCS_GRAYSCALE:
            info->out_color_space = JCS_GRAYSCALE;
            format = QImage::Format_Grayscale8;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            info->out_color_space = JCS_CMYK;
            cmyk = true;
            break;
        default:
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
            info->out_color_space = JCS_EXT_BGRX;
#else
            info->out_color_space = JCS_EXT_XRGB;
#endif
            break;
    }
    jpeg_calc_output_dimensions(info);
    if (info->output_width == 0 || info->output_height == 0 || info->output_width > 65535 ||
        info->output_height > 65535) {
        return false;
    }
    const QSize decoded(int(info->output_width), int(info->output_height));
    // Scaled further as the rows come, straight into the picture of the
    // size shown: the decoded picture is never held whole.
    const bool scaled = shown->isValid() && !shown->isEmpty() && *shown != decoded;
    *image = QImage(scaled ? *shown : decoded, format);
    if (image->isNull()) {
        return false;
    }
    if (scaled) {
        job->scaler.emplace(decoded, *image);
        if (!job->scaler->isValid()) {
            return false;
        }
    }
    if (!jpeg_start_decompress(info)) {
        return false;
    }
    // Rows that are converted or scaled come in libjpeg's memory, freed
    // with it.
    const JDIMENSION rowBytes = info->output_width * (format == QImage::Format_Grayscale8 ? 1 : 4);
    JSAMPARRAY ownRow = cmyk || scaled
                            ? (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info),
                                                         JPOOL_IMAGE, rowBytes, 1)
                            : nullptr;
    while (info->output_scanline < info->output_height) {
        if (job->limits->over()) {
            return false;
        }
        const int y = int(info->output_scanline);
        JSAMPROW row = ownRow ? ownRow[0] : reinterpret_cast<JSAMPROW>(image->scanLine(y));
        if (jpeg_read_scanlines(info, &row, 1) != 1) {
            return false;
        }
        if (cmyk) {
            // As Adobe writes CMYK (inverted), as the toolkit's reader takes
            // it; each pixel in the place of its own four samples.
            QRgb* out = reinterpret_cast<QRgb*>(scaled ? row : image->scanLine(y));
            const JSAMPLE* in = row;
            for (JDIMENSION x = 0; x < info->output_width; ++x, in += 4) {
                const int k = in[3];
                out[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
            }
        }
        if (scaled) {
            job->scaler->addRow(row);
        }
    }
    return true;
}

}  // namespace

QImage decodeJpegPicture(const QByteArray& bytes, const QSize& size, int eighths,
                         CDecodeLimits& limits, const QSize& shown) {
    QImage image;
    JpegJob job;
    job.limits = &limits;
    job.info.err = jpeg_std_error(&job.error);
    job.error.error_exit = jpegFailed;
    job.error.emit_message = jpegQuiet;
    const bool decoded = !size.isEmpty() && runJpeg(&job, &bytes, &size, eighths, &shown, &image);
    if (job.created) {
        jpeg_destroy_decompress(&job.info);
    }
    return decoded ? image : QImage();
}

// ---- PNG ----
//
// libpng's progressive reader, fed the file a few kilobytes at a time with
// the limits looked at before each: all its work (inflating included) is on
// the bytes fed, however little or much they inflate to. The feeding ends
// with the last row, so whatever follows it is never inflated. Chunks it
// would only pass over are never fed: its progressive reader gathers every
// chunk it handles whole, growing its buffer by each piece fed and copying
// all it held each time (an 8 MB chunk fed 8 KB at a time costs it 4 GB of
// copying). Its errors jump back to runPng, as libjpeg's do.

namespace {

// The file's bytes fed or passed over between two checks: inflated, at
// most some 8 MB.
constexpr qint64 kPngBytesBetweenChecks = 8192;
// And the work of rows handed out between two checks within a piece (a few
// milliseconds of rows): each row's pixels, and what handing out a row
// costs beside them, as much as some 16 pixels (a picture of one pixel a
// row takes a few hundred ns a row).
constexpr qint64 kPngPixelsBetweenChecks = 256 * 1024;
constexpr qint64 kPngPixelsARow = 16;

quint32 pngBigEndian32(const uchar* b) {
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

struct PngJob {
    std::jmp_buf jump;
    const QSize* size = nullptr;
    QImage* image = nullptr;
    CDecodeLimits* limits = nullptr;
    // The pass whose last row is the picture's last.
    int lastPass = 0;
    bool rowsDone = false;
    // The work of rows handed out since the limits were last looked at: a
    // few KB of compressed rows can stand for hundreds of thousands of
    // narrow rows.
    qint64 pixelsSinceCheck = 0;
};

[[noreturn]] void pngFailed(png_structp png, png_const_charp) {
    std::longjmp(static_cast<PngJob*>(png_get_error_ptr(png))->jump, 1);
}

void pngQuiet(png_structp, png_const_charp) {}

// The chunks before the image data are read: the rows are set up. Nothing
// here may be left to a destructor when png_error jumps.
void pngHeaderRead(png_structp png, png_infop info) {
    PngJob* job = static_cast<PngJob*>(png_get_progressive_ptr(png));
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (width != png_uint_32(job->size->width()) || height != png_uint_32(job->size->height())) {
        png_error(png, "not the size planned for");
    }
    bool alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0;
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        alpha = true;
    }
    if (depth == 16) {
        png_set_scale_16(png);
    }
    if (!(colour & PNG_COLOR_MASK_COLOR)) {
        png_set_gray_to_rgb(png);
    }
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(png);
    if (!alpha) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
#else
    png_set_swap_alpha(png);
    if (!alpha) {
        png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    }
#endif
    // An interlaced picture's passes each add their pixels to the rows.
    job->lastPass = png_set_interlace_handling(png) - 1;
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) {
        png_error(png, "rows of another layout");
    }
    *job->image =
        QImage(int(width), int(height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (job->image->isNull()) {
        png_error(png, "no memory for the picture");
    }
}

void pngRowRead(png_structp png, png_bytep row, png_uint_32 y, int pass) {
    PngJob* job = static_cast<PngJob*>(png_get_progressive_ptr(png));
    if (job->image->isNull() || y >= png_uint_32(job->image->height())) {
        png_error(png, "a row beyond the picture");
    }
    // Null: a row the pass adds nothing to.
    png_progressive_combine_row(png, job->image->scanLine(int(y)), row);
    if (void (*hook)() = g_pngRowHook.load(std::memory_order_relaxed)) {
        hook();
    }
    job->pixelsSinceCheck += job->image->width() + kPngPixelsARow;
    if (job->pixelsSinceCheck >= kPngPixelsBetweenChecks) {
        job->pixelsSinceCheck = 0;
        if (job->limits->over()) {
            png_error(png, "past the decode's limits");
        }
    }
    if (pass == job->lastPass && y + 1 == png_uint_32(job->image->height())) {
        job->rowsDone = true;
    }
}

bool runPng(PngJob* job, png_structp png, png_infop info, const QByteArray* bytes,
            CDecodeLimits* limits) {
    if (setjmp(job->jump)) {
        return false;
    }
    png_set_user_limits(png, png_uint_32(job->size->width()), png_uint_32(job->size->height()));
    // No chunk is kept but the palette and its transparency (of fixed
    // size): the other ancillary ones are passed over below, before libpng
    // sees them (libpng refuses a picture with a chunk longer than its
    // allocation limit: no longer than the file, which is counted already).
    png_set_chunk_cache_max(png, 16);
    png_set_chunk_malloc_max(png, std::max<png_alloc_size_t>(png_alloc_size_t(bytes->size()), 1));
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_progressive_read_fn(png, job, pngHeaderRead, pngRowRead, nullptr);
    // libpng only reads what it is fed.
    png_bytep data = reinterpret_cast<png_bytep>(const_cast<char*>(bytes->constData()));
    const qint64 size = bytes->size();
    // The signature, then chunk by chunk (length, type, data, CRC). The
    // limits are looked at every kPngBytesBetweenChecks of the file, fed or
    // passed over: a file of many small chunks costs its bytes.
    qint64 chunkEnd = std::min<qint64>(8, size);
    qint64 dataStart = 0;
    qint64 compressedBudget = 0;
    qint64 compressedFed = 0;
    qint64 sinceCheck = kPngBytesBetweenChecks;
    bool compressed = false;
    for (qint64 at = 0; !job->rowsDone;) {
        if (at == chunkEnd) {
            if (size - at < 8) {
                return false;
            }
            const png_bytep head = data + at;
            dataStart = at + 8;
            chunkEnd = std::min(size, at + 12 + qint64(pngBigEndian32(head)));
            compressed = std::memcmp(head + 4, "IDAT", 4) == 0;
            if (std::memcmp(head + 4, "IHDR", 4) == 0 && chunkEnd - at >= 8 + 13) {
                compressedBudget = pngMostCompressedBytes(pngRowBytes(head + 8));
            }
            // Ancillary (a small first letter): none shown but the
            // transparency. A critical chunk libpng does not know still
            // goes to it, which refuses it.
            if ((head[4] & 0x20) != 0 && std::memcmp(head + 4, "tRNS", 4) != 0) {
                sinceCheck += chunkEnd - at;
                at = chunkEnd;
                continue;
            }
        }
        if (sinceCheck >= kPngBytesBetweenChecks) {
            sinceCheck = 0;
            if (limits->over()) {
                return false;
            }
        }
        const qint64 piece = std::min(kPngBytesBetweenChecks - sinceCheck, chunkEnd - at);
        if (compressed) {
            // The chunk's data alone, not its length, type and CRC.
            compressedFed +=
                std::max<qint64>(0, std::min(at + piece, chunkEnd - 4) - std::max(at, dataStart));
            if (compressedFed > compressedBudget) {
                limits->countSpent();
                return false;
            }
        }
        png_process_data(png, info, data + at, size_t(piece));
        sinceCheck += piece;
        at += piece;
    }
    return true;
}

}  // namespace

QImage decodePngPicture(const QByteArray& bytes, const QSize& size, CDecodeLimits& limits) {
    if (size.isEmpty()) {
        return QImage();
    }
    QImage image;
    PngJob job;
    job.size = &size;
    job.image = &image;
    job.limits = &limits;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, pngFailed, pngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool decoded = info && runPng(&job, png, info, &bytes, &limits);
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    return decoded ? image : QImage();
}

// ---- The toolkit's readers ----

CLimitedSource::CLimitedSource(const QByteArray& bytes, CDecodeLimits& limits)
    : m_bytes(bytes), m_limits(limits) {}

qint64 CLimitedSource::readData(char* data, qint64 maxSize) {
    m_sinceCheck += maxSize;
    bool over = pictureDecodesStopped();
    if (!over && m_sinceCheck >= kBytesBetweenClockChecks) {
        m_sinceCheck = 0;
        over = m_limits.over();
    }
    if (over) {
        m_over = true;
        setErrorString(QStringLiteral("decode stopped"));
        return -1;
    }
    const qint64 count = std::max<qint64>(0, std::min<qint64>(maxSize, m_bytes.size() - pos()));
    if (count > 0) {
        std::memcpy(data, m_bytes.constData() + pos(), size_t(count));
    }
    return count;
}
