// The message module after the disk let writes through again: what failed is
// written again and the conversations the store refused texts of are
// fetched, without waiting for the next login.
#include "BusMessage.h"

#include "BusServerConfig.h"
#include "BusinessManager.h"
#include "BusinessObserverManager.h"
#include "ConfigService.h"
#include "DataManager.h"
#include "LoginEpoch.h"
#include "Protocol.h"
#include "QuickReply.h"
#include "StorageHealth.h"

namespace {
// Never sent to the server: the type of our own bus message.
const QString kStorageRecovered = QStringLiteral("storageRecovered");
}  // namespace

bool CBusMessage::isStorageRecovered(const QJsonObject& message) {
    return message.value(QStringLiteral("type")).toString() == kStorageRecovered;
}

quint64 CBusMessage::storageRecoveredLogin(const QJsonObject& message) {
    return quint64(message.value(QStringLiteral("login")).toDouble());
}

void CBusMessage::queueRecovery() {
    const quint64 login = CLoginEpoch::current();
    CBusinessObserverManager* bus = CBusinessObserverManager::instance();
    // Only for a login: what an ended one failed to write is not its to retry.
    if (!m_recoveryOn || login == 0 || !bus || m_recoveryLogin.exchange(login) == login) {
        return;
    }
    // On the bus, after what is queued already: the fetch runs where the sync
    // runs, one notification at a time, and never on the writer's thread
    // (which may hold the store's lock, or be the GUI thread).
    bus->notify(QJsonObject{{QStringLiteral("type"), kStorageRecovered},
                            {QStringLiteral("action"), QStringLiteral("request")},
                            {QStringLiteral("login"), double(login)}},
                BNK_MESSAGE, login);
}

void CBusMessage::onStorageRecovered(quint64 login) {
    // From here on a write that gets through after a new failure queues
    // another run. Failures of this run's own writes ask for one at most:
    // an area still failing asks for none.
    quint64 queued = login;
    m_recoveryLogin.compare_exchange_strong(queued, 0);
    CDataManager* data = CDataManager::instance();
    if (!data) {
        return;
    }
    // Another area's write got through while the store still refuses: only
    // the files are written again; the store's part waits for its own write.
    const bool storeWrites = !CStorageHealth::instance().failing(CStorageHealth::Store);
    {
        CLoginEpoch::Step step(login);
        if (!step) {
            return;
        }
        if (storeWrites) {
            // Before the fetches: a text the user deleted is not stored
            // again, and what exists nowhere else is written.
            data->redoKeptWrites();
            settleIdChanges();
        }
        // Written again whole; files that took their last change are left
        // as they are.
        data->sessions.saveAgain();
        CQuickReply reply;
        data->getQuickReply(reply);
        if (!reply.md5.empty()) {
            data->saveQuickReply(reply);
        }
        if (CBusinessManager* manager = CBusinessManager::instance()) {
            if (CConfigService* config = manager->config()) {
                config->globalConfig.save();
                config->userConfig.save();
            }
            if (CBusServerConfig* layout = manager->busServerConfig()) {
                layout->saveAgain();
            }
        }
    }
    if (!storeWrites || !syncUnfetched(login, data->sessions.unfetched())) {
        return;
    }
    // A fetched copy of a text whose answer was refused leaves its local
    // row to be dropped.
    CLoginEpoch::Step step(login);
    if (step) {
        settleIdChanges();
    }
}
