#pragma once
// The conversation list's page: 60 px rows with 40 x 40 heads.
#include "UI/Core/BaseContentBox.h"

class CBaseConversationBox : public CBaseContentBox {
    Q_OBJECT
public:
    explicit CBaseConversationBox(QWidget* parent = nullptr,
                                  Qt::WindowFlags flags = Qt::WindowFlags());

public slots:
    virtual void onCurrentItemChanged(QString currentId, QString previousId);
};
