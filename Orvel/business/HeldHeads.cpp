#include "HeldHeads.h"

#include <QDateTime>
#include <QFileInfo>

CHeldHeads& CHeldHeads::instance() {
    static CHeldHeads heads;
    return heads;
}

bool CHeldHeads::stamp(const QString& path, qint64* size, qint64* modified) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        return false;
    }
    *size = info.size();
    *modified = info.lastModified().toMSecsSinceEpoch();
    return true;
}

QImage CHeldHeads::find(const QString& path) {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_entries.find(path);
    if (it == m_entries.end()) {
        return QImage();
    }
    it->second.used = ++m_clock;
    return it->second.image;
}

bool CHeldHeads::isCurrent(const QString& path) const {
    qint64 size = 0;
    qint64 modified = 0;
    if (!stamp(path, &size, &modified)) {
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_entries.find(path);
    return it != m_entries.end() && it->second.size == size && it->second.modified == modified;
}

void CHeldHeads::keep(const QString& path, const QImage& image) {
    Entry entry;
    if (image.isNull() || !stamp(path, &entry.size, &entry.modified)) {
        forget(path);
        return;
    }
    entry.image = image;
    std::lock_guard<std::mutex> hold(m_lock);
    entry.used = ++m_clock;
    m_entries[path] = entry;
    if (m_entries.size() <= kMaxEntries) {
        return;
    }
    auto oldest = m_entries.begin();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->second.used < oldest->second.used) {
            oldest = it;
        }
    }
    m_entries.erase(oldest);
}

void CHeldHeads::forget(const QString& path) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.erase(path);
}
