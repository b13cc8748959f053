/*
 * Lets the toolkit's edit handle each press and release, then passes the event on to the parent,
 * and replaces the standard context menu with the kit's own.
 */
#include "LineEdit.h"

#include <QContextMenuEvent>

#include "Menu.h"

CLineEdit::CLineEdit(QWidget* parent) : QLineEdit(parent) {
    CCustomWidget::setWidget(this);
}

void CLineEdit::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    // QWidget's handler ignores the event, which sends it to the parent; called first, its ignore
    // could be undone by QLineEdit.
    QWidget::mousePressEvent(event);
}

void CLineEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    QWidget::mouseReleaseEvent(event);
}

void CLineEdit::contextMenuEvent(QContextMenuEvent* event) {
    (void)event;
    CMenu menu;
    CMenu::setCopyMenuPadding(&menu);
    QAction* copyAction = menu.addAction(QStringLiteral("复制"));
    QAction* pasteAction = menu.addAction(QStringLiteral("粘贴"));
    QAction* cutAction = menu.addAction(QStringLiteral("剪切"));
    pasteAction->setVisible(!isReadOnly());
    cutAction->setVisible(!isReadOnly());
    connect(copyAction, &QAction::triggered, this, &QLineEdit::copy);
    connect(pasteAction, &QAction::triggered, this, &QLineEdit::paste);
    connect(cutAction, &QAction::triggered, this, &QLineEdit::cut);
    // With nothing selected, the actions take the whole text, so a paste replaces all of it.
    if (!hasSelectedText()) {
        QLineEdit::selectAll();
    }
    menu.exec(QCursor::pos());
}
