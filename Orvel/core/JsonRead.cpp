/*
 * Tests a value's JSON type before reading it and falls back to zero, false or an empty value, so
 * callers need no error path.
 */
#include "JsonRead.h"

#include <QVariant>
#include <cmath>

UnicodeString jsonText(const QJsonValue& value) {
    return value.isString() ? toUnicode(value.toString()) : UnicodeString();
}

int jsonInt(const QJsonValue& value) {
    if (!value.isDouble()) {
        return 0;
    }
    const double number = value.toDouble();
    // Tested on the double, since casting one outside int's range is undefined: 3.0 gives 3, 3.5
    // gives 0.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -2147483648.0 ||
        number > 2147483647.0) {
        return 0;
    }
    return int(number);
}

double jsonReal(const QJsonValue& value) {
    return value.isDouble() ? value.toDouble() : 0;
}

bool jsonFlag(const QJsonValue& value) {
    return value.isBool() && value.toBool();
}

qint64 truncateToInt64(double number) {
    if (!std::isfinite(number)) {
        return 0;
    }
    const double whole = std::trunc(number);
    // The upper bound is exclusive: 2^63 is exact as a double but one past the largest qint64,
    // while -2^63 still fits.
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) {
        return 0;
    }
    return qint64(whole);
}

qint64 jsonStamp(const QJsonValue& value) {
    if (!value.isDouble()) {
        return 0;
    }
    // Whole numbers the parser kept as integers come back exactly, also
    // beyond the 53 bits a double holds.
    const QVariant exact = value.toVariant();
    if (exact.userType() == QMetaType::LongLong) {
        return exact.toLongLong();
    }
    // Fractions come this way: 12.7 gives 12.
    return truncateToInt64(value.toDouble());
}

QJsonObject jsonObject(const QJsonValue& value) {
    return value.isObject() ? value.toObject() : QJsonObject();
}

QJsonArray jsonArray(const QJsonValue& value) {
    return value.isArray() ? value.toArray() : QJsonArray();
}
