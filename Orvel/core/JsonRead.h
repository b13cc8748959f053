#pragma once
// Reading values out of JSON objects (server answers, settings files). Every
// value is taken by its JSON type and never converted from another one: a
// number written as text reads as 0, a text written as a number reads as the
// empty text. An absent key reads like a value of the wrong type. Nothing here
// fails.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QtGlobal>

#include "UnicodeString.h"

// The string, else the empty text.
UnicodeString jsonText(const QJsonValue& value);
// A whole number from -2147483648 to 2147483647, else 0 (fractions, larger
// numbers, booleans and texts all give 0).
int jsonInt(const QJsonValue& value);
// Any number, else 0.
double jsonReal(const QJsonValue& value);
// A boolean, else false (the numbers 0 and 1 give false).
bool jsonFlag(const QJsonValue& value);
// A number cut toward zero to 64 bits (milliseconds, byte counts), else 0;
// also 0 when it lies outside the 64-bit range.
qint64 jsonStamp(const QJsonValue& value);
// The object or array, else an empty one.
QJsonObject jsonObject(const QJsonValue& value);
QJsonArray jsonArray(const QJsonValue& value);

// A real cut toward zero to 64 bits; 0 outside that range.
qint64 truncateToInt64(double number);
