/*
 * Declares the tab strip and the state its paint-time placement shares. m_viewport is the visible
 * window, m_strip slides inside it and holds the tabs, and m_tabs lists them in the order they
 * were added, which the edge tests rely on.
 */
#pragma once
// A one-line strip of text tabs of which one is current; when the tabs are
// wider than the strip, arrow buttons scroll them sideways in 10 px steps.
#include <QList>

#include "Skin.h"
#include "Widget.h"

class QButtonGroup;
class CHBoxLayout;
class CPushButton;
class CTabItem;

class CTabWidget : public CWidget, public CSkin {
    Q_OBJECT
public:
    explicit CTabWidget(QWidget* parent = nullptr);
    ~CTabWidget() override;

    CTabItem* addTab(const QString& text, int groupId);
    void setCurrentTab(CTabItem* tab);
    void clearTabs();
    QList<CTabItem*> tabs() const { return m_tabs; }
    CPushButton* leftArrow() const { return m_left; }
    CPushButton* rightArrow() const { return m_right; }
    CHBoxLayout* strip() const { return m_strip; }
    CHBoxLayout* stripViewport() const { return m_viewport; }

    void updateSkin() override;

signals:
    void buttonClicked(QString id);

public slots:
    void onLBtnClicked();
    void onRBtnClicked();
    bool isMostLeft();
    bool isMostRight();
    // Places the strip at once instead of waiting for a paint; the arrows are not refreshed, so
    // resetButton is a separate call.
    void resetItemPos();
    void resetButton();
    void onButtonClicked(int id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeStrip();
    void schedulePlacement();

    CPushButton* m_left = nullptr;
    CPushButton* m_right = nullptr;
    CHBoxLayout* m_strip = nullptr;
    CHBoxLayout* m_viewport = nullptr;
    QButtonGroup* m_group = nullptr;
    QList<CTabItem*> m_tabs;
    // Set when the strip must be measured again; the next paintEvent acts on it and clears it.
    bool m_placementPending = false;
};
