// Shows each registered demo window and saves a picture of it.
// Usage: qiro_screenshots <output folder> [demo names...]
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <memory>

#include "Orvel/Orvel.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/data/Photo.h"
#include "Screenshots.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"

namespace {
QList<ScreenshotDemo>& demos() {
    static QList<ScreenshotDemo> list;
    return list;
}
}  // namespace

bool registerScreenshot(const ScreenshotDemo& demo) {
    demos().append(demo);
    return true;
}

// Heads without a server: each person a figure on a colour of their own, so
// the demos show who is who; groups and apps the skin's default pictures.
void demoHead(const QString& id, int kind, CPhoto* photo) {
    CSkinManager* skin = CSkinManager::instance();
    QString path;
    switch (kind) {
        case 0:
            path = skin->defaultUserHead();
            break;
        case 1:
            path = skin->defaultGroupHead();
            break;
        case 3:
            path = skin->appHead();
            break;
        default:
            return;
    }
    photo->id = toUnicode(id);
    photo->path = toUnicode(path);
    if (kind != 0 || id.isEmpty()) {
        photo->image = QImage(path);
        return;
    }
    QImage image(140, 140, QImage::Format_ARGB32);
    // Eleven well-apart colours, picked by a hash in which ids that differ
    // in one character still land far apart.
    static const QColor kColours[] = {
        QColor(231, 76, 60),  QColor(46, 134, 222), QColor(39, 174, 96),  QColor(243, 156, 18),
        QColor(142, 68, 173), QColor(22, 160, 133), QColor(232, 67, 147), QColor(52, 73, 94),
        QColor(160, 110, 60), QColor(130, 170, 30), QColor(70, 80, 200)};
    const QByteArray hash = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Md5);
    image.fill(kColours[(quint8(hash.at(0)) * 256 + quint8(hash.at(1))) % 11]);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 230));
    painter.drawEllipse(QRectF(48, 26, 44, 44));
    painter.drawEllipse(QRectF(26, 78, 88, 90));
    painter.end();
    photo->image = image;
}

QWidget* grabScreenAround(QWidget* shown) {
    const QRect area = shown->frameGeometry();
    auto* picture = new QLabel(shown);
    picture->hide();
    picture->setPixmap(
        shown->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()));
    picture->resize(area.size());
    return picture;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> [demo names...]\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QStringList wanted;
    for (int i = 2; i < argc; ++i) {
        wanted << QString::fromLocal8Bit(argv[i]);
    }
    QDir().mkpath(folder);

    // As at start-up: the CJK face stands in for the sheets' font; the skin,
    // head registry and the face table exist before any window.
    QFont::insertSubstitution(QStringLiteral("Microsoft YaHei"),
                              QStringLiteral("WenQuanYi Micro Hei"));
    CUIObserverManager bus;
    CSkinManager skin(QStringLiteral("://Image/skin.ini"));
    CHeadWidgetManagerEx heads;
    heads.setHeadSource(demoHead);
    CFaceManager faces;
    orvel()->setDefaultHeadImages(toUnicode(skin.defaultUserHead()),
                                  toUnicode(skin.defaultGroupHead()),
                                  toUnicode(skin.systemGroupHead()), toUnicode(skin.appHead()));

    int failures = 0;
    for (const ScreenshotDemo& demo : demos()) {
        if (!wanted.isEmpty() && !wanted.contains(demo.name)) {
            continue;
        }
        std::unique_ptr<QWidget> widget(demo.make());
        widget->show();
        if (!QTest::qWaitForWindowExposed(widget.get())) {
            std::fprintf(stderr, "%s: not shown\n", qPrintable(demo.name));
            ++failures;
            continue;
        }
        widget->activateWindow();
        QTest::qWait(200);
        QWidget* target = demo.prepare ? demo.prepare(widget.get()) : nullptr;
        QTest::qWait(200);
        QWidget* shot = target ? target : widget.get();
        const QString path = folder + "/" + demo.name + ".png";
        if (!shot->grab().save(path)) {
            std::fprintf(stderr, "%s: cannot write %s\n", qPrintable(demo.name), qPrintable(path));
            ++failures;
            continue;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return failures == 0 ? 0 : 1;
}
