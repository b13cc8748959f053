#pragma once
// The base of every list row: the values a row shows and a slot for each child
// widget any row layout may create. A row keeps its values itself and creates
// its child widgets only when they are first needed (the row comes into view,
// or a caller asks for a child widget), so lists of tens of thousands of rows
// stay cheap until rows are seen. Every operation stores what it is given and
// reaches the child widget once it exists; an operation on a widget the row's
// layout does not have does nothing.
#include <QColor>
#include <QSize>
#include <QVariant>

#include <memory>

#include "Widget.h"

class QCheckBox;
class QListWidgetItem;
class CBaseListItemEx;
class CHeadWidget;
class CLabel;
class CLabelEx;
class CNewMsgTipBox;
class CProgressBar;
class CPushButton;
class CRedDot;

// A list holding a row hears from it when its id changes (lists index rows by
// id) and when its child widgets come into being (the list then connects to
// the buttons).
class CListRowObserver {
public:
    virtual void rowIdChanged(CBaseListItemEx* row, const QString& oldId) = 0;
    virtual void rowBuilt(CBaseListItemEx* row) = 0;

protected:
    ~CListRowObserver() = default;
};

// The child widgets of a built row; a row that was never built has none.
struct CListRowWidgets {
    CHeadWidget* head = nullptr;
    QCheckBox* checkBox = nullptr;
    CPushButton* delButton = nullptr;
    CPushButton* acceptButton = nullptr;
    CLabelEx* nameLabel = nullptr;
    CLabelEx* subLabel = nullptr;
    CLabelEx* timeLabel = nullptr;
    CPushButton* noDisturbIcon = nullptr;
    CPushButton* topIcon = nullptr;
    CNewMsgTipBox* badge = nullptr;
    CRedDot* redDot = nullptr;
    CPushButton* treeButton = nullptr;
    CPushButton* selectMark = nullptr;
    CLabelEx* plainLabel = nullptr;
    QWidget* splitLine = nullptr;
    CWidget* indentSpacer = nullptr;
    CWidget* textIndentSpacer = nullptr;
    CWidget* fileIcon = nullptr;
    CLabelEx* fileNameLabel = nullptr;
    CLabelEx* fileSizeLabel = nullptr;
    CLabelEx* fileTimeLabel = nullptr;
    CLabelEx* fileOwnerLabel = nullptr;
    CPushButton* downloadButton = nullptr;
    CPushButton* viewButton = nullptr;
    CPushButton* pauseButton = nullptr;
    CPushButton* continueButton = nullptr;
    CProgressBar* progressBar = nullptr;
    CLabel* captionLabel = nullptr;
    QWidget* tipWidget = nullptr;
};

class CBaseListItem : public CWidget {
    Q_OBJECT
public:
    explicit CBaseListItem(QWidget* parent = nullptr);
    ~CBaseListItem() override;

    void setNameLabelText(const QString& text);
    void setSubLabelText(const QString& text);
    void setTimeLabelText(const QString& text);
    // Masked: cut round with the head mask at the head widget's current size.
    void setHeadImage(const QString& path, bool masked);
    void showNoDisturbIcon(bool show);
    void showTopIcon(bool show);
    void showDelButton(bool show);
    void checkCheckBox(bool check);
    void setBadgeCount(int n);
    void setSubTextVisible(bool visible);
    // Replace a slot; the row's children are built first so the builder does
    // not replace them again.
    void setNameLabel(CLabelEx* label);
    void setHeadWidget(CHeadWidget* head);
    // Shows or hides the row's optional tip widget (no layout has one).
    void setTipVisible(bool visible);

    QListWidgetItem* listItem() const { return m_listItem; }
    // True once the child widgets exist.
    bool isBuilt() const { return m_widgets != nullptr; }
    bool isGroupRow() const { return m_groupRow; }

protected:
    // Which child widgets a layout has, known from the type before building.
    enum LayoutPart : quint32 {
        PartHead = 1u << 0,
        PartName = 1u << 1,
        PartSub = 1u << 2,
        PartTime = 1u << 3,
        PartNoDisturb = 1u << 4,
        PartTop = 1u << 5,
        PartBadge = 1u << 6,
        PartRedDot = 1u << 7,
        PartCheckBox = 1u << 8,
        PartDel = 1u << 9,
        PartTree = 1u << 10,
        PartAccept = 1u << 11,
        PartPlain = 1u << 12,
        PartMark = 1u << 13,
        PartIndent = 1u << 14,
        PartFile = 1u << 15,
        PartCaption = 1u << 16,
        PartSplit = 1u << 17,
        PartTextIndent = 1u << 18,
    };
    bool has(quint32 part) const { return (m_parts & part) != 0; }
    // Builds the child widgets of the row's layout when they do not exist.
    virtual void buildChildren() {}
    void ensureChildren() {
        if (!m_widgets) {
            buildChildren();
        }
    }
    // The size the head widget has now (before building: the size it will get).
    QSize currentHeadSize() const;
    // Sets the check box; a change reaches the box's slot as a click would.
    void setBoxChecked(bool checked);
    // The check box changed to checked; emits the row's selection signals.
    virtual void boxStateChanged(bool checked) = 0;

    // Applying stored values to built widgets.
    void applyHeadImage();
    void applyBadge();

    // Values kept for widgets that may not exist yet.
    struct Extra {
        QString plainText;
        QString fileName;
        QString fileSize;
        QString fileTime;
        QString fileOwner;
        QString fileIcon;
        QString caption;
        int fileState = 1;
        int fileProgress = 0;
        int textIndent = 0;
        int labelFontSize = -1;
        QColor labelFontColor;
    };
    Extra& extra();

    QString m_name;
    QString m_subText;
    QString m_time;
    QString m_nameText;
    QString m_subLabelText;
    QString m_timeLabelText;
    QString m_id;
    QString m_headPath;
    // The id handed to the head widget (setId does, a copy does not).
    QString m_headId;
    QVariant m_data;
    QListWidgetItem* m_listItem = nullptr;
    std::unique_ptr<CListRowWidgets> m_widgets;
    std::unique_ptr<Extra> m_extra;
    CListRowObserver* m_observer = nullptr;
    quint32 m_parts = 0;
    int m_itemType = 3;
    int m_unreadCount = 0;
    int m_badgeCount = 0;
    int m_treeState = 0;
    int m_indent = 0;
    int m_headWidth = 40;
    int m_headHeight = 40;
    int m_captionWidth = 0;
    QSize m_headMaskSize;
    bool m_noDisturb = false;
    bool m_groupRow = false;
    bool m_accepted = false;
    bool m_selected = false;
    bool m_boxChecked = false;
    bool m_checkBoxShown = false;
    bool m_checkBoxEnabled = true;
    bool m_delShown = false;
    bool m_noDisturbShown = false;
    bool m_topShown = false;
    bool m_badgeShown = false;
    bool m_redDotShown = false;
    bool m_subVisible = true;
    bool m_tipVisible = true;
    bool m_markHidden = true;
    bool m_headImageSet = false;
    bool m_headMasked = false;
    bool m_headSizeSet = false;
    // The head size was given after the head image (the later call decides).
    bool m_headSizeLast = false;

    friend class CBaseListWidget;
    friend class CBaseListTree;
};
