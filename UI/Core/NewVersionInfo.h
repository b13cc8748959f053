#pragma once
// What the windows know of a newer client version: COrvel::getNewVersionInfo,
// behind one seam that tests set in place of the update module.
#include <functional>

#include "Orvel/core/UnicodeString.h"

using NewVersionSource = std::function<bool(UnicodeString& version, UnicodeString& description,
                                            UnicodeString& installerPath)>;

// The newest version announced, its description and installer path; true
// when it is newer than this client.
bool newVersionInfo(UnicodeString& version, UnicodeString& description,
                    UnicodeString& installerPath);
// Tests only; an empty function brings back the facade.
void setNewVersionSource(NewVersionSource source);
