#pragma once
// The one row widget of every list, laid out by its item type (CListItemType):
// 1 head row, 2 caption, 3 conversation (and every unknown type), 4 large
// name, 5 row with delete button, 6 department, 7 tree user, 8 friend request,
// 9 plain text, 10 shared file, 11 preview card, 12 caption label, 13 and 14
// variants of 2 and 1. The row records its type at once; its child widgets are
// built on first need and behave the same whichever comes first.
#include "BaseListItem.h"
#include "Skin.h"

class CBaseListItemEx : public CBaseListItem, public CSkin {
    Q_OBJECT
public:
    explicit CBaseListItemEx(int type, QWidget* parent = nullptr);
    // A copy without parent: the other row's layout and shown values.
    CBaseListItemEx(const CBaseListItemEx& other);
    ~CBaseListItemEx() override;

    // Records the type (unknown types become 3), the group-row flag and which
    // widgets the layout has; the widgets themselves come with ensureBuilt.
    void buildLayout(int type);
    // Creates the child widgets now when they do not exist yet; lists call it
    // for rows coming into view.
    void ensureBuilt() { ensureChildren(); }

    void setId(const QString& id);
    QString id() const { return m_id; }
    int itemType() const { return m_itemType; }
    void setName(const QString& name);
    QString name() const { return m_name; }
    CLabelEx* nameLabel();
    void setSubText(const QString& text);
    // The second line as the caller's own HTML (outside text already
    // escaped, face pictures, markers) instead of plain text.
    void setSubTextHtml(const QString& html);
    bool isSubTextHtml() const { return m_subHtml; }
    void setTime(const QString& text);
    void setHead(const QString& path, bool masked);
    // The head of a user, group or conversation (kind as the head registry
    // takes it), shown through the registry once the row's widgets exist:
    // a row kept out of view asks the core for no picture.
    void setHeadOf(const QString& id, int kind);
    void setHeadSize(int width, int height);
    CHeadWidget* headWidget();
    void setIndent(int px);
    int indent() const { return m_indent; }
    void setUnreadCount(int n);
    int unreadCount() const { return m_unreadCount; }
    void setNoDisturb(bool on);
    void setTopIconVisible(bool visible);
    void setRedDotVisible(bool visible);
    void setDelButtonVisible(bool visible);
    void setCheckBoxVisible(bool visible);
    void setCheckBoxEnabled(bool enabled);
    void setChecked(bool checked);
    bool isChecked() const { return m_selected; }
    void setLabelFont(int size, const QColor& color);
    void setTreeState(int state);
    void setReserve(bool reserve);
    bool isReserve() const;
    void setData(const QVariant& data) { m_data = data; }
    QVariant data() const { return m_data; }
    void copyFrom(const CBaseListItemEx& other);

    // Types 8 to 12.
    void setAccepted(bool accepted);
    void setPlainText(const QString& text);
    void setTextIndent(int px);
    void setSelectMarkHidden(bool hidden);
    void setFileName(const QString& name);
    void setFileSize(const QString& size);
    void setFileTime(const QString& time);
    void setFileOwner(const QString& owner);
    QString fileName() const;
    QString fileOwner() const;
    void setFileState(int state);
    void setFileProgress(int percent);
    void setFileIcon(const QString& path);
    void setCaption(const QString& caption);
    int captionWidth() const { return m_captionWidth; }

    void updateSkin() override;
    void setVisible(bool visible) override;
    QSize sizeHint() const override;

    // The child widgets (building the row first); null when the layout has none.
    QCheckBox* checkBox();
    CPushButton* delButton();
    CPushButton* acceptButton();
    CLabelEx* subLabel();
    CLabelEx* timeLabel();
    CPushButton* noDisturbIcon();
    CPushButton* topIcon();
    CNewMsgTipBox* unreadBadge();
    CRedDot* redDot();
    CPushButton* treeButton();
    CPushButton* selectMark();
    CLabelEx* plainLabel();
    CProgressBar* progressBar();
    CPushButton* fileButton(int state);
    CLabel* captionLabel();

signals:
    void AccpetClicked(CBaseListItemEx* row);
    void selClicked(QString id, bool checked);
    void selClicked(CBaseListItemEx* row);
    void OpenClicked(CBaseListItemEx* row);
    void delItemClicked(QString id, bool checked);
    void delItemClicked(CBaseListItemEx* row);
    void sigBtnFileLook(CBaseListItemEx* row);
    void sigBtnFileDown(CBaseListItemEx* row);
    void sigBtnFilePause(CBaseListItemEx* row);
    void sigBtnFileContinue(CBaseListItemEx* row);

public slots:
    void AccpetClicked();
    void selClicked(int state);
    void OpenClicked();
    void delClicked();
    void onBtnFileLook();
    void onBtnFileDown();
    void onBtnFilePause();
    void onBtnFileContinue();

protected:
    bool event(QEvent* event) override;
    void buildChildren() override;
    void boxStateChanged(bool checked) override;

private:
    // Layout builders by type.
    void buildHeadRow();
    void buildCaption();
    void buildConversation();
    void buildLargeName();
    void buildDeleteRow();
    void buildDepartment();
    void buildTreeUser();
    void buildFriendRequest();
    void buildPlainText();
    void buildSharedFile();
    void buildPreviewCard();
    void buildCaptionLabel();
    CHeadWidget* makeHead();
    CLabelEx* makeNameLabel(int pixels, const QColor& color);
    CWidget* makeIndentSpacer(int width);
    // Stored values onto the new widgets.
    void applyStoredValues();
    void applyHeadOf();
    void applyFileState();
    void applyBadgeAndDot();
    void skinSharedFile();
    void applySubTextFormat();

    bool m_subHtml = false;
    bool m_reserve = false;
    QString m_headOfId;
    int m_headOfKind = -1;  // none while below 0
};

// The translucent floating copy of a row that follows the mouse while the row
// is dragged out of a list.
class CDragItemWin : public CBaseListItemEx {
    Q_OBJECT
public:
    explicit CDragItemWin(const CBaseListItemEx& row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
