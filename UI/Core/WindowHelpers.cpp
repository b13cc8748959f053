#include "WindowHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSaveFile>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <algorithm>

#include "ImageLoader.h"
#include "Orvel/core/AppPaths.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/Utility.h"
#include "Orvel/core/pictures/PictureWalk.h"
#include "ShowInFolder.h"
#include "StyleManager.h"

namespace {

QRect primaryScreenRect(bool availableOnly) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return QRect();
    }
    return availableOnly ? screen->availableGeometry() : screen->geometry();
}

void openLocalPath(const QString& path) {
    // Always a file address handed to the desktop: never a command line.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace

QRect availableAreaAt(const QPoint& point) {
    QScreen* found = QGuiApplication::screenAt(point);
    if (!found) {
        // Off every screen (a window dragged mostly out of sight): the
        // nearest one.
        qint64 nearest = -1;
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect g = screen->geometry();
            const qint64 dx = std::max({0, g.left() - point.x(), point.x() - g.right()});
            const qint64 dy = std::max({0, g.top() - point.y(), point.y() - g.bottom()});
            const qint64 distance = dx * dx + dy * dy;
            if (nearest < 0 || distance < nearest) {
                nearest = distance;
                found = screen;
            }
        }
    }
    return found ? found->availableGeometry() : QRect();
}

QRect keepInside(const QRect& rect, const QRect& area) {
    if (area.isEmpty()) {
        return rect;
    }
    auto fit = [](int start, int length, int areaStart, int areaLength) {
        return std::max(areaStart, std::min(start, areaStart + areaLength - length));
    };
    return QRect(QPoint(fit(rect.x(), rect.width(), area.x(), area.width()),
                        fit(rect.y(), rect.height(), area.y(), area.height())),
                 rect.size());
}

void moveOnScreen(QWidget* w, const QPoint& topLeft, const QPoint& anchor) {
    if (!w) {
        return;
    }
    if (!w->isWindow()) {
        w->move(topLeft);
        return;
    }
    // The system's frame counts once the window has one; before its first
    // show the toolkit reports a frame geometry a pixel short.
    const QRect wanted(topLeft, w->isVisible() ? w->frameGeometry().size() : w->size());
    w->move(keepInside(wanted, availableAreaAt(anchor)).topLeft());
}

void moveToCenter(QWidget* w, QWidget* parent) {
    if (!w) {
        return;
    }
    if (!parent) {
        moveToCenter(w, primaryScreenRect(true));
        return;
    }
    const QPoint origin = parent->isWindow() ? parent->pos() : parent->mapToGlobal(QPoint(0, 0));
    moveToCenter(w, QRect(origin, parent->size()));
}

void moveToCenter(QWidget* w, const QRect& area) {
    if (!w) {
        return;
    }
    const int x = area.x() + (area.width() - w->width()) / 2;
    const int y = area.y() + (area.height() - w->height()) / 2;
    moveOnScreen(w, QPoint(x, y), area.center());
}

bool isPointInWidget(const QWidget* widget, const QPoint& point) {
    if (!widget) {
        return false;
    }
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).contains(point);
}

QRect fitRectToScreen(int x, int y, int width, int height) {
    return fitRectToScreen(x, y, width, height, primaryScreenRect(false));
}

QRect fitRectToScreen(int x, int y, int width, int height, const QRect& screen) {
    const int left = screen.x() + screen.width() < x + width ? x - width : x;
    const int top = screen.y() + screen.height() < y + height ? y - height : y;
    return QRect(left, top, width, height);
}

QSize fitSize(int width, int height, int maxWidth, int maxHeight) {
    // A picture that failed to load has no size to fit; avoid dividing by it.
    if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0) {
        return QSize(0, 0);
    }
    const double ratio = std::max(double(width) / std::min(maxWidth, width) + 0.00001,
                                  double(height) / std::min(maxHeight, height) + 0.00001);
    return QSize(int(width / ratio), int(height / ratio));
}

bool pathExists(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool pathExists(const UnicodeString& path) {
    return pathExists(toQString(path));
}

bool isDownloadReady(const QString& path) {
    QSize ignored;
    return isDownloadReady(path, &ignored);
}

bool isDownloadReady(const QString& path, QSize* pictureSize) {
    if (path.isEmpty()) {
        *pictureSize = QSize();
        return false;
    }
    return isPlacedDownload(toUnicode(path), pictureSize);
}

bool hasImageSuffix(const QString& path) {
    static const QStringList suffixes = {QStringLiteral("jpg"), QStringLiteral("bmp"),
                                         QStringLiteral("png"), QStringLiteral("jpeg"),
                                         QStringLiteral("gif")};
    return suffixes.contains(toQString(fileExtension(toUnicode(path))).toLower());
}

bool isWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void openFile(QString path, bool folder) {
    if (folder) {
        path = QFileInfo(path).absolutePath();
    }
    openLocalPath(path);
}

void showInExplorer(const QString& path) {
    showFileInFolder(path);
}

void openFileOrFolder(const QString& path, bool select) {
    if (select) {
        showInExplorer(path);
    } else {
        openFile(path, false);
    }
}

bool copyLocalFile(const QString& source, const QString& target, bool overwrite) {
    if (source == target) {
        return true;
    }
    if (!QFileInfo::exists(source)) {
        return false;
    }
    if (!overwrite && QFileInfo::exists(target)) {
        return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    // QSaveFile writes beside the target and renames over it on commit; a
    // cancelled or failed save removes its temporary file.
    QSaveFile out(target);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    // A new copy gets the umask's usual mode, as the user's other files;
    // one put into the data root is the owner's alone, as all there.
    if (CAppPaths::isKeptPath(target) && !QFileInfo::exists(target)) {
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QByteArray block;
    for (;;) {
        block = in.read(1 << 16);
        if (block.isEmpty()) {
            break;
        }
        if (out.write(block) != block.size()) {
            out.cancelWriting();
            break;
        }
    }
    if (in.error() != QFileDevice::NoError || !in.atEnd()) {
        out.cancelWriting();
    }
    // The commit takes a failed flush of the last buffered bytes for success
    // and renames the cut copy over the target: flushed and checked here.
    if (!out.flush()) {
        out.cancelWriting();
    }
    return out.commit();
}

QString createUuidString() {
    return toQString(newUuidText());
}

void copyImageToClipboard(const QString& path) {
    // A received picture may be of any size: decoded away from the window,
    // within the decoding budget. Only the latest copy asked for lands.
    static int latest = 0;
    const int serial = ++latest;
    loadPictureAsync(CPictureRequest{path, QSize(), PictureFit::Inside, false},
                     QCoreApplication::instance(), [serial](const CDecodedPicture& decoded) {
                         if (serial != latest) {
                             return;
                         }
                         auto* data = new QMimeData;
                         data->setImageData(decoded.image);
                         // The clipboard takes over the mime data.
                         QApplication::clipboard()->setMimeData(data);
                     });
}

QFontMetrics styledFontMetrics(QWidget* widget) {
    QFont font = widget->font();
    const CStyleManager style(widget);
    if (!style.fontFamily().isEmpty()) {
        // A font built from a family name also carries it in its family list,
        // which matching prefers: replace both.
        font.setFamily(style.fontFamily());
        font.setFamilies(QStringList(style.fontFamily()));
    }
    font.setWeight(QFont::Normal);
    return QFontMetrics(font);
}
