#pragma once
// The text of a message bubble: a read-only rich-text view that sizes itself
// once to its content (as narrow as a short text, as wide as allowed for a
// long one, exactly as high as the text) so the bubble can follow. It never
// scrolls by itself: the wheel goes to the list that holds it.
#include <QTextBrowser>

#include "CustomWidget.h"

class CShowTextEdit : public QTextBrowser, public CCustomWidget {
    Q_OBJECT
public:
    explicit CShowTextEdit(QWidget* parent = nullptr);

    // Sizes the view to its document, once in its life (property
    // "HasAdjustSize"); without a maximum width it only emits sigResize().
    void adjustToContent();

signals:
    // The view's size may have changed.
    void sigResize();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool documentTallerThanView() const;
    void fitToMaximumWidth(int maxWidth);

    // Setting the size resizes the view, which asks for the sizing again.
    bool m_adjusting = false;
};

// Passes a wheel event to the view's parent so the enclosing list scrolls;
// false (nothing done) for a view without parent.
bool forwardWheelToParent(QWidget* view, QWheelEvent* event);
