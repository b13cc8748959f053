/*
 * Shows one file as a row of icon, name, error mark, sender, time and size, or serves as the
 * column header in a larger font. The setters store their value in a member and pass it on only
 * when the label exists. buildChildren() creates the widgets and fills them from those members,
 * and dropChildren() forgets them again, so a row can be set up before it is built and rebuilt
 * without loss.
 */
#include "HistoryFileItem.h"

#include <QImage>
#include <QPixmap>

#include "HistoryLooks.h"
#include "HistoryView.h"
#include "UI/Core/FileIcon.h"
#include "UI/Core/Label.h"
#include "UI/Core/SkinFolder.h"

namespace {

// Used for the fixed height and for contentHeight(), which must agree.
const int kHeight = 40;

CLabel* fileRowLabel(const char* name) {
    auto* label = new CLabel;
    label->setObjectName(QLatin1String(name));
    // File names and senders are shown as they are; the row answers
    // right-clicks on them.
    label->setOpenExternalLinks(false);
    label->setContextMenuPolicy(Qt::NoContextMenu);
    // The columns keep their widths whatever the text.
    label->setAutoWidth(false);
    setHistoryFont(label, 12, QColor(QStringLiteral("#ff676966")));
    return label;
}

}  // namespace

CHistoryFileItem::CHistoryFileItem(QWidget* parent) : CHistoryItem(parent) {
    setObjectName(QStringLiteral("CHistoryFileItem"));
    setRowKind(FileKind);
    setFixedHeight(kHeight);
    boxLayout()->setContentsMargins(13, 0, 10, 0);
}

void CHistoryFileItem::buildChildren() {
    styleOnce(this, [](CStyleManager& style) {
        style.setBorderSize(CBorderSize(0, 0, 0, 1));
        style.setBorderColor(QColor(QStringLiteral("#ffeaeaea")));
    });
    auto* line = new CHBoxLayout;
    line->setObjectName(QStringLiteral("fileLine"));
    m_iconLabel = fileRowLabel("iconLabel");
    line->addWidget(m_iconLabel);
    line->addSpacing(22);
    m_nameLabel = fileRowLabel("nameLabel");
    m_nameLabel->setMinimumWidth(270);
    m_nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The name takes the spare width while the right block stays fixed, so sender, time and size
    // line up from row to row.
    line->addWidget(m_nameLabel, 1);

    auto* right = new CHBoxLayout;
    right->setObjectName(QStringLiteral("rightBlock"));
    // The margins leave 280 of the 320 px; the parts inside need 20 + 3 + 65 + 15 + 65 + 25 + 60 =
    // 253.
    right->setFixedWidth(320);
    right->boxLayout()->setContentsMargins(25, 0, 15, 0);
    // The box keeps its 20 px when the mark is hidden, so the sender column does not shift.
    auto* errorBox = new CHBoxLayout;
    errorBox->setFixedWidth(20);
    m_errorMark = new CWidget;
    m_errorMark->setObjectName(QStringLiteral("errorMark"));
    const QString mark = uiSkinFolder() + QStringLiteral("/MsgHistoryWin/error.png");
    styleOnce(m_errorMark,
              [&mark](CStyleManager& style) { style.setBackgroundImage(mark, true, true); });
    // In its box before it is shown: a mark shown without a parent would
    // flash up as a window of its own.
    errorBox->addWidget(m_errorMark, 0, Qt::AlignCenter);
    m_errorMark->setVisible(m_errorVisible);
    right->addWidget(errorBox);
    right->addSpacing(3);
    m_senderLabel = fileRowLabel("senderLabel");
    m_senderLabel->setFixedWidth(65);
    right->addWidget(m_senderLabel);
    right->addSpacing(15);
    m_timeLabel = fileRowLabel("timeLabel");
    m_timeLabel->setFixedWidth(65);
    right->addWidget(m_timeLabel);
    right->addSpacing(25);
    m_sizeLabel = fileRowLabel("sizeLabel");
    m_sizeLabel->setFixedWidth(60);
    m_sizeLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    right->addWidget(m_sizeLabel);
    line->addWidget(right);
    addWidget(line);

    // Values set before the build reach the labels here. This has to follow the creation of all
    // the labels, because showIcon() and applyHeaderLook() use them without a null check.
    m_nameLabel->setText(m_fileName);
    m_senderLabel->setText(m_sender);
    m_timeLabel->setText(m_time);
    m_sizeLabel->setText(m_size);
    if (m_iconSet) {
        showIcon();
    }
    if (m_headerLook) {
        applyHeaderLook();
    }
}

// The stored values stay. With the pointers null, the setters only record new values until the
// next build.
void CHistoryFileItem::dropChildren() {
    m_iconLabel = nullptr;
    m_nameLabel = nullptr;
    m_senderLabel = nullptr;
    m_timeLabel = nullptr;
    m_sizeLabel = nullptr;
    m_errorMark = nullptr;
}

