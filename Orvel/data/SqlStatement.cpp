/*
 * Keeps a statement's values under their placeholders, colon included, and can write them into its
 * text. CSqlQuery::run binds the kept pairs, while filledText builds a readable copy that
 * CSqlStore::exec logs when the statement fails.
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
            // 17 significant digits are enough to tell any two doubles apart.
            return QString::number(value.toDouble(), 'g', 17);
        default:
            break;
    }
    if (value.isNull()) {
        return QStringLiteral("NULL");
    }
    QString text = value.toString();
    // A quote inside the text is doubled, so it's becomes 'it''s'.
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

}  // namespace

void CSqlStatement::setValue(const UnicodeString& name, const QVariant& value) {
    // The first value set for a name stays; a later one is dropped.
    if (hasValue(name)) {
        return;
    }
    m_values.emplace_back(QLatin1Char(':') + toQString(name), value);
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
        // The whole name is taken before it is looked up, so :id does not match the start of :id2.
        // A colon inside quoted text counts as well: '12:30' yields :30, which is copied unchanged
        // when it has no value.
        if (sql.at(i) == QLatin1Char(':') && i + 1 < sql.size() && isNameChar(sql.at(i + 1))) {
            int end = i + 1;
            while (end < sql.size() && isNameChar(sql.at(end))) {
                ++end;
            }
            const QString placeholder = sql.mid(i, end - i);
            bool found = false;
            for (const auto& bound : m_values) {
                if (bound.first == placeholder) {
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
