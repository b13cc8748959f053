#include "PeerHeads.h"

#include <QColor>
#include <QCryptographicHash>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>

QImage peerDrawnHead(const QString& userId, const QString& name, int size) {
    const QByteArray hash = QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Md5);
    // Hue from the id; saturation and value fixed so white text always reads.
    const int hue = (quint8(hash.at(0)) << 8 | quint8(hash.at(1))) % 360;
    const QColor colour = QColor::fromHsv(hue, 150, 190);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, size, size));
    if (!name.isEmpty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QFont font;
        font.setPixelSize(size * 9 / 20);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // The first character as the user sees it (a surrogate pair stays whole).
        const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, name.left(length));
    }
    painter.end();
    return image;
}
