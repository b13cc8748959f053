#pragma once
// The base of the group list panel ("群组"): the frame with a flat list
// coloured from the skin group "CBaseGroupShowBox".
#include "BaseAddressShowBox.h"

class CBaseGroupShowBox : public CBaseAddressShowBox {
    Q_OBJECT
public:
    explicit CBaseGroupShowBox(QWidget* parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());

    QAbstractItemView* listView() const override;
    CBaseListWidget* listWidget() const { return m_list; }
    void updateSkin() override;

private:
    CBaseListWidget* m_list = nullptr;
};
