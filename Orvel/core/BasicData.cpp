/*
 * Copies the three base fields; copying onto itself changes nothing.
 */
#include "BasicData.h"

void CBasicData::copyFrom(const CBasicData& source) {
    if (&source == this) {
        return;
    }
    id = source.id;
    name = source.name;
    value = source.value;
}

void CBasicData::clear() {}
