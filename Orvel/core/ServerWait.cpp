#include "ServerWait.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

std::atomic<long long> g_unitMs{1000};

std::chrono::milliseconds unit() {
    return std::chrono::milliseconds(g_unitMs.load());
}

// The ceiling of the wait doubles from one unit up to this many.
constexpr int kCapUnits = 8;
// A probe out longer than this many units is taken as lost (its worker
// stopped without a word): another may go.
constexpr int kProbeLostUnits = 120;

bool isTransient(int code) {
    return code == 0 || code == 408 || code == 429 || (code >= 500 && code <= 599);
}

// An HTTP-date in any of its three forms; invalid when it is none. The day's
// name is left out: it says nothing the date does not (and a two-digit year
// read in the wrong century would not match it).
QDateTime httpDate(const QString& text) {
    const QLocale c = QLocale::c();
    const QString simple = text.simplified();
    const int comma = simple.indexOf(QLatin1Char(','));
    const int space = simple.indexOf(QLatin1Char(' '));
    const QString dated = comma > 0   ? simple.mid(comma + 1).trimmed()
                          : space > 0 ? simple.mid(space + 1)
                                      : QString();
    static const char* const kForms[] = {
        "dd MMM yyyy HH:mm:ss 'GMT'",  // IMF-fixdate
        "dd-MMM-yy HH:mm:ss 'GMT'",    // obsolete RFC 850
        "MMM d HH:mm:ss yyyy",         // asctime
    };
    for (const char* form : kForms) {
        QDateTime date = c.toDateTime(dated, QLatin1String(form));
        if (date.isValid()) {
            date.setTimeSpec(Qt::UTC);
            if (date.date().year() < 1970) {
                // Two digits of a year: read as 19xx, taken as 20xx.
                date = date.addYears(100);
            }
            return date;
        }
    }
    return QDateTime();
}

}  // namespace

CServerWait& CServerWait::instance() {
    static CServerWait wait;
    return wait;
}

std::string CServerWait::serverOf(const UnicodeString& url) {
    const QUrl parsed(toQString(url));
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return std::string();
    }
    const int port = parsed.port(scheme == QLatin1String("https") ? 443 : 80);
    return parsed.host().toLower().toStdString() + ":" + std::to_string(port);
}

std::chrono::milliseconds CServerWait::retryAfterWait(const std::string& value, std::time_t now) {
    const std::chrono::milliseconds none(-1);
    const std::chrono::milliseconds longest =
        std::chrono::duration_cast<std::chrono::milliseconds>(kLongestRetryAfter);
    if (value.empty() || value.size() > 64) {
        return none;
    }
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // delta-seconds; many digits are at least the bound.
        if (value.size() > 9) {
            return longest;
        }
        return std::min(std::chrono::milliseconds(std::stoll(value) * 1000), longest);
    }
    const QDateTime date = httpDate(QString::fromLatin1(value.c_str()));
    if (!date.isValid()) {
        return none;
    }
    const qint64 seconds = date.toSecsSinceEpoch() - qint64(now);
    return std::chrono::milliseconds(
        std::clamp<qint64>(seconds, 0, qint64(kLongestRetryAfter.count())) * 1000);
}

std::chrono::milliseconds CServerWait::drawWait(int failures) {
    // Full jitter below a ceiling that doubles up to the cap; at least half
    // a unit, so that a draw near nothing does not make the next try at once.
    const long long unitMs = unit().count();
    const long long capMs = unitMs * kCapUnits;
    const long long ceilingMs =
        std::min<long long>(capMs, unitMs << std::min(std::max(failures - 1, 0), 16));
    const long long floorMs = std::min<long long>(ceilingMs, unitMs / 2);
    std::uniform_int_distribution<long long> draw(floorMs, ceilingMs);
    return std::chrono::milliseconds(draw(m_random));
}

bool CServerWait::openLocked(Server& server, Clock::time_point now, Clock::time_point* lookAgain) {
    if (server.failures == 0) {
        return true;
    }
    if (server.probeOut && now - server.probeSince > unit() * kProbeLostUnits) {
        server.probeOut = false;
    }
    if (now < server.until) {
        if (lookAgain) {
            *lookAgain = server.until;
        }
        return false;
    }
    if (server.probeOut) {
        if (lookAgain) {
            *lookAgain = server.probeSince + unit() * kProbeLostUnits;
        }
        return false;
    }
    return true;
}

CServerWait::Pass CServerWait::admit(const UnicodeString& url, Clock::time_point* lookAgain) {
    Pass pass;
    pass.server = serverOf(url);
    if (pass.server.empty()) {
        pass.granted = true;
        return pass;
    }
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(m_lock);
    Server& server = m_servers[pass.server];
    if (!openLocked(server, now, lookAgain)) {
        return pass;
    }
    pass.granted = true;
    pass.round = server.round;
    if (server.failures > 0) {
        pass.probe = true;
        server.probeOut = true;
        server.probeSince = now;
    }
    ++server.granted;
    return pass;
}

