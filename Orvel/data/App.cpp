/*
 * Ties CApp to DataType::App during static initialisation and copies records, base part first,
 * then the application's own fields.
 */
#include "App.h"

namespace {
const bool registered = registerRecordType<CApp>(DataType::App);
}

CApp::CApp() {
    typeCode = DataType::App;
}

void CApp::copyFrom(const CBasicData& source) {
    if (&source == this)
        return;
    CDataBase::copyFrom(source);
    // A source of another record type gives null here, so the fields below keep their old values.
    if (const auto* other = dynamic_cast<const CApp*>(&source)) {
        appType = other->appType;
        desc = other->desc;
        url = other->url;
        configUrl = other->configUrl;
        iconUrl = other->iconUrl;
        iconMd5 = other->iconMd5;
        iconId = other->iconId;
        iconExt = other->iconExt;
        iconSize = other->iconSize;
        status = other->status;
        isVisible = other->isVisible;
        md5 = other->md5;
    }
}
