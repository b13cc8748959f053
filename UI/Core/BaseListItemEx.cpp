/*
 * Keeps every value of a list row in members and makes the child widgets only when the row is
 * first shown, measured or asked for one of them. buildLayout turns the type into a set of part
 * flags, and most setters test those flags, store the value and touch a widget only if it already
 * exists. buildChildren later runs the builder for the type, and applyStoredValues replays the
 * stored values onto the new widgets, so setters may run before or after building. A new value
 * therefore needs both halves: the setter and the replay. Clicks on child widgets come in through
 * slots, which emit signals carrying the row, and in some cases its id.
 */
#include "BaseListItemEx.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>

#include "HeadButton.h"
#include "HeadWidgetManager.h"
#include "HeadWidgetManagerEx.h"
#include "LabelEx.h"
#include "ListRowItem.h"
#include "NewMsgTipBox.h"
#include "ProgressBar.h"
#include "PushButton.h"
#include "SkinManager.h"
#include "StyleManager.h"

namespace {
const char kReserve[] = "reserve";

}  // namespace

// The skin subscription comes with the child widgets.
CBaseListItemEx::CBaseListItemEx(int type, QWidget* parent)
    : CBaseListItem(parent), CSkin(Deferred()) {
    buildLayout(type);
}

// buildLayout has to run before copyFrom, because copyFrom asks has() for each part and copies
// only those this row's layout contains. No widgets are made, so the copy stays as cheap as any
// unbuilt row until it is shown.
CBaseListItemEx::CBaseListItemEx(const CBaseListItemEx& other)
    : CBaseListItem(nullptr), CSkin(Deferred()) {
    buildLayout(other.m_itemType);
    copyFrom(other);
}

CBaseListItemEx::~CBaseListItemEx() = default;

void CBaseListItemEx::buildLayout(int type) {
    // Out-of-range types are corrected before they are stored, so 0 or 15 becomes 3 here and
    // buildChildren later picks the same conversation layout through its own default branch.
    if (type < 1 || type > 14) {
        type = 3;
    }
    m_itemType = type;
    switch (type) {
        case 1:
        case 14:
            // The part flags are the contract between this switch and the setters: a setter whose
            // part is missing returns without storing anything. Adding a widget to a builder also
            // means adding its flag here, or its setter stays without effect.
            m_parts = PartHead | PartName | PartCheckBox | PartRedDot | PartIndent;
            break;
        case 2:
        case 13:
            m_parts = PartName | PartIndent;
            m_groupRow = true;
            break;
        case 4:
            m_parts = PartHead | PartName | PartIndent;
            break;
        case 5:
            m_parts = PartHead | PartName | PartDel | PartSplit | PartIndent;
            m_indent = 7;
            break;
        case 6:
            m_parts = PartTree | PartName | PartIndent;
            m_groupRow = true;
            m_treeState = 1;
            break;
        case 7:
            m_parts = PartHead | PartName | PartSub | PartIndent;
            break;
        case 8:
            m_parts = PartHead | PartName | PartAccept | PartIndent;
            break;
        case 9:
            m_parts = PartMark | PartPlain | PartTextIndent;
            break;
        case 10:
            m_parts = PartFile | PartSplit;
            break;
        case 11:
            m_parts = PartHead | PartName | PartSub | PartSplit;
            break;
        case 12:
            m_parts = PartCaption;
            // The height is fixed now, not in the builder, so the row already has its height while
            // its label does not exist.
            setFixedHeight(25);
            break;
        default:
            m_parts = PartHead | PartName | PartSub | PartTime | PartNoDisturb | PartTop |
                      PartBadge | PartRedDot | PartIndent;
            break;
    }
    // Guarded so that a second call keeps the item already made.
    if (!m_listItem) {
        m_listItem = new CListRowItem;
    }
}

