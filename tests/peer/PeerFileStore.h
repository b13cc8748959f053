#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSize>
#include <QString>

#include <memory>

class QTemporaryDir;

// A file the file service knows: registered by "add.do", filled by
// "breakpoint.do" (possibly over several requests), served by "download.do".
struct CPeerFile {
    QString id;
    QString md5;
    qint64 length = 0;
    QString fileName;
    QString fileType;
    QString type;  // upload type text: "offline", "group", "cloud", "head", "log"
    QString targetId;
    QString ownerId;
    QString path;     // inside the store's folder, named by the id only
    int version = 1;  // raised each time its content is replaced
};

// Uploaded files live in a temporary folder of the server's own, removed with it.
// File ids are made here; a path is never built from what a client sent.
class CPeerFileStore {
public:
    CPeerFileStore();
    ~CPeerFileStore();

    bool open(QString* error);

    // A complete file with this digest and length, when the store holds one.
    bool findComplete(const QString& md5, qint64 length, CPeerFile* file) const;
    CPeerFile registerFile(const QString& md5, qint64 length, const QString& fileName,
                           const QString& fileType, const QString& type, const QString& targetId,
                           const QString& ownerId);
    bool find(const QString& id, CPeerFile* file) const;
    qint64 heldBytes(const QString& id) const;
    bool isComplete(const QString& id) const;
    bool remove(const QString& id);

    // A complete file put in directly (tests, demo content).
    // type: the upload type it counts as ("offline" when empty).
    QString addFile(const QByteArray& content, const QString& fileName, const QString& ownerId,
                    const QString& type = QString());

    // Puts other content under the same id (a file changed on the server);
    // false when the id is unknown.
    bool replaceContent(const QString& id, const QByteArray& content);

    // Writing, one writer per file at a time: begin at `start` (which must not lie
    // beyond what is held; anything held after it is cut off), append, end.
    bool beginWrite(const QString& id, qint64 start, QString* error);
    bool append(const QString& id, const char* data, qint64 size);
    void endWrite(const QString& id);

    // Width and height when the file is a picture, else 0 x 0.
    static QSize imageSize(const QString& path);

private:
    static QString newFileId();

    mutable QMutex m_mutex;
    std::unique_ptr<QTemporaryDir> m_dir;
    QHash<QString, CPeerFile> m_files;
    QSet<QString> m_writing;
};
