#pragma once
// One wait per server (host and port of a download's address), shared by
// every download from it: chat pictures and their thumbnails, heads,
// application icons, group-file thumbnails and files. While a server fails
// (no answer, a dropped link, a stall, 408, 429 or 5xx) no request goes to it
// before its wait is over; then a single request (the probe) goes, and the
// others wait for what it finds. The wait grows with the failures in a row,
// drawn at random below its ceiling (which doubles up to a cap), so that many
// clients do not come back in step; it is never shorter than what the
// server's Retry-After asked (on 503 and 429, bounded). Any answer of the
// server ends the wait at once, and the listeners hear of it, so that every
// download held back is made now and the windows ask again for what they
// show without. The answer is judged as soon as it is in (answered: its
// status and headers), except a file's (200, 206): a server that answers
// well and then breaks every body after its first bytes (a resetting proxy,
// a cache serving cut bodies) fails all the same, so a file answer counts
// once its body is whole or has brought a good part (kGoodPartBytes,
// bodyArrived), and as a failure when it breaks before. Only bytes the file
// lacked count: a try that brings the same bytes again (a server that
// ignores the range, cut at the same place each time) is a failure wherever
// its body breaks, while tries that get further go on. A probe that is a
// long download does not hold the others until its body ends, nor does a
// long body cut late count as a failure only.
#include <QtGlobal>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "UnicodeString.h"

class CServerWait {
public:
    using Clock = std::chrono::steady_clock;

    // A request let through by admit.
    struct Pass {
        std::string server;  // empty: no server of ours (never held back)
        bool granted = false;
        bool probe = false;  // the single request of a failing server
        quint64 round = 0;   // the server's failures noted when it was let through
        // Its answer's status once told by answered (-1: not yet): its end
        // then tells only a failure of the body, as a request of its own.
        int answer = -1;
        // A file answer (200, 206) not judged yet: its body decides.
        bool bodyOnTrial = false;
        // The server's round its failure was noted as (0: none noted), once
        // its answer was judged a failure (answered).
        quint64 noted = 0;
    };

    // The server's failures in a row now and the rounds noted so far: the
    // failures of the present run are the rounds after round - failures.
    struct Run {
        int failures = 0;
        quint64 round = 0;
    };

    // Bytes of a file answer's body, new to the file, that show the server
    // serves: a body cut before them is the failure it would be without an
    // answer.
    static constexpr qint64 kGoodPartBytes = 64 * 1024;

    // The longest Retry-After taken as it is; a longer one is cut to it.
    static constexpr std::chrono::seconds kLongestRetryAfter{300};

    static CServerWait& instance();

    // "host:port" of an http or https address (the host in lower case, the
    // scheme's port when none is given); empty for any other.
    static std::string serverOf(const UnicodeString& url);
    // The wait a Retry-After value asks for: delta-seconds or an HTTP-date
    // (judged against now, the system's time), bounded by kLongestRetryAfter;
    // negative for none or a value that is not one.
    static std::chrono::milliseconds retryAfterWait(const std::string& value, std::time_t now);

    // Whether a request to the server of url may go now. Not granted: the
    // time to look again in lookAgain (the end of the wait, or the latest a
    // probe out may take; a listener hears of it sooner).
    Pass admit(const UnicodeString& url, Clock::time_point* lookAgain = nullptr);
    // Whether admit would let a request go now, without letting one.
    bool isOpen(const std::string& server, Clock::time_point* lookAgain = nullptr);
    // Whether the server is in a wait now (a request for it is held back).
    bool isWaiting(const std::string& server);
    // How a granted request ended: its code (HTTP status; 0: no answer, -1,
    // 21: the answer came) and the Retry-After of its answer. The round its
    // failure was noted as; 0 when it noted none (an answer, or a failure
    // of a round noted already).
    quint64 report(const Pass& pass, int code, const std::string& retryAfter = std::string());
    // The status and Retry-After of the granted request's answer, as soon
    // as it is in (CHttpClient::setAnswerHandler): judged as report judges
    // an end; what its body does afterwards (report) counts only when it
    // fails.
    void answered(Pass& pass, int status, const std::string& retryAfter);
    // The bytes the granted request's body brought so far that the file
    // lacked (CHttpClient::setBodyHandler): a file answer is judged good
    // once they reach kGoodPartBytes. Costs a comparison until then.
    void bodyArrived(Pass& pass, qint64 bytes);
    // A granted request that was not made, or whose end says nothing of the
    // server (cancelled, dropped): it holds the probe no longer.
    void release(const Pass& pass);

    // Told, without a lock held and on the reporting thread, when a wait ends
    // early or changes: recovered is true when a failing server answered.
    int addListener(std::function<void(bool recovered)> listener);
    // After it returns the listener is not running, nor called again.
    void removeListener(int id);

    // Requests let through so far to the server (tests, figures), and its
    // failures in a row now.
    int granted(const std::string& server);
    int failures(const std::string& server);
    Run runOf(const std::string& server);
    // The unit of every wait (1 s; shorter in tests).
    static std::chrono::milliseconds timeUnit();

    // Tests: the unit of every wait (1 s): the first wait's ceiling, the cap
    // (8 units), each second a Retry-After asks for, and how long a probe
    // may stay out. Forgets every server (and wakes what waited for one).
    static void setTimeUnitForTests(std::chrono::milliseconds unit);
    void forgetForTests();

private:
    struct Server {
        int failures = 0;  // in a row; 0: healthy
        quint64 round = 0;
        Clock::time_point until{};
        bool probeOut = false;
        Clock::time_point probeSince{};
        int granted = 0;
    };

    // The wait after that many failures in a row, drawn at random.
    std::chrono::milliseconds drawWait(int failures);
    // Under m_lock.
    bool openLocked(Server& server, Clock::time_point now, Clock::time_point* lookAgain);
    void tell(bool recovered);

    std::mutex m_lock;
    std::map<std::string, Server> m_servers;
    std::mt19937 m_random{std::random_device{}()};

    std::mutex m_listenersLock;
    std::map<int, std::function<void(bool)>> m_listeners;
    int m_nextListener = 1;
};
