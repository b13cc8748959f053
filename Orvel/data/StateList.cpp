#include "StateList.h"

#include <QString>
#include <QStringList>

CStateList::~CStateList() {
    clear();
}

bool CStateList::getState(const UnicodeString& userId, CState& out) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const CState& state : m_states) {
        if (state.id == userId) {
            out.copyFrom(state);
            return true;
        }
    }
    return false;
}

int CStateList::countOnline(const UnicodeString& departmentId) const {
    const QString department = toQString(departmentId);
    std::lock_guard<std::mutex> lock(m_lock);
    int count = 0;
    for (const CState& state : m_states) {
        if (state.status == 1)
            continue;
        for (const UnicodeString& path : state.paths) {
            if (toQString(path).split(QLatin1Char(',')).contains(department)) {
                ++count;
                break;
            }
        }
    }
    return count;
}

void CStateList::upsert(const CState& state) {
    // One locked step, so a reader never sees the user missing between the
    // removal of the old state and the append of the new one.
    std::lock_guard<std::mutex> lock(m_lock);
    if (state.status == 1) {
        removeLocked(state.id);
        return;
    }
    for (const CState& stored : m_states) {
        if (stored.id == state.id) {
            if (state.time <= stored.time)
                return;
            break;
        }
    }
    removeLocked(state.id);
    m_states.emplace_back();
    m_states.back().copyFrom(state);
}

void CStateList::remove(const UnicodeString& userId) {
    std::lock_guard<std::mutex> lock(m_lock);
    removeLocked(userId);
}

void CStateList::removeLocked(const UnicodeString& userId) {
    for (auto it = m_states.begin(); it != m_states.end(); ++it) {
        if (it->id == userId) {
            m_states.erase(it);
            return;
        }
    }
}

void CStateList::clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_states.clear();
}
