#pragma once
// The small head pictures the head worker decoded, by file: a caller is
// handed one at once without reading the file. An entry counts as current
// while its file keeps the size and time it had when it was decoded; the
// least recently used go first once the store is full, or when the kept
// pictures' budget wants their room (each entry counts there on its own).
#include <QImage>
#include <QString>
#include <cstddef>
#include <map>
#include <mutex>

#include "Orvel/core/pictures/KeptPictures.h"

class CHeldHeads {
public:
    // About 40 MB of 140 × 140 pictures at most.
    static constexpr std::size_t kMaxEntries = 512;

    static CHeldHeads& instance();

    // The picture kept for path (null when none), whatever the file holds
    // now: no file is read.
    QImage find(const QString& path);
    // Whether a picture is kept for path and its file is still the one it
    // was decoded from (reads the file's size and time, not its bytes).
    bool isCurrent(const QString& path) const;
    // Keeps the picture decoded from the file at path as it is now.
    void keep(const QString& path, const QImage& image);
    void forget(const QString& path);
    // The pictures kept now.
    int count() const;

private:
    struct Entry {
        QImage image;
        qint64 size = -1;
        qint64 modified = 0;
        quint64 used = 0;
        CKeptPictures::Id kept = 0;
        // Tells an entry from a later one for the same file.
        quint64 serial = 0;
    };
    static bool stamp(const QString& path, qint64* size, qint64* modified);
    // The budget asked for the entry's room: it goes unless kept anew (any
    // entry of the file for serial 0).
    void giveBack(const QString& path, quint64 serial);

    mutable std::mutex m_lock;
    std::map<QString, Entry> m_entries;
    quint64 m_clock = 0;
    quint64 m_serial = 0;
};
