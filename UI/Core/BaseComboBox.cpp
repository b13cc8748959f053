/*
 * Builds a drop-down box from a caption, an arrow and a popup holding the list of rows, and keeps
 * the chosen row as a pointer. A choice made in code and a click on a row both go through
 * showCurrent and emit sigcurrenIndex; the click emits sigSelIndex before it, which tells the
 * user's choice from a set one. Each report goes out in three forms: row, index and id. The row
 * pointer must be reset whenever its row leaves the list.
 */
#include "BaseComboBox.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "BaseListItemEx.h"
#include "BaseListWidget.h"
#include "BoxLayout.h"
#include "LabelEx.h"
#include "PushButton.h"
#include "SkinManager.h"
#include "StyleManager.h"
#include "WindowHelpers.h"

CBaseComboBox::CBaseComboBox(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    m_leftSpacer = new CWidget;
    m_leftSpacer->setFixedWidth(10);
    m_caption = new CLabelEx(0);
    m_arrow = new CPushButton;
    m_arrow->setFixedSize(11, 7);
    m_arrowArea = new CVBoxLayout;
    m_arrowArea->setFixedSize(40, 30);
    m_list = new CBaseListWidget;
    m_list->setRowHeight(m_itemHeight);

    m_popup = new CWidget(this);
    // The Popup flag makes this a window of its own, so it can reach beyond the window of the box,
    // while the box as its parent still deletes it.
    m_popup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    m_popup->setObjectName(QStringLiteral("m_cfListWidget"));
    m_popup->installEventFilter(this);
    // Hidden until the box opens it: shown here, the empty popup would
    // flash up in the screen's corner whenever a window with a box opens.
    m_popup->hide();

    auto* layout = new QHBoxLayout(this);
    layout->setMargin(1);
    layout->setSpacing(0);
    layout->addWidget(m_leftSpacer);
    layout->addWidget(m_caption);
    layout->addWidget(m_arrowArea, 0, Qt::AlignRight);
    m_arrowArea->addWidget(m_arrow, 0, Qt::AlignHCenter);

    setFixedHeight(30);
    setFixed(true);

    auto* popupLayout = new QVBoxLayout(m_popup);
    popupLayout->setContentsMargins(1, 0, 1, 1);
    popupLayout->setSpacing(0);
    popupLayout->addWidget(m_list);

    // Matched by name at run time: a renamed signal or slot would still compile but no longer
    // connect.
    connect(m_list, SIGNAL(ItemClicked(CBaseListItemEx*)), this,
            SLOT(oncurrenIndex(CBaseListItemEx*)));
}

void CBaseComboBox::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    skin->beginGroup(QStringLiteral("CBaseSystemSettingsWin"));
    const QColor split(skin->stringValue(QStringLiteral("SplitLineColor")));
    const QColor background(skin->stringValue(QStringLiteral("NorBkcolor")));
    const QColor hover(skin->stringValue(QStringLiteral("EditHoverColor")));
    const QColor font(skin->stringValue(QStringLiteral("FontColor")));
    const QColor hot(skin->stringValue(QStringLiteral("ListItemHotBkColor")));
    const QString folder = skin->skinPath();

    setBorderWidth(1);
    setBorderColor(split);
    {
        CStyleManager style(this);
        style.setBackgroundColor(background);
        style.setHoverBorderWidth(1);
        style.setHoverBorderColor(hover);
    }
    if (m_caption) {
        CStyleManager style(m_caption);
        style.setFontFamily(QStringLiteral("Microsoft YaHei"));
        style.setFontSize(12);
        style.setFontColor(font);
    }
    if (m_arrow) {
        CStyleManager(m_arrow).setBackgroundImage(folder +
                                                  QStringLiteral("/public/arrow_down.png"));
        m_arrow->setCursor(Qt::ArrowCursor);
    }
    if (m_arrowArea) {
        CStyleManager style(m_arrowArea);
        style.setBorderSize(CBorderSize(1, 0, 0, 0));
        style.setBorderColor(split);
        style.setHoverBorderWidth(CBorderSize(1, 0, 0, 0));
        style.setHoverBorderColor(hover);
    }
    if (m_popup) {
        CStyleManager style(m_popup);
        style.setBorderWidth(1);
        style.setBorderColor(split);
    }
    if (m_list) {
        m_list->setRowBkColor(background);
        m_list->setCaptionRowBkColor(background);
        m_list->setItemSelectedColor(hot);
        m_list->setItemHoverColor(hot);
        m_list->setBkColor(background);
    }
}

bool CBaseComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_popup && event->type() == QEvent::WindowDeactivate) {
        m_popup->hide();
    }
    return CFrame::eventFilter(watched, event);
}

