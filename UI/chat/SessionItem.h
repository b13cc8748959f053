#pragma once
// The base of every row of the message view: the message id, what kind of
// row it is, whether it is a rich row (head, bubble, send state) and the view
// it reports to.
//
// Rows may defer their heavy children: until ensureBuilt() they keep what
// the setters gave them and measure their height without widgets, so a view
// of thousands of messages builds only the rows near what the reader sees.
// A built row far from what is shown is released: its children go, its data
// stays, and until its data changes it keeps the height it had when built,
// so building it again moves nothing.
#include <QPointer>

#include "UI/Core/BoxLayout.h"

class CSessionView;

// Empties the layout: its widgets are hidden and deleted on the next turn of
// the event loop, its nested layouts and spacers at once.
void releaseLayoutLater(QLayout* layout);

class CSessionItem : public CHBoxLayout {
    Q_OBJECT
public:
    // Kinds of rows.
    enum { TimeKind = 0, TextKind = 2, FileKind = 4, ImageKind = 5, NoticeKind = 7, OtherKind = 9 };

    explicit CSessionItem(QWidget* parent = nullptr);

    QString id() const { return m_id; }
    void setId(const QString& id) { m_id = id; }
    int kind() const { return m_kind; }
    bool isRich() const { return m_rich; }

    virtual int itemHeight();
    // Remembers a non-null view.
    virtual void bindView(QObject* view);
    virtual QString text() const;

    // Builds the deferred children; rows without any are always built.
    virtual void ensureBuilt() {}
    virtual bool isBuilt() const { return true; }
    // Drops the built children, keeping the row's data; the row keeps
    // builtHeight as its height until its data changes. Children go later
    // (one of them may be handling an event).
    void release(int builtHeight);
    // The height kept from the row's last build; 0 when none.
    int builtHeight() const { return m_builtHeight; }
    // A row the user is working in (a selection to copy) stays built.
    virtual bool holdsUserState() const { return false; }

    QObject* view() const { return m_view; }
    // The bound view when it is a message view.
    CSessionView* sessionView() const;

    // Until built: the height the row will have, measured without widgets.
    QSize sizeHint() const override;

protected:
    void setKind(int kind) { m_kind = kind; }
    void setRich(bool rich) { m_rich = rich; }
    // The height of an unbuilt row.
    virtual int measuredHeight() const { return 10; }
    // Subclasses drop their built children and forget their pointers to them.
    virtual void releaseChildren() {}
    // Tells the view a row was built, so it can be released when far away.
    void reportBuilt();
    // The row's data changed: an unbuilt row measures itself again.
    void forgetBuiltHeight() { m_builtHeight = 0; }

private:
    QString m_id;
    int m_kind = OtherKind;
    bool m_rich = false;
    QPointer<QObject> m_view;
    int m_builtHeight = 0;
};
