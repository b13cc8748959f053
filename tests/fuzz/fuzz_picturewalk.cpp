// The picture walk: the same bytes walked as any picture they may be (the
// walk knows the format by content), and what it reports for the loader's
// budget: whole or not, the size, a GIF's frames, a JPEG's coefficients, the
// text ranges a decoder is handed the bytes without; and walked again with
// the checks a download is judged by.
#include <QBuffer>
#include <cstdint>

#include "FuzzSupport.h"
#include "PictureWalk.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceToolkitMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const CPictureWalk walk = walkPicture(buffer);
    if (walk.jpegCoefficientBytes() < 0 || (walk.isWhole() && walk.frames < 1)) {
        __builtin_trap();
    }
    // The checked walk (a download's) is the same walk with more checks:
    // whatever it takes whole, the plain walk takes whole, at that size.
    const CPictureWalk checked = walkPictureChecked(buffer);
    if (checked.isWhole() && checked.size != walk.size) {
        __builtin_trap();
    }
    // The text ranges lie in order inside the file, apart.
    qint64 end = 0;
    for (const auto& range : walk.textRanges) {
        if (range.first < end || range.second <= 0 || range.first + range.second > bytes.size()) {
            __builtin_trap();
        }
        end = range.first + range.second;
    }
    return 0;
}
