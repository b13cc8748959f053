#pragma once
// The right-hand pane of the message manager: three tabs ("消息", "文件",
// "图片"), the search field, the four pages (messages with the search
// results, files under their column header, picture tiles, and the loading,
// no-result and empty state), the calendar button with the shown date and
// the paging buttons. The base builds the widgets and switches the show
// states; its slots are placeholders that CMsgHistoryShowBox overrides.
#include <QDate>

#include "UI/Core/Frame.h"

class CButtonGroup;
class CCalendarWidget;
class CGifControl;
class CHBoxLayout;
class CHistoryView;
class CLogoWin;
class CPushButton;
class CRadioLabel;
class CSearchBar;
class QLabel;

class CBaseMsgHistoryShowBox : public CFrame {
    Q_OBJECT
public:
    // Show states (property "showstate").
    enum { StateList = 0, StateLoading = 1, StateNoResult = 2, StateSearch = 3, StateEmpty = 4 };

    explicit CBaseMsgHistoryShowBox(QWidget* parent = nullptr,
                                    Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBaseMsgHistoryShowBox() override;

    void showState(int state);
    int state() const;
    // The view of the checked tab; for tab 0 the search results in state 3.
    CHistoryView* currentView() const;
    // Clicks the tab button, so the group reports it as a user's click.
    void selectTab(int id);
    int currentTab() const;
    void setDateText(const QString& text);
    QString dateText() const;
    QString searchText() const;
    void clearSearchText();
    void setFirstEnabled(bool enabled);
    void setPrevEnabled(bool enabled);
    void setNextEnabled(bool enabled);
    void setLastEnabled(bool enabled);

    void updateSkin() override;
    void initUI() override;

    CRadioLabel* messageTab() const { return m_messageTab; }
    CRadioLabel* fileTab() const { return m_fileTab; }
    CRadioLabel* pictureTab() const { return m_pictureTab; }
    CButtonGroup* tabGroup() const { return m_tabGroup; }
    CSearchBar* searchBar() const { return m_searchBar; }
    CPushButton* searchButton() const { return m_searchButton; }
    CPushButton* calendarButton() const { return m_calendarButton; }
    QLabel* dateLabel() const { return m_dateLabel; }
    CPushButton* firstButton() const { return m_firstButton; }
    CPushButton* prevButton() const { return m_prevButton; }
    CPushButton* nextButton() const { return m_nextButton; }
    CPushButton* lastButton() const { return m_lastButton; }
    CHBoxLayout* pageStack() const { return m_pageStack; }
    CHistoryView* messageView() const { return m_messageView; }
    CHistoryView* searchView() const { return m_searchView; }
    CHistoryView* fileView() const { return m_fileView; }
    CHistoryView* pictureView() const { return m_pictureView; }
    CGifControl* loadingGif() const { return m_loadingGif; }
    QLabel* stateLabel() const { return m_stateLabel; }
    CLogoWin* logoPanel() const { return m_logoPanel; }
    // The open date-jump calendar, null when none.
    CCalendarWidget* calendar() const;

public slots:
    virtual void onTabSelected(int id);
    virtual void onTabSelChanged(int oldId, int newId);
    virtual void goLastPage();
    virtual void goNextPage();
    virtual void goPrePage();
    virtual void goFirstPage();
    virtual void showCalendar();
    virtual void onClickedDate(QDate date);
    virtual void onItemContextMenu();
    virtual void onItemClicked(QString id);
    virtual void onItemDoubleClicked(QString id);
    virtual void onSearchKeyChanged(QString text);
    virtual void onSearchBtnClicked();

private:
    void buildTopBar(QLayout* main);
    void buildPages(QLayout* main);
    void buildBottomBar(QLayout* main);
    void connectView(CHistoryView* view);

    CRadioLabel* m_messageTab = nullptr;
    CRadioLabel* m_fileTab = nullptr;
    CRadioLabel* m_pictureTab = nullptr;
    CButtonGroup* m_tabGroup = nullptr;
    CSearchBar* m_searchBar = nullptr;
    CPushButton* m_searchButton = nullptr;
    CPushButton* m_calendarButton = nullptr;
    QLabel* m_dateLabel = nullptr;
    CPushButton* m_firstButton = nullptr;
    CPushButton* m_prevButton = nullptr;
    CPushButton* m_nextButton = nullptr;
    CPushButton* m_lastButton = nullptr;
    CHBoxLayout* m_pageStack = nullptr;
    CHistoryView* m_messageView = nullptr;
    CHistoryView* m_searchView = nullptr;
    CHistoryView* m_fileView = nullptr;
    CHistoryView* m_pictureView = nullptr;
    CGifControl* m_loadingGif = nullptr;
    QLabel* m_stateLabel = nullptr;
    CLogoWin* m_logoPanel = nullptr;
};