bool CBaseListItemEx::event(QEvent* event) {
    // Every new widget asks to be polished; a row not yet built is polished
    // when it is first shown instead, so tens of thousands of rows waiting
    // in a list cost the event loop nothing.
    if (event->type() == QEvent::PolishRequest && !isBuilt()) {
        // Returning true reports the request as handled, so the base class does not see it. Once
        // the row is built, the same event takes the normal path below.
        return true;
    }
    return CBaseListItem::event(event);
}

// The children are made before the base class shows the row, so it appears complete. Hiding an
// unbuilt row builds nothing.
void CBaseListItemEx::setVisible(bool visible) {
    // Shown for the first time (outside a list too): the children are needed.
    if (visible) {
        ensureChildren();
    }
    CBaseListItem::setVisible(visible);
}

QSize CBaseListItemEx::sizeHint() const {
    // A layout asking for the row's size needs its children.
    const_cast<CBaseListItemEx*>(this)->ensureChildren();
    return CBaseListItem::sizeHint();
}

void CBaseListItemEx::buildChildren() {
    // The holder must exist before the builders run, and applyStoredValues dereferences it without
    // a check.
    m_widgets.reset(new CListRowWidgets);
    switch (m_itemType) {
        case 1:
        case 14:
            buildHeadRow();
            break;
        case 2:
        case 13:
            buildCaption();
            break;
        case 4:
            buildLargeName();
            break;
        case 5:
            buildDeleteRow();
            break;
        case 6:
            buildDepartment();
            break;
        case 7:
            buildTreeUser();
            break;
        case 8:
            buildFriendRequest();
            break;
        case 9:
            buildPlainText();
            break;
        case 10:
            buildSharedFile();
            break;
        case 11:
            buildPreviewCard();
            break;
        case 12:
            buildCaptionLabel();
            break;
        default:
            buildConversation();
            break;
    }
    setMaximumWidth(3000);
    // Order matters from here on: stored values first, then the skin, and the observer last, so
    // that rowBuilt is given a finished row.
    applyStoredValues();
    // This makes up for the Deferred() passed in the constructors. Without it the row would be
    // skinned once below but not be on the manager's list for later skin changes.
    if (CSkinManager* manager = CSkinManager::instance()) {
        manager->addSkin(this);
    }
    updateSkin();
    if (m_observer) {
        m_observer->rowBuilt(this);
    }
}

