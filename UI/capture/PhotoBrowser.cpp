#include "PhotoBrowser.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>

#include "Orvel/Orvel.h"
#include "Orvel/data/Message.h"
#include "UI/Core/StandInWindow.h"

CPhotoViewWin::CPhotoViewWin(QWidget* parent, int /*flag*/) : CFrame(parent) {
    m_picture = buildStandInWindow(this, QStringLiteral("图片查看"), QSize(600, 500));
}

void CPhotoViewWin::resizeToDefault() {
    resize(600, 500);
}

CPhotoBrowser::CPhotoBrowser(QWidget* parent, int flag) : CPhotoViewWin(parent, flag) {}

void CPhotoBrowser::showMessage(CMessage* message) {
    if (!message) {
        return;
    }
    m_messageId = toQString(message->id);
    const QString path = toQString(
        orvel()->getOriginalImagePath(message->conversationId(), message->id, message->belong));
    const QPixmap picture(path);
    if (picture.isNull()) {
        m_picture->setText(QStringLiteral("正在加载图片..."));
    } else {
        m_picture->setPixmap(
            picture.scaled(560, 420, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}
