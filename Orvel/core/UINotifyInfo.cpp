/*
 * Keeps each notification the sole owner of its record, cloning on the way in and freeing on
 * replacement and destruction.
 */
#include "UINotifyInfo.h"

UINotifyInfo::~UINotifyInfo() {
    deleteDataByType(data);
}

void UINotifyInfo::setData(const CDataBase* record) {
    // Cloned before the old record is freed, so passing this object's own data works.
    CDataBase* copy = record ? cloneDataByType(record) : nullptr;
    deleteDataByType(data);
    data = copy;
}

void UINotifyInfo::copyFrom(const CBasicData& source) {
    if (&source == this) {
        return;
    }
    CBasicData::copyFrom(source);
    if (const auto* other = dynamic_cast<const UINotifyInfo*>(&source)) {
        type = other->type;
        status = other->status;
        text1 = other->text1;
        text2 = other->text2;
        setData(other->data);
    }
}