// Replays what the setters stored while there were no widgets. Each widget pointer is tested
// because a layout creates only some of them, and empty texts are skipped so that a label keeps
// what its builder gave it.
void CBaseListItemEx::applyStoredValues() {
    CListRowWidgets& w = *m_widgets;
    if (w.head) {
        if (!m_headId.isEmpty()) {
            w.head->setHeadId(m_headId);
        }
        // In the order the calls came: a masked image resizes the head.
        if (m_headSizeSet && !m_headSizeLast) {
            w.head->setHeadSize(m_headWidth, m_headHeight);
        }
        applyHeadImage();
        if (m_headSizeSet && m_headSizeLast) {
            w.head->setHeadSize(m_headWidth, m_headHeight);
        }
        // Runs after the stored image, so a head requested through setHeadOf is the last one
        // applied.
        applyHeadOf();
    }
    if (w.nameLabel && !m_nameText.isEmpty()) {
        w.nameLabel->setText(m_nameText);
    }
    if (w.subLabel) {
        if (!m_subLabelText.isEmpty()) {
            w.subLabel->setText(m_subLabelText);
        }
        // Has to follow the setText above, since it replaces the plain text with the HTML when the
        // second line was set as HTML.
        applySubTextFormat();
        if (!m_subVisible) {
            w.subLabel->setVisible(false);
        }
    }
    if (w.timeLabel && !m_timeLabelText.isEmpty()) {
        w.timeLabel->setText(m_timeLabelText);
    }
    if (w.indentSpacer) {
        w.indentSpacer->setFixedSize(m_indent, 2);
    }
    if (w.noDisturbIcon) {
        w.noDisturbIcon->setVisible(m_noDisturbShown);
    }
    if (w.topIcon) {
        w.topIcon->setVisible(m_topShown);
    }
    if (w.delButton) {
        w.delButton->setVisible(m_delShown);
    }
    if (w.checkBox) {
        // Signals are blocked so that restoring the stored check state is not taken for a click,
        // which would report a selection nobody made.
        w.checkBox->blockSignals(true);
        w.checkBox->setChecked(m_boxChecked);
        w.checkBox->blockSignals(false);
        w.checkBox->setEnabled(m_checkBoxEnabled);
        w.checkBox->setVisible(m_checkBoxShown);
    }
    applyBadgeAndDot();
    // The badge sits at the head's upper right corner: with a head height of 40 it goes to x = 35,
    // y = 7. It is raised because it overlaps the head. Keep this the same as in setHeadSize.
    if (w.badge && m_headSizeSet) {
        w.badge->move(m_headHeight - 5, 7);
        w.badge->raise();
    }
    if (w.acceptButton) {
        // Passing the stored flag back through the setter is enough, because the button now exists
        // and the setter updates its text and enabled state.
        setAccepted(m_accepted);
    }
    if (w.selectMark) {
        w.selectMark->setVisible(!m_markHidden);
    }
    // m_extra is null on rows for which no such value was set, so these rarer values are read only
    // behind this test.
    if (m_extra) {
        const Extra& e = *m_extra;
        if (w.plainLabel && !e.plainText.isEmpty()) {
            w.plainLabel->setText(e.plainText);
        }
        if (w.textIndentSpacer) {
            w.textIndentSpacer->setFixedWidth(e.textIndent);
        }
        if (w.fileNameLabel) {
            w.fileNameLabel->setText(e.fileName);
            w.fileSizeLabel->setText(e.fileSize);
            w.fileTimeLabel->setText(e.fileTime);
            w.fileOwnerLabel->setText(e.fileOwner);
            if (!e.fileIcon.isEmpty()) {
                CStyleManager(w.fileIcon).setBackgroundImage(e.fileIcon);
            }
            // 0 stands for no progress recorded, which is why setFileProgress refuses values below
            // 1.
            if (e.fileProgress > 0) {
                w.progressBar->setValue(e.fileProgress);
            }
        }
        if (w.captionLabel && !e.caption.isEmpty()) {
            w.captionLabel->setText(e.caption);
            w.captionLabel->setMaximumWidth(3000);
        }
        // A negative size means that setLabelFont was not called, and the label keeps its
        // builder's font.
        if (w.nameLabel && e.labelFontSize >= 0) {
            setLabelFont(e.labelFontSize, e.labelFontColor);
        }
    }
    // Kept outside the m_extra block: a shared file row with no extra values still needs its
    // default state applied, or the wrong buttons could show.
    if (w.progressBar) {
        applyFileState();
    }
}

void CBaseListItemEx::applyBadgeAndDot() {
    applyBadge();
    if (m_widgets && m_widgets->redDot) {
        m_widgets->redDot->setVisible(m_redDotShown);
    }
}

// --- shared operations ----------------------------------------------------

void CBaseListItemEx::setId(const QString& id) {
    // The old id is copied before the member changes because the observer needs both: it can read
    // the new one from the row and gets the old one as an argument. Setting the same id again is
    // not reported.
    const QString old = m_id;
    m_id = id;
    if (has(PartHead)) {
        m_headId = id;
        if (m_widgets && m_widgets->head) {
            m_widgets->head->setHeadId(id);
        }
    }
    if (m_observer && old != id) {
        m_observer->rowIdChanged(this, old);
    }
}

void CBaseListItemEx::setName(const QString& name) {
    if (!has(PartName)) {
        return;
    }
    // The label text and m_name are kept apart: name() returns m_name, while applyStoredValues
    // fills the label from m_nameText.
    setNameLabelText(name);
    m_name = name;
}

CLabelEx* CBaseListItemEx::nameLabel() {
    ensureChildren();
    return m_widgets->nameLabel;
}

void CBaseListItemEx::setSubText(const QString& text) {
    if (!has(PartSub)) {
        return;
    }
    setSubLabelText(text);
    m_subText = text;
    m_subHtml = false;
}

