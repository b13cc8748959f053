#pragma once
// The one way a picture that came from outside (a message picture or its
// thumbnail, a head, a link preview, a picture opened in the viewer) is
// decoded. Such a file is judged by its structure first (pictureSizeOf), then
// decoded at the size it is shown, never beyond the decoding budget: a few
// kilobytes can announce billions of pixels, and a progressive JPEG makes the
// decoder hold every coefficient of the whole picture.
//
// Windows never decode such a file themselves: they ask loadPictureAsync and
// draw the image they are handed, so no picture stalls the window's thread.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>
#include <functional>

#include "UnicodeString.h"

class QObject;

// How the bound limits the picture handed back (the aspect ratio is always
// kept, and a picture is never enlarged).
enum class PictureFit {
    // The whole picture fits inside the bound (a chat row, the viewer).
    Inside,
    // The shorter side reaches the bound, the longer goes beyond (at most
    // twice the bound, cut around its middle): for pictures cut to the bound
    // afterwards (round heads).
    Cover,
};

struct CPictureRequest {
    QString path;
    // The size the picture is drawn at; an empty bound asks for the picture's
    // own size (still within the budget: a larger JPEG comes back reduced).
    QSize bound;
    PictureFit fit = PictureFit::Inside;
    // A GIF also hands back its frames, when they fit the animation budget;
    // otherwise, and for every other format, only the still.
    bool animate = false;
};

struct CDecodedPicture {
    // The still, or an animation's first frame, at most the bound (by fit).
    // Null when the picture cannot be shown (no such file, not a whole
    // picture, over every bound).
    QImage image;
    // The picture's own size from its headers (a GIF's screen); empty when
    // the file is no whole picture. A whole picture too large a file to be
    // read has its size and no image.
    QSize fullSize;
    // The toolkit's name of the format the content is in ("png", "jpeg",
    // "gif", "bmp"), as the walk found it, whole or not; empty for anything
    // else or a file that could not be opened.
    QByteArray format;
    // An animation's frames, each of the still's size, with each frame's
    // time in milliseconds; empty for a still.
    QVector<QImage> frames;
    QVector<int> delays;
    // How many times the animation plays; -1 for ever.
    int loopCount = -1;
    // An animation whose frames found no room in the kept budget on their
    // way to the requester (CKeptPictures): image is its first frame, and
    // the frames may be asked for again once there is room.
    bool framesLeftOut = false;

    bool isNull() const { return image.isNull(); }
    bool isAnimated() const { return frames.size() > 1; }
};

// Whether the path names one of the program's own pictures (a resource,
// ":/…" or "qrc:…", the skin's among them): small and known, read at once,
// outside the decoding budget, never waiting for another decode. Any other
// picture file may have come from outside and goes to the picture loader.
bool isProgramPicture(const QString& path);

// Decodes on the calling thread: for worker threads only (the business
// threads, the loader's own workers), never a window's.
//
// The file is read once, walked (CPictureWalk) and decoded from those bytes,
// within what the decoder really holds: at most kMaxDecodedPixels decoded; a
// JPEG decoded reduced by libjpeg (1/8 to 1) at the fewest eighths still at
// least the size handed back, but one that keeps every coefficient
// (progressive, multi-scan, a scan without every component) only when they
// fit in kMaxDecodedPixels x 4 bytes, and one whose scans together go
// through more blocks than a camera's picture in ten times its scans not at
// all; PNG (16-bit ones at 8 bytes a pixel)
// and BMP decoded whole only within the same; PNG text and JPEG comments
// never handed to the decoder. A GIF's frames are drawn at its screen's size,
// and its reader goes through every pixel its codes stand for, so it is
// shown while its first frame's cost (the screen, or its codes' pixels when
// more) is within 100 MP, animated only while all its frames' is and its
// frames at the shown size stay within the animation budget, shown still
// otherwise. The decoders keep their own limits whatever the headers said
// (PictureDecoders.h): past the memory planned or the work its plan can
// take, the picture is null, but for an animation cut after its first
// frame, which is shown still. Its processor time is a net only, scaled to
// its plan's work far past what a sound picture of that plan costs on a
// slower, busier machine. Every decode in the process,
// whichever thread runs it,
// waits for its share of one budget of a few hundred MB, holding nothing
// while it waits.
CDecodedPicture decodePicture(const CPictureRequest& request);

// Ends every running decode at its next check (a row, a scan, a few
// kilobytes read) and every later one at once, each with a null picture, and
// wakes every decode that waits for the budget: the program's end never
// waits for a decode.
void stopPictureDecodes();

// Decodes on the loader's worker threads. done runs on context's thread once
// the picture is decoded, and only while context still exists (a row
// released before its picture came back is simply not called, and one
// released before its turn costs no decode). context must live in a thread
// with an event loop. Two workers take the requests in the order asked; a
// third takes those whose decode is small (a thumbnail, a head, a program
// picture), so a slow decode never holds them back; one of those that is
// still slow by its work is handed on to the first two after a short slice
// of processor time. An animation's frames count in the kept budget
// (CKeptPictures) while they wait for context's thread; those that find no
// room there are left out (framesLeftOut).
void loadPictureAsync(const CPictureRequest& request, QObject* context,
                      std::function<void(const CDecodedPicture&)> done);

// For tests: the requests taken but not yet handed back, and a wait (with
// its time-out in milliseconds) until there are none; true when none are left.
int pendingPictureLoads();
bool waitForPictureLoads(int timeoutMs);
// For tests: called on the worker thread once a request's picture is
// decoded and counted on its way, before it is handed back.
void setPictureDecodedHookForTests(void (*hook)(const QString& path));
// For tests: the decodes in this process whose work went past what their
// plan can take (cut by a count), and those cut by their own processor time
// (a small decode's slice aside).
int pictureDecodesCutByCount();
int pictureDecodesCutByTime();
// For tests: the processor time (ms of its own work) a decode of the
// request is given by its plan; 0 when no decoder would run.
qint64 pictureDecodeCpuMs(const CPictureRequest& request);
// For tests: holds that much of the decoding budget, as a decode in progress
// holds its share, until called with 0 (waits while it is not free).
void holdDecodingBudgetForTests(qint64 bytes);

// Decodes by content, not by name, a whole PNG, JPEG, GIF (its first frame)
// or BMP at its own size, within the picture loader's budget
// (decodePicture); the image is untouched on failure. A picture of more than
// kMaxDecodedPixels is never decoded whole: a JPEG is decoded at 1/2, 1/4 or
// 1/8 of its size (its reader scales while decoding), anything else fails.
bool loadImageFile(QImage& image, const UnicodeString& path);
// Loads, scales to scaleToFit with smooth filtering and saves in the format of
// the target's extension (saveImageFile).
bool saveScaledImage(const UnicodeString& source, const UnicodeString& target, int maxWidth,
                     int maxHeight);
