#pragma once
// Posting to the UI bus from the business modules: nothing happens while the
// bus does not exist (a module used on its own, before start-up ends).
#include "NotifyTypes.h"
#include "UIObserverManager.h"
#include "UnicodeString.h"

inline void postUiEvent(NOTIFY_TYPE type, NOTIFY_STATUS status, const UnicodeString& text1,
                        const UnicodeString& text2, const CDataBase* record = nullptr) {
    if (CUIObserverManager* ui = CUIObserverManager::instance()) {
        ui->post(type, status, text1, text2, record);
    }
}
