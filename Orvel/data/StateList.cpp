#include "StateList.h"

#include <algorithm>

namespace {

// The department ids of the paths ("1,2,3"), each once. Empty parts count as
// ids too, as a path through the empty department.
std::vector<UnicodeString> departmentsOf(const std::vector<UnicodeString>& paths) {
    std::vector<UnicodeString> out;
    for (const UnicodeString& path : paths) {
        std::size_t begin = 0;
        for (;;) {
            const std::size_t end = path.find(L',', begin);
            UnicodeString part =
                path.substr(begin, end == UnicodeString::npos ? UnicodeString::npos : end - begin);
            if (std::find(out.begin(), out.end(), part) == out.end()) {
                out.push_back(std::move(part));
            }
            if (end == UnicodeString::npos) {
                break;
            }
            begin = end + 1;
        }
    }
    return out;
}

}  // namespace

CStateList::~CStateList() {
    clear();
}

bool CStateList::getState(const UnicodeString& userId, CState& out) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_states.find(userId);
    if (it == m_states.end()) {
        return false;
    }
    out.copyFrom(it->second);
    return true;
}

int CStateList::countOnline(const UnicodeString& departmentId) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_online.find(departmentId);
    return it == m_online.end() ? 0 : it->second;
}

void CStateList::upsert(const CState& state) {
    // One locked step, so a reader never sees the user missing between the
    // removal of the old state and the insertion of the new one.
    std::lock_guard<std::mutex> lock(m_lock);
    if (state.status == 1) {
        removeLocked(state.id);
        return;
    }
    const auto found = m_states.find(state.id);
    if (found != m_states.end()) {
        if (state.time <= found->second.time) {
            return;
        }
        removeLocked(state.id);
    }
    m_states[state.id].copyFrom(state);
    countDepartments(state.paths, 1);
}

void CStateList::remove(const UnicodeString& userId) {
    std::lock_guard<std::mutex> lock(m_lock);
    removeLocked(userId);
}

void CStateList::removeLocked(const UnicodeString& userId) {
    const auto it = m_states.find(userId);
    if (it == m_states.end()) {
        return;
    }
    countDepartments(it->second.paths, -1);
    m_states.erase(it);
}

void CStateList::countDepartments(const std::vector<UnicodeString>& paths, int step) {
    for (const UnicodeString& department : departmentsOf(paths)) {
        const auto count = m_online.try_emplace(department, 0).first;
        count->second += step;
        if (count->second <= 0) {
            m_online.erase(count);
        }
    }
}

void CStateList::clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_states.clear();
    m_online.clear();
}

int CStateList::size() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_states.size());
}
