/*
 * Lists the saved accounts in a frameless popup and closes as soon as a row is clicked or its
 * delete button pressed. The row's id is kept as a dynamic property, which the caller reads after
 * exec() returns. Nothing is deleted here: the caller changes the saved accounts.
 */
#include "UserNameSelWin.h"

#include <QVBoxLayout>

#include "Orvel/core/GlobalConfig.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/HeadWidgetManagerEx.h"

namespace {
const int kRowWithDelete = 5;
const int kPopupMaxHeight = 158;
const int kPopupEmptyHeight = 50;
const QString kIdSeparator = QStringLiteral("@#@");
}  // namespace

CUserNameSelWin::CUserNameSelWin(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    // A Qt::Popup window also closes on a click outside it; neither property is set then, so both
    // ids read as empty strings.
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint);
    setPlaceMode(1);
    setFixed(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setMargin(0);
    m_list = new CBaseListWidget(this);
    m_list->setObjectName(QStringLiteral("accountList"));
    // The popup's height is set from its rows; the list's own minimum must
    // not hold an empty popup open higher than that.
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_list->setRowBkColor(QColor(QStringLiteral("#ffffffff")));
    m_list->setItemHoverColor(QColor(QStringLiteral("#ff3c96d6")));
    m_list->setItemSelectedColor(QColor(QStringLiteral("#ff3c96d6")));
    m_list->setBkColor(QColor(QStringLiteral("#ffffffff")));
    layout->addWidget(m_list);

    connect(m_list, QOverload<QString>::of(&CBaseListWidget::ItemClicked), this,
            &CUserNameSelWin::onItemSel);
    connect(m_list, &CBaseListWidget::sigItemDelClicked, this,
            [this](QString id, bool) { onItemDel(id); });
}

// The id joins name and uid, "ann" and "7" giving "ann@#@7", so accounts that share a name still
// have different ids when their uids differ.
int CUserNameSelWin::addAccounts(const std::vector<CSavedAccount>& accounts) {
    int height = 0;
    for (const CSavedAccount& account : accounts) {
        const QString name = toQString(account.name);
        const QString uid = toQString(account.uid);
        auto* row = new CBaseListItemEx(kRowWithDelete);
        row->setDelButtonVisible(true);
        row->setName(name);
        row->setId(name + kIdSeparator + uid);
        m_list->addRow(row);
        height += row->listItem()->sizeHint().height();
        if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
            heads->setHead(row->headWidget(), uid, 0);
        }
    }
    return height;
}

// Rows totalling 120 give 120, rows totalling 200 are cut to 158, and 0 gives 50.
int CUserNameSelWin::popupHeight(int rowsHeight) {
    return rowsHeight <= 0 ? kPopupEmptyHeight : qMin(rowsHeight, kPopupMaxHeight);
}

CBaseListItemEx* CUserNameSelWin::row(const QString& id) const {
    return m_list->findRow(id);
}

QString CUserNameSelWin::selectedId() const {
    return property("selId").toString();
}

QString CUserNameSelWin::deletedId() const {
    return property("delId").toString();
}

// The id is stored before close(), because the caller looks for it once the popup has closed.
void CUserNameSelWin::onItemSel(QString id) {
    setProperty("selId", id);
    close();
}

void CUserNameSelWin::onItemDel(QString id) {
    setProperty("delId", id);
    close();
}
