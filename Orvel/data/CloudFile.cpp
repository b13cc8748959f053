/*
 * Registers CCloudFile under its type code through a namespace-scope initialiser and copies one
 * record over another.
 */
#include "CloudFile.h"

namespace {
const bool registered = registerRecordType<CCloudFile>(DataType::CloudFile);
}

CCloudFile::CCloudFile() {
    typeCode = DataType::CloudFile;
}

void CCloudFile::copyFrom(const CBasicData& source) {
    if (&source == this)
        return;
    CDataBase::copyFrom(source);
    // Without a CCloudFile source the cast is null and md5 through createTime stay unchanged.
    if (const auto* other = dynamic_cast<const CCloudFile*>(&source)) {
        md5 = other->md5;
        fileType = other->fileType;
        ownerId = other->ownerId;
        ownerName = other->ownerName;
        description = other->description;
        length = other->length;
        createTime = other->createTime;
    }
}