void CBaseListItemEx::setSubTextHtml(const QString& html) {
    if (!has(PartSub)) {
        return;
    }
    setSubLabelText(html);
    m_subText = html;
    // The flag must be set before applySubTextFormat, which does nothing while it is false.
    m_subHtml = true;
    applySubTextFormat();
}

void CBaseListItemEx::applySubTextFormat() {
    // The kit's label shows everything as plain text; HTML of the caller's
    // own goes to the toolkit's label as rich text.
    if (m_subHtml && m_widgets && m_widgets->subLabel) {
        QLabel* label = m_widgets->subLabel;
        label->setTextFormat(Qt::RichText);
        // The qualified call goes past CLabelEx's own setText to QLabel's, and the format is set
        // first so that the text is read as rich text.
        label->QLabel::setText(m_subText);
    }
}

void CBaseListItemEx::setTime(const QString& text) {
    if (!has(PartTime)) {
        return;
    }
    setTimeLabelText(text);
    m_time = text;
}

void CBaseListItemEx::setHead(const QString& path, bool masked) {
    if (!has(PartHead)) {
        return;
    }
    setHeadImage(path, masked);
    if (m_widgets && m_widgets->badge) {
        m_widgets->badge->raise();
    }
}

void CBaseListItemEx::setHeadOf(const QString& id, int kind) {
    if (!has(PartHead)) {
        return;
    }
    // Stored even when the row is unbuilt; applyStoredValues then makes the request once the head
    // widget exists.
    m_headOfId = id;
    m_headOfKind = kind;
    applyHeadOf();
}

void CBaseListItemEx::applyHeadOf() {
    // Leaves without a request when no head was asked for (kind below 0) or there is no widget yet
    // to receive one.
    if (m_headOfKind < 0 || !m_widgets || !m_widgets->head) {
        return;
    }
    if (CHeadWidgetManagerEx* heads = CHeadWidgetManagerEx::instance()) {
        heads->setHead(m_widgets->head, m_headOfId, m_headOfKind);
    }
    // The badge is brought back to the front, since it lies over the head.
    if (m_widgets->badge) {
        m_widgets->badge->raise();
    }
}

// The size is recorded for any layout, without a part test. m_headSizeLast notes that the size
// came after the image, so that applyStoredValues can repeat the two in the same order.
void CBaseListItemEx::setHeadSize(int width, int height) {
    m_headWidth = width;
    m_headHeight = height;
    m_headSizeSet = true;
    m_headSizeLast = true;
    if (!m_widgets) {
        return;
    }
    if (m_widgets->head) {
        m_widgets->head->setHeadSize(width, height);
    }
    if (m_widgets->badge) {
        m_widgets->badge->move(height - 5, 7);
        m_widgets->badge->raise();
    }
}

CHeadWidget* CBaseListItemEx::headWidget() {
    ensureChildren();
    return m_widgets->head;
}

void CBaseListItemEx::setIndent(int px) {
    if (!has(PartIndent)) {
        return;
    }
    m_indent = px;
    if (m_widgets && m_widgets->indentSpacer) {
        m_widgets->indentSpacer->setFixedSize(px, 2);
    }
}

// Badge and red dot exclude each other. With n = 5 and no-disturb off, the badge is shown and the
// dot hidden; with no-disturb on, it is the other way round; with n = 0 both are hidden. The count
// itself is kept in either case, so unreadCount() stays right while the badge is hidden.
void CBaseListItemEx::setUnreadCount(int n) {
    if (has(PartBadge)) {
        m_unreadCount = n;
        m_badgeCount = n;
        m_badgeShown = n > 0 && !m_noDisturb;
    }
    if (has(PartRedDot)) {
        m_redDotShown = n > 0 && m_noDisturb;
    }
    applyBadgeAndDot();
}

