#pragma once
// CSession: one entry of the conversation list.
#include <QtGlobal>

#include "ConversationType.h"
#include "DataBase.h"

class CSession : public CDataBase {
public:
    CSession();

    // All fields, the record's own included.
    void copyFrom(const CBasicData& source) override;
    // Does nothing: an entry keeps its fields and its type code.
    void clear() override;

    // id (from CBasicData): the peer's user id, the group id, or the sender of
    // system and notice messages. name: the conversation's display name.
    int belong = ConversationNone;
    int unread = 0;
    bool disturb = true;  // true: new messages may alert; false: muted
    bool top = false;     // pinned
    UnicodeString desc;   // summary of the last message
    qint64 time = 0;      // time of the last message, ms since 1970-01-01 UTC
};
