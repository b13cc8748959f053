/*
 * Registers the image record type during static initialisation and copies an image together with
 * its path.
 */
#include "Photo.h"

namespace {
const bool registered = registerRecordType<CPhoto>(DataType::Photo);
}

CPhoto::CPhoto() {
    typeCode = DataType::Photo;
}

void CPhoto::copyFrom(const CBasicData& source) {
    if (&source == this)
        return;
    CDataBase::copyFrom(source);
    // A source of another type leaves both fields unchanged.
    if (const auto* other = dynamic_cast<const CPhoto*>(&source)) {
        image = other->image;
        path = other->path;
    }
}
