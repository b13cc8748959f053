#pragma once
// The receiver interface of the UI bus. Windows derive from it beside their
// widget base; every update() runs in the GUI thread. Construction and
// destruction happen in the GUI thread too.
#include "DataBase.h"
#include "NotifyTypes.h"
#include "UnicodeString.h"

class CUIObservable {
public:
    // true registers the object on the bus at once (every window passes true).
    explicit CUIObservable(bool registerNow = true);
    // Removes every entry of this object from the bus.
    virtual ~CUIObservable();

    CUIObservable(const CUIObservable&) = delete;
    CUIObservable& operator=(const CUIObservable&) = delete;

    // data belongs to the bus and lives only until every observer has seen
    // the notification: copy what you keep.
    virtual void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                        UnicodeString text2, CDataBase* data) = 0;
    // Called once everything queued has been delivered (each tick of the bus
    // that delivered something, each dispatch()): an observer that gathered
    // work over the round (a row told a hundred times of its conversation)
    // does it once here.
    virtual void deliveryFinished() {}

    // Registers an object constructed with false.
    void registerObserver();
};
