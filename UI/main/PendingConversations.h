#pragma once
// Conversation records that came with the events of one delivery round of the
// UI bus, only the last one of each conversation, in the order of their last
// arrival. A list that puts each conversation it hears of at its front ends
// the same when it applies only these, in this order, once per round: a burst
// of a thousand messages in one conversation then costs one row update.
#include <vector>

#include "Orvel/data/Session.h"

class CPendingConversations {
public:
    // keepEarlierTime: a record without a time (0) takes the time of the
    // record it replaces, for a list that keeps the shown time then.
    explicit CPendingConversations(bool keepEarlierTime) : m_keepEarlierTime(keepEarlierTime) {}

    // A copy of the record goes to the end; an earlier one of the same
    // conversation is dropped.
    void add(const CSession& conversation);
    bool isEmpty() const { return m_records.empty(); }
    // The records in order, handed over; the list is empty afterwards.
    std::vector<CSession> take();

private:
    bool m_keepEarlierTime;
    std::vector<CSession> m_records;
};
