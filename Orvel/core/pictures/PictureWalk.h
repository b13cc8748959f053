#pragma once
// What a picture file's own structure says, read by a walk of it (PNG
// chunks to IEND, JPEG segments and coded data to EOI, GIF blocks until the
// frames end as the toolkit shows them, the length a BMP header gives)
// without decoding a pixel: whether the picture is whole, its size, and what
// a decoder of it will hold (a GIF's frames, how a JPEG is coded), so the
// picture loader can bound the decoder's memory before it runs; and, for a
// download before it is put in place, whether the checks its format
// carries hold. One file of checks per format: PictureWalkPng.cpp,
// PictureWalkJpeg.cpp, PictureWalkGif.cpp.
#include <QByteArray>
#include <QPair>
#include <QSize>
#include <QVector>
#include <QtGlobal>

#include "UnicodeString.h"

class QIODevice;

enum class PictureFormat { None, Png, Jpeg, Gif, Bmp };

// Files larger than this are not taken for a picture, neither walked by
// pictureSizeOf nor read by the picture loader: the loader reads a file
// whole into memory once, and walks and decodes it from there. A camera's
// largest JPEG is a few tens of MB.
constexpr qint64 kMaxPictureFileBytes = 128LL * 1024 * 1024;
// The most pixels a picture is decoded with (about 144 MB at 32 bits a
// pixel): pictures come from other people, and a few kilobytes of PNG can
// announce billions of pixels.
constexpr qint64 kMaxDecodedPixels = 36LL * 1000 * 1000;

struct CPictureWalk {
    PictureFormat format = PictureFormat::None;
    // The picture's size when it is whole; empty otherwise (a cut picture, a
    // structure no real picture has, another format). A GIF's is its
    // screen's: every frame is drawn at that size, whatever its own.
    QSize size;
    // A GIF's images; 1 for any other whole picture.
    int frames = 0;
    // GIF: the pixels each frame's LZW codes stand for: the toolkit's
    // reader goes through every one of them, whatever the frame's size or
    // the screen's (a frame is cut to the screen, its codes are not).
    QVector<qint64> gifCodedPixels;
    // JPEG: whether the decoder holds every coefficient of the whole
    // picture (a progressive picture, or one whose components come in more
    // than one scan, or whose first scan leaves some out), and each
    // component's sampling factors.
    bool jpegWholeCoefficients = false;
    QVector<QPair<int, int>> jpegSampling;
    // JPEG: the blocks its scans go through together (each scan every block
    // of its components, data or none), and whether they are arithmetic
    // coded.
    qint64 jpegScanBlocks = 0;
    bool jpegArithmetic = false;
    // PNG: bits per sample (16 decodes at 8 bytes a pixel).
    int pngBitDepth = 0;
    // Byte ranges (offset, length) no decoder needs: PNG text chunks, JPEG
    // comments. Their text is never shown, and a decoder would hold it.
    QVector<QPair<qint64, qint64>> textRanges;

    bool isWhole() const { return !size.isEmpty(); }
    // The memory libjpeg holds for the coefficients of the whole picture
    // (2 bytes each, 64 to a block of 8 x 8, each component at its own
    // sampling) when jpegWholeCoefficients; 0 otherwise.
    qint64 jpegCoefficientBytes() const;
};

// Walks the picture the device holds, from its start; the format is the
// content's, whatever the name. The device is left at no set position.
// countGifCodes: a GIF's frames have their LZW codes counted
// (gifCodedPixels), which a decode's plan needs; a walk for the size alone
// (pictureSizeOf, on the window's thread) passes over them.
CPictureWalk walkPicture(QIODevice& device, bool countGifCodes = true);
// The same walk (its GIF codes not counted) that also judges the picture by
// the checks its format carries, which tell its bytes are the ones sent:
// every PNG chunk's CRC and the checksum of its compressed rows, which must
// make all its rows; as many restarts in each JPEG scan as its intervals
// need, in their turn. For a download, before it is put in place: it reads
// the whole file, and inflates a PNG's rows (as far as a decoder here
// would), on a worker thread.
CPictureWalk walkPictureChecked(QIODevice& device);

