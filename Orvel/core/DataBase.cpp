#include "DataBase.h"

#include <array>
#include <atomic>

#include "DataList.h"

void CDataBase::copyFrom(const CBasicData& source) {
    if (&source == this) {
        return;
    }
    CBasicData::copyFrom(source);
    if (const auto* record = dynamic_cast<const CDataBase*>(&source)) {
        typeCode = record->typeCode;
    }
}

void CDataBase::clear() {
    typeCode = DataType::Untyped;
    id.clear();
    name.clear();
}

namespace {

struct RecordEntry {
    RecordFactory make;
    RecordClassCheck isInstance;
};

// Written at start-up, read from every thread: each slot is swapped whole.
// Replaced entries are kept, as a reader may still hold one.
std::array<std::atomic<const RecordEntry*>, DataType::App + 1>& registry() {
    static std::array<std::atomic<const RecordEntry*>, DataType::App + 1> table{};
    return table;
}

const RecordEntry* entryFor(int typeCode) {
    if (!DataType::isConcreteType(typeCode) || typeCode == DataType::DataList) {
        return nullptr;
    }
    return registry()[std::size_t(typeCode)].load(std::memory_order_acquire);
}

}  // namespace

bool registerRecordType(int typeCode, RecordFactory make, RecordClassCheck isInstance) {
    if (!DataType::isConcreteType(typeCode) || typeCode == DataType::DataList || !make ||
        !isInstance) {
        return false;
    }
    const RecordEntry* current = entryFor(typeCode);
    if (current && current->make == make && current->isInstance == isInstance) {
        return true;
    }
    registry()[std::size_t(typeCode)].store(new RecordEntry{make, isInstance},
                                            std::memory_order_release);
    return true;
}

bool isRecordTypeRegistered(int typeCode) {
    return typeCode == DataType::DataList || entryFor(typeCode) != nullptr;
}

CDataBase* cloneDataByType(const CDataBase* record) {
    if (!record) {
        return nullptr;
    }
    if (record->typeCode == DataType::DataList) {
        const auto* list = dynamic_cast<const CDataList*>(record);
        if (!list) {
            return nullptr;
        }
        auto* copy = new CDataList();
        copy->copyList(*list);
        return copy;
    }
    const RecordEntry* entry = entryFor(record->typeCode);
    // A record whose code names another class (a bare CDataBase that took a
    // CUser's code through copyFrom, say) cannot be copied into that class.
    if (!entry || !entry->isInstance(record)) {
        return nullptr;
    }
    CDataBase* copy = entry->make();
    if (copy) {
        copy->copyFrom(*record);
    }
    return copy;
}

void deleteDataByType(CDataBase* record) {
    delete record;
}