void CBaseListItemEx::setNoDisturb(bool on) {
    if (has(PartNoDisturb)) {
        // m_noDisturb changes only on layouts that have this part, and the visibility below is
        // derived from the member, not from the argument.
        showNoDisturbIcon(on);
        m_noDisturb = on;
    }
    // By the flag alone: the conversation list settles both by the count next.
    if (has(PartBadge)) {
        // The count is not looked at here, so call setUnreadCount after this method: with a count
        // of 0, turning no-disturb off shows the badge until that call hides it.
        m_badgeShown = !m_noDisturb;
    }
    if (has(PartRedDot)) {
        m_redDotShown = m_noDisturb;
    }
    if (m_widgets && m_widgets->badge) {
        m_widgets->badge->setVisible(m_badgeShown);
    }
    if (m_widgets && m_widgets->redDot) {
        m_widgets->redDot->setVisible(m_redDotShown);
    }
}

void CBaseListItemEx::setTopIconVisible(bool visible) {
    showTopIcon(visible);
}

void CBaseListItemEx::setRedDotVisible(bool visible) {
    if (!has(PartRedDot)) {
        return;
    }
    m_redDotShown = visible;
    if (m_widgets && m_widgets->redDot) {
        m_widgets->redDot->setVisible(visible);
    }
}

void CBaseListItemEx::setDelButtonVisible(bool visible) {
    showDelButton(visible);
}

void CBaseListItemEx::setCheckBoxVisible(bool visible) {
    if (!has(PartCheckBox)) {
        return;
    }
    m_checkBoxShown = visible;
    if (m_widgets && m_widgets->checkBox) {
        m_widgets->checkBox->setVisible(visible);
    }
}

void CBaseListItemEx::setCheckBoxEnabled(bool enabled) {
    if (!has(PartCheckBox)) {
        return;
    }
    m_checkBoxEnabled = enabled;
    if (m_widgets && m_widgets->checkBox) {
        m_widgets->checkBox->setEnabled(enabled);
    }
}

// Ignored while the box is hidden, so show the box first and check it afterwards; copyFrom depends
// on that order.
void CBaseListItemEx::setChecked(bool checked) {
    if (!has(PartCheckBox) || !m_checkBoxShown) {
        return;
    }
    setBoxChecked(checked);
    m_selected = checked;
}

void CBaseListItemEx::boxStateChanged(bool checked) {
    // Translates the hook's bool into Qt's check state (2 or 0), so that it shares the slot below.
    selClicked(checked ? int(Qt::Checked) : int(Qt::Unchecked));
}

void CBaseListItemEx::selClicked(int state) {
    // Any state other than 0 counts as checked, a partial check (1) included. Both members are
    // updated before the early return, so isChecked() is right even when no signal follows.
    m_boxChecked = state != 0;
    m_selected = state != 0;
    // A shown but disabled box marks existing members: no report.
    if (m_checkBoxShown && !m_checkBoxEnabled) {
        return;
    }
    // Both forms of the signal go out for one change, first with the id and then with the row. A
    // receiver connected to both is called twice.
    emit selClicked(m_id, m_selected);
    emit selClicked(this);
}

void CBaseListItemEx::setLabelFont(int size, const QColor& color) {
    // Only type 2 takes a label font; type 13 shares its layout but is refused here.
    if (m_itemType != 2) {
        return;
    }
    extra().labelFontSize = size;
    extra().labelFontColor = color;
    if (m_widgets && m_widgets->nameLabel) {
        CStyleManager style(m_widgets->nameLabel);
        style.setFontFamily(QStringLiteral("Microsoft YaHei"));
        style.setFontSize(size);
        style.setFontColor(color);
    }
}

void CBaseListItemEx::setTreeState(int state) {
    // Only 1 (closed) and 2 (open) are accepted; any other value leaves the current state as it
    // was.
    if (!has(PartTree) || (state != 1 && state != 2)) {
        return;
    }
    m_treeState = state;
    // The state is already stored at this point. The images need both the button and the skin
    // manager, which supplies their folder.
    if (!m_widgets || !m_widgets->treeButton || !CSkinManager::instance()) {
        return;
    }
    const QString folder = CSkinManager::instance()->skinPath();
    CStyleManager style(m_widgets->treeButton);
    if (state == 1) {
        style.setBackgroundImage(folder + QStringLiteral("/public/treeClose_n.png"));
        style.setHoverBackgroundImage(folder + QStringLiteral("/public/treeClose_h.png"));
    } else {
        style.setBackgroundImage(folder + QStringLiteral("/public/treeOpen_n.png"));
        style.setHoverBackgroundImage(folder + QStringLiteral("/public/treeOpen_h.png"));
    }
}

