#pragma once
// A list of owned element pointers with one lock. The owner takes the lock
// around every access and works on `elements` directly.
#include <list>
#include <mutex>

template <class T>
class CLockedList {
public:
    CLockedList() = default;
    CLockedList(const CLockedList&) = delete;
    CLockedList& operator=(const CLockedList&) = delete;

    ~CLockedList() {
        std::lock_guard<std::mutex> guard(lock);
        for (T* element : elements) {
            delete element;
        }
        elements.clear();
    }

    std::list<T*> elements;
    std::mutex lock;
};
