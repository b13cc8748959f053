/*
 * Reads a face list from XML once, at construction, and answers lookups by linear search in file
 * order, so the first match wins. Each failed step of load() logs and returns, leaving the list
 * empty; the finders then return false and do not touch their result.
 */
#include "FacePackage.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include "Orvel/core/Utility.h"

CFacePackage::CFacePackage(const QString& path) {
    if (!path.isEmpty()) {
        load(path);
    }
}

void CFacePackage::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        writeLog(QStringLiteral("CFacePackage"),
                 QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return;
    }
    QDomDocument document;
    QString error;
    int line = 0;
    if (!document.setContent(&file, &error, &line) || document.isNull()) {
        writeLog(
            QStringLiteral("CFacePackage"),
            QStringLiteral("%1 is no face package (line %2: %3)").arg(path).arg(line).arg(error));
        return;
    }
    // Set before the list is checked, so a package that lists no faces still reports its folder.
    m_folder = QFileInfo(path).path();
    const QDomElement faces = document.documentElement().firstChildElement(QStringLiteral("faces"));
    if (faces.isNull()) {
        writeLog(QStringLiteral("CFacePackage"), path + QStringLiteral(" lists no faces"));
        return;
    }
    for (QDomNode node = faces.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement element = node.toElement();
        // Text and comment nodes convert to a null element with an empty tag name, so they are
        // skipped here too.
        if (element.tagName() != QLatin1String("face")) {
            continue;
        }
        CFace face;
        // A missing or non-numeric id reads as 0.
        face.id = element.attribute(QStringLiteral("id")).toInt();
        face.key = element.attribute(QStringLiteral("key"));
        // Picture names are relative: "a.gif" in "://face/default/faces.xml" becomes
        // "://face/default/a.gif".
        face.file = m_folder + QLatin1Char('/') + element.attribute(QStringLiteral("file"));
        face.noChoice = element.attribute(QStringLiteral("noChoice")) == QLatin1String("1");
        m_faces.append(face);
    }
}

bool CFacePackage::findById(int id, CFace& out) const {
    for (const CFace& face : m_faces) {
        if (face.id == id) {
            out = face;
            return true;
        }
    }
    return false;
}

bool CFacePackage::findByKey(const QString& key, CFace& out) const {
    for (const CFace& face : m_faces) {
        if (face.key == key) {
            out = face;
            return true;
        }
    }
    return false;
}

bool CFacePackage::findByFile(const QString& file, CFace& out) const {
    for (const CFace& face : m_faces) {
        CFace byKey;
        // Each step searches the list again by key, so the cost grows with the square of the face
        // count.
        if (findByKey(face.key, byKey) && byKey.file.compare(file, Qt::CaseInsensitive) == 0) {
            out = byKey;
            return true;
        }
    }
    return false;
}
