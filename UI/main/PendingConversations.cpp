#include "PendingConversations.h"

#include <utility>

void CPendingConversations::add(const CSession& conversation) {
    CSession record;
    record.copyFrom(conversation);
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        if (it->id == conversation.id) {
            if (m_keepEarlierTime && record.time == 0) {
                record.time = it->time;
            }
            m_records.erase(it);
            break;
        }
    }
    m_records.push_back(std::move(record));
}

std::vector<CSession> CPendingConversations::take() {
    std::vector<CSession> records;
    records.swap(m_records);
    return records;
}
