#pragma once
// A message row with head picture, sender name, bubble and send state; side 0
// lays it out from the left (a received message), any other side from the
// right (the user's own message). User actions go out through the view's
// signals.
#include "SessionItem.h"

class CBubble;
class CGifControl;
class CHeadWidget;
class CLabel;
class CPushButton;

class CSessionRichItem : public CSessionItem {
    Q_OBJECT
public:
    enum { SendNormal = 0, Sending = 1, SendFailed = 2 };

    explicit CSessionRichItem(int side, QWidget* parent = nullptr);

    int side() const { return m_side; }
    void setSendState(int state);
    int sendState() const { return m_sendState; }
    void setSenderName(const QString& name);
    // The head shows this user's picture once the row is built.
    void setSenderHead(const QString& userId);

    CHeadWidget* headWidget();
    CBubble* bubble();
    CLabel* nameLabel();
    QWidget* nameRow();
    CGifControl* loadingAnimation();
    CPushButton* errorButton();
    CGifControl* pictureAnimation();

    void bindView(QObject* view) override;
    QString text() const override;

    void ensureBuilt() override;
    bool isBuilt() const override { return m_built; }

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void onErrBtnClicked(bool checked = false);
    void onHeadDoubleClicked(const QString& id);

protected:
    // Subclasses add their content to the built bubble and show the values
    // their setters kept.
    virtual void buildContent() {}
    // Subclasses forget their pointers to the built content, which is gone.
    virtual void contentReleased() {}
    void releaseChildren() override;
    // The widgets whose clicks and context menus are the row's.
    virtual QList<QWidget*> contentWidgets() { return {}; }
    // The content's size before the row is built.
    virtual QSize measuredContentSize() const { return QSize(0, 0); }
    int measuredHeight() const override;
    // The row's height around a bubble of that height, name row included.
    int measuredRowHeight(int bubbleHeight) const;
    // Keeps the row's list entry as high as the row after a change.
    void refreshRowSize();

private:
    void buildRow();
    void connectToView();
    void applySendState();

    int m_side;
    int m_sendState = SendNormal;
    bool m_built = false;
    QString m_senderName;
    QString m_headUserId;
    CHeadWidget* m_head = nullptr;
    CLabel* m_nameLabel = nullptr;
    CHBoxLayout* m_nameRow = nullptr;
    CBubble* m_bubble = nullptr;
    CVBoxLayout* m_contentColumn = nullptr;
    CGifControl* m_loading = nullptr;
    CPushButton* m_errorButton = nullptr;
    CGifControl* m_pictureAnimation = nullptr;
};