void CBaseListItemEx::setReserve(bool reserve) {
    m_reserve = reserve;
    // The flag lives twice, in the member that isReserve() reads and in a dynamic property
    // reachable by name. Change it only through this setter, or the two drift apart.
    setProperty(kReserve, reserve);
}

bool CBaseListItemEx::isReserve() const {
    // Asked for every row a list takes in: a property look-up by name would
    // search the widget's whole meta-object first.
    return m_reserve;
}

// Tests this row's own parts, not the other's, so the layout must be set beforehand. Values go
// through the storing setters and helpers, which works whether either row is built or not.
void CBaseListItemEx::copyFrom(const CBaseListItemEx& other) {
    setFixedSize(other.size());
    if (has(PartName)) {
        setNameLabelText(other.m_name);
        m_name = other.m_name;
    }
    if (has(PartSub)) {
        setSubLabelText(other.m_subText);
        m_subText = other.m_subText;
        m_subHtml = other.m_subHtml;
        applySubTextFormat();
    }
    if (has(PartTime)) {
        setTimeLabelText(other.m_time);
        m_time = other.m_time;
    }
    if (has(PartHead)) {
        // A built row is asked for the picture its head widget really shows, which may have come
        // from the registry and not from m_headPath. An unbuilt row can offer only the stored
        // path.
        const QString path = other.m_widgets && other.m_widgets->head
                                 ? other.m_widgets->head->imagePath()
                                 : other.m_headPath;
        setHeadSize(other.m_headWidth, other.m_headHeight);
        // The copy always shows the head round, whatever the other row used.
        setHeadImage(path, true);
    }
    if (has(PartNoDisturb)) {
        // setNoDisturb is not used here, because it would also set badge and dot by the flag
        // alone. The badge's visibility is copied as it is further down.
        showNoDisturbIcon(other.m_noDisturbShown);
        m_noDisturb = other.m_noDisturb;
    }
    if (has(PartTop)) {
        showTopIcon(other.m_topShown);
    }
    if (has(PartDel)) {
        showDelButton(other.m_delShown);
    }
    if (has(PartCheckBox)) {
        // Visibility comes first, since setChecked ignores a hidden box.
        setCheckBoxVisible(other.m_checkBoxShown);
        setChecked(other.m_selected);
    }
    if (has(PartBadge)) {
        m_badgeCount = other.m_unreadCount;
        m_unreadCount = other.m_unreadCount;
        m_badgeShown = other.m_badgeShown;
        applyBadge();
    }
    if (has(PartAccept)) {
        setAccepted(other.m_accepted);
    }
    // Assigned directly, not through setId, so no observer is told and the head keeps its own id.
    m_id = other.m_id;
    setReserve(other.isReserve());
}

// --- types 8 to 12 ----------------------------------------------------------

void CBaseListItemEx::setAccepted(bool accepted) {
    if (!has(PartAccept)) {
        return;
    }
    m_accepted = accepted;
    if (m_widgets && m_widgets->acceptButton) {
        m_widgets->acceptButton->setText(accepted ? QStringLiteral("已验证")
                                                  : QStringLiteral("接受"));
        // An accepted request disables its button, so it cannot be clicked a second time.
        m_widgets->acceptButton->setEnabled(!accepted);
    }
}

void CBaseListItemEx::setPlainText(const QString& text) {
    if (!has(PartPlain)) {
        return;
    }
    extra().plainText = text;
    if (m_widgets && m_widgets->plainLabel) {
        m_widgets->plainLabel->setText(text);
    }
}

