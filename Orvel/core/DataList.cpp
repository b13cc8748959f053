/*
 * Keeps an ordered list of heap records that it owns: clones go in, copies come out, and removed
 * elements are freed through deleteDataByType. The four locked operations search with find or walk
 * the deque while holding a non-recursive mutex, so they must not call one another. clear and
 * copyList leave the locking to the caller.
 */
#include "DataList.h"

#include <typeinfo>

CDataList::CDataList() {
    typeCode = DataType::DataList;
}

CDataList::~CDataList() {
    CDataList::clear();
}

void CDataList::clear() {
    for (CDataBase* element : elements) {
        deleteDataByType(element);
    }
    elements.clear();
}

void CDataList::upsert(const CDataBase& record) {
    std::lock_guard<std::mutex> guard(lock);
    if (CDataBase* element = find(record.id)) {
        // A record that is itself the element is left alone. The exact class must match: typeid,
        // unlike dynamic_cast, also refuses a derived class.
        if (element != &record && typeid(*element) == typeid(record)) {
            element->copyFrom(record);
        }
        return;
    }
    if (CDataBase* copy = cloneDataByType(&record)) {
        elements.push_back(copy);
    }
}

bool CDataList::getCopy(const UnicodeString& id, CDataBase& out) {
    std::lock_guard<std::mutex> guard(lock);
    CDataBase* element = find(id);
    if (!element) {
        return false;
    }
    out.copyFrom(*element);
    return true;
}

bool CDataList::takeFirst(CDataBase& out) {
    std::lock_guard<std::mutex> guard(lock);
    if (elements.empty()) {
        return false;
    }
    CDataBase* first = elements.front();
    elements.pop_front();
    out.copyFrom(*first);
    deleteDataByType(first);
    return true;
}

void CDataList::removeById(const UnicodeString& id) {
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = elements.begin(); it != elements.end(); ++it) {
        if ((*it)->id == id) {
            // Kept aside, since erase invalidates the iterator.
            CDataBase* element = *it;
            elements.erase(it);
            deleteDataByType(element);
            return;
        }
    }
}

CDataBase* CDataList::find(const UnicodeString& id) const {
    for (CDataBase* element : elements) {
        if (element->id == id) {
            return element;
        }
    }
    return nullptr;
}

void CDataList::copyList(const CDataList& source) {
    // Without this, clear would free the very elements about to be cloned.
    if (&source == this) {
        return;
    }
    clear();
    typeCode = source.typeCode;
    for (const CDataBase* element : source.elements) {
        if (CDataBase* copy = cloneDataByType(element)) {
            elements.push_back(copy);
        }
    }
}
