/*
 * Builds one row of a settings page from a type number and colours it from the skin. The
 * constructor fixes the row's spacing, height and child widgets, then calls updateSkin, which can
 * be called again to recolour them. Both switch on the same type, so a type that colours a line or
 * title must also have created it. An unknown type stays an empty layout without a fixed height or
 * colours.
 */
#include "GroupSetItem.h"

#include "LabelEx.h"
#include "SkinManager.h"
#include "StyleManager.h"

GroupSetItem::GroupSetItem(int type, QWidget* parent) : CHBoxLayout(nullptr), m_type(type) {
    (void)parent;
    setMargin(0);
    setSpacing(0);
    switch (type) {
        case 1:
            addSpacing(20);
            setFixedHeight(41);
            break;
        case 2:
            setFixedHeight(20);
            break;
        case 3:
            addSpacing(20);
            m_line = new QWidget;
            m_line->setFixedHeight(1);
            addWidget(m_line);
            setFixedHeight(1);
            break;
        case 4:
            setFixedHeight(41);
            break;
        case 5:
            addSpacing(13);
            m_title = new CLabelEx(0);
            // A minimum, not a fixed width: a longer title widens the row beyond its usual 13 + 58
            // + 15 + 360 + 15 = 461 px.
            m_title->setMinimumWidth(58);
            m_title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            addWidget(m_title, 0, Qt::AlignVCenter);
            addSpacing(15);
            m_line = new QWidget;
            m_line->setFixedSize(360, 1);
            addWidget(m_line, 0, Qt::AlignVCenter);
            addSpacing(15);
            setFixedHeight(25);
            break;
        default:
            break;
    }
    // Must stay last: types 3 and 5 colour m_line, and type 5 also m_title, created above.
    updateSkin();
}

void GroupSetItem::setText(const QString& text) {
    // Only type 5 has a title; for the other types the text is dropped.
    if (m_title) {
        m_title->setText(text);
    }
}

void GroupSetItem::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    skin->beginGroup(QStringLiteral("CBaseGroupSettingsBox"));
    // Both colours are read before the switch because type 5 moves on to another skin group for
    // its title and line colours.
    const QColor list(skin->stringValue(QStringLiteral("ListBkColor")));
    const QColor window(skin->stringValue(QStringLiteral("winBkColor")));
    switch (m_type) {
        case 1:
        case 4:
            CStyleManager(this).setBackgroundColor(list);
            break;
        case 2:
            CStyleManager(this).setBackgroundColor(window);
            break;
        case 3:
            CStyleManager(this).setBackgroundColor(list);
            CStyleManager(m_line).setBackgroundColor(window);
            break;
        case 5: {
            CStyleManager(this).setBackgroundColor(list);
            skin->beginGroup(QStringLiteral("CBaseSystemSettingsWin"));
            CStyleManager title(m_title);
            title.setFontSize(14);
            title.setFontColor(QColor(skin->stringValue(QStringLiteral("FontColor"))));
            CStyleManager(m_line).setBackgroundColor(
                QColor(skin->stringValue(QStringLiteral("SplitLineColor"))));
            break;
        }
        default:
            break;
    }
}
