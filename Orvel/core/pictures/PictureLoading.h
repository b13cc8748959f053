#pragma once
// What the picture loader's two halves share: the decode itself
// (PictureLoader.cpp) and its workers (PictureLoadQueue.cpp), which take the
// requests of loadPictureAsync and hand each picture back on its thread.
#include <QtGlobal>

// Declared, not included: PictureLoader.cpp includes this header.
struct CDecodedPicture;
struct CPictureRequest;

namespace PictureLoading {

// decodePicture, its decoders given at most cpuMs of processor time (less
// than their own when the caller has less to give).
CDecodedPicture decodePictureWithin(const CPictureRequest& request, qint64 cpuMs);

// Whether the request's decode is small, judged by a walk of its file (no
// decoder runs): a thumbnail, a head, a picture in a row, within the room
// the decoding budget keeps for such decodes. A file that will not be
// decoded at all (none, no whole picture, refused by its plan) is small
// too: its answer is quick.
bool isSmallDecode(const CPictureRequest& request);

// An animation's frames left as a still.
void dropFrames(CDecodedPicture& result);

}  // namespace PictureLoading
