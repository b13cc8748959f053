/*
 * Stores what a list row shows and passes it on to the row's child widgets if they have been
 * built. Most setters take the same path: the m_parts bits tell whether the layout has the widget,
 * the value goes into a member, and the widget is updated if m_widgets holds it. The apply methods
 * work from stored values alone, so they can also run after a build. The two slot setters go the
 * other way and build the children first.
 */
#include "BaseListItem.h"

#include <QCheckBox>
#include <QListWidget>

#include "HeadButton.h"
#include "HeadWidgetManager.h"
#include "LabelEx.h"
#include "NewMsgTipBox.h"
#include "PushButton.h"

// Without tracking, Qt delivers mouse moves only while a button is held down.
CBaseListItem::CBaseListItem(QWidget* parent) : CWidget(parent) {
    setMouseTracking(true);
}

// An item inside a list belongs to the QListWidget, which deletes it. m_listItem is dereferenced
// here, so it must be null or still alive when the row goes.
CBaseListItem::~CBaseListItem() {
    // An item that never joined a list is still the row's own.
    if (m_listItem && !m_listItem->listWidget()) {
        delete m_listItem;
    }
}

// Allocates on first use, even for a plain read; test m_extra first where a default would do.
CBaseListItem::Extra& CBaseListItem::extra() {
    if (!m_extra) {
        m_extra.reset(new Extra);
    }
    return *m_extra;
}

// Changes the label's text only; m_name keeps its value.
void CBaseListItem::setNameLabelText(const QString& text) {
    if (!has(PartName)) {
        return;
    }
    m_nameText = text;
    if (m_widgets && m_widgets->nameLabel) {
        m_widgets->nameLabel->setText(text);
    }
}

void CBaseListItem::setSubLabelText(const QString& text) {
    if (!has(PartSub)) {
        return;
    }
    m_subLabelText = text;
    if (m_widgets && m_widgets->subLabel) {
        m_widgets->subLabel->setText(text);
    }
}

void CBaseListItem::setTimeLabelText(const QString& text) {
    if (!has(PartTime)) {
        return;
    }
    m_timeLabelText = text;
    if (m_widgets && m_widgets->timeLabel) {
        m_widgets->timeLabel->setText(text);
    }
}

QSize CBaseListItem::currentHeadSize() const {
    if (m_widgets && m_widgets->head) {
        return m_widgets->head->size();
    }
    // With width 40 and height 30, a size that was set gives 40x30; otherwise the head is a square
    // of the height, 30x30.
    return m_headSizeSet ? QSize(m_headWidth, m_headHeight) : QSize(m_headHeight, m_headHeight);
}

void CBaseListItem::setHeadImage(const QString& path, bool masked) {
    if (!has(PartHead)) {
        return;
    }
    m_headPath = path;
    m_headMasked = masked;
    m_headImageSet = true;
    m_headSizeLast = false;
    // The mask size is fixed at this moment; a later resize does not alter it until the image is
    // set again.
    m_headMaskSize = currentHeadSize();
    applyHeadImage();
}

void CBaseListItem::applyHeadImage() {
    if (!m_headImageSet || !m_widgets || !m_widgets->head) {
        return;
    }
    if (m_headMasked) {
        // The call takes a pointer, so it gets a copy and m_headMaskSize cannot be changed through
        // it.
        QSize size = m_headMaskSize;
        m_widgets->head->setHeadImage(m_headPath, CHeadWidgetManager::maskPath(), &size);
    } else {
        m_widgets->head->setImage(m_headPath);
    }
}

void CBaseListItem::showNoDisturbIcon(bool show) {
    if (!has(PartNoDisturb)) {
        return;
    }
    m_noDisturbShown = show;
    if (m_widgets && m_widgets->noDisturbIcon) {
        m_widgets->noDisturbIcon->setVisible(show);
    }
}

void CBaseListItem::showTopIcon(bool show) {
    if (!has(PartTop)) {
        return;
    }
    m_topShown = show;
    if (m_widgets && m_widgets->topIcon) {
        m_widgets->topIcon->setVisible(show);
    }
}

void CBaseListItem::showDelButton(bool show) {
    if (!has(PartDel)) {
        return;
    }
    m_delShown = show;
    if (m_widgets && m_widgets->delButton) {
        m_widgets->delButton->setVisible(show);
    }
}

void CBaseListItem::checkCheckBox(bool check) {
    if (has(PartCheckBox)) {
        setBoxChecked(check);
    }
}

// QCheckBox emits stateChanged only on a real change; the branch for unbuilt rows compares by hand
// to behave alike.
void CBaseListItem::setBoxChecked(bool checked) {
    if (m_widgets && m_widgets->checkBox) {
        // The box's stateChanged reaches the row's slot.
        m_widgets->checkBox->setChecked(checked);
        return;
    }
    if (m_boxChecked != checked) {
        // Stored before the call, so boxStateChanged() already sees the new value.
        m_boxChecked = checked;
        boxStateChanged(checked);
    }
}

void CBaseListItem::setBadgeCount(int n) {
    if (!has(PartBadge)) {
        return;
    }
    m_badgeCount = n;
    // Only 0 hides the badge; 5 shows it.
    m_badgeShown = n != 0;
    applyBadge();
}

void CBaseListItem::applyBadge() {
    if (m_widgets && m_widgets->badge) {
        m_widgets->badge->setCount(m_badgeCount);
        // Set last, so m_badgeShown has the final word on visibility.
        m_widgets->badge->setVisible(m_badgeShown);
    }
}

void CBaseListItem::setSubTextVisible(bool visible) {
    if (!has(PartSub)) {
        return;
    }
    m_subVisible = visible;
    if (m_widgets && m_widgets->subLabel) {
        m_widgets->subLabel->setVisible(visible);
    }
}

// Relies on buildChildren() leaving m_widgets set. The stored text is not copied to the new label,
// and the old label is not deleted.
void CBaseListItem::setNameLabel(CLabelEx* label) {
    ensureChildren();
    m_widgets->nameLabel = label;
    if (label) {
        m_parts |= PartName;
    } else {
        // Clears this one bit, for example 7 becomes 5; setNameLabelText() then does nothing.
        m_parts &= ~quint32(PartName);
    }
}

void CBaseListItem::setHeadWidget(CHeadWidget* head) {
    ensureChildren();
    m_widgets->head = head;
    if (head) {
        m_parts |= PartHead;
    } else {
        m_parts &= ~quint32(PartHead);
    }
}

// The tip widget has no layout bit, so the flag is stored for any row.
void CBaseListItem::setTipVisible(bool visible) {
    m_tipVisible = visible;
    if (m_widgets && m_widgets->tipWidget) {
        m_widgets->tipWidget->setVisible(visible);
    }
}
