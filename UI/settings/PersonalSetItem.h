#pragma once
// One line of the personal settings window: kind 1 is a field row (caption
// on the left, a one-line field on the right, 26 px high, read-only until
// made editable), kind 2 a separator row (1 px high, its 220 px line shown
// only while the profile is edited). Any other kind is an empty row; every
// operation checks for the widgets its kind lacks.
#include <QString>

#include "UI/Core/BoxLayout.h"
#include "UI/Core/Skin.h"

class CLabelEx;
class CLineEditEx;
class QWidget;

class PersonalSetItem : public CHBoxLayout, public CSkin {
    Q_OBJECT
public:
    explicit PersonalSetItem(int kind, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setText(const QString& text);
    QString text() const;
    void setEditable(bool editable);
    void setLineHidden(bool hidden);
    void setEditFocus();

    void updateSkin() override;

    QWidget* line() const { return separatorLine; }
    CLabelEx* caption() const { return captionLabel; }
    CLineEditEx* field() const { return valueEdit; }

private:
    QWidget* separatorLine = nullptr;
    CLabelEx* captionLabel = nullptr;
    CLineEditEx* valueEdit = nullptr;
};
