#pragma once
// The small picture that stands for a file's type, from the skin's
// "/public/fileext/" folder; "unknow.png" for any type it does not know.
#include <QImage>
#include <QString>

class CFileIcon {
public:
    // For a file name or a bare extension ("PDF"): the icon file's name.
    QString iconFileName(const QString& fileName) const;
    // The icon's full path; the skin's "unknow.png" when that icon is missing.
    QString iconPath(const QString& fileName) const;
    // image becomes the icon's picture, decoded by content; empty when unreadable.
    void loadIcon(const QString& fileName, QImage& image) const;
};