void CBaseListItemEx::setTextIndent(int px) {
    if (!has(PartTextIndent)) {
        return;
    }
    extra().textIndent = px;
    if (m_widgets && m_widgets->textIndentSpacer) {
        m_widgets->textIndentSpacer->setFixedWidth(px);
    }
}

void CBaseListItemEx::setSelectMarkHidden(bool hidden) {
    if (!has(PartMark)) {
        return;
    }
    m_markHidden = hidden;
    if (m_widgets && m_widgets->selectMark) {
        m_widgets->selectMark->setVisible(!hidden);
    }
}

void CBaseListItemEx::setFileName(const QString& name) {
    if (!has(PartFile)) {
        return;
    }
    extra().fileName = name;
    // The file setters test only m_widgets. PartFile belongs to type 10 alone, and they count on
    // that type's builder having made all the file widgets.
    if (m_widgets) {
        m_widgets->fileNameLabel->setText(name);
    }
}

void CBaseListItemEx::setFileSize(const QString& size) {
    if (!has(PartFile)) {
        return;
    }
    extra().fileSize = size;
    if (m_widgets) {
        m_widgets->fileSizeLabel->setText(size);
    }
}

void CBaseListItemEx::setFileTime(const QString& time) {
    if (!has(PartFile)) {
        return;
    }
    extra().fileTime = time;
    if (m_widgets) {
        m_widgets->fileTimeLabel->setText(time);
    }
}

void CBaseListItemEx::setFileOwner(const QString& owner) {
    if (!has(PartFile)) {
        return;
    }
    extra().fileOwner = owner;
    if (m_widgets) {
        m_widgets->fileOwnerLabel->setText(owner);
    }
}

QString CBaseListItemEx::fileName() const {
    // Gives an empty string for other layouts and for file rows on which no extra value was set,
    // without creating m_extra.
    return has(PartFile) && m_extra ? m_extra->fileName : QString();
}

QString CBaseListItemEx::fileOwner() const {
    return has(PartFile) && m_extra ? m_extra->fileOwner : QString();
}

void CBaseListItemEx::setFileState(int state) {
    if (!has(PartFile)) {
        return;
    }
    extra().fileState = state;
    applyFileState();
}

void CBaseListItemEx::applyFileState() {
    if (!m_widgets || !m_widgets->progressBar) {
        return;
    }
    // With nothing stored the state is 1, so a new file row offers the download button.
    const int state = m_extra ? m_extra->fileState : 1;
    // At most one button is visible at a time: 1 download, 2 view, 3 pause, 4 continue. Any other
    // state hides all four. The progress bar shows only while a transfer is running or paused,
    // states 3 and 4.
    m_widgets->downloadButton->setVisible(state == 1);
    m_widgets->viewButton->setVisible(state == 2);
    m_widgets->pauseButton->setVisible(state == 3);
    m_widgets->continueButton->setVisible(state == 4);
    m_widgets->progressBar->setVisible(state == 3 || state == 4);
}

void CBaseListItemEx::setFileProgress(int percent) {
    // Values below 1 are dropped, not stored, so a call with 0 leaves the earlier progress
    // standing.
    if (!has(PartFile) || percent < 1) {
        return;
    }
    extra().fileProgress = qMin(percent, 100);
    if (m_widgets) {
        m_widgets->progressBar->setValue(percent);
    }
}

void CBaseListItemEx::setFileIcon(const QString& path) {
    if (!has(PartFile)) {
        return;
    }
    extra().fileIcon = path;
    if (m_widgets) {
        CStyleManager(m_widgets->fileIcon).setBackgroundImage(path);
    }
}

void CBaseListItemEx::setCaption(const QString& caption) {
    if (!has(PartCaption)) {
        return;
    }
    extra().caption = caption;
    // Measured in the label's own font, so the row need not exist to know it.
    QFont font(QStringLiteral("Microsoft YaHei"));
    // captionWidth() depends on this size and family matching what the label really uses; change
    // them together.
    font.setPixelSize(13);
    m_captionWidth = QFontMetrics(font).horizontalAdvance(caption);
    if (m_widgets && m_widgets->captionLabel) {
        m_widgets->captionLabel->setText(caption);
        m_widgets->captionLabel->setMaximumWidth(3000);
    }
}

