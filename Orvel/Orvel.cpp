#include "Orvel.h"

#include "business/BusMessage.h"
#include "business/BusPhoto.h"
#include "business/BusinessManager.h"
#include "core/BusinessObserverManager.h"
#include "core/Communication.h"
#include "core/ConfigService.h"
#include "core/DeferredFileSync.h"
#include "core/Logger.h"
#include "core/MessageQueue.h"
#include "core/pictures/PictureLoader.h"
#include "core/UIObserverManager.h"
#include "core/NotifyTypes.h"
#include "core/DataList.h"
#include "core/HttpClient.h"
#include "data/DataManager.h"
#include "data/records/Message.h"
#include "data/store/SqlConnection.h"
#include "data/store/StoreCompaction.h"
#include "data/store/StoreProbe.h"
#include "data/store/SqlStore.h"
#include "transfer/TransferObserverManager.h"

namespace {
// Constant-initialised, so it is null before any dynamic initialiser runs.
COrvel* g_facade = nullptr;

// The data manager's configuration service, handed out by config().
CConfigService* g_configService = nullptr;

struct FacadeCreator {
    FacadeCreator() { createFacade(); }
};
const FacadeCreator g_facadeCreator;
}  // namespace

COrvel* createFacade() {
    if (!g_facade) {
        g_facade = new COrvel;
    }
    return g_facade;
}

COrvel* orvel() {
    // Another static initialiser may ask before ours has run.
    return g_facade ? g_facade : createFacade();
}

COrvel::COrvel() = default;

COrvel::~COrvel() {
    // The loader's queue must outlive its worker.
    stop();
}

void COrvel::init() {
    if (m_initialised) {
        return;
    }
    m_initialised = true;

    // 1. Data manager with its configuration service: built-in defaults,
    //    data folders, global settings, cached client layout.
    auto* dataManager = new CDataManager;
    CDataManager::setInstance(dataManager);
    g_configService = &dataManager->config;

    // 2. Logger, rooted in the data root's "log/".
    auto* logger = new CLogger;
    logger->setRoot(g_configService->paths.logDir);
    CLogger::setInstance(logger);

    // 3. The SQLite store's connection for this thread (each thread gets its
    //    own); the user's database file is opened at login. Messages find
    //    their local files in the user's folders.
    CSqlStore::setup();
    CMessage::setUserFolders(&g_configService->paths);

    // 4. Business bus: must exist before the modules that register on it.
    new CBusinessObserverManager;

    // 5. Server link.
    new CCommunication;

    // 6. Request queue.
    new CMessageQueue;

    // 7. UI bus, without parent: its delivery timer starts in this thread.
    new CUIObserverManager(nullptr);

    // 8. Transfer bus: its delivery timer starts in this thread too.
    new CTransferObserverManager;

    // 9. The module registry, last: the time-out table, then the business
    //    modules, which register on the business bus in creation order.
    m_businessManager = new CBusinessManager(g_configService);
    handDefaultHeadsToPhotoModule();
}

CConfigService* COrvel::config() const {
    return g_configService;
}

