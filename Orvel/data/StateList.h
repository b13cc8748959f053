#pragma once
// The online states of other users, written by the business dispatcher and
// read by the GUI thread. Only online states are kept, at most one per user.
#include <mutex>
#include <vector>

#include "State.h"

class CStateList {
public:
    CStateList() = default;
    ~CStateList();

    CStateList(const CStateList&) = delete;
    CStateList& operator=(const CStateList&) = delete;

    // Copies the state of the user into out; false, out untouched, when none.
    bool getState(const UnicodeString& userId, CState& out) const;
    // Users not offline with a path through the department (a user counts once).
    int countOnline(const UnicodeString& departmentId) const;
    // Offline removes the user's entry; an online state replaces the stored
    // one only when it is newer (an equal time keeps the stored state).
    void upsert(const CState& state);
    void remove(const UnicodeString& userId);
    void clear();

private:
    void removeLocked(const UnicodeString& userId);

    mutable std::mutex m_lock;
    std::vector<CState> m_states;
};
