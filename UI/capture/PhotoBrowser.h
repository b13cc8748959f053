#pragma once
// Temporary stand-in for the picture viewer until it is built: it shows the
// image message's picture when it is on disk.
#include "UI/Core/Frame.h"

class CMessage;
class QLabel;

class CPhotoViewWin : public CFrame {
    Q_OBJECT
public:
    CPhotoViewWin(QWidget* parent, int flag);
    void resizeToDefault();

protected:
    QLabel* m_picture = nullptr;
};

class CPhotoBrowser : public CPhotoViewWin {
    Q_OBJECT
public:
    CPhotoBrowser(QWidget* parent, int flag);

    QString messageId() const { return m_messageId; }
    void showMessage(CMessage* message);

private:
    QString m_messageId;
};