void COrvel::shutdown() {
    if (!m_initialised || m_shutdown) {
        return;
    }
    m_shutdown = true;
    // A mend of the store's file (a minute on a slow disk) is stopped, its
    // file left as it was for the next start: the workers that wait for it
    // go on, and its thread is gone before what it reports to.
    CSqlConnection::stopMends();
    // A mend in its switch of files holds the store's lock, a minute on a slow
    // disk, and no stop ends it: a worker that reads or writes the store
    // waits for it, and so does the quit, for that worker (a worker still
    // running as the program's statics go could crash the exit; a quit
    // asked by a signal is bounded all the same).
    // No try of the store's probe runs on: the quit ends what a login did.
    CStoreProbe::instance().stopForGood();
    CStoreCompaction::instance().stopForGood();
    // Nothing waits on the network any longer: a worker inside an HTTP
    // exchange is back within about a second.
    CHttpClient::abortAll(true);
    // Nor on a decode: every running one ends at its next check and none
    // waits for the decoding budget, before anything below waits for the
    // workers that decode (the transfer workers decode every picture they
    // fetch).
    stopPictureDecodes();
    // The sources of new work first: the login module (no reconnection, the
    // link closes), the time-out table and the modules' own workers, the
    // link's reader; then the loaders and senders; the business dispatcher
    // last, since handlers it is running may still queue work for the
    // others, which then never runs.
    m_businessManager->stopWorkers();
    // No download runs any more: what they left for a resume goes.
    m_businessManager->dropPartialPictures(true);
    if (CCommunication* link = CCommunication::instance()) {
        link->stop();
        link->stopForGood();
    }
    stopForGood();
    m_background.stopForGood();
    if (CMessageQueue* queue = CMessageQueue::instance()) {
        queue->stopForGood();
    }
    if (CBusinessObserverManager* bus = CBusinessObserverManager::instance()) {
        bus->stopForGood();
    }
    // Nothing changes the conversation list any more: its last state is
    // synced to disk, after the store's log.
    CDeferredFileSync::instance().syncAndStop();
    if (CUIObserverManager* ui = CUIObserverManager::instance()) {
        ui->stopForGood();
    }
}

void COrvel::loadEarlierMessages(const UnicodeString& conversationId,
                                 const UnicodeString& messageId, int kind) {
    {
        std::lock_guard<std::mutex> guard(m_historyLock);
        m_historyQueue.emplace_back(conversationId, messageId, kind);
    }
    start();
}

void COrvel::run() {
    // A stop (at exit) leaves the requests not yet taken.
    while (!isStopping()) {
        RequestMessageInfo request;
        {
            std::lock_guard<std::mutex> guard(m_historyLock);
            if (m_historyQueue.empty()) {
                return;
            }
            request = std::move(m_historyQueue.front());
            m_historyQueue.pop_front();
        }
        loadHistory(request);
    }
}

void COrvel::loadHistory(const RequestMessageInfo& request) {
    if (request.kind == ConversationAppRemind) {
        // Work-assistant notices live only in the store: all of them (up to
        // kMaxNotices), whatever the anchor.
        CDataList list;
        if (CDataManager* data = CDataManager::instance()) {
            data->loadMessagesBefore(request.conversationId, UnicodeString(), ConversationAppRemind,
                                     kMaxNotices, list);
        }
        if (CUIObserverManager* ui = CUIObserverManager::instance()) {
            ui->post(NT_EARLIER_MESSAGES, NS_SUCCESS, request.conversationId, UnicodeString(),
                     &list);
        }
        return;
    }
    CBusMessage* messages = m_businessManager ? m_businessManager->busMessage() : nullptr;
    if (messages) {
        messages->loadHistoryPage(request.conversationId, request.kind, request.messageId);
    }
}

void COrvel::setDefaultHeadImages(const UnicodeString& userHead, const UnicodeString& groupHead,
                                  const UnicodeString& systemGroupHead,
                                  const UnicodeString& appHead) {
    m_defaultHeads.userHead = userHead;
    m_defaultHeads.groupHead = groupHead;
    m_defaultHeads.systemGroupHead = systemGroupHead;
    m_defaultHeads.appHead = appHead;
    handDefaultHeadsToPhotoModule();
}

void COrvel::handDefaultHeadsToPhotoModule() {
    // Before init() they wait here until the photo module exists.
    if (m_businessManager && m_businessManager->busPhoto()) {
        m_businessManager->busPhoto()->setDefaultHeads(
            m_defaultHeads.userHead, m_defaultHeads.groupHead, m_defaultHeads.systemGroupHead,
            m_defaultHeads.appHead);
    }
}

DefaultHeadImages COrvel::defaultHeadImages() const {
    return m_defaultHeads;
}
