#pragma once
// A statement text with named placeholders (a colon and a name, ":id") and
// the values given for them. The values are handed to SQLite as bound
// parameters, so a value is stored exactly as given, whatever it holds (a
// quote, or text that looks like another placeholder).
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

#include "UnicodeString.h"

class CSqlStatement {
public:
    CSqlStatement() = default;
    CSqlStatement(const UnicodeString& sql) : text(sql) {}  // NOLINT: statements are texts
    CSqlStatement(const wchar_t* sql) : text(sql) {}        // NOLINT

    // Gives the placeholder ":name" its value. The first value given for a
    // name is the one used; later ones for the same name are ignored. A
    // name the text does not hold is ignored when the statement runs.
    void setValue(const UnicodeString& name, const QVariant& value);
    // The same for a name written in the code: its placeholder text is made
    // once per thread, not for every value.
    void setValue(const wchar_t* name, const QVariant& value);
    bool hasValue(const UnicodeString& name) const;
    const std::vector<std::pair<QString, QVariant>>& values() const { return m_values; }

    // The text with every placeholder that has a value replaced by the
    // value as an SQL literal ('O''Brien', -5), in one pass from left to
    // right: what a failed statement is logged as.
    UnicodeString filledText() const;

    UnicodeString text;

private:
    std::vector<std::pair<QString, QVariant>> m_values;
};
