/*
 * Builds chat input as an ordered list. Each append call makes an element of one kind, fills the
 * field that kind uses and puts it last; as a friend, the list writes the element's private fields
 * directly.
 */
#include "MsgElement.h"

CMsgElement::CMsgElement(int kind) : m_kind(kind) {
    if (kind == NewlineKind) {
        m_text = QStringLiteral("\r");
    } else if (kind == SpaceKind) {
        m_text = QStringLiteral(" ");
    }
}

void CMsgElementList::appendFace(const CFace& face) {
    CMsgElement element(CMsgElement::FaceKind);
    element.m_face = face;
    m_elements.append(element);
}

void CMsgElementList::appendImage(const QString& path) {
    CMsgElement element(CMsgElement::ImageKind);
    element.m_imagePath = path;
    m_elements.append(element);
}

void CMsgElementList::appendText(const QString& text) {
    CMsgElement element(CMsgElement::TextKind);
    element.m_text = text;
    m_elements.append(element);
}

void CMsgElementList::appendNewline() {
    m_elements.append(CMsgElement(CMsgElement::NewlineKind));
}

void CMsgElementList::appendSpace() {
    m_elements.append(CMsgElement(CMsgElement::SpaceKind));
}

// Counts the leading newlines first and removes them in one step. Newline, newline, space, newline
// gives n = 2 and leaves space, newline; an empty list stays empty.
void CMsgElementList::trimLeadingNewlines() {
    int n = 0;
    while (n < m_elements.size() && m_elements.at(n).isNewline()) {
        ++n;
    }
    m_elements.remove(0, n);
}

bool CMsgElementList::hasKind(int kind) const {
    for (const CMsgElement& element : m_elements) {
        if (element.type() == kind) {
            return true;
        }
    }
    return false;
}
