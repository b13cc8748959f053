#pragma once
// What the store asks of the tables above it, in the data layer (Orvel/data):
// the store may not include them. TableWiring.cpp of the data layer sets the
// one object when the program starts (it is linked whole into every program
// of the data layer). A program of the store alone has no tables: nothing is
// kept of a file to forget, and no user's delete is remembered.
#include "UnicodeString.h"

class CTableHooks {
public:
    virtual ~CTableHooks() = default;

    // The store begins again at the same path: what the tables keep of the
    // current file goes. With the store's lock held.
    virtual void forgetFileCaches() {}
    // Remembers the user's delete of a message (one carried over from a
    // store file set aside to the new one). False when it is not
    // remembered.
    virtual bool rememberDeletedMessage(const UnicodeString& conv, const UnicodeString& id) {
        return false;
    }

    // The hooks set, or ones that do nothing. Any thread.
    static CTableHooks& current();
    // Once, before the store is used (TableWiring.cpp); the object lives
    // for the process.
    static void set(CTableHooks* hooks);
};
