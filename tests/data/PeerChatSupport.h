#pragma once
// The conversation with one peer that the store's mend tests write into:
// its table, its texts, and the ids the store holds of it.
#include <QString>
#include <QStringList>
#include <memory>

#include "Message.h"
#include "SqlStore.h"
#include "StoreTestSupport.h"
#include "UnicodeString.h"

inline const UnicodeString kPeer = L"u-peer";
inline const UnicodeString kChat = CSqlStore::chatTableName(kPeer);

// A text of the conversation with the peer: received (from the peer) or sent.
inline std::unique_ptr<CMessage> text(const QString& id, qint64 time, bool received,
                                      int length = 40) {
    return peerText(kPeer, id, time, received, length);
}

// The texts of the conversation in the store, by id.
inline QStringList storedIds(CSqlStore& store) {
    return rows(store, L"select mesSvrId as r from " + kChat + L" order by mesSvrId");
}
