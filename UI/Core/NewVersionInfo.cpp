/*
 * Asks the injected source when one is set and the facade otherwise; either one fills the three
 * reference arguments, and its result is returned unchanged.
 */
#include "NewVersionInfo.h"

#include "Orvel/Orvel.h"

namespace {
NewVersionSource g_source;
}  // namespace

bool newVersionInfo(UnicodeString& version, UnicodeString& description,
                    UnicodeString& installerPath) {
    if (g_source) {
        return g_source(version, description, installerPath);
    }
    return orvel()->getNewVersionInfo(version, description, installerPath);
}

void setNewVersionSource(NewVersionSource source) {
    g_source = std::move(source);
}
