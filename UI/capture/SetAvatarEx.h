#pragma once
// The avatar dialog the client opens: "保存" writes the square cut-out as
// "Qiro_MyHeadPic_Temp.bmp" in the temporary folder, uploads it as the
// user's head image (upload type 3) and closes. The new head reaches the
// windows later through the server's "modHead" push (event 37).
#include "SetAvatar.h"

class CSetAvatarEx : public CSetAvatar {
    Q_OBJECT
public:
    explicit CSetAvatarEx(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The temporary file the cut-out is written to.
    static QString headPicturePath();
    // Writes the picture as BMP to path through a temporary file that then
    // replaces it, so an upload still reading the previous file keeps its
    // bytes; false when nothing could be written.
    static bool writeHeadPicture(const QPixmap& picture, const QString& path);

public slots:
    void SavePic_Btn() override;
};
