/*
 * Holds a person's presence as plain fields that may change before or after the row's widgets
 * exist: the setters store the state and touch the head only once it is built, and buildChildren
 * applies what was stored to the new head.
 */
#include "AddressUserRow.h"

#include "Orvel/data/User.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"

namespace {
const int kTreeUserRow = 7;
}  // namespace

CAddressUserRow::CAddressUserRow(QWidget* parent) : CBaseListItemEx(kTreeUserRow, parent) {}

void CAddressUserRow::setGray(bool gray) {
    m_gray = gray;
    if (isBuilt() && m_widgets->head) {
        m_widgets->head->setGray(gray);
    }
}

void CAddressUserRow::setPresence(bool online, const QString& text) {
    // m_presenceSet lets the first call through even when its values equal the initial ones, such
    // as offline while m_gray is still true.
    if (m_presenceSet && m_gray == !online && m_subText == text) {
        return;
    }
    m_presenceSet = true;
    setSubText(text);
    setGray(!online);
}

void CAddressUserRow::buildChildren() {
    CBaseListItemEx::buildChildren();
    CHeadWidget* head = m_widgets->head;
    if (!head) {
        return;
    }
    head->setGray(m_gray);
    if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
        // The person's picture, or the default head until one is cached.
        CUser user;
        user.id = toUnicode(id());
        user.name = toUnicode(name());
        heads->setUserHead(head, &user);
    } else if (CSkinManager* skin = CSkinManager::instance()) {
        setHead(skin->defaultUserHead(), true);
    }
}
