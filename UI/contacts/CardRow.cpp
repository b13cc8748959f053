/*
 * Fills and styles the rows of contact cards. The row setters work on a table from key to widgets,
 * and applyCardConfig drives the title and hidden setters from server items. For the posts,
 * showCompanyPosts loads a user from the store, lets companyPostTexts join the names for one
 * company and writes them with setCardRowValue. fillCompanyTabs builds the company tabs of a user,
 * each carrying the company id.
 */
#include "CardRow.h"

#include "Orvel/Orvel.h"
#include "Orvel/core/ClientConfig.h"
#include "Orvel/core/UnicodeString.h"
#include "Orvel/data/User.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/TabItem.h"
#include "UI/Core/TabWidget.h"

void setCardRowTitle(const CardRows& rows, const QString& key, const QString& title) {
    // The map's own lookup respects case, so a match without case needs the full scan; keys
    // "position" and "Position" would both be retitled.
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (it.value().caption && it.key().compare(key, Qt::CaseInsensitive) == 0) {
            it.value().caption->setText(title);
        }
    }
}

void setCardRowValue(const CardRows& rows, const QString& key, const QString& text) {
    // An unknown key yields a default CardRow with null pointers, so it is skipped just like a row
    // without a value label.
    if (CLabelEx* value = rows.value(key).value) {
        value->setText(text);
        value->setToolTip(plainToolTip(text));
    }
}

void setCardRowHidden(const CardRows& rows, const QString& key, bool hidden) {
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (it.value().row && it.key().compare(key, Qt::CaseInsensitive) == 0) {
            it.value().row->setHidden(hidden);
        }
    }
}

void applyCardConfig(const CardRows& rows, const CClientConfigList& card) {
    for (const CClientConfigItem& item : card) {
        // Disabling wins over naming: the name of a disabled item is not applied.
        if (!item.enabled) {
            setCardRowHidden(rows, toQString(item.id), true);
        } else if (!item.name.empty()) {
            setCardRowTitle(rows, toQString(item.id), toQString(item.name));
        }
    }
}

CompanyPostTexts companyPostTexts(const CUser& user, const QString& companyId) {
    const auto append = [](QString& text, const UnicodeString& part) {
        // The comma depends on the text so far, not on the post's index: the names "", "A", ""
        // give "", then "A", then "A,".
        if (!text.isEmpty()) {
            text += QLatin1Char(',');
        }
        text += toQString(part);
    };
    CompanyPostTexts texts;
    const UnicodeString wanted = toUnicode(companyId);
    // Posts count only if the company is also among the user's entrances; otherwise both texts
    // stay empty.
    for (const CEntrance& company : user.entrances) {
        if (company.id != wanted) {
            continue;
        }
        for (const CPosition& post : user.positions) {
            if (post.corpId == company.id) {
                append(texts.departments, post.departmentName);
                append(texts.positions, post.name);
            }
        }
    }
    return texts;
}

void showCompanyPosts(const CardRows& rows, const QString& userId, const QString& companyId) {
    CUser user;
    if (!orvel()->getUser(user, toUnicode(userId), false)) {
        return;
    }
    const CompanyPostTexts texts = companyPostTexts(user, companyId);
    setCardRowValue(rows, QStringLiteral("DepartmentName"), texts.departments);
    setCardRowValue(rows, QStringLiteral("Position"), texts.positions);
}

void fillCompanyTabs(CTabWidget* tabs, const CUser& user) {
    tabs->clearTabs();
    bool first = true;
    for (const CEntrance& company : user.entrances) {
        CTabItem* tab = tabs->addTab(toQString(company.name), -1);
        // Set before the tab becomes current, so that the click this causes already finds the
        // company id on the tab.
        tab->setId(toQString(company.id));
        if (first) {
            // Making it current clicks it: its department and posts show.
            tabs->setCurrentTab(tab);
            first = false;
        }
    }
}

void styleCardSendButton(QWidget* button) {
    CSkinManager* skin = CSkinManager::instance();
    // Without a skin manager the button keeps its whole look, the fixed font and radius included.
    if (!skin) {
        return;
    }
    CStyleManager style(button);
    style.setFontSize(14);
    style.setFontFamily(QStringLiteral("Microsoft YaHei"));
    style.setRadius(2);
    style.setBorderWidth(0);
    // Opened before the reads below, which look up their colour keys in this group.
    skin->beginGroup(QStringLiteral("ButtonCommonAttribute"));
    style.setFontColor(QColor(skin->stringValue(QStringLiteral("NorTextColor_Confirm"))));
    style.setBackgroundColor(QColor(skin->stringValue(QStringLiteral("NorBkcolor_Confirm"))));
    style.setHoverBackgroundColor(QColor(skin->stringValue(QStringLiteral("HotBkcolor_Confirm"))));
}
