/*
 * Builds the bar's image buttons and carries their clicks to the enclosing window. The create
 * methods share createButton(), which applies the pictures and connects the click to a slot of the
 * bar. Those slots look the window up at each click, so the bar can be moved to another window
 * after its buttons exist.
 */
#include "CustomTitleBar.h"

#include <QLabel>
#include <QToolButton>

#include "Frame.h"

CCustomTitleBar::CCustomTitleBar(QWidget* parent) : CWidget(parent), CStyleManager() {
    setObjectName(QStringLiteral("CustomTitleBar"));
    setMouseTracking(true);
    // The style base is constructed without a widget, so the bar is bound to it ahead of the first
    // style call.
    CStyleManager::setWidget(this);
    setBorderWidth(0);
    // The bar takes the width it is offered but keeps its own height.
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed));
}

QToolButton* CCustomTitleBar::createButton(QWidget* parent, const QString& name,
                                           const QString& normal, const QString& hover,
                                           const QString& pressed, const char* slot) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    CStyleManager style(button);
    style.setBackgroundImage(normal, true, true, 0, 0);
    style.setHoverBackgroundImage(hover);
    style.setPressedBackgroundImage(pressed);
    // The slot arrives as a SLOT() string and is looked up in the bar's meta-object at run time,
    // so a wrong name compiles and only fails here.
    connect(button, SIGNAL(clicked()), this, slot);
    return button;
}

QToolButton* CCustomTitleBar::createMinButton(QWidget* parent) {
    m_minButton =
        createButton(parent, QStringLiteral("minBtn"), QStringLiteral("://Image/public/min_n.png"),
                     QStringLiteral("://Image/public/min_h.png"),
                     QStringLiteral("://Image/public/min_h.png"), SLOT(showSmall()));
    return m_minButton;
}

QToolButton* CCustomTitleBar::createMaxButton(QWidget* parent) {
    // Shares its slot with the restore button; the slot is not told which of the two was clicked.
    m_maxButton =
        createButton(parent, QStringLiteral("maxBtn"), QStringLiteral("://Image/public/max_n.png"),
                     QStringLiteral("://Image/public/max_h.png"),
                     QStringLiteral("://Image/public/max_p.png"), SLOT(showMaxRestore()));
    return m_maxButton;
}

QToolButton* CCustomTitleBar::createRestoreButton(QWidget* parent) {
    m_restoreButton = createButton(
        parent, QStringLiteral("restoreBtn"), QStringLiteral("://Image/public/restore_n.png"),
        QStringLiteral("://Image/public/restore_h.png"),
        QStringLiteral("://Image/public/restore_p.png"), SLOT(showMaxRestore()));
    return m_restoreButton;
}

QToolButton* CCustomTitleBar::createCloseButton(QWidget* parent) {
    m_closeButton = createButton(
        parent, QStringLiteral("closeBtn"), QStringLiteral("://Image/public/closeNorbtn.png"),
        QStringLiteral("://Image/public/closeHotbtn.png"),
        QStringLiteral("://Image/public/closePressbtn.png"), SLOT(onClosed()));
    return m_closeButton;
}

QLabel* CCustomTitleBar::createTitleLabel() {
    m_titleLabel = new QLabel;
    m_titleLabel->setText(QStringLiteral("this is my titile"));
    return m_titleLabel;
}

void CCustomTitleBar::setMinVisible(bool visible) {
    // A bar may be built without this button, in which case the call does nothing.
    if (m_minButton) {
        m_minButton->setVisible(visible);
    }
}

void CCustomTitleBar::setMaxVisible(bool visible) {
    if (m_maxButton) {
        m_maxButton->setVisible(visible);
        m_maxButton->setEnabled(false);
    }
}

void CCustomTitleBar::initTitleBar() {}

void CCustomTitleBar::showEvent(QShowEvent* event) {
    // Show events recur, but the hook must run once. It is called from here because a virtual call
    // in the constructor would not reach a subclass's override.
    if (!m_firstShown) {
        initTitleBar();
        m_firstShown = true;
    }
    CWidget::showEvent(event);
}

QWidget* CCustomTitleBar::ownerWindow() const {
    // Starts at the parent, since window() would return the bar itself while it has no parent.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (w->isWindow()) {
            return w;
        }
    }
    return nullptr;
}

void CCustomTitleBar::showSmall() {
    QWidget* window = ownerWindow();
    if (window && window->inherits("CFrame")) {
        window->showMinimized();
    }
}

void CCustomTitleBar::showMaxRestore() {
    QWidget* window = ownerWindow();
    // The class name check is what permits the cast below; under a window of another class the
    // click has no effect.
    if (window && window->inherits("CFrame")) {
        static_cast<CFrame*>(window)->toggleMaxRestore();
    }
}

void CCustomTitleBar::onClosed() {
    if (QWidget* window = ownerWindow()) {
        window->close();
    }
}
