#pragma once
// The kit's label: fits its width to its text or elides it, offers a copy
// menu, reports clicks, and lets mouse events travel on to its parent so a
// frameless window can be dragged by it. Text from outside is shown as plain
// text; only web addresses in it become (http) links.
#include <QLabel>

#include "CustomWidget.h"

class CLabel : public QLabel, public CCustomWidget {
    Q_OBJECT
public:
    explicit CLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    CLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());

    void setAutoWidth(bool on);
    bool autoWidth() const { return m_autoWidth; }
    // Fits the width (when a maximum width is set), makes links of web
    // addresses, elides in the current mode, then shows the text.
    void setText(const QString& text);
    // 0 left, 1 right, 2 middle, 3 no eliding. Set the mode before the text.
    void setElideMode(int mode);
    int elideMode() const { return m_elideMode; }
    QString elidedText(int mode) const;
    QString fullText() const { return m_fullText; }
    // Elides anew whenever the width changes, to the width the layout gives:
    // for a label that gives way to its neighbours rather than fit its text.
    void setElideToWidth(bool on);
    void setMinimumWidth(int width);

signals:
    void clicked(int button);
    void clicked(bool checked = false);

public slots:
    void copy();
    void copy(bool checked);
    void selectAll();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The label's font with the style's family and normal weight.
    QFontMetrics measuringMetrics() const;

    bool m_autoWidth = true;
    int m_elideMode = 3;
    bool m_elideToWidth = false;
    QString m_fullText;
};
