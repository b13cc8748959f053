#pragma once
// The base of the organisation tree panel ("通讯录"): the frame with a tree
// list coloured from the skin group "CBaseAddressTreeShowBox".
#include "BaseAddressShowBox.h"

class CBaseAddressTreeShowBox : public CBaseAddressShowBox {
    Q_OBJECT
public:
    explicit CBaseAddressTreeShowBox(QWidget* parent = nullptr,
                                     Qt::WindowFlags flags = Qt::WindowFlags());

    QAbstractItemView* listView() const override;
    CBaseListTree* listTree() const { return m_tree; }
    void updateSkin() override;

private:
    CBaseListTree* m_tree = nullptr;
};
