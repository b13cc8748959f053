/*
 * Builds one row of the profile form, whose kind is fixed at construction and decides which child
 * widgets exist. The widget pointers left null record what the row lacks, and the setters, the
 * getter and the skin code test them, so a caller can treat rows of different kinds alike.
 */
#include "PersonalSetItem.h"

#include "UI/Core/LabelEx.h"
#include "UI/Core/LineEditEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

PersonalSetItem::PersonalSetItem(int kind, QWidget* parent) : CHBoxLayout(parent), CSkin() {
    if (kind == 1) {
        captionLabel = new CLabelEx(0);
        captionLabel->setMinimumWidth(57);
        captionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        valueEdit = new CLineEditEx;
        valueEdit->setMinimumWidth(215);
        valueEdit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setFixedHeight(26);
        // Spacings and minimum widths add up to 15 + 57 + 17 + 215 + 15 = 319 px, before any
        // margins or layout spacing.
        addSpacing(15);
        addWidget(captionLabel, 0, Qt::AlignVCenter);
        addSpacing(17);
        addWidget(valueEdit, 0, Qt::AlignLeft | Qt::AlignVCenter);
        addSpacing(15);
    } else if (kind == 2) {
        separatorLine = new QWidget;
        // Starts hidden; setLineHidden(false) brings it up.
        separatorLine->hide();
        separatorLine->setFixedSize(220, 1);
        setFixedHeight(1);
        addSpacing(85);
        addWidget(separatorLine);
        addStretch();
    }
    // Must follow the creation of the widgets, since updateSkin() styles only those that exist.
    // Called from a constructor, it runs this class's version even if a derived class overrides
    // it.
    updateSkin();
    if (valueEdit) {
        valueEdit->setReadOnly(true);
    }
}

void PersonalSetItem::setTitle(const QString& title) {
    if (captionLabel) {
        captionLabel->setText(title);
    }
}

void PersonalSetItem::setText(const QString& text) {
    if (valueEdit) {
        valueEdit->setText(text);
        // Long texts show their beginning.
        valueEdit->setCursorPosition(0);
    }
}

// A row without a field gives an empty string, the same as a row whose field is empty.
QString PersonalSetItem::text() const {
    return valueEdit ? valueEdit->text() : QString();
}

void PersonalSetItem::setEditable(bool editable) {
    if (valueEdit) {
        valueEdit->setReadOnly(!editable);
    }
}

void PersonalSetItem::setLineHidden(bool hidden) {
    if (separatorLine) {
        separatorLine->setVisible(!hidden);
    }
}

void PersonalSetItem::setEditFocus() {
    if (valueEdit) {
        valueEdit->setFocus(Qt::OtherFocusReason);
    }
}

void PersonalSetItem::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    // The colour keys below are looked up under the settings window's group, so this call has to
    // come before the reads.
    skin->beginGroup(QStringLiteral("CBasePersonalSettingsWin"));
    if (valueEdit) {
        const QColor back(skin->stringValue(QStringLiteral("NorBkcolor")));
        CStyleManager style(valueEdit);
        style.setBorderWidth(1);
        // The border takes the background colour, so the field shows no visible frame but still
        // keeps the 1 px of room for it.
        style.setBorderColor(back);
        style.setFontFamily(QStringLiteral("Microsoft YaHei"));
        style.setFontSize(12);
        style.setFontColor(QColor(skin->stringValue(QStringLiteral("EditFontColor"))));
        style.setBackgroundColor(back);
    }
    if (separatorLine) {
        CStyleManager style(separatorLine);
        style.setBackgroundColor(QColor(skin->stringValue(QStringLiteral("SplitLineColor"))));
    }
}