void CBaseComboBox::mousePressEvent(QMouseEvent* event) {
    // The box opens and closes its popup; it is never dragged.
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (m_popup->isHidden()) {
        const int rows = m_itemHeight * m_list->count();
        // As wide as the box, and as high as its rows up to a limit: 10 rows of 30 give 301, 14
        // rows would need 420 and get 400. The added pixel makes up for the bottom margin of the
        // popup's layout.
        m_popup->setFixedSize(width(), rows <= 400 ? rows + 1 : 400);
        // The popup is placed in screen coordinates, so the lower left corner of the box is
        // converted first.
        const QPoint below = mapToGlobal(QPoint(0, height()));
        moveOnScreen(m_popup, below, below);
        m_popup->show();
    } else {
        m_popup->hide();
    }
}

// Only reports: m_current and the caption are left as they are. removeItem clears both before it
// comes here.
void CBaseComboBox::reportNoCurrent() {
    emit sigcurrenIndex(static_cast<CBaseListItemEx*>(nullptr));
    emit sigcurrenIndex(-1);
    emit sigcurrenIndex(QString());
}

void CBaseComboBox::showCurrent(CBaseListItemEx* row) {
    m_current = row;
    // The caption shows the id; addItem and setItemText keep it equal to the row's text.
    m_caption->setText(row->id());
    m_list->setMarkedRow(row);
    m_list->setCurrentRow(-1);
}

void CBaseComboBox::selectRow(CBaseListItemEx* row, int index) {
    if (!row || index < 0) {
        reportNoCurrent();
        return;
    }
    showCurrent(row);
    emit sigcurrenIndex(row);
    emit sigcurrenIndex(index);
    emit sigcurrenIndex(row->id());
}

void CBaseComboBox::setCurrentIndex(int index) {
    // In a list of 3, both -1 and 3 end here as no choice.
    if (index < 0 || index >= m_list->count()) {
        reportNoCurrent();
        return;
    }
    selectRow(m_list->rowAt(index), index);
}

int CBaseComboBox::currentIndex() const {
    // Looked up on each call instead of stored, so adding or removing other rows needs no
    // correction.
    return m_current ? m_list->indexOfRow(m_current) : -1;
}

void CBaseComboBox::oncurrenIndex(CBaseListItemEx* item) {
    if (!item) {
        return;
    }
    showCurrent(item);
    // Index and id are read before the first signal, so they describe the row as it was clicked
    // even if a handler changes the list.
    const int index = m_list->indexOfRow(item);
    const QString id = item->id();
    emit sigSelIndex(item);
    emit sigSelIndex(index);
    emit sigSelIndex(id);
    emit sigcurrenIndex(item);
    emit sigcurrenIndex(index);
    emit sigcurrenIndex(id);
    m_popup->hide();
}

void CBaseComboBox::addItem(const QString& text, const QVariant& data) {
    auto* row = new CBaseListItemEx(9);
    row->setTextIndent(m_itemTextIndent);
    row->setPlainText(text);
    // The text doubles as the id, so items of equal text differ only by row, index or data.
    row->setId(text);
    row->setData(data);
    m_list->addRow(row);
    // Each added item becomes the current one and is reported: after A, B and C the box shows C
    // and the handlers have run for all three. To start with another item, set the index after
    // filling the box.
    selectRow(row, m_list->indexOfRow(row));
}

void CBaseComboBox::removeItem(int index) {
    const int current = currentIndex();
    // When another row goes, the choice stays and nothing is reported.
    if (index != current) {
        m_list->removeRow(m_list->rowAt(index));
        return;
    }
    m_list->removeRow(m_current);
    // Dropped before any signal goes out, so that a handler asking for currentIndex does not look
    // up a removed row.
    m_current = nullptr;
    m_caption->setText(QString());
    const int count = m_list->count();
    // The row that moved into the gap is chosen, or else the last one. Of three rows, removing 1
    // chooses the new 1 and removing 2 chooses 1; removing the only row gives -1, which reports no
    // choice.
    setCurrentIndex(current < count ? current : count - 1);
}

bool CBaseComboBox::setItemText(int index, const QString& text) {
    CBaseListItemEx* row = m_list->rowAt(index);
    if (!row) {
        return false;
    }
    row->setId(text);
    row->setPlainText(text);
    // The caption holds its own copy of the text. The choice is still the same row, so no signal
    // is sent.
    if (row == m_current) {
        m_caption->setText(text);
    }
    return true;
}

// Sends no signal, unlike the removal of the current row; listeners do not learn from here that
// the choice is gone.
void CBaseComboBox::clear() {
    m_list->clearAll();
    m_current = nullptr;
    m_caption->setText(QString());
}

void CBaseComboBox::setItemTextIndent(int px) {
    // Read by addItem when it makes a row, so it applies to rows added from now on.
    m_itemTextIndent = px;
}

void CBaseComboBox::setCaptionIndent(int px) {
    // The indent is the width of the spacer before the caption, 10 until it is changed here.
    m_leftSpacer->setFixedWidth(px);
}
