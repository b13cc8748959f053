#pragma once
// The base of every window that shows one conversation (chat windows and the
// work-assistant window). It carries the conversation id as the property
// "id", whether the window is split off from the main window, the message
// view it shows, and the hooks through which the registry and the
// conversation list treat all such windows alike.
#include <QPointer>
#include <QString>

#include "UI/Core/Frame.h"

class CSessionView;

class CMsgShowWin : public CFrame {
    Q_OBJECT
public:
    explicit CMsgShowWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CMsgShowWin() override;

    void setId(const QString& id);
    QString id() const;
    bool isSplit() const { return m_split; }

    void setSessionView(CSessionView* view);
    CSessionView* sessionView() const;
    // The view's parent recomputes its geometry and size.
    void relayoutView();

    virtual void setSplit(bool split);
    virtual void resetSize();
    virtual void setEditHeight(int height);
    // The draft shown on the conversation row: HTML or empty.
    virtual QString draftText();
    virtual bool hasInputFocus();
    // Active window (the main window for an embedded one) and visible.
    virtual bool isActiveView();
    virtual void onActivated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_split = false;
    QPointer<CSessionView> m_sessionView;
};
