#pragma once
// Mix-in shared by the plain widgets and the frames: the window of a widget,
// and whether the kit's labels and push buttons keep mouse presses to
// themselves instead of passing them on to their parent.
class QWidget;

class CCustomWidget {
public:
    CCustomWidget() = default;

    void setWidget(QWidget* widget) { m_widget = widget; }
    void setBlockMousePress(bool block) { m_blockMousePress = block; }
    bool isBlockMousePress() const { return m_blockMousePress; }

    // The bound widget's window; null without a bound widget.
    virtual QWidget* topWidget();

protected:
    ~CCustomWidget() = default;

private:
    bool m_blockMousePress = false;
    QWidget* m_widget = nullptr;
};
