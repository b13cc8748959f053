#pragma once
// The client's main window: the guide bar of its base with one page per
// button and the tray icon.
#include "BaseQiroMainWin.h"

class CQiroMainWin : public CBaseQiroMainWin {
    Q_OBJECT
public:
    explicit CQiroMainWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CQiroMainWin() override;

    // The process-wide main window; null while none exists.
    static CQiroMainWin* instance();
};
