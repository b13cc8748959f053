#pragma once
// Options kept from the login answer.
#include "UnicodeString.h"

class CLoginOptions {
public:
    int friendMode = 0;
    int groupMode = 0;
    int maxLength = 1073741824;
    UnicodeString appUrl;  // base address of the company applications
};
