#pragma once
// One row of a card's row table (the user card, the profile card): the widget
// that is hidden or shown, the caption that is retitled and the value that is
// filled, each possibly null. The card owns the widgets; the table only
// refers to them. Keys are looked up without regard to case, and every row
// whose key matches is affected.
#include <QMap>
#include <QString>

class QLabel;
class QWidget;
class CClientConfigList;
class CLabelEx;
class CTabWidget;
class CUser;

struct CardRow {
    QWidget* row = nullptr;
    CLabelEx* caption = nullptr;
    CLabelEx* value = nullptr;
};

using CardRows = QMap<QString, CardRow>;

void setCardRowTitle(const CardRows& rows, const QString& key, const QString& title);
// The value of the row of exactly that key, with the same text as tool tip.
void setCardRowValue(const CardRows& rows, const QString& key, const QString& text);
void setCardRowHidden(const CardRows& rows, const QString& key, bool hidden);
// The server's card list: an item not enabled hides the rows of its key, an
// enabled item with a name retitles their caption; other items change nothing.
void applyCardConfig(const CardRows& rows, const CClientConfigList& card);

// The department names and post titles of the person's posts in one company,
// each joined by "," in post order (an empty name after a first one still
// adds its ","; an empty first name adds nothing).
struct CompanyPostTexts {
    QString departments;
    QString positions;
};
CompanyPostTexts companyPostTexts(const CUser& user, const QString& companyId);
// The department and post rows for the stored person's posts in that
// company; nothing changes when the store lacks the person.
void showCompanyPosts(const CardRows& rows, const QString& userId, const QString& companyId);
// One tab per company of the person, in list order, the tab id the company
// id; the first is made current, which clicks it. Earlier tabs are removed.
void fillCompanyTabs(CTabWidget* tabs, const CUser& user);

// The look of a card's "发消息" button: the shared confirm colours of the
// skin, "Microsoft YaHei" 14 px, radius 2, no border.
void styleCardSendButton(QWidget* button);
