#pragma once
// A person's row of the organisation tree. Tens of thousands of them may
// wait in the tree, so until the row comes into view it is only its id,
// name, presence text and grey flag; when its widgets are built the head
// turns grey or not and binds to the person's picture (the default head
// until one is cached) through the head registry, which is asked only for
// rows that are seen.
#include "UI/Core/BaseListItemEx.h"

class CAddressUserRow : public CBaseListItemEx {
    Q_OBJECT
public:
    explicit CAddressUserRow(QWidget* parent = nullptr);

    // The head shown grey (offline); applied at once when the row is built.
    void setGray(bool gray);
    bool isGray() const { return m_gray; }
    // The presence text and the grey head together; nothing when unchanged.
    void setPresence(bool online, const QString& text);

protected:
    void buildChildren() override;

private:
    bool m_gray = true;
    bool m_presenceSet = false;
};
