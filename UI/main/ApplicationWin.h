#pragma once
// The app centre page: the user's companies in the selector, the chosen
// company's applications as a grid of icons, and a click opening an
// application's address, filled in for the user, in the web browser. The
// list and the icons arrive on the UI bus (events 42, 43 and 37).
#include <QString>

#include "BaseApplicationWin.h"
#include "Orvel/core/UIObservable.h"

class QListWidgetItem;
class CAppListItem;
class CApp;
class CDataList;
class CPhoto;

class CApplicationWin : public CBaseApplicationWin, public CUIObservable {
    Q_OBJECT
public:
    explicit CApplicationWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CApplicationWin() override;

    // Empty name: fills the selector with every company and selects the
    // first; otherwise selects the first company of that name.
    void loadCompanies(const QString& companyName);
    // Remembers the company and asks for its applications (event 42).
    void setCorpId(const QString& corpId);
    QString corpId() const;
    // Rebuilds the grid from a list of CApp records, in list order; apps the
    // server marks invisible are left out. Null only clears the grid.
    void showApps(CDataList* apps);
    // The photo's picture at 48 x 48 as the item's icon (none without a
    // picture). Nothing when either is missing.
    void setItemIcon(CAppListItem* item, CPhoto* photo);
    CAppListItem* findItem(const QString& appId) const;

    void initUI() override;
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

public slots:
    void onCurrentTextChanged(QString text) override;
    void onItemClicked(QListWidgetItem* item);

private:
    // Name, description and address of the app on its item.
    static void applyApp(CAppListItem* item, const CApp& app);
    // An app's data arrived again (event 43): its item follows it.
    void refreshApp(const CApp& app);
};
