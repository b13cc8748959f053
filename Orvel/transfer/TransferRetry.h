#pragma once
// When a picture's download that failed is tried again by itself. A failure
// the next try may well not meet (the exchange broke off: no byte for the
// stall time, a dropped link, no connection; or the server said it could not
// answer now) is tried again once the wait of its server (CServerWait,
// shared by every download from it) lets a request go, five times in all;
// then the download is reported failed, and a new ask of it (its picture
// shown again, or its server answering again) starts it anew. Any other
// failure (a refusal, a file judged damaged or no picture, a local error, a
// cancel) is reported at once: fetched again at once it would end the same
// way.
//
// A file the user asked for goes by it too, except that it is not given up
// while other requests to its server fail beside it or its tries get
// further; its own failures alone end it within three minutes.
//
// The transfer manager and the head worker both go by it.
#include <chrono>

class CTransferRetry {
public:
    static constexpr int kRetries = 5;

    // Whether a download that ended with that code is worth another try.
    static bool isTransient(int code);
    // Tests: the unit of every server's wait, 1 s
    // (CServerWait::setTimeUnitForTests).
    static void setFirstWaitForTests(std::chrono::milliseconds wait);
};