// PNG, from its header chunk's 13 bytes: the bytes its rows take before
// they are compressed, a filter byte a row (each pass's, interlaced).
qint64 pngRowBytes(const uchar* header);
// PNG: the most compressed data rows of that many bytes take. Deflate adds
// at most a few bytes a block to data it cannot compress (stored), and an
// eighth to literals coded at their longest; twice the rows, with room for
// the smallest pictures' codes and blocks. Data past it makes no row.
qint64 pngMostCompressedBytes(qint64 rowBytes);

// The toolkit's name of the format the content is in ("png", "jpeg", "gif",
// "bmp"), from its first bytes alone; empty for anything else.
QByteArray pictureFormatName(const QByteArray& head);
// The same name for a format a walk found.
QByteArray pictureFormatName(PictureFormat format);

// The size of the picture in the file at path, read from its own headers
// (PNG, JPEG, GIF or BMP, known by content, not by name), when that picture
// is whole. A file of at most 4 MB is judged by a walk of its structure:
// PNG chunks to IEND, JPEG segments and coded data to EOI, GIF blocks until
// the frames end as the toolkit shows them, the length a BMP header gives;
// bytes after that end are allowed. A larger one by its header and its end
// alone (a few KB read, whatever its size): JPEG segments passed by their
// lengths to the first scan and an EOI in its last 16 KB, the PNG header and
// an IEND chunk in its last 16 KB, a GIF's screen and the empty block and
// trailer it ends with; when its end shows none of these, its first 8 MB are
// walked as a small file is (a picture that ends there is whole, and what
// follows it is allowed, as a phone's video after its photo). Empty for
// anything else: no such file, another format, a cut picture, a structure
// no real picture has, which the toolkit's reader would take long over
// (in what is walked or read: more than 1,000 JPEG segments, 20,000 GIF
// images or a million GIF blocks), or a file larger
// than the picture loader reads (kMaxPictureFileBytes, 128 MB), refused by
// its size unread. No decoder runs: cheap enough for the GUI thread and
// before any decoding. A large file damaged between its header and its end
// passes here; isUsableDownload, which walks it whole, refuses it.
QSize pictureSizeOf(const UnicodeString& path);
// Whether a downloaded file at path can be taken as done: a regular file, not
// empty, and when its name says picture (isImageFile, or .gif) one whose
// structure, walked whole whatever its size, holds a whole picture (judged
// as pictureSizeOf judges a file of at most 4 MB, and by the checks its
// format carries: walkPictureChecked), or one too large a file
// to be shown at all (over 128 MB, kMaxPictureFileBytes): fetched again it
// would be the same, so it is done, and shows as a picture that cannot be
// shown. A file that fails is fetched again, and the fetch replaces it.
// Reads the whole file (a few ms for 50 MB from the page cache, a second
// from a slow disk): for worker threads, never a window's.
bool isUsableDownload(const UnicodeString& path);
// The same, also handing back in pictureSize the picture's size for a
// usable file, from the one walk of it (a file not named as a picture is
// walked for it too); empty when the file is not usable.
bool isUsableDownload(const UnicodeString& path, QSize* pictureSize);
// The window's thread's look at a download at its place: isUsableDownload's
// verdict and size with the picture judged by pictureSizeOf (a large one by
// its header and end, a few KB read). Enough there, because the transfer
// puts nothing at a picture's place that a walk of the whole of it finds
// damaged (isDamagedPicture).
bool isPlacedDownload(const UnicodeString& path, QSize* pictureSize = nullptr);
// Whether the file's content is in a picture format (PNG, JPEG, GIF or BMP,
// by its content) whose structure, walked whole, does not reach the
// picture's end, holds what no real picture has, or fails a check its
// format carries (a PNG chunk's CRC, its compressed rows' checksum, a JPEG
// scan's restarts): a download cut, damaged, or spliced at the wrong place
// by a resume, that no view could show whole. False
// for a whole picture, for a file in no picture format and for one over
// kMaxPictureFileBytes (not read). Reads the whole file: for worker threads.
bool isDamagedPicture(const UnicodeString& path);
