#pragma once
// The base of the friend-request panel ("新的好友"): the frame with a flat
// list coloured from the skin group "CBaseNewFriendShowBox", whose accept
// buttons reach onAccpetClicked.
#include "BaseAddressShowBox.h"

class CBaseNewFriendShowBox : public CBaseAddressShowBox {
    Q_OBJECT
public:
    explicit CBaseNewFriendShowBox(QWidget* parent = nullptr,
                                   Qt::WindowFlags flags = Qt::WindowFlags());

    QAbstractItemView* listView() const override;
    CBaseListWidget* listWidget() const { return m_list; }
    void updateSkin() override;

public slots:
    // The accept button of a request row (its request message id).
    virtual void onAccpetClicked(QString id);

private:
    CBaseListWidget* m_list = nullptr;
};
