#pragma once
// The online states of other users, written by the business dispatcher and
// read by the GUI thread. Only online states are kept, at most one per user.
//
// The organisation tree asks every user's state and every department's online
// count, so both are answered without a scan: the states are kept by user id,
// and for every department the number of stored users with a path through it.
#include <mutex>
#include <unordered_map>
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
    // Room for this many users, so a whole list is stored without rehashing.
    void reserve(std::size_t count);
    void clear();
    // Number of stored states.
    int size() const;

private:
    void removeLocked(const UnicodeString& userId);
    // Adds step (+1 or -1) to the count of every department of the paths.
    void countDepartments(const std::vector<UnicodeString>& paths, int step);

    mutable std::mutex m_lock;
    std::unordered_map<UnicodeString, CState> m_states;
    // Department id -> stored users not offline with a path through it.
    std::unordered_map<UnicodeString, int> m_online;
    // Room for a department id while counting (under the lock).
    UnicodeString m_key;
};
