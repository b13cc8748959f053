#pragma once
// CDataList: the record (type 5) that owns an ordered list of records of any
// class, matched by id. upsert, getCopy, takeFirst and removeById take the
// list's lock; the other operations do not, so a list shared between threads is
// safe for those four only.
#include <deque>
#include <mutex>

#include "DataBase.h"

class CDataList : public CDataBase {
public:
    CDataList();
    ~CDataList() override;
    CDataList(const CDataList&) = delete;
    CDataList& operator=(const CDataList&) = delete;

    // copyFrom is CDataBase's: the base fields only, never the elements.
    using CDataBase::copyFrom;

    // Deletes every element and empties the list, without the lock. The
    // list's own fields stay as they are.
    void clear() override;

    // Under the lock: an element with the record's id takes the record through
    // its own copyFrom and keeps its place; otherwise a clone is appended (none
    // when the record cannot be cloned). A record of another class than the
    // element with its id is refused.
    void upsert(const CDataBase& record);
    // Under the lock: copies the element with that id into out through out's
    // copyFrom; false, out untouched, when there is none.
    bool getCopy(const UnicodeString& id, CDataBase& out);
    // Under the lock: copies the first element into out, deletes and removes
    // it; false, out untouched, when the list is empty.
    bool takeFirst(CDataBase& out);
    // Under the lock: deletes and removes the first element with that id.
    void removeById(const UnicodeString& id);

    // The first element with that id (compared exactly), or null. No lock: the
    // locked operations use it while they hold the lock.
    CDataBase* find(const UnicodeString& id) const;

    // Empties this list, takes the source's typeCode and appends a clone of
    // every source element in order (skipping those that cannot be cloned).
    // Takes no lock on either list.
    void copyList(const CDataList& source);

    // The records, owned; appended at the end. Owners that share the list
    // between threads hold `lock` while they touch it.
    std::deque<CDataBase*> elements;
    std::mutex lock;
};
