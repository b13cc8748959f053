#include "Department.h"

namespace {
const bool registered = registerRecordType<CDepartment>(DataType::Department);
}

CDepartment::CDepartment() {
    typeCode = DataType::Department;
}

void CDepartment::copyFrom(const CBasicData& source) {
    if (&source == this)
        return;
    const auto* other = dynamic_cast<const CDepartment*>(&source);
    if (!other) {
        clear();
        CDataBase::copyFrom(source);
        return;
    }
    // The source may lie inside this department's own subtree, which the
    // clear would delete: copy it whole first, then take the copy's place.
    CDepartment copy(*other);
    *this = std::move(copy);
}

void CDepartment::clear() {
    CDataBase::clear();
    userCount = 0;
    sort = 9999;
    children.clear();
    users.clear();
}

void CDepartment::hideOnlineStateIfVirtual() {
    const QString text = toQString(id);
    if (text.startsWith(QLatin1String("v-oa")) && !text.contains(QLatin1Char('.'))) {
        isShowOnlineState = false;
    }
}
