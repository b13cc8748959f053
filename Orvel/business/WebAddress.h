#pragma once
// Addresses that come from the server (installer and icon addresses) are
// fetched only when they are plain web addresses.
#include "UnicodeString.h"

// True when the address begins with "http://" or "https://" (any case).
bool isWebAddress(const UnicodeString& address);
