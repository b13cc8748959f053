// The whole decode of a received picture: the walk, the plan and the
// decoder, on the same bytes as a chat row (128 x 128) and the viewer
// (1920 x 1080) ask for them, still and animated. scripts/fuzz.sh runs it
// with the decoding budget as its allocation limit and a time-out an input:
// no picture may take more, whatever its headers say.
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

#include "FuzzSupport.h"
#include "PictureLoader.h"

namespace {

QString& picturePath() {
    static QTemporaryDir* dir = new QTemporaryDir;
    static QString path = dir->filePath(QStringLiteral("picture"));
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceToolkitMessages();
    picturePath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        QFile file(picturePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
            return 0;
        }
    }
    // A row's still, and the viewer's animation (whose first frame is its
    // still): each decode may take its 2 s, so two an input.
    const struct {
        QSize bound;
        bool animate;
    } asked[] = {{QSize(128, 128), false}, {QSize(1920, 1080), true}};
    for (const auto& ask : asked) {
        const CDecodedPicture picture =
            decodePicture(CPictureRequest{picturePath(), ask.bound, PictureFit::Inside, ask.animate});
        // Never beyond the bound; frames only with a picture, each with its time.
        if (picture.image.width() > ask.bound.width() || picture.image.height() > ask.bound.height() ||
            (picture.isNull() && !picture.frames.isEmpty()) ||
            picture.frames.size() != picture.delays.size()) {
            __builtin_trap();
        }
    }
    return 0;
}
