#pragma once
// When to report again the reads the server did not take. A refused or
// unanswered read of a conversation asks for one try of that conversation
// after a wait that doubles with each of its failures in a row (5 s up to
// 15 minutes), so a server that keeps refusing it is not asked in a
// tight loop; failures told while its try waits count once, as they answer
// the same try. Each conversation has its own wait: a read the server takes
// sets back the wait of its conversation only, so a read refused for good
// is asked a few times an hour whatever the reads of other chats do.
// The tries run on the object's own thread, which exists only while one waits.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "Thread.h"
#include "UnicodeString.h"

class CReadRetry : public CThread {
public:
    using Clock = std::chrono::steady_clock;
    // The try: called on the object's thread, without its lock, with the
    // conversations whose wait has passed.
    using Retry = std::function<void(const std::vector<UnicodeString>&)>;

    // The first wait is one unit; the longest is kLongestUnits of them.
    static constexpr int kLongestUnits = 180;
    static constexpr std::chrono::milliseconds kDefaultUnit{5000};

    explicit CReadRetry(Retry retry);
    ~CReadRetry() override;

    void failed(const UnicodeString& conversation);
    void succeeded(const UnicodeString& conversation);
    // Failures in a row so far of the conversation; without one, the most
    // of any conversation. Whether a try waits now.
    int failuresInARow(const UnicodeString& conversation);
    int failuresInARow();
    bool isDue();

    // Tests: the unit of every wait (kDefaultUnit).
    static void setTimeUnitForTests(std::chrono::milliseconds unit);

protected:
    void run() override;

private:
    struct Wait {
        int failures = 0;
        bool due = false;
        Clock::time_point at{};
    };

    Retry m_retry;
    std::mutex m_lock;
    // Only conversations with failures in a row: a taken read removes its own.
    std::map<UnicodeString, Wait> m_waits;
};
