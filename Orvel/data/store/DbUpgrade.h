#pragma once
// CDbUpgrade: brings a database written by an earlier client up to the current
// columns, step by step, by the stored database version ("DBVersion" of the
// user's settings).
#include "UnicodeString.h"

class CDbUpgrade {
public:
    // Runs every step whose version is newer than storedVersion (the empty
    // text: every step). True when each step that ran is done: its statements
    // ran, or had nothing to do, since their column is there already or their
    // table does not exist yet (a new user's tables are made whole later;
    // neither is tried, so a first start logs no failed statement).
    // Only then may the caller move the stored version on to the client's.
    // Every step runs in one transaction: when one really fails, nothing of
    // any step is kept.
    bool upgrade(const UnicodeString& storedVersion);

    // Runs one statement on the store; a failure is logged there.
    bool execSql(const UnicodeString& statement);
};
