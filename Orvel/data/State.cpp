/*
 * Copies online-state records and converts the status between number and word, 0 surviving the
 * round trip through "online".
 */
#include "State.h"

#include <QString>

namespace {
const bool registered = registerRecordType<CState>(DataType::State);
}

CState::CState() {
    typeCode = DataType::State;
}

void CState::copyFrom(const CBasicData& source) {
    if (&source == this)
        return;
    CDataBase::copyFrom(source);
    // A source of another type hands over only its base part; paths, status and time keep their
    // old values.
    if (const auto* other = dynamic_cast<const CState*>(&source)) {
        paths = other->paths;
        status = other->status;
        time = other->time;
    }
}

int stateFromText(const UnicodeString& text) {
    return stateFromText(toQString(text));
}

int stateFromText(const QString& word) {
    if (word.compare(QLatin1String("offline"), Qt::CaseInsensitive) == 0)
        return 1;
    if (word.compare(QLatin1String("online"), Qt::CaseInsensitive) == 0)
        return 0;
    // Unknown words fall to 1, the status on which CStateList::upsert drops the user's entry.
    return 1;
}

UnicodeString stateText(int status) {
    return status == 0 ? L"online" : L"offline";
}
