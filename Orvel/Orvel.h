#pragma once
// The one object through which every window reaches the core. It exists
// before main() (createFacade) and is set up once by init(). It also runs the
// history loader: earlier messages of a conversation, loaded in the
// background for the chat and work-assistant windows.
#include <list>
#include <mutex>

#include "RequestMessageInfo.h"
#include "core/Thread.h"
#include "core/UnicodeString.h"

class CBusinessManager;
class CConfigService;

// The four default head images handed over at start-up.
struct DefaultHeadImages {
    UnicodeString userHead;
    UnicodeString groupHead;
    UnicodeString systemGroupHead;
    UnicodeString appHead;
};

class COrvel : public CThread {
public:
    // A page of work-assistant notices holds at most this many.
    static constexpr int kMaxNotices = 9999;

    // Runs during static initialisation: creates nothing of the core.
    COrvel();
    ~COrvel() override;

    // Creates the core in its fixed order. GUI thread only (the buses start
    // their timers in the calling thread); a second call does nothing.
    void init();
    bool isInitialised() const { return m_initialised; }

    // The configuration service; valid after init().
    CConfigService* config() const;

    // Queues a history request and starts the loader; returns at once.
    void loadEarlierMessages(const UnicodeString& conversationId, const UnicodeString& messageId,
                             int kind);

    // Called once by start-up with the skin's default head images.
    void setDefaultHeadImages(const UnicodeString& userHead, const UnicodeString& groupHead,
                              const UnicodeString& systemGroupHead, const UnicodeString& appHead);
    DefaultHeadImages defaultHeadImages() const;

    // ---- Login: run at once on the caller's thread ----
    // Stores the entry server in the global settings and saves them at once.
    void setServerAddress(const UnicodeString& host, int port);
    // The internal command "login"; progress comes back as UI event 0.
    void login(const UnicodeString& name, const UnicodeString& password, bool autoLogin);
    // The internal command "logout": stops the link and the workers so that
    // a new login can follow.
    void logout();

protected:
    // The history loader: drains the request queue, oldest first.
    void run() override;

private:
    // Answers one history request.
    void loadHistory(const RequestMessageInfo& request);
    // CBusPhoto::setDefaultHeads with the images held, once both exist.
    void handDefaultHeadsToPhotoModule();

    CBusinessManager* m_businessManager = nullptr;
    std::list<RequestMessageInfo> m_historyQueue;
    std::mutex m_historyLock;

    bool m_initialised = false;
    DefaultHeadImages m_defaultHeads;
};

// Creates the one facade (during static initialisation) and stores it in the
// process-wide pointer; later calls return the same object.
COrvel* createFacade();
// The process-wide facade; never null, never cleared.
COrvel* orvel();
