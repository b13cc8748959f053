#include "HeldHeads.h"

#include <QDateTime>
#include <QFileInfo>

CHeldHeads& CHeldHeads::instance() {
    // Never destroyed, as the budget of kept pictures is not: that budget
    // keeps a call back into every entry, and a holder claiming room late at
    // exit would call into a store already gone.
    static CHeldHeads* heads = new CHeldHeads;
    return *heads;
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
    QImage image;
    CKeptPictures::Id kept = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_entries.find(path);
        if (it == m_entries.end()) {
            return QImage();
        }
        it->second.used = ++m_clock;
        image = it->second.image;
        kept = it->second.kept;
    }
    CKeptPictures::instance().touch(kept);
    return image;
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
    {
        std::lock_guard<std::mutex> hold(m_lock);
        entry.serial = ++m_serial;
    }
    // Claimed before the entry is stored: the budget may ask other entries
    // (or this file's earlier one) to go, which takes this store's lock.
    CKeptPictures& budget = CKeptPictures::instance();
    const quint64 serial = entry.serial;
    entry.kept = budget.add([this, path, serial] { giveBack(path, serial); },
                            CKeptPictures::Asked::OnAnyThread);
    if (!budget.claim(entry.kept, image.sizeInBytes())) {
        budget.remove(entry.kept);
        forget(path);
        return;
    }
    CKeptPictures::Id dropped[2] = {0, 0};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        entry.used = ++m_clock;
        const auto it = m_entries.find(path);
        if (it != m_entries.end()) {
            dropped[0] = it->second.kept;
            it->second = entry;
        } else {
            m_entries.emplace(path, entry);
        }
        if (m_entries.size() > kMaxEntries) {
            auto oldest = m_entries.begin();
            for (auto at = m_entries.begin(); at != m_entries.end(); ++at) {
                if (at->second.used < oldest->second.used) {
                    oldest = at;
                }
            }
            dropped[1] = oldest->second.kept;
            m_entries.erase(oldest);
        }
    }
    for (const CKeptPictures::Id id : dropped) {
        if (id) {
            budget.remove(id);
        }
    }
    // Asked for its room by another thread's claim between the claim above
    // and the store, the entry was not found then: it goes now rather than
    // stay, counted nowhere.
    if (budget.bytesOf(entry.kept) == 0) {
        giveBack(path, serial);
    }
}

void CHeldHeads::forget(const QString& path) {
    giveBack(path, 0);
}

void CHeldHeads::giveBack(const QString& path, quint64 serial) {
    CKeptPictures::Id kept = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_entries.find(path);
        if (it == m_entries.end() || (serial && it->second.serial != serial)) {
            return;
        }
        kept = it->second.kept;
        m_entries.erase(it);
    }
    CKeptPictures::instance().remove(kept);
}

int CHeldHeads::count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return int(m_entries.size());
}
