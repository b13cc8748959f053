#pragma once
// A loaded head image or app icon on its way to the windows.
#include <QImage>

#include "DataBase.h"

class CPhoto : public CDataBase {
public:
    CPhoto();

    void copyFrom(const CBasicData& source) override;

    // id: the owner (user, group or application id).
    QImage image;
    UnicodeString path;  // the file image was loaded from
};
