/*
 * A line edit whose skin update does nothing; moving the cursor scrolls it.
 */
#include "LineEditEx.h"

CLineEditEx::CLineEditEx() : CLineEdit(nullptr) {}

void CLineEditEx::updateSkin() {}

void CLineEditEx::setText(const QString& text) {
    QLineEdit::setText(text);
}

void CLineEditEx::onEditTitle() {
    setCursorPosition(0);
}
