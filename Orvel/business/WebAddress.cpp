/*
 * Judges an address by its leading scheme alone; the rest is not examined.
 */
#include "WebAddress.h"

#include <QString>

bool isWebAddress(const UnicodeString& address) {
    const QString text = toQString(address);
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}