// --- child widget accessors ---------------------------------------------------

QCheckBox* CBaseListItemEx::checkBox() {
    ensureChildren();
    return m_widgets->checkBox;
}
CPushButton* CBaseListItemEx::delButton() {
    ensureChildren();
    return m_widgets->delButton;
}
CPushButton* CBaseListItemEx::acceptButton() {
    ensureChildren();
    return m_widgets->acceptButton;
}
CLabelEx* CBaseListItemEx::subLabel() {
    ensureChildren();
    return m_widgets->subLabel;
}
CLabelEx* CBaseListItemEx::timeLabel() {
    ensureChildren();
    return m_widgets->timeLabel;
}
CPushButton* CBaseListItemEx::noDisturbIcon() {
    ensureChildren();
    return m_widgets->noDisturbIcon;
}
CPushButton* CBaseListItemEx::topIcon() {
    ensureChildren();
    return m_widgets->topIcon;
}
CNewMsgTipBox* CBaseListItemEx::unreadBadge() {
    ensureChildren();
    return m_widgets->badge;
}
CRedDot* CBaseListItemEx::redDot() {
    ensureChildren();
    return m_widgets->redDot;
}
CPushButton* CBaseListItemEx::treeButton() {
    ensureChildren();
    return m_widgets->treeButton;
}
CPushButton* CBaseListItemEx::selectMark() {
    ensureChildren();
    return m_widgets->selectMark;
}
CLabelEx* CBaseListItemEx::plainLabel() {
    ensureChildren();
    return m_widgets->plainLabel;
}
CProgressBar* CBaseListItemEx::progressBar() {
    ensureChildren();
    return m_widgets->progressBar;
}
// Takes the same numbers as setFileState, so fileButton(3) is the button that state 3 shows. Other
// numbers give null, though the row is still built.
CPushButton* CBaseListItemEx::fileButton(int state) {
    ensureChildren();
    switch (state) {
        case 1:
            return m_widgets->downloadButton;
        case 2:
            return m_widgets->viewButton;
        case 3:
            return m_widgets->pauseButton;
        case 4:
            return m_widgets->continueButton;
        default:
            return nullptr;
    }
}
CLabel* CBaseListItemEx::captionLabel() {
    ensureChildren();
    return m_widgets->captionLabel;
}

// --- slots --------------------------------------------------------------------

void CBaseListItemEx::AccpetClicked() {
    emit AccpetClicked(this);
}

void CBaseListItemEx::OpenClicked() {
    emit OpenClicked(this);
}

void CBaseListItemEx::delClicked() {
    // The selection is cleared before the signals go out, so a receiver that calls isChecked()
    // already sees false.
    m_selected = false;
    emit delItemClicked(m_id, false);
    emit delItemClicked(this);
}

void CBaseListItemEx::onBtnFileLook() {
    emit sigBtnFileLook(this);
}

void CBaseListItemEx::onBtnFileDown() {
    emit sigBtnFileDown(this);
}

void CBaseListItemEx::onBtnFilePause() {
    emit sigBtnFilePause(this);
}

void CBaseListItemEx::onBtnFileContinue() {
    emit sigBtnFileContinue(this);
}

// --- drag window ------------------------------------------------------------------

CDragItemWin::CDragItemWin(const CBaseListItemEx& row) : CBaseListItemEx(row) {
    setWindowOpacity(0.7);
    // Qt hides a widget when its window flags change, so the caller has to show the window
    // afterwards. That first show also builds its children.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
}

void CDragItemWin::mousePressEvent(QMouseEvent* event) {
    // Calls QWidget directly, here and in the two handlers below, to pass over any mouse handling
    // of the row classes: the floating copy should not react as a list row would.
    QWidget::mousePressEvent(event);
}

void CDragItemWin::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
}

void CDragItemWin::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
}
