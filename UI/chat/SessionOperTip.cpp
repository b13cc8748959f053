/*
 * Builds a bar 20 px high whose text takes the width left between a spacer and the close button's
 * column, and whose button closes the bar itself.
 */
#include "SessionOperTip.h"

#include "SessionFonts.h"
#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/StyleManager.h"

CSessionOperTip::CSessionOperTip(QWidget* parent) : CHBoxLayout(parent) {
    CStyleManager(this).setBackgroundColor(QColor(QStringLiteral("#fffbdf91")));
    setFixedHeight(20);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);

    // As wide as the close button's column on the other side, which balances the centred text.
    addSpacing(20);
    m_label = new CLabel;
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    setYaHeiFont(m_label, 12);
    addWidget(m_label, 1);

    auto* closeColumn = new CHBoxLayout;
    closeColumn->setFixedWidth(20);
    m_close = new CPushButton;
    const QString folder = uiSkinFolder() + QStringLiteral("/SessionView/");
    CStyleManager button(m_close);
    button.setBackgroundImage(folder + QStringLiteral("tip_close_n.png"), true, true);
    button.setHoverBackgroundImage(folder + QStringLiteral("tip_close_h.png"));
    button.setPressedBackgroundImage(folder + QStringLiteral("tip_close_p.png"));
    closeColumn->addWidget(m_close);
    closeColumn->addStretch();
    addWidget(closeColumn);
    // The bar has no signal of its own for this; code that must know connects to closeButton().
    connect(m_close, &CPushButton::clicked, this, &QWidget::close);
}
