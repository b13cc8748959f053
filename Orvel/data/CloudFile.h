#pragma once
// A file shared in a group: id and name are the file's id and file name.
#include <QtGlobal>

#include "DataBase.h"

class CCloudFile : public CDataBase {
public:
    CCloudFile();

    void copyFrom(const CBasicData& source) override;

    UnicodeString md5;
    UnicodeString fileType;
    UnicodeString ownerId;
    UnicodeString ownerName;
    UnicodeString description;
    qint64 length = 0;  // bytes
    qint64 createTime = 0;
};
