// Hands each layer of the store's engine what it asks of a layer above it,
// which it may not include: the answers of the units that act when the
// store cannot take a write (the mend, an earlier version's journal, the
// probe) to the connection and the store, the store's set-aside of a
// damaged file to each statement, and the connection's reports of the disk
// to the damage's mend. Set while the program starts, before any thread of
// the store runs; linked whole into every program of the store, so no
// program runs the store without them.
#include "LeftWrites.h"
#include "RefusalHooks.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "SqlQuery.h"
#include "SqlStore.h"
#include "StoreMend.h"
#include "StoreProbe.h"

namespace {

class Refusal final : public CRefusalHooks {
public:
    void startMend(const QString& path, quint64 generation, const CSqlDamage::Plan& plan,
                   bool once) override {
        CStoreMend::start(path, generation, plan, once);
    }
    bool roomForMend(const QString& path) override { return CStoreMend::roomFor(path); }
    bool mendRunning(quint64 generation) override { return CStoreMend::running(generation); }
    bool mendThreadsWorking() override { return CStoreMend::threadsWorking(); }
    bool mendRefusingWrites() override { return CStoreMend::refusingWrites(); }
    void tidyBeside(const QString& path) override { CStoreMend::tidyBeside(path); }
    void fileChanged() override { CStoreMend::fileChanged(); }
    void stopMendUntilReopened() override { CStoreMend::stopUntilReopened(); }
    bool mendHeldUntilReopened() override { return CStoreMend::heldUntilReopened(); }
    void stopAllMends() override { CStoreMend::stopAll(); }

    void storeOpening() override { CStoreMend::storeOpening(); }
    void storeOpened(const QString& path) override { CLeftWrites::storeOpened(path); }
    void storeLeaving() override { CLeftWrites::storeLeaving(); }

    void takeUpLeftWrites() override { CLeftWrites::takeUpWaiting(); }
    bool leftWritesWait() override { return CLeftWrites::waits(); }
    bool leftWritesRefuseWrite() override { return CLeftWrites::refusesWrite(); }

    void wakeProbe() override { CStoreProbe::instance().wake(); }
};

struct Wiring {
    Wiring() {
        static Refusal refusal;
        CRefusalHooks::set(&refusal);
        CSqlQuery::setBeforeEachStatement(&CSqlStore::setAsideIfDamaged);
        CSqlDamage::setDiskReports(&CSqlConnection::noteUnreadable, &CSqlConnection::noteFailure);
    }
};

const Wiring g_wiring;

}  // namespace
