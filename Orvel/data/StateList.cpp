#include "StateList.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Calls visit with every department id of the paths ("1,2,3") once, in
// order, without copying them. Empty parts count as ids too, as a path
// through the empty department.
template <class Visit>
void forEachDepartment(const std::vector<UnicodeString>& paths, Visit visit) {
    // The parts so far, to name each once: a few, kept on the stack.
    std::array<std::wstring_view, 16> few;
    std::size_t fewCount = 0;
    std::vector<std::wstring_view> more;
    auto seenBefore = [&](std::wstring_view part) {
        return std::find(few.begin(), few.begin() + fewCount, part) != few.begin() + fewCount ||
               std::find(more.begin(), more.end(), part) != more.end();
    };
    for (const UnicodeString& path : paths) {
        const std::wstring_view text(path);
        std::size_t begin = 0;
        for (;;) {
            const std::size_t end = text.find(L',', begin);
            const std::wstring_view part =
                text.substr(begin, end == std::wstring_view::npos ? std::wstring_view::npos
                                                                  : end - begin);
            if (!seenBefore(part)) {
                if (fewCount < few.size()) {
                    few[fewCount++] = part;
                } else {
                    more.push_back(part);
                }
                visit(part);
            }
            if (end == std::wstring_view::npos) {
                break;
            }
            begin = end + 1;
        }
    }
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
    forEachDepartment(paths, [&](std::wstring_view department) {
        // The key buffer keeps its room, so a look-up copies without allocating.
        m_key.assign(department);
        auto count = m_online.find(m_key);
        if (count == m_online.end()) {
            if (step <= 0) {
                return;
            }
            count = m_online.emplace(m_key, 0).first;
        }
        count->second += step;
        if (count->second <= 0) {
            m_online.erase(count);
        }
    });
}

void CStateList::reserve(std::size_t count) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_states.reserve(count);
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
