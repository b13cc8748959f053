// Hands the store's engine what it asks of the tables, which it may not
// include (see CTableHooks): the message tables forget which tables have
// their index when the store begins again, and remember the user's deletes
// carried over from a file set aside. Set while the program starts, before
// any thread of the store runs; linked whole into every program of the data
// layer, so none runs the tables without them.
#include "MessageTables.h"
#include "TableHooks.h"

namespace {

class Tables final : public CTableHooks {
public:
    void forgetFileCaches() override { CMessageTables::forgetFileCaches(); }
    bool rememberDeletedMessage(const UnicodeString& conv, const UnicodeString& id) override {
        return CMessageTables().rememberDeletedMessage(conv, id);
    }
};

struct Wiring {
    Wiring() {
        static Tables tables;
        CTableHooks::set(&tables);
    }
};

const Wiring g_wiring;

}  // namespace
