/*
 * Shows a list of phrases with a settings button below it and keeps the window sized to fit both.
 * Each insertion goes through insertItem, which makes the row and then calls updateSize, so the
 * window grows as phrases arrive. A phrase is stored as both the caption and the id of its row,
 * and items() reads the ids back. Clicks on a row or on the button reach virtual slots that only
 * log here, so a subclass supplies the reaction.
 */
#include "BaseQuickReplyWin.h"

#include <QDebug>
#include <QVBoxLayout>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

namespace {
// Used for both the rows and the button, and updateSize multiplies it by the row count, so the
// three stay in step.
constexpr int kRowHeight = 25;
constexpr int kMaxWidth = 900;
// Caption row: one label with 10 px on either side.
constexpr int kCaptionRowType = 12;
}  // namespace

CBaseQuickReplyWin::CBaseQuickReplyWin(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    setFixed(true);
    setMaximumWidth(kMaxWidth);
    m_layout = new QVBoxLayout(this);
    m_layout->setMargin(0);
    m_layout->setSpacing(0);

    m_list = new CBaseListWidget(this);
    m_list->setObjectName(QStringLiteral("quickReplyList"));
    m_list->setRowHeight(kRowHeight);
    m_list->setMinimumSize(50, 1);
    m_list->setMaximumWidth(kMaxWidth);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_layout->addWidget(m_list);

    m_setButton = new CPushButton(tr("快捷回复设置"), this);
    m_setButton->setObjectName(QStringLiteral("setQuickBtn"));
    m_setButton->setMinimumWidth(90);
    m_setButton->setFixedHeight(kRowHeight);
    m_layout->addWidget(m_setButton);

    // The slots are found by signature string at run time but called virtually, so an override in
    // a subclass runs without a new connection.
    connect(m_setButton, SIGNAL(clicked()), this, SLOT(onBtnSetQuick()));
    connect(m_list, SIGNAL(ItemClicked(QString)), this, SLOT(onClickItem(QString)));
    // With no rows yet this gives the starting size: 10 + 21 is below 100, so the width stays 100
    // and the height is 27.
    updateSize(10);
}

void CBaseQuickReplyWin::insertItem(int index, const QString& text) {
    auto* row = new CBaseListItemEx(kCaptionRowType);
    row->setCaption(text);
    row->setId(text);
    m_list->insertRow(index, row);
    // Must follow insertRow, because the height is computed from a count that has to include the
    // new row.
    updateSize(row->captionWidth());
}

void CBaseQuickReplyWin::addItem(const QString& text) {
    insertItem(m_list->count(), text);
}

void CBaseQuickReplyWin::addItems(const QStringList& texts) {
    for (const QString& text : texts) {
        addItem(text);
    }
}

QStringList CBaseQuickReplyWin::items() {
    // Filled anew on each call, in the order the popup shows the phrases
    // (the list's own iteration follows its internal map instead).
    m_itemTexts.clear();
    for (int i = 0; i < m_list->count(); ++i) {
        if (CBaseListItemEx* row = m_list->rowAt(i)) {
            m_itemTexts.append(row->id());
        }
    }
    return m_itemTexts;
}

// The width only grows: a caption of 78 px leaves 100 as it is (78 + 21 = 99), while one of 79 px
// makes it 101. Ten rows give 250 + 27 = 277 px; eleven would need 275 px, which is over 253, so
// the height stops at 280.
void CBaseQuickReplyWin::updateSize(int captionWidth) {
    if (captionWidth + 21 >= m_width) {
        m_width = captionWidth + 22;
    }
    const int rows = m_list ? m_list->count() : 0;
    const int height = kRowHeight * rows > 253 ? 280 : kRowHeight * rows + 27;
    setFixedSize(m_width, height);
}

void CBaseQuickReplyWin::clear() {
    if (m_list) {
        m_list->clearAll();
    }
}

void CBaseQuickReplyWin::updateSkin() {
    CSkinManager* skin =
        applySubWindowSkin(QStringLiteral("CBaseQuickReplyWin"), QStringLiteral("NorBkcolor"));
    if (!skin) {
        return;
    }
    const QString background = skin->stringValue(QStringLiteral("NorBkcolor"));

    CStyleManager button(m_setButton);
    button.setFontFamily(QStringLiteral("Microsoft YaHei"));
    button.setFontSize(13);
    button.setFontColor(QColor(skin->stringValue(QStringLiteral("NorFontColor"))));
    button.setBackgroundColor(QColor(background));
    button.setHoverBackgroundColor(QColor(skin->stringValue(QStringLiteral("ItemHotBkColor"))));
    button.setRadius(0);
    button.setBorderSize(CBorderSize(0, 1, 0, 0));
    button.setBorderColor(QColor(skin->stringValue(QStringLiteral("SplitLineColor"))));

    CStyleManager list(m_list);
    // The current item style is read first and written back whole, so the parts not set here keep
    // their values.
    CItemStyle rows = list.itemStyle();
    rows.normalBackground.setColor(QColor(skin->stringValue(QStringLiteral("ItemNorBkColor"))));
    rows.hoverBackground.setColor(QColor(skin->stringValue(QStringLiteral("ItemHotBkColor"))));
    rows.selectedBackground.setColor(
        QColor(skin->stringValue(QStringLiteral("ItemSelectBkColor"))));
    list.setItemStyle(rows);
    list.setBackgroundColor(QColor(skin->stringValue(QStringLiteral("ItemNorBkColor"))));
}

void CBaseQuickReplyWin::onBtnSetQuick() {
    qDebug() << "onBtnSetQuick--";
}

void CBaseQuickReplyWin::onClickItem(QString text) {
    qDebug() << "onClickItem--" << text;
}
