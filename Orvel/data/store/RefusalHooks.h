#pragma once
// What the connection and the store ask of the units that act when the
// store cannot take a write: the mend (CStoreMend), an earlier version's
// journal (CLeftWrites) and the probe (CStoreProbe). Those units sit above
// the connection and the store and include them; the connection and the
// store reach them only through the one object set here, which
// EngineWiring.cpp sets when the program starts (it is linked whole into
// every program of the store). Until then nothing acts: no mend starts or
// runs, nothing waits beside the store and no write is refused for it.
#include <QString>

#include "SqlDamage.h"

class CRefusalHooks {
public:
    virtual ~CRefusalHooks() = default;

    // The mend's (see CStoreMend).
    virtual void startMend(const QString& path, quint64 generation, const CSqlDamage::Plan& plan,
                           bool once) {}
    virtual bool roomForMend(const QString& path) { return false; }
    virtual bool mendRunning(quint64 generation) { return false; }
    virtual bool mendThreadsWorking() { return false; }
    virtual bool mendRefusingWrites() { return false; }
    virtual void tidyBeside(const QString& path) {}
    virtual void fileChanged() {}
    virtual void stopMendUntilReopened() {}
    virtual bool mendHeldUntilReopened() { return false; }
    virtual void stopAllMends() {}

    // The store's open and close (see CStoreMend::storeOpening and
    // CLeftWrites::storeOpened, storeLeaving).
    virtual void storeOpening() {}
    virtual void storeOpened(const QString& path) {}
    virtual void storeLeaving() {}

    // An earlier version's journal (see CLeftWrites).
    virtual void takeUpLeftWrites() {}
    virtual bool leftWritesWait() { return false; }
    virtual bool leftWritesRefuseWrite() { return false; }

    // The probe (see CStoreProbe::wake).
    virtual void wakeProbe() {}

    // The hooks set, or ones that do nothing. Any thread.
    static CRefusalHooks& current();
    // Once, before the store is used (EngineWiring.cpp); the object lives
    // for the process.
    static void set(CRefusalHooks* hooks);
};
