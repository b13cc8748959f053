#pragma once
// Placeholder until the head-image widgets are built: the process-wide
// head-widget registry, registered on the UI bus (event 37 brings new head
// images for the widgets of that id).
#include "Orvel/core/UIObservable.h"

class CHeadWidgetManagerEx : public CUIObservable {
public:
    // The UI bus must exist first.
    CHeadWidgetManagerEx();
    ~CHeadWidgetManagerEx() override;

    static CHeadWidgetManagerEx* instance();

    // No head widgets exist yet, so nothing is refreshed.
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;
};
