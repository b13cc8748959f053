/*
 * Builds the constant identity fields; mac alone is generated, anew for each object constructed.
 */
#include "DeviceInfo.h"

#include "Utility.h"

CDeviceInfo::CDeviceInfo()
    : deviceType(L"pc-windows"),
      os(L"windows"),
      deviceName(L"联想"),
      ip(L"127.0.0.1"),
      mac(newDeviceId()),
      version(L"2.0.2.2") {}

UnicodeString CDeviceInfo::newDeviceId() {
    return newUuidText();
}
