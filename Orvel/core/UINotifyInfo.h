#pragma once
// One queued notification of the UI bus. It owns its own deep copy of the
// record it carries.
#include "BasicData.h"
#include "DataBase.h"
#include "NotifyTypes.h"

class UINotifyInfo : public CBasicData {
public:
    UINotifyInfo() = default;
    ~UINotifyInfo() override;
    UINotifyInfo(const UINotifyInfo&) = delete;
    UINotifyInfo& operator=(const UINotifyInfo&) = delete;

    // Every field; the record is cloned again, so each notification owns its own.
    void copyFrom(const CBasicData& source) override;

    // Replaces the record by a clone of record (none for null or a record
    // that cannot be cloned).
    void setData(const CDataBase* record);

    NOTIFY_TYPE type = NT_LOGIN;
    NOTIFY_STATUS status = NS_FAILURE;
    UnicodeString text1;
    UnicodeString text2;
    // Owned; freed through deleteDataByType.
    CDataBase* data = nullptr;
};
