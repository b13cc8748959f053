#pragma once
// The base of the partner-companies panel ("友好企业"): the frame with a tree
// list coloured from the skin group "CBaseFriendCorpShowBox".
#include "BaseAddressShowBox.h"

class CBaseFriendCorpShowBox : public CBaseAddressShowBox {
    Q_OBJECT
public:
    explicit CBaseFriendCorpShowBox(QWidget* parent = nullptr,
                                    Qt::WindowFlags flags = Qt::WindowFlags());

    QAbstractItemView* listView() const override;
    CBaseListTree* listTree() const { return m_tree; }
    void updateSkin() override;

private:
    CBaseListTree* m_tree = nullptr;
};
