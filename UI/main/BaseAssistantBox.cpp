#include "BaseAssistantBox.h"

CBaseAssistantBox::CBaseAssistantBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseContentBox(parent, flags) {}
