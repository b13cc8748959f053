#include "SessionList.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include "DataList.h"
#include "DeferredFileSync.h"
#include "JsonRead.h"
#include "Utility.h"

namespace {

QJsonObject entryToJson(const CSession& entry) {
    QJsonObject object;
    object.insert(QStringLiteral("id"), toQString(entry.id));
    object.insert(QStringLiteral("name"), toQString(entry.name));
    object.insert(QStringLiteral("belong"), toQString(conversationTypeName(entry.belong)));
    object.insert(QStringLiteral("desc"), toQString(entry.desc));
    object.insert(QStringLiteral("unread"), entry.unread);
    object.insert(QStringLiteral("disturb"), entry.disturb);
    object.insert(QStringLiteral("top"), entry.top);
    object.insert(QStringLiteral("time"), QJsonValue(entry.time));
    return object;
}

}  // namespace

void CSessionList::load(const UnicodeString& path) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_entries.clear();
    m_path = path;

    UnicodeString text;
    if (!readTextFile(path, text)) {
        text.clear();
    }
    const QJsonObject file = parseJsonObject(text);
    // Values are taken by their JSON type only; anything else reads as
    // empty, 0 or false.
    m_lastTime = jsonStamp(file.value(QStringLiteral("lasttime")));

    const QJsonArray list = file.value(QStringLiteral("list")).toArray();
    for (const QJsonValue& item : list) {
        const QJsonObject object = item.toObject();
        const UnicodeString id = jsonText(object.value(QStringLiteral("id")));
        if (id.empty()) {
            continue;
        }
        auto entry = std::make_unique<CSession>();
        entry->id = id;
        entry->name = jsonText(object.value(QStringLiteral("name")));
        entry->belong = parseConversationType(jsonText(object.value(QStringLiteral("belong"))));
        entry->desc = jsonText(object.value(QStringLiteral("desc")));
        entry->unread = jsonInt(object.value(QStringLiteral("unread")));
        entry->disturb = jsonFlag(object.value(QStringLiteral("disturb")));
        entry->top = jsonFlag(object.value(QStringLiteral("top")));
        entry->time = jsonStamp(object.value(QStringLiteral("time")));
        m_entries.push_back(std::move(entry));
    }
}

void CSessionList::save() const {
    if (m_path.empty()) {
        return;
    }
    QJsonArray list;
    for (const auto& entry : m_entries) {
        list.append(entryToJson(*entry));
    }
    QJsonObject file;
    file.insert(QStringLiteral("list"), list);
    file.insert(QStringLiteral("lasttime"), QJsonValue(m_lastTime));
    // A failed write leaves the old file; the list in memory stays right.
    // Every change replaces the file whole at once; the sync to disk follows
    // within a second, so a burst of messages does not wait for the disk at
    // each one.
    writeTextFile(m_path, jsonToText(file), FileDurability::Deferred);
}

CSession* CSessionList::find(const UnicodeString& id) const {
    for (const auto& entry : m_entries) {
        if (entry->id == id) {
            return entry.get();
        }
    }
    return nullptr;
}

void CSessionList::clear() {
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_entries.clear();
    }
    // At logout: the user's last changes are on disk for good.
    CDeferredFileSync::instance().syncNow();
}

void CSessionList::copyFrom(CSessionList& other) {
    if (&other == this) {
        return;
    }
    std::scoped_lock hold(m_mutex, other.m_mutex);
    m_entries.clear();
    for (const auto& entry : other.m_entries) {
        auto copy = std::make_unique<CSession>();
        copy->copyFrom(*entry);
        m_entries.push_back(std::move(copy));
    }
}

bool CSessionList::getCopy(const UnicodeString& id, CSession& record) {
    std::lock_guard<std::mutex> hold(m_mutex);
    const CSession* entry = find(id);
    if (!entry) {
        return false;
    }
    record.copyFrom(*entry);
    return true;
}

void CSessionList::addToTop(const CSession& entry) {
    std::lock_guard<std::mutex> hold(m_mutex);
    auto copy = std::make_unique<CSession>();
    copy->copyFrom(entry);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if ((*it)->id == entry.id) {
            m_entries.erase(it);
            break;
        }
    }
    m_entries.insert(m_entries.begin(), std::move(copy));
    save();
}

void CSessionList::update(const CSession& entry) {
    std::lock_guard<std::mutex> hold(m_mutex);
    CSession* stored = find(entry.id);
    if (!stored) {
        return;
    }
    stored->copyFrom(entry);
    save();
}

bool CSessionList::remove(const UnicodeString& id) {
    std::lock_guard<std::mutex> hold(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if ((*it)->id == id) {
            m_entries.erase(it);
            save();
            return true;
        }
    }
    return false;
}

bool CSessionList::setUnread(const UnicodeString& id, int count, CSession& record) {
    std::lock_guard<std::mutex> hold(m_mutex);
    CSession* stored = find(id);
    if (!stored) {
        return false;
    }
    stored->unread = count;
    save();
    record.copyFrom(*stored);
    return true;
}

bool CSessionList::setTopAndDisturb(const UnicodeString& id, bool top, bool disturb,
                                    CSession& record) {
    // One hold of the mutex, so a change another thread makes meanwhile is
    // not overwritten with an older copy.
    std::lock_guard<std::mutex> hold(m_mutex);
    CSession* stored = find(id);
    if (!stored) {
        return false;
    }
    stored->top = top;
    stored->disturb = disturb;
    save();
    record.copyFrom(*stored);
    return true;
}

bool CSessionList::searchByName(const UnicodeString& text, CDataList& list) {
    std::lock_guard<std::mutex> hold(m_mutex);
    for (const auto& entry : m_entries) {
        if (entry->name.find(text) != UnicodeString::npos) {
            auto* copy = new CSession();
            copy->copyFrom(*entry);
            list.elements.push_back(copy);
        }
    }
    return !list.elements.empty();
}

int CSessionList::totalUnread() {
    std::lock_guard<std::mutex> hold(m_mutex);
    int total = 0;
    for (const auto& entry : m_entries) {
        if (entry->disturb) {
            total += entry->unread;
        }
    }
    return total;
}

qint64 CSessionList::lastTime() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_lastTime;
}

void CSessionList::setLastTime(qint64 time) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_lastTime = time;
    save();
}

int CSessionList::count() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return int(m_entries.size());
}

bool CSessionList::copyAt(int index, CSession& record) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (index < 0 || index >= int(m_entries.size())) {
        return false;
    }
    record.copyFrom(*m_entries[std::size_t(index)]);
    return true;
}
