/*
 * Collects values for a statement's named placeholders and can write the statement out with those
 * values filled in. Both setValue overloads append to one list of pairs, keyed by the name with
 * its colon in front, and the first pair for a name stays. CSqlQuery::run binds from that list,
 * while filledText searches it to build text for the log, so the literals made here are not what
 * SQLite receives on a run.
 */
#include "SqlStatement.h"

namespace {

bool isNameChar(QChar ch) {
    return ch.isLetterOrNumber() || ch == QLatin1Char('_');
}

QString literalOf(const QVariant& value) {
    switch (value.userType()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
            return QString::number(value.toLongLong());
        case QMetaType::Double:
            // Seventeen significant digits are enough to read the same double back: 0.1 becomes
            // 0.10000000000000001.
            return QString::number(value.toDouble(), 'g', 17);
        default:
            break;
    }
    if (value.isNull()) {
        return QStringLiteral("NULL");
    }
    QString text = value.toString();
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

}  // namespace

void CSqlStatement::setValue(const UnicodeString& name, const QVariant& value) {
    // The placeholder is made once and serves the search and the entry.
    QString placeholder = QLatin1Char(':') + toQString(name);
    for (const auto& bound : m_values) {
        if (bound.first == placeholder) {
            return;
        }
    }
    m_values.emplace_back(std::move(placeholder), value);
}

void CSqlStatement::setValue(const wchar_t* name, const QVariant& value) {
    // Found by the address of the name and checked by its text, so a name in
    // a buffer that is later reused for another name is never mistaken.
    struct Known {
        const wchar_t* address;
        std::wstring name;
        QString placeholder;
    };
    // One list per thread, so it needs no lock.
    thread_local std::vector<Known> known;
    const QString* placeholder = nullptr;
    for (const Known& entry : known) {
        if (entry.address == name && entry.name == name) {
            placeholder = &entry.placeholder;
            break;
        }
    }
    if (!placeholder) {
        // Keeps the list bounded. Clearing comes before the push, and nothing is added after the
        // pointer below is taken, so the pointer stays valid to the end of the call.
        if (known.size() >= 512) {
            known.clear();
        }
        known.push_back({name, name, QLatin1Char(':') + QString::fromWCharArray(name)});
        placeholder = &known.back().placeholder;
    }
    for (const auto& bound : m_values) {
        if (bound.first == *placeholder) {
            return;
        }
    }
    m_values.emplace_back(*placeholder, value);
}

bool CSqlStatement::hasValue(const UnicodeString& name) const {
    const QString placeholder = QLatin1Char(':') + toQString(name);
    for (const auto& bound : m_values) {
        if (bound.first == placeholder) {
            return true;
        }
    }
    return false;
}

UnicodeString CSqlStatement::filledText() const {
    const QString sql = toQString(text);
    QString filled;
    filled.reserve(sql.size());
    int i = 0;
    while (i < sql.size()) {
        // A colon with no name character after it is copied as plain text.
        if (sql.at(i) == QLatin1Char(':') && i + 1 < sql.size() && isNameChar(sql.at(i + 1))) {
            int end = i + 1;
            // Takes the longest name, so with only id = 5 given, ":id, :id2" becomes "5, :id2".
            while (end < sql.size() && isNameChar(sql.at(end))) {
                ++end;
            }
            const QString placeholder = sql.mid(i, end - i);
            bool found = false;
            for (const auto& bound : m_values) {
                if (bound.first == placeholder) {
                    // The literal goes to the output and is not scanned again, so a value holding
                    // ":id" stays as it is.
                    filled += literalOf(bound.second);
                    found = true;
                    break;
                }
            }
            if (!found) {
                filled += placeholder;
            }
            i = end;
            continue;
        }
        filled += sql.at(i);
        ++i;
    }
    return toUnicode(filled);
}
