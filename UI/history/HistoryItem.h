#pragma once
// The base of every row of the message-history lists: the row id (property
// "itemId"), which children report clicks (rowKind), the view it belongs to,
// and the reporting of clicks and context-menu requests through the view.
//
// A row keeps the values its setters gave it and builds its children only
// when the view needs them on screen (ensureBuilt); until then it measures
// its height from those values, so a list of many thousand rows costs little
// more than its values. The view may release the children of a row far from
// the screen again. Heights, getters and signals are the same either way.
#include "UI/Core/BoxLayout.h"

class CHistoryView;

class CHistoryItem : public CVBoxLayout {
    Q_OBJECT
public:
    // Which children report clicks.
    enum { TextKind = 2, FileKind = 4, PictureKind = 5, SilentKind = 9 };

    // Rows get their parent when they are added to a view.
    explicit CHistoryItem(QWidget* parent = nullptr);

    QString itemId() const;
    void setItemId(const QString& id);
    CHistoryView* view() const { return m_view; }
    int rowKind() const { return m_rowKind; }
    void setRowKind(int kind) { m_rowKind = kind; }

    virtual void attachToView(CHistoryView* view);
    virtual int itemWidth();
    virtual int itemHeight();

public slots:
    virtual bool updateItemHeight();
    virtual void onViewReize();

public:
    void ensureBuilt();
    bool isBuilt() const { return m_built; }
    // Deletes the children; the row keeps its values and can build them again.
    void releaseChildren();
    // The row's height at the width, from its values alone.
    virtual int contentHeight(int width) const;
    // Whether contentHeight depends on the width.
    virtual bool followsWidth() const { return false; }
    // Whether the row's setters replace everything it shows, so a cleared
    // list may keep it for another message.
    virtual bool isReusable() const { return false; }
    // A row the user is working in (a selection to copy) keeps its widgets
    // however far it scrolls.
    virtual bool holdsUserState() const { return false; }
    // An unbuilt row takes its measured height at the width (at least 1 wide).
    void fitUnbuilt(int width);
    // The view forgets the row: it reports nothing from now on.
    void detachFromView();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A row on screen that sized itself gets its list item's rectangle back.
    void resizeEvent(QResizeEvent* event) override;

    // Builds the children and shows the kept values in them.
    virtual void buildChildren() {}
    // Forgets the children's pointers; the base deletes the children.
    virtual void dropChildren() {}
    // The children whose clicks and context menus are the row's.
    virtual QList<QObject*> clickChildren() const { return {}; }
    // The row reports its own clicks too (the file-tab row).
    void watchClickChildren();
    // Shows new children of a row that is already on screen.
    void showBuiltChildren();
    // While the children are made and laid out their sizes pass through
    // values that mean nothing yet.
    bool isBuilding() const { return m_building; }

private:
    CHistoryView* m_view = nullptr;
    CHistoryView* m_connectedView = nullptr;
    QMetaObject::Connection m_viewResized;
    int m_rowKind = SilentKind;
    bool m_built = false;
    bool m_building = false;
};
