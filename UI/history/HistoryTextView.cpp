#include "HistoryTextView.h"

#include <QHash>
#include <QPixmap>
#include <QTextDocument>
#include <QUrl>

namespace {
// Faces repeat across thousands of rows; the set is small.
const int kCachedPictures = 512;

// The file a picture address names: a resource or a local file; empty for
// anything else.
QString pictureFile(const QUrl& name) {
    const QString scheme = name.scheme();
    if (scheme == QLatin1String("qrc")) {
        return QLatin1Char(':') + name.path();
    }
    if (name.isLocalFile()) {
        return name.toLocalFile();
    }
    if (scheme.isEmpty()) {
        return name.toString();
    }
    return QString();
}
}  // namespace

CHistoryTextView::CHistoryTextView(QWidget* parent) : CHistoryTextEdit(parent) {}

QVariant CHistoryTextView::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource) {
        return CHistoryTextEdit::loadResource(type, name);
    }
    static QHash<QString, QPixmap> pictures;
    const QString file = pictureFile(name);
    if (file.isEmpty()) {
        return QVariant();
    }
    auto found = pictures.constFind(file);
    if (found == pictures.cend()) {
        if (pictures.size() >= kCachedPictures) {
            pictures.clear();
        }
        found = pictures.insert(file, QPixmap(file));
    }
    return found.value().isNull() ? QVariant() : QVariant(found.value());
}
