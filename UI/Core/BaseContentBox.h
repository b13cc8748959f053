#pragma once
// The base of the main window's pages and of the contact picker: a left
// column with the search bar, the "发起群聊" button, the box's own list, a
// search-result list and a state panel ("无搜索结果", "正在搜索..."), and a
// right pane showing one page at a time by "id".
#include <QList>
#include <QMap>
#include <QVariant>

#include "SearchResultItem.h"
#include "UI/Core/Frame.h"

class QLabel;
class CBaseListItemEx;
class CBaseListWidget;
class CGifControl;
class CMenu;
class CPushButton;
class CSearchBar;
class CVBoxLayout;

class CBaseContentBox : public CFrame {
    Q_OBJECT
public:
    // 0 results shown, 1 "无搜索结果", 2 "正在搜索...", 3 search off.
    enum SearchState { ShowResults = 0, NoResults = 1, Searching = 2, SearchOff = 3 };

    explicit CBaseContentBox(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBaseContentBox() override;

    void setSearchState(int state);
    // Groups in the order of titles (all of the map, sorted, without one);
    // a group without items is left out; no item at all is state 1.
    void showSearchResults(const QMap<QString, QList<CSearchResultItem>>& results,
                           const QStringList* titles = nullptr);
    void clearSearchKey();
    QString searchKey() const;

    CVBoxLayout* rightLayout() const { return m_rightLayout; }
    CBaseListWidget* listWidget() const { return m_listWidget; }
    CBaseListWidget* searchListWidget() const { return m_searchListWidget; }
    CVBoxLayout* statePanel() const { return m_statePanel; }
    CSearchBar* searchBar() const { return m_searchBar; }
    CGifControl* loadingAnimation() const { return m_loading; }
    QLabel* stateLabel() const { return m_stateLabel; }
    void setStateText(const QString& text);
    void setLoadingVisible(bool visible);
    void setItemMenu(CMenu* menu) { m_itemMenu = menu; }
    CMenu* itemMenu() const { return m_itemMenu; }

    void updateSkin() override;
    void initUI() override;
    void setVisible(bool visible) override;

    virtual void createItemMenu();
    virtual void onItemContextMenu();

signals:
    void searchKeyChanged(QString key);

public slots:
    virtual void onItemClicked(QString id);
    virtual void onSearchItemClicked(QString id, QVariant params);
    virtual void onItemClicked(CBaseListItemEx* row);
    virtual void onItemDoubleClicked(CBaseListItemEx* row);
    virtual void onAddGroupBtnClicked(bool checked);
    virtual void onSearKeyChanged(QString key);
    virtual void onSearchItemContextMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Builds the widgets; runs from the constructor.
    void buildUI();
    // The logo page of the right pane before anything is chosen.
    void addLogoPage();
    // The colours of the conversation list on a list of the box.
    void applyListColors(CBaseListWidget* list);

private:
    CVBoxLayout* m_rightLayout = nullptr;
    CSearchBar* m_searchBar = nullptr;
    CVBoxLayout* m_listArea = nullptr;
    CBaseListWidget* m_listWidget = nullptr;
    CBaseListWidget* m_searchListWidget = nullptr;
    CVBoxLayout* m_statePanel = nullptr;
    CGifControl* m_loading = nullptr;
    QLabel* m_stateLabel = nullptr;
    CMenu* m_itemMenu = nullptr;
};
