#pragma once
// The plain widget of the kit: paints its style-sheet background and can act
// as a page stack over the widgets of its layout, each page carrying the
// property "id".
#include <QWidget>

#include "CustomWidget.h"

class CWidget : public QWidget, public CCustomWidget {
    Q_OBJECT
public:
    explicit CWidget(QWidget* parent = nullptr);

    // The root of the object tree when it is a widget, else this widget.
    QWidget* topWidget() override;

    // Shows the widget, at (x, y) unless both are 0; with ms >= 1 keeps the
    // events running for ms milliseconds and then closes it.
    void showForMs(int ms, int x = 0, int y = 0);
    // Hides every widget of the layout and shows child; false, changing
    // nothing, when child is not in the layout.
    bool showOnly(QWidget* child);
    // Shows only the layout's widgets whose "id" equals id; false, changing
    // nothing, when none does.
    bool showOnlyById(const QString& id);
    // The first widget of the layout whose "id" equals id; null when none.
    QWidget* childById(const QString& id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The widgets the layout holds directly, in layout order.
    QList<QWidget*> layoutWidgets() const;
};
