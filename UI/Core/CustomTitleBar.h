#pragma once
// The strip windows put at their top instead of the system caption: image
// buttons for minimize, maximize, restore and close, and optionally a title
// label. The buttons act on the nearest enclosing window; the frame receives
// the mouse events the bar leaves unhandled, so the bar is its drag handle.
#include "StyleManager.h"
#include "Widget.h"

class QLabel;
class QToolButton;

class CCustomTitleBar : public CWidget, public CStyleManager {
    Q_OBJECT
public:
    explicit CCustomTitleBar(QWidget* parent = nullptr);

    // Each creates its widget with the given parent (callers usually pass
    // null and add it to a layout), remembers and returns it.
    QToolButton* createMinButton(QWidget* parent = nullptr);
    QToolButton* createMaxButton(QWidget* parent = nullptr);
    QToolButton* createRestoreButton(QWidget* parent = nullptr);
    QToolButton* createCloseButton(QWidget* parent = nullptr);
    QLabel* createTitleLabel();

    QToolButton* minButton() const { return m_minButton; }
    QToolButton* maxButton() const { return m_maxButton; }
    QToolButton* restoreButton() const { return m_restoreButton; }
    QToolButton* closeButton() const { return m_closeButton; }
    QLabel* titleLabel() const { return m_titleLabel; }

    void setMinVisible(bool visible);
    // Also disables the button, so the frame's resize handling leaves a
    // hidden maximize button hidden.
    void setMaxVisible(bool visible);

    virtual void initTitleBar();

    using CStyleManager::setWidget;

public slots:
    void showSmall();
    void showMaxRestore();
    void onClosed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QToolButton* createButton(QWidget* parent, const QString& name, const QString& normal,
                              const QString& hover, const QString& pressed, const char* slot);
    // The first window among the bar's ancestors; null when there is none.
    QWidget* ownerWindow() const;

    QToolButton* m_minButton = nullptr;
    QToolButton* m_maxButton = nullptr;
    QToolButton* m_restoreButton = nullptr;
    QToolButton* m_closeButton = nullptr;
    QLabel* m_titleLabel = nullptr;
    bool m_firstShown = false;
};