bool CServerWait::isOpen(const std::string& server, Clock::time_point* lookAgain) {
    if (server.empty()) {
        return true;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_servers.find(server);
    return it == m_servers.end() || openLocked(it->second, Clock::now(), lookAgain);
}

bool CServerWait::isWaiting(const std::string& server) {
    Clock::time_point ignored;
    return !isOpen(server, &ignored);
}

void CServerWait::answered(Pass& pass, int status, const std::string& retryAfter) {
    if (pass.server.empty() || !pass.granted || pass.answer >= 0) {
        return;
    }
    if (status == 200 || status == 206) {
        // Its body tells (bodyArrived, report); a probe stays out meanwhile.
        pass.answer = status;
        pass.bodyOnTrial = true;
        return;
    }
    pass.noted = report(pass, status, retryAfter);
    pass.answer = status;
    if (!isTransient(status)) {
        // From here it is a plain request of the server's present round.
        std::lock_guard<std::mutex> guard(m_lock);
        pass.probe = false;
        pass.round = m_servers[pass.server].round;
    }
}

void CServerWait::bodyArrived(Pass& pass, qint64 bytes) {
    if (!pass.bodyOnTrial || bytes < kGoodPartBytes) {
        return;
    }
    report(pass, pass.answer);
    pass.bodyOnTrial = false;
    // A break of the rest is a failure of its own, of the present round.
    std::lock_guard<std::mutex> guard(m_lock);
    pass.probe = false;
    pass.round = m_servers[pass.server].round;
}

quint64 CServerWait::report(const Pass& pass, int code, const std::string& retryAfter) {
    if (pass.server.empty() || !pass.granted) {
        return 0;
    }
    // A file answer on trial is judged by its end: whole (or a local
    // failure after it) is an answer, broken off a failure.
    if (pass.answer >= 0 && !pass.bodyOnTrial && (isTransient(pass.answer) || !isTransient(code))) {
        // Its answer was judged already; only a body that failed after a
        // good answer is news.
        return 0;
    }
    quint64 noted = 0;
    bool recovered = false;
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Server& server = m_servers[pass.server];
        if (pass.probe) {
            server.probeOut = false;
        }
        if (!isTransient(code)) {
            // The server answered: whatever waits for it goes now.
            recovered = server.failures > 0;
            changed = recovered;
            server.failures = 0;
            server.until = {};
        } else {
            const Clock::time_point now = Clock::now();
            // Requests let through before the latest failure was noted fail
            // of the same cause: the wait grows once for them all.
            if (pass.round == server.round) {
                ++server.failures;
                ++server.round;
                noted = server.round;
                server.until = std::max(server.until, now + drawWait(server.failures));
                changed = true;
            }
            if (code == 503 || code == 429) {
                const std::chrono::milliseconds asked =
                    retryAfterWait(retryAfter, std::time(nullptr));
                if (asked.count() >= 0) {
                    // Each second asked is one unit (a second but in tests).
                    const auto scaled =
                        unit() * (asked.count() / 1000) + unit() * (asked.count() % 1000) / 1000;
                    if (server.failures > 0 && now + scaled > server.until) {
                        server.until = now + scaled;
                        changed = true;
                    }
                }
            }
            changed = changed || pass.probe;
        }
    }
    if (changed) {
        tell(recovered);
    }
    return noted;
}

void CServerWait::release(const Pass& pass) {
    if (pass.server.empty() || !pass.granted || !pass.probe ||
        (pass.answer >= 0 && !pass.bodyOnTrial)) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_servers[pass.server].probeOut = false;
    }
    tell(false);
}

void CServerWait::tell(bool recovered) {
    std::lock_guard<std::mutex> guard(m_listenersLock);
    for (auto& entry : m_listeners) {
        entry.second(recovered);
    }
}

int CServerWait::addListener(std::function<void(bool recovered)> listener) {
    std::lock_guard<std::mutex> guard(m_listenersLock);
    const int id = m_nextListener++;
    m_listeners[id] = std::move(listener);
    return id;
}

void CServerWait::removeListener(int id) {
    std::lock_guard<std::mutex> guard(m_listenersLock);
    m_listeners.erase(id);
}

int CServerWait::granted(const std::string& server) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_servers.find(server);
    return it == m_servers.end() ? 0 : it->second.granted;
}

int CServerWait::failures(const std::string& server) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_servers.find(server);
    return it == m_servers.end() ? 0 : it->second.failures;
}

CServerWait::Run CServerWait::runOf(const std::string& server) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_servers.find(server);
    Run run;
    if (it != m_servers.end()) {
        run.failures = it->second.failures;
        run.round = it->second.round;
    }
    return run;
}

std::chrono::milliseconds CServerWait::timeUnit() {
    return unit();
}

void CServerWait::setTimeUnitForTests(std::chrono::milliseconds wait) {
    g_unitMs = std::max<long long>(1, wait.count());
    instance().forgetForTests();
}

void CServerWait::forgetForTests() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_servers.clear();
    }
    // Whatever waited for a server looks again.
    tell(false);
}
