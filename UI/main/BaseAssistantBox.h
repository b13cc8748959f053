#pragma once
// The work assistant's page: the content box as it is.
#include "UI/Core/BaseContentBox.h"

class CBaseAssistantBox : public CBaseContentBox {
    Q_OBJECT
public:
    explicit CBaseAssistantBox(QWidget* parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());
};
