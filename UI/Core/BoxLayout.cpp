/*
 * Wraps one box layout in a widget and passes layout calls through to it, with a recursive clear
 * that leaves the layout itself usable.
 */
#include "BoxLayout.h"

void clearLayout(QLayout* layout) {
    if (!layout) {
        return;
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* nested = item->layout()) {
            clearLayout(nested);
        } else if (QWidget* widget = item->widget()) {
            delete widget;
        }
        // takeAt() hands the item over, so it must be deleted here. A nested layout is its own
        // item, so this also deletes the layout emptied above; a spacer has neither widget nor
        // layout and goes with its item alone.
        delete item;
    }
}

CBoxLayout::CBoxLayout(int orientation, QWidget* parent) : CWidget(parent) {
    if (orientation == 1) {
        m_layout = new QHBoxLayout;
    } else {
        m_layout = new QVBoxLayout;
    }
    setMouseTracking(true);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setLayout(m_layout);
}

void CBoxLayout::setMargin(int margin) {
    m_layout->setContentsMargins(margin, margin, margin, margin);
}

void CBoxLayout::setSpacing(int spacing) {
    m_layout->setSpacing(spacing);
}

void CBoxLayout::addSpacing(int size) {
    m_layout->addSpacing(size);
}

void CBoxLayout::addStretch(int stretch) {
    m_layout->addStretch(stretch);
}

void CBoxLayout::addLayout(QLayout* layout, int stretch) {
    m_layout->addLayout(layout, stretch);
}

void CBoxLayout::addWidget(QWidget* widget, int stretch, Qt::Alignment alignment) {
    m_layout->addWidget(widget, stretch, alignment);
}

void CBoxLayout::clear() {
    clearLayout(m_layout);
}

CHBoxLayout::CHBoxLayout(QWidget* parent) : CBoxLayout(1, parent) {
    boxLayout()->setObjectName(QStringLiteral("HBoxLayout"));
}

CVBoxLayout::CVBoxLayout(QWidget* parent) : CBoxLayout(2, parent) {
    boxLayout()->setObjectName(QStringLiteral("VBoxLayout"));
}
