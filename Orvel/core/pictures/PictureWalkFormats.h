#pragma once
// The walk of each picture format, one file each (PictureWalkPng.cpp,
// PictureWalkJpeg.cpp, PictureWalkGif.cpp), put together by PictureWalk.cpp:
// a walk of the whole file, and for a large file a look at its header and
// end alone.
#include <QByteArray>
#include <QSize>
#include <QtGlobal>

// Declared, not included: PictureWalk.cpp includes this header.
struct CPictureWalk;
class CPictureReader;
class QIODevice;

namespace PictureWalking {

// What a file's header and end tell: Whole (its size known), Cut (no whole
// picture, and a walk would find none either), or Unproven (a walk decides).
enum class EndVerdict { Whole, Cut, Unproven };

// The bytes of a large file's end that its look reads.
constexpr qint64 kEndBytes = 16 * 1024;

// count bytes at offset, or fewer at the file's end; empty when unread.
QByteArray readAt(QIODevice& file, qint64 offset, qint64 count);
// Whether the last bytes of the file from offset on (at most kEndBytes of
// them) hold the mark.
bool endHolds(QIODevice& file, qint64 offset, const QByteArray& mark);

// Each walks the picture from its start (the reader at the file's first
// byte) to its end, and gives its size when it is whole, empty otherwise.
// checked (PNG) and countRestarts (JPEG): judged by the checks the format
// carries too (walkPictureChecked).
QSize pngWholeSize(CPictureReader& in, CPictureWalk& walk, bool checked);
QSize jpegWholeSize(CPictureReader& in, CPictureWalk& walk, bool countRestarts);
QSize gifWholeSize(CPictureReader& in, CPictureWalk& walk, bool countCodes);

// Each judges a large file by its header and end, the size from its header.
EndVerdict pngEnd(QIODevice& file, QSize& size);
EndVerdict jpegEnd(QIODevice& file, QSize& size);
EndVerdict gifEnd(QIODevice& file, QSize& size);

}  // namespace PictureWalking
