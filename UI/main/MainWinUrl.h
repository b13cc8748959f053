#pragma once
// Opening the client's own web pages (the company circle, the password page)
// in the system's browser. Their addresses carry the login ticket, so they are
// never written to the log.
#include <QUrl>

#include "Orvel/core/UnicodeString.h"

// The address percent-encoded where it holds characters a URL may not carry
// (blanks, non-ASCII, quotes, angle brackets, ...); reserved characters and
// existing escapes stay. Invalid or not http(s): an empty URL.
QUrl webPageUrl(const UnicodeString& address);
// Opens webPageUrl(address) when it is not empty; false otherwise.
bool openWebPage(const UnicodeString& address);
