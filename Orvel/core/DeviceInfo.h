#pragma once
// This client's identity, sent with the login request. The server expects the
// Windows client's device type, system and version, so those stay fixed. The
// mac is new at every start of the process and never stored.
#include "UnicodeString.h"

class CDeviceInfo {
public:
    CDeviceInfo();
    ~CDeviceInfo() = default;

    // A new lower-case UUID text with dashes and without braces.
    static UnicodeString newDeviceId();

    const UnicodeString deviceType;
    const UnicodeString os;
    const UnicodeString deviceName;
    const UnicodeString ip;
    const UnicodeString mac;
    const UnicodeString version;
};
