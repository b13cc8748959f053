#include "UserNameSelWin.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Orvel/core/GlobalConfig.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/IndicatorStyle.h"
#include "UI/Core/Label.h"
#include "UI/Core/ListWidget.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/StyleManager.h"

namespace {
const int kRowHeight = 50;
const int kHeadSize = 40;
const int kPopupMaxHeight = 158;
const int kPopupEmptyHeight = 50;
const QString kIdSeparator = QStringLiteral("@#@");
}  // namespace

CSavedAccountRow::CSavedAccountRow(QWidget* parent) : CWidget(parent) {
    setFixedHeight(kRowHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 5, 0, 0);
    column->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->addSpacing(7);
    m_head = new CHeadWidget(this);
    m_head->setHeadSize(kHeadSize, kHeadSize);
    m_head->setFixedSize(kHeadSize, kHeadSize);
    m_head->setFocusPolicy(Qt::NoFocus);
    line->addWidget(m_head, 0, Qt::AlignVCenter);
    line->addSpacing(5);
    m_nameLabel = new CLabel(this);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    {
        CStyleManager style(m_nameLabel);
        style.setFontSize(12);
        style.setFontColor(Qt::black);
        style.setFontFamily(QStringLiteral("Microsoft YaHei"));
    }
    line->addWidget(m_nameLabel, 1);
    m_delete = new CPushButton(this);
    m_delete->setObjectName(QStringLiteral("delButton"));
    m_delete->setText(QStringLiteral("×"));
    m_delete->setFixedSize(18, 18);
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setFocusPolicy(Qt::NoFocus);
    m_delete->setBlockMousePress(true);
    m_delete->hide();
    {
        CStyleManager style(m_delete);
        style.setFontSize(14);
        style.setFontColor(QColor(QStringLiteral("#ff888888")));
        style.setHoverFontColor(QColor(QStringLiteral("#fff45e69")));
        style.setBackgroundColor(QColor(QStringLiteral("#00000000")));
        style.setBorderStyle(0);
    }
    connect(m_delete, &CPushButton::clicked, this, [this] { emit delClicked(m_id); });
    line->addWidget(m_delete, 0, Qt::AlignRight | Qt::AlignVCenter);
    line->addSpacing(5);
    column->addLayout(line, 1);
    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(1);
    bottom->setStyleSheet(QStringLiteral("background:rgb(228,232,230);"));
    column->addWidget(bottom);
}

void CSavedAccountRow::setName(const QString& name) {
    m_name = name;
    m_nameLabel->setText(name);
}

void CSavedAccountRow::setDelButtonVisible(bool visible) {
    m_delete->setVisible(visible);
}

CUserNameSelWin::CUserNameSelWin(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint);
    setPlaceMode(1);
    setFixed(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setMargin(0);
    m_list = new CListWidget(this);
    m_list->setObjectName(QStringLiteral("accountList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The popup's height is set from its rows; the list's own minimum must
    // not hold an empty popup open wider than that.
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    layout->addWidget(m_list);

    CStyleManager style(m_list);
    CItemStyle items;
    items.normalBackground.setColor(QColor(QStringLiteral("#ffffffff")));
    items.hoverBackground.setColor(QColor(QStringLiteral("#ff3c96d6")));
    items.selectedBackground.setColor(QColor(QStringLiteral("#ff3c96d6")));
    style.setItemStyle(items);
    style.setBackgroundColor(QColor(QStringLiteral("#ffffffff")));

    connect(m_list, &QListWidget::itemClicked, this, &CUserNameSelWin::onItemClicked);
}

int CUserNameSelWin::addRow(CSavedAccountRow* row) {
    auto* item = new QListWidgetItem(m_list);
    item->setSizeHint(QSize(0, row->height()));
    item->setData(Qt::UserRole, row->id());
    m_list->setItemWidget(item, row);
    connect(row, &CSavedAccountRow::delClicked, this, &CUserNameSelWin::onItemDel);
    return row->height();
}

int CUserNameSelWin::addAccounts(const std::vector<CSavedAccount>& accounts) {
    int height = 0;
    for (const CSavedAccount& account : accounts) {
        const QString name = toQString(account.name);
        const QString uid = toQString(account.uid);
        auto* row = new CSavedAccountRow;
        row->setDelButtonVisible(true);
        row->setName(name);
        row->setId(name + kIdSeparator + uid);
        height += addRow(row);
        if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
            heads->setHead(row->headWidget(), uid, 0);
        }
    }
    return height;
}

int CUserNameSelWin::popupHeight(int rowsHeight) {
    return rowsHeight <= 0 ? kPopupEmptyHeight : qMin(rowsHeight, kPopupMaxHeight);
}

CSavedAccountRow* CUserNameSelWin::row(const QString& id) const {
    for (CSavedAccountRow* candidate : rows()) {
        if (candidate->id() == id) {
            return candidate;
        }
    }
    return nullptr;
}

QList<CSavedAccountRow*> CUserNameSelWin::rows() const {
    QList<CSavedAccountRow*> out;
    for (int i = 0; i < m_list->count(); ++i) {
        if (auto* row = qobject_cast<CSavedAccountRow*>(m_list->itemWidget(m_list->item(i)))) {
            out << row;
        }
    }
    return out;
}

QString CUserNameSelWin::selectedId() const {
    return property("selId").toString();
}

QString CUserNameSelWin::deletedId() const {
    return property("delId").toString();
}

void CUserNameSelWin::onItemSel(QString id) {
    setProperty("selId", id);
    close();
}

void CUserNameSelWin::onItemDel(QString id) {
    setProperty("delId", id);
    close();
}

void CUserNameSelWin::onItemClicked(QListWidgetItem* item) {
    onItemSel(item->data(Qt::UserRole).toString());
}
