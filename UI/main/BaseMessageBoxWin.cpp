#include "BaseMessageBoxWin.h"

#include <QDebug>
#include <QVBoxLayout>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

namespace {
const char kFont[] = "Microsoft YaHei";
}

CBaseMessageBoxWin::CBaseMessageBoxWin(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    m_titleRow = new CHBoxLayout;
    m_titleRow->setFixedSize(228, 30);
    m_titleRow->addSpacing(10);
    m_title = new CLabelEx(0);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_titleRow->addWidget(m_title);
    layout->addWidget(m_titleRow);

    m_list = new CBaseListWidget;
    m_list->setObjectName(QStringLiteral("previewList"));
    m_list->setRowHeight(kRowHeight);
    m_list->setHeadSize(40, 40);
    layout->addWidget(m_list);

    m_buttonRow = new CHBoxLayout;
    m_buttonRow->setFixedHeight(40);
    m_buttonRow->addSpacing(10);
    m_ignore = new CPushButton;
    m_ignore->setObjectName(QStringLiteral("ignoreButton"));
    m_ignore->setText(tr("忽略全部"));
    m_ignore->setFixedSize(55, 20);
    m_buttonRow->addWidget(m_ignore);
    m_buttonRow->addStretch();
    layout->addWidget(m_buttonRow);

    setFixedWidth(kWidth);
    resize(kWidth, 100);
    setTitleRect(0, 0, -1, -1);
    setFixed(true);
    setCount(0);

    connect(m_list, &CBaseListWidget::sigItemCount, this, &CBaseMessageBoxWin::onItemCount);
    connect(m_list, qOverload<QString>(&CBaseListWidget::ItemClicked), this,
            qOverload<QString>(&CBaseMessageBoxWin::onClickItem));
    connect(m_list, qOverload<CBaseListItemEx*>(&CBaseListWidget::ItemClicked), this,
            qOverload<CBaseListItemEx*>(&CBaseMessageBoxWin::onClickItem));
    connect(m_ignore, &QPushButton::clicked, this, [this] { onBtnIgnore(); });
}

void CBaseMessageBoxWin::setCount(int n) {
    m_title->setText(tr("新消息（") + QString::number(n) + tr("）"));
}

void CBaseMessageBoxWin::onItemCount(int n) {
    setFixedSize(kWidth, kRowHeight * n + kChromeHeight);
}

void CBaseMessageBoxWin::onClickItem(CBaseListItemEx* row) {
    qDebug() << "CBaseMessageBoxWin::onClickItem(CBaseListItemEx*)" << (row ? row->id() : QString());
}

void CBaseMessageBoxWin::onClickItem(QString id) {
    qDebug() << "CBaseMessageBoxWin::onClickItem(QString)" << id;
}

void CBaseMessageBoxWin::onBtnIgnore() {
    qDebug() << "CBaseMessageBoxWin::onBtnIgnore";
}

void CBaseMessageBoxWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    skin->beginGroup(QStringLiteral("public"));
    const QColor border(skin->stringValue(QStringLiteral("SubWindowBorderColor")));
    skin->beginGroup(QStringLiteral("CBaseMessageBoxWin"));
    const QColor back(skin->stringValue(QStringLiteral("NorBkcolor")));
    const QColor titleColor(skin->stringValue(QStringLiteral("MsgFontColor")));
    const QColor buttonColor(skin->stringValue(QStringLiteral("BtnFontColor")));
    const QColor hot(skin->stringValue(QStringLiteral("ItemHotBkColor")));

    CStyleManager style;
    style.setWidget(this);
    style.setBorderWidth(1);
    style.setRadius(2);
    style.setBorderColor(border);
    style.setBackgroundColor(back);

    style.setWidget(m_title);
    style.setFontFamily(QString::fromLatin1(kFont));
    style.setFontWeight(75);
    style.setFontSize(12);
    style.setFontColor(titleColor);

    style.setWidget(m_ignore);
    style.setFontFamily(QString::fromLatin1(kFont));
    style.setFontSize(12);
    style.setFontColor(buttonColor);
    style.setBackgroundColor(back);
    style.setRadius(0);
    style.setBorderWidth(0);

    m_list->setBkColor(back);
    m_list->setRowBkColor(back);
    m_list->setItemHoverColor(hot);
    m_list->setItemSelectedColor(hot);
}
