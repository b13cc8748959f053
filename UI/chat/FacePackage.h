#pragma once
// A face package read from a faces.xml file: the faces in file order and the
// folder their pictures are named relative to.
#include <QString>
#include <QVector>

#include "Face.h"

class CFacePackage {
public:
    // Loads the package file at path; an empty path, a missing or malformed
    // file leaves the package empty (the failure is logged).
    explicit CFacePackage(const QString& path = QString());

    // The first face with that id.
    bool findById(int id, CFace& out) const;
    // The first face whose key equals key exactly (letter case counts).
    bool findByKey(const QString& key, CFace& out) const;
    // The first face whose picture is file, letter case ignored. A face counts
    // through the face its key finds, so of two faces sharing a key only the
    // first can be found.
    bool findByFile(const QString& file, CFace& out) const;

    const QVector<CFace>& faces() const { return m_faces; }
    // The package file's folder; empty until a file was read.
    QString folder() const { return m_folder; }

private:
    void load(const QString& path);

    QVector<CFace> m_faces;
    QString m_folder;
};