// The row is its own click target, not one of its labels; the cast is needed because the method is
// const.
QList<QObject*> CHistoryFileItem::clickChildren() const {
    return {const_cast<CHistoryFileItem*>(this)};
}

// Also chooses the icon from the name, so a different icon must be set after this call.
void CHistoryFileItem::setFileName(const QString& name) {
    m_fileName = name;
    if (m_nameLabel) {
        m_nameLabel->setText(name);
    }
    setIcon(name);
}

void CHistoryFileItem::setIcon(const QString& fileName) {
    m_iconName = fileName;
    // The mode is captured now: after setListItemMode(false) a name set here gives the text icon,
    // while switching the mode later leaves the choice as it was.
    m_iconAsText = !m_listItemMode;
    m_iconSet = true;
    if (m_iconLabel) {
        showIcon();
    }
}

void CHistoryFileItem::showIcon() {
    if (m_iconAsText) {
        m_iconLabel->setText(tr("图标"));
        return;
    }
    QImage icon;
    CFileIcon().loadIcon(m_iconName, icon);
    m_iconLabel->setPixmap(QPixmap::fromImage(icon));
    // Fixes the label to the picture's size; an image that stays null measures 0 x 0, so the label
    // then takes no room.
    m_iconLabel->setFixedSize(icon.size());
}

void CHistoryFileItem::setSender(const QString& sender) {
    m_sender = sender;
    if (m_senderLabel) {
        m_senderLabel->setText(sender);
    }
}

void CHistoryFileItem::setTime(const QString& time) {
    m_time = time;
    if (m_timeLabel) {
        m_timeLabel->setText(time);
    }
}

void CHistoryFileItem::setSize(const QString& size) {
    m_size = size;
    if (m_sizeLabel) {
        m_sizeLabel->setText(size);
    }
}

void CHistoryFileItem::setErrorVisible(bool visible) {
    m_errorVisible = visible;
    if (m_errorMark) {
        m_errorMark->setVisible(visible);
    }
}

// Switching on only records the flag; a header look applied earlier stays. Switching off changes
// the side margins from 13 and 10 to 15 and 6 at once, but the fonts wait for the build if there
// are no labels yet.
void CHistoryFileItem::setListItemMode(bool on) {
    m_listItemMode = on;
    if (on) {
        return;
    }
    m_headerLook = true;
    boxLayout()->setContentsMargins(15, 0, 6, 0);
    if (isBuilt()) {
        applyHeaderLook();
    }
}

void CHistoryFileItem::applyHeaderLook() {
    for (CLabel* label : {m_iconLabel, m_nameLabel, m_senderLabel, m_timeLabel, m_sizeLabel}) {
        // The label's own manager keeps its colour and family.
        CStyleManager(label).setFontSize(14);
    }
    // Removes the 1 px line that buildChildren() gives the row.
    CStyleManager(this).setBorderWidth(0);
}

// Asking for a label forces the build, so use the setters when only a value changes.
CLabel* CHistoryFileItem::iconLabel() {
    ensureBuilt();
    return m_iconLabel;
}

CLabel* CHistoryFileItem::nameLabel() {
    ensureBuilt();
    return m_nameLabel;
}

CLabel* CHistoryFileItem::senderLabel() {
    ensureBuilt();
    return m_senderLabel;
}

CLabel* CHistoryFileItem::timeLabel() {
    ensureBuilt();
    return m_timeLabel;
}

CLabel* CHistoryFileItem::sizeLabel() {
    ensureBuilt();
    return m_sizeLabel;
}

CWidget* CHistoryFileItem::errorMark() {
    ensureBuilt();
    return m_errorMark;
}

// Attaching again does not double the filter, as Qt first removes an earlier installation of the
// same object.
void CHistoryFileItem::attachToView(CHistoryView* view) {
    CHistoryItem::attachToView(view);
    // The row itself reports its clicks, built or not.
    installEventFilter(this);
}

int CHistoryFileItem::contentHeight(int) const {
    return kHeight;
}

// Narrows the row to the view; the height is not changed. With a width of 700 and a rowWidth() of
// 650, both limits are pinned to 650 so that adjustSize() must settle there, then released so the
// row can grow again. The resize calls this method once more through resizeEvent(), where 650 <
// 650 is false and the recursion ends.
bool CHistoryFileItem::updateItemHeight() {
    CHistoryView* list = view();
    if (list && list->rowWidth() < width()) {
        const int maxWidth = maximumWidth();
        setMaximumWidth(list->rowWidth());
        setMinimumWidth(list->rowWidth());
        updateGeometry();
        adjustSize();
        setMaximumWidth(maxWidth);
        setMinimumWidth(0);
    }
    return true;
}

void CHistoryFileItem::onViewReize() {
    updateItemHeight();
}

void CHistoryFileItem::resizeEvent(QResizeEvent* event) {
    CHistoryItem::resizeEvent(event);
    updateItemHeight();
}
