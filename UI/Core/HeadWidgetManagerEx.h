#pragma once
// Placeholder until the head-image widgets are built: the process-wide
// head-widget registry. It will register on the UI bus (event 37 brings new
// head images) once that bus exists.
class CHeadWidgetManagerEx {
public:
    CHeadWidgetManagerEx();
    ~CHeadWidgetManagerEx();

    CHeadWidgetManagerEx(const CHeadWidgetManagerEx&) = delete;
    CHeadWidgetManagerEx& operator=(const CHeadWidgetManagerEx&) = delete;

    static CHeadWidgetManagerEx* instance();
};
