#pragma once
// Widgets that own one horizontal or vertical box layout without margin or
// spacing and forward the usual layout operations to it.
#include <QBoxLayout>

#include "Widget.h"

// Empties layout, deleting its widgets and nested layouts; the layout stays.
void clearLayout(QLayout* layout);

class CBoxLayout : public CWidget {
public:
    // Orientation 1 is horizontal, anything else vertical.
    CBoxLayout(int orientation, QWidget* parent = nullptr);

    void setMargin(int margin);
    void setSpacing(int spacing);
    void addSpacing(int size);
    void addStretch(int stretch = 0);
    void addLayout(QLayout* layout, int stretch = 0);
    void addWidget(QWidget* widget, int stretch = 0, Qt::Alignment alignment = Qt::Alignment());
    // Deletes everything the layout holds.
    void clear();

    QBoxLayout* boxLayout() const { return m_layout; }

private:
    QBoxLayout* m_layout;
};

class CHBoxLayout : public CBoxLayout {
public:
    explicit CHBoxLayout(QWidget* parent = nullptr);
};

class CVBoxLayout : public CBoxLayout {
public:
    explicit CVBoxLayout(QWidget* parent = nullptr);
};
