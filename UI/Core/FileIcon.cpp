/*
 * Turns a file name into the picture of its type: the extension is looked up in a fixed table, the
 * result is joined to the skin's folder, and the file found there is read into the caller's image.
 * Both an unknown extension and a missing icon file end at "unknow.png".
 */
#include "FileIcon.h"

#include <QFileInfo>
#include <QHash>

#include "ImageLoader.h"
#include "SkinFolder.h"

namespace {

const QHash<QString, QString>& iconTable() {
    static const QHash<QString, QString> table = {
        {"xls", "xls.png"},  {"xlsx", "xls.png"}, {"exe", "exe.png"},  {"jpg", "img.png"},
        {"jpeg", "img.png"}, {"gif", "img.png"},  {"png", "img.png"},  {"bmp", "img.png"},
        {"pdf", "pdf.png"},  {"ppt", "ppt.png"},  {"pptx", "ppt.png"}, {"rar", "rar.png"},
        {"zip", "zip.png"},  {"txt", "txt.png"},  {"ini", "txt.png"},  {"doc", "doc.png"},
        {"docx", "doc.png"}, {"xml", "xml.png"},  {"html", "htm.png"}, {"htm", "htm.png"},
    };
    return table;
}

QString iconFolder() {
    return uiSkinFolder() + QStringLiteral("/public/fileext/");
}

}  // namespace

QString CFileIcon::iconFileName(const QString& fileName) const {
    // The last dot counts, so "a.b.zip" is looked up as "zip".
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Without a dot the whole name is taken as the extension, so "PDF" works.
    const QString extension = (dot < 0 ? fileName : fileName.mid(dot + 1)).toLower();
    return iconTable().value(extension, QStringLiteral("unknow.png"));
}

QString CFileIcon::iconPath(const QString& fileName) const {
    const QString path = iconFolder() + iconFileName(fileName);
    if (!QFileInfo::exists(path)) {
        return iconFolder() + QStringLiteral("unknow.png");
    }
    return path;
}

void CFileIcon::loadIcon(const QString& fileName, QImage& image) const {
    // Emptied first, so a read that fails without touching the image leaves no picture from an
    // earlier call.
    image = QImage();
    readImageFile(&image, iconPath(fileName));
}
