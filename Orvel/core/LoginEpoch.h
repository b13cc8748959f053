#pragma once
// The logins of the process, numbered. A login begins when its "login"
// answer is accepted (a reconnection goes on with the same login) and ends
// at the logout or the forced offline. Work done for a login (the sync after
// it, the pushes and answers of its link, its HTTP exchanges) keeps the
// login's number and makes each of its changes inside a Step: a step of an
// ended login does nothing, and end() waits for the steps under way, so once
// it has returned nothing of that login changes the store, the conversation
// list or the link any more.
//
// A step is short (store and list writes, queueing a request): never held
// over a network exchange, never nested on one thread, and never waiting for
// the login module, which ends and begins logins.
#include <QtGlobal>
#include <functional>
#include <shared_mutex>

class CLoginEpoch {
public:
    // The live login's number; 0 when none is live.
    static quint64 current();
    // Whether that login is the live one (0 never is). Takes no lock: for
    // checks that only cut work short, like an HTTP exchange's.
    static bool isLive(quint64 login);
    // The live login's number, a new one when none is live.
    static quint64 begin();
    // No login is live from here on; waits for the steps under way, then
    // tells the end listeners (on the calling thread, no lock held).
    static void end();

    // Told each time a login has ended, so that what waits for later work
    // of it (a retry, a server's wait) ends now. Returns the listener's id.
    // A listener must not add or remove listeners.
    static int addEndListener(std::function<void()> listener);
    // After it returns the listener is not running, nor called again.
    static void removeEndListener(int id);

    class Step {
    public:
        explicit Step(quint64 login);
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        // True while the login lasts; it lasts at least until the step ends.
        explicit operator bool() const { return m_live; }

    private:
        std::shared_lock<std::shared_timed_mutex> m_hold;
        bool m_live = false;
    };
};
