/*
 * Draws the style-sheet background and switches between pages held in the widget's own layout. The
 * page methods share layoutWidgets for the candidates and check for a match before hiding
 * anything, so a failed call leaves the visible page alone.
 */
#include "Widget.h"

#include <QEventLoop>
#include <QLayout>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>
#include <QVariant>

namespace {
bool hasId(const QWidget* widget, const QString& id) {
    // A widget without the property reads as an empty id, so an empty id matches it.
    return widget->property("id").toString() == id;
}
}  // namespace

CWidget::CWidget(QWidget* parent) : QWidget(parent) {
    setWidget(this);
}

QWidget* CWidget::topWidget() {
    QObject* root = this;
    // Walks past window borders too: a dialog with a parent yields that parent's root, not the
    // dialog.
    while (root->parent()) {
        root = root->parent();
    }
    if (root->inherits("QWidget")) {
        return static_cast<QWidget*>(root);
    }
    return this;
}

void CWidget::paintEvent(QPaintEvent* event) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // A QWidget subclass with its own meta-object gets no style-sheet background unless it draws
    // this primitive itself.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    QWidget::paintEvent(event);
}

void CWidget::contextMenuEvent(QContextMenuEvent* event) {
    QWidget::contextMenuEvent(event);
}

void CWidget::showForMs(int ms, int x, int y) {
    show();
    if (x != 0 || y != 0) {
        move(x, y);
    }
    if (ms < 1) {
        return;
    }
    // A local loop keeps the window responsive while the tip shows.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    close();
}

QList<QWidget*> CWidget::layoutWidgets() const {
    QList<QWidget*> widgets;
    if (QLayout* box = layout()) {
        for (int i = 0; i < box->count(); ++i) {
            // Spacers and nested layouts have no widget and are skipped.
            if (QWidget* widget = box->itemAt(i)->widget()) {
                widgets.append(widget);
            }
        }
    }
    return widgets;
}

bool CWidget::showOnly(QWidget* child) {
    const QList<QWidget*> widgets = layoutWidgets();
    if (!child || !widgets.contains(child)) {
        return false;
    }
    for (QWidget* widget : widgets) {
        widget->hide();
    }
    child->show();
    return true;
}

bool CWidget::showOnlyById(const QString& id) {
    const QList<QWidget*> widgets = layoutWidgets();
    if (!childById(id)) {
        return false;
    }
    for (QWidget* widget : widgets) {
        widget->hide();
    }
    // Pages may share an id, and all of them are shown.
    for (QWidget* widget : widgets) {
        if (hasId(widget, id)) {
            widget->show();
        }
    }
    return true;
}

QWidget* CWidget::childById(const QString& id) const {
    for (QWidget* widget : layoutWidgets()) {
        if (hasId(widget, id)) {
            return widget;
        }
    }
    return nullptr;
}
