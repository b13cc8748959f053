#pragma once
// The one budget for the decoded pictures the process keeps beyond what it
// draws once: animation frames (chat and history rows, the viewer), the
// viewer's held copies and the held heads. Each holder counts what it keeps
// here; one that needs room takes it from the others, which are asked to
// give theirs back, those not shown first, then the least recently used.
// A holder that gets no room keeps nothing more (an animation shows its
// still): a chat of many large animations stays within the budget, whatever
// the number of rows.
//
// Thread-safe. A holder is asked to give back on its own thread (at once
// when the claim is made there, else through that thread's event loop), or
// on the claiming thread when it said any thread will do; the request is
// made after the accounting's lock is let go, and from the claim on the
// holder counts nothing any more.
#include <QtGlobal>

#include <functional>
#include <map>
#include <mutex>

class QThread;

class CKeptPictures {
public:
    using Id = quint64;
    // Where a holder can be asked to give back.
    enum class Asked { OnOwnThread, OnAnyThread };

    static constexpr qint64 kBudgetBytes = 256LL * 1024 * 1024;

    // The process's budget.
    static CKeptPictures& instance();

    explicit CKeptPictures(qint64 budgetBytes);
    CKeptPictures(const CKeptPictures&) = delete;
    CKeptPictures& operator=(const CKeptPictures&) = delete;

    // A holder that keeps nothing yet; giveBack drops what it keeps. The
    // calling thread is its own.
    Id add(std::function<void()> giveBack, Asked asked = Asked::OnOwnThread);
    // The holder and its bytes are gone; it is asked nothing more.
    void remove(Id id);

    // The holder keeps bytes from now on (in place of what it counted),
    // room made by asking others. False when there is not that much room
    // even so: then it counts nothing, keeps nothing, and nobody was asked.
    bool claim(Id id, qint64 bytes);
    // The same from the room no holder uses, asking nobody: for pictures
    // not in sight, which may wait.
    bool claimFree(Id id, qint64 bytes);
    // The same as claim, and the holder is asked nothing back until it is
    // released: for pictures on their way to a holder, which nobody but
    // their sender can drop, and which go on without what found no room.
    bool claimUntilReleased(Id id, qint64 bytes);
    // The same for what a holder cannot do without (what a window shows):
    // counted whatever room the others could give.
    void hold(Id id, qint64 bytes);
    // Counts nothing for the holder.
    void release(Id id);
    // The holder's pictures were used (drawn, found).
    void touch(Id id);
    // Whether the holder's pictures are on the screen: those that are not
    // are asked first. A new holder counts as shown.
    void setShown(Id id, bool shown);

    qint64 budgetBytes() const { return m_budget; }
    qint64 keptBytes() const;
    qint64 bytesOf(Id id) const;
    int holderCount() const;
    // The most kept at once since the last reset, for tests and figures.
    qint64 peakBytes() const;
    void resetPeak();

private:
    struct Holder {
        std::function<void()> giveBack;
        QThread* thread = nullptr;
        qint64 bytes = 0;
        quint64 used = 0;
        bool shown = true;
        bool required = false;
    };
    // Room made by asking others when askOthers; false when there is not
    // enough even so and mayFail; a required holder is asked nothing back.
    bool take(Id id, qint64 bytes, bool askOthers, bool mayFail, bool required);
    // Asks the holder to give back, on this thread, unless it is gone or
    // kept anew since.
    void ask(Id id);
    void noteKept();

    const qint64 m_budget;
    mutable std::mutex m_lock;
    std::map<Id, Holder> m_holders;
    Id m_next = 0;
    quint64 m_clock = 0;
    qint64 m_kept = 0;
    qint64 m_peak = 0;
};
