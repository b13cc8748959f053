#include "BaseQiroMainWin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>

#include "QiroTrayIconMenu.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManager.h"
#include "UI/Core/NewMsgTipBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/RadioButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/VRadioGroupBar.h"
#include "UI/settings/BasePersonalSettingsWin.h"

namespace {

CBaseQiroMainWin* g_instance = nullptr;

std::function<bool()>& trayAvailability() {
    static std::function<bool()> available = [] {
        return QSystemTrayIcon::isSystemTrayAvailable();
    };
    return available;
}

struct PageButton {
    const char* objectName;
    const char* toolTip;
    const char* configName;
    const char* checkedImage;
    const char* uncheckedImage;
};

// By page id.
const PageButton kPageButtons[] = {
    {"selCoversationListBtn", QT_TRANSLATE_NOOP("CBaseQiroMainWin", "消息"), "Recent",
     "/QiroMainWnd/messageSelected.png", "/QiroMainWnd/messageNormal.png"},
    {"selAddressBookBtn", QT_TRANSLATE_NOOP("CBaseQiroMainWin", "通讯录"), "AddressBook",
     "/QiroMainWnd/addressListSelectedr.png", "/QiroMainWnd/addressListNormalr.png"},
    {"selWorkAssistantBtn", QT_TRANSLATE_NOOP("CBaseQiroMainWin", "工作助手"), "WorkAssistant",
     "/QiroMainWnd/workAssistantSelectedr.png", "/QiroMainWnd/workAssistantNormalr.png"},
    {"selApplicationBtn", QT_TRANSLATE_NOOP("CBaseQiroMainWin", "应用"), "AppCenter",
     "/QiroMainWnd/applicationSelected.png", "/QiroMainWnd/applicationNormalr.png"},
    {"selCircleBtn", QT_TRANSLATE_NOOP("CBaseQiroMainWin", "圈子"), "CorpCircle",
     "/QiroMainWnd/circleSelected.png", "/QiroMainWnd/circleNormalr.png"},
};
const int kPageCount = 5;
const int kNoPage = 5;

CPushButton* guideButton(const QString& name, const QString& toolTip) {
    auto* button = new CPushButton;
    button->setObjectName(name);
    button->setToolTip(toolTip);
    button->setFixedSize(22, 22);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

CBaseQiroMainWin::CBaseQiroMainWin(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    resize(912, 590);
    setMinimumSize(912, 590);
    setRadius(3);
    setBorderWidth(1);
    if (CSkinManager* skin = CSkinManager::instance()) {
        setWindowTitle(skin->projectName());
    }
    setWindowIcon(QIcon(QStringLiteral("://Image/public/logo_desk.ico")));
    g_instance = this;

    auto* main = new QHBoxLayout(this);
    main->setMargin(0);
    main->setSpacing(0);
    auto* leftPanel = new CVBoxLayout;
    leftPanel->setFixedWidth(50);
    buildGuideBar(leftPanel);
    main->addWidget(leftPanel, 1);
    m_contentArea = new CVBoxLayout;
    main->addWidget(m_contentArea, 0);
}

CBaseQiroMainWin::~CBaseQiroMainWin() {
    if (g_instance == this) {
        g_instance = nullptr;
    }
    // The tray icon that showed the menu goes with this window.
    delete m_trayMenu;
}

void CBaseQiroMainWin::buildGuideBar(CVBoxLayout* leftPanel) {
    m_guideBar = new CVBoxLayout;
    m_guideBar->setObjectName(QStringLiteral("mainBox"));
    m_guideBar->setSpacing(0);
    m_guideBar->setMargin(0);
    m_guideBar->boxLayout()->setContentsMargins(0, 10, 0, 10);
    // Without a tray host its right click is the way to the tray menu.
    m_guideBar->installEventFilter(this);
    leftPanel->addWidget(m_guideBar);

    auto* headRow = new QHBoxLayout;
    headRow->addStretch();
    m_headButton = new CHeadWidget;
    m_headButton->setObjectName(QStringLiteral("headButton"));
    QSize headSize(30, 30);
    if (CSkinManager* skin = CSkinManager::instance()) {
        m_headButton->setHeadSize(headSize);
        m_headButton->setHeadImage(skin->defaultUserHead(), CHeadWidgetManager::maskPath(),
                                   &headSize);
    }
    m_headButton->setFixedSize(headSize);
    m_headButton->setCursor(Qt::PointingHandCursor);
    connect(m_headButton, SIGNAL(headClicked(QString)), this, SLOT(onMyHeadBtnClicked(QString)));
    headRow->addWidget(m_headButton);
    headRow->addStretch();
    m_guideBar->addLayout(headRow);
    m_guideBar->addSpacing(40);

    auto* menuRow = new QHBoxLayout;
    menuRow->setMargin(0);
    menuRow->addStretch();
    menuRow->addSpacing(6);
    m_leftMenuBar = new CVRadioGroupBar(this);
    m_leftMenuBar->setSpacing(45);
    connect(m_leftMenuBar, SIGNAL(buttonClicked(int)), this, SLOT(onLeftMenuButtonClicked(int)));
    for (int id = 0; id < kPageCount; ++id) {
        CRadioButton* button = m_leftMenuBar->addButton(id);
        button->setObjectName(QLatin1String(kPageButtons[id].objectName));
        button->setToolTip(tr(kPageButtons[id].toolTip));
    }
    m_leftMenuBar->button(0)->setChecked(true);
    menuRow->addWidget(m_leftMenuBar);
    menuRow->addStretch();
    m_guideBar->addLayout(menuRow);

    // Over the top right of the conversation button, outside any layout.
    m_unreadBadge = new CNewMsgTipBox(m_guideBar);
    m_unreadBadge->move(25, 75);
    m_unreadBadge->setCount(0);

    m_guideBar->addStretch();

    auto* managerRow = new CHBoxLayout;
    managerRow->addStretch();
    CPushButton* manager = guideButton(QStringLiteral("msgManager"), tr("消息管理器"));
    connect(manager, SIGNAL(clicked(bool)), this, SLOT(onMsgManagerBtnClicked()));
    managerRow->addWidget(manager);
    managerRow->addStretch();
    m_guideBar->addWidget(managerRow);
    m_guideBar->addSpacing(20);

    auto* configRow = new CHBoxLayout;
    configRow->addStretch();
    CPushButton* config = guideButton(QStringLiteral("sysConfig"), tr("设置"));
    connect(config, SIGNAL(clicked(bool)), this, SLOT(onSysConfigBtnClicked(bool)));
    configRow->addWidget(config);
    m_settingsRedDot = new CRedDot(configRow);
    m_settingsRedDot->hide();
    m_settingsRedDot->move(33, 2);
    configRow->addStretch();
    m_guideBar->addWidget(configRow);
}

CBaseQiroMainWin* CBaseQiroMainWin::instance() {
    return g_instance;
}

void CBaseQiroMainWin::closeForRelogin() {
    m_relogin = true;
    close();
}

void CBaseQiroMainWin::quitApplication() {
    m_quit = true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window != this && window->isWindow()) {
            window->close();
        }
    }
    close();
}

void CBaseQiroMainWin::setTrayIcon(QSystemTrayIcon* icon) {
    if (!icon) {
        return;
    }
    m_trayIcon = icon;
    icon->show();
    connect(icon, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
            SLOT(onTrayIconActive(QSystemTrayIcon::ActivationReason)));
    icon->setContextMenu(trayMenu());
}

CQiroTrayIconMenu* CBaseQiroMainWin::trayMenu() {
    if (!m_trayMenu) {
        m_trayMenu = new CQiroTrayIconMenu(nullptr);
        connect(m_trayMenu, SIGNAL(aboutMenuCliced()), this, SLOT(onAboutTrayMenuClicked()));
        connect(m_trayMenu, SIGNAL(modifyPsdMenuCliced()), this,
                SLOT(onModefyPsdTrayMenuClicked()));
        connect(m_trayMenu, SIGNAL(quitMenuCliced()), this, SLOT(onQuitTrayMenuClicked()));
    }
    return m_trayMenu;
}

void CBaseQiroMainWin::setHeadToolTip(const QString& text) {
    m_headButton->setToolTip(text);
}

void CBaseQiroMainWin::setUnreadCount(int n) {
    m_unreadBadge->setCount(n);
}

void CBaseQiroMainWin::setMenuRedDot(int id, bool visible) {
    if (auto* button = qobject_cast<CRadioButton*>(m_leftMenuBar->button(id))) {
        button->setRedDotVisible(visible);
    }
}

void CBaseQiroMainWin::setSettingsRedDotVisible(bool visible) {
    m_settingsRedDot->setVisible(visible);
}

int CBaseQiroMainWin::checkedLeftMenuId() const {
    return m_leftMenuBar->checkedId();
}

void CBaseQiroMainWin::selectLeftMenu(int id) {
    m_leftMenuBar->setChecked(id);
}

QWidget* CBaseQiroMainWin::contentBoxById(int id) const {
    return m_contentArea->childById(QString::number(id));
}

QWidget* CBaseQiroMainWin::currentContentBox() const {
    return contentBoxById(checkedLeftMenuId());
}

int CBaseQiroMainWin::leftMenuIdByName(const QString& name) {
    for (int id = 0; id < kPageCount; ++id) {
        if (name == QLatin1String(kPageButtons[id].configName)) {
            return id;
        }
    }
    return kNoPage;
}

QAbstractButton* CBaseQiroMainWin::leftMenuButtonByName(const QString& name) const {
    const int id = leftMenuIdByName(name);
    return id == kNoPage ? nullptr : m_leftMenuBar->button(id);
}

QList<QAbstractButton*> CBaseQiroMainWin::leftMenuButtons() const {
    return m_leftMenuBar->buttons();
}

void CBaseQiroMainWin::insertLeftMenuButton(int index, QWidget* button) {
    if (button) {
        m_leftMenuBar->insertWidget(index, button);
    }
}

void CBaseQiroMainWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    skin->beginGroup(QStringLiteral("public"));
    setBorderColor(QColor(skin->stringValue(QStringLiteral("MainWindowBorderColor"))));
    const QString folder = skin->skinPath();
    if (m_guideBar) {
        skin->beginGroup(QStringLiteral("CBaseQiroMainWin"));
        CStyleManager(m_guideBar)
            .setBackgroundColor(QColor(skin->stringValue(QStringLiteral("LeftGuideBkColor"))));
    }
    for (const PageButton& page : kPageButtons) {
        if (auto* button = findChild<QWidget*>(QLatin1String(page.objectName))) {
            CStyleManager style(button);
            style.setCheckedIndicator(CIndicator::withImage(
                folder + QLatin1String(page.checkedImage), CIndicator::Checked));
            style.setUncheckedIndicator(CIndicator::withImage(
                folder + QLatin1String(page.uncheckedImage), CIndicator::Unchecked));
            style.setBorderStyle(0);
        }
    }
    if (auto* config = findChild<QWidget*>(QStringLiteral("sysConfig"))) {
        CStyleManager style(config);
        style.setBackgroundImage(folder + QStringLiteral("/QiroMainWnd/setNormal.png"));
        style.setHoverBackgroundImage(folder + QStringLiteral("/QiroMainWnd/setHover.png"));
        style.setPressedBackgroundImage(folder + QStringLiteral("/QiroMainWnd/setSelected.png"));
    }
    if (auto* manager = findChild<QWidget*>(QStringLiteral("msgManager"))) {
        CStyleManager style(manager);
        style.setBackgroundImage(folder + QStringLiteral("/QiroMainWnd/msgBtnNormal.png"), true,
                                 true);
        style.setHoverBackgroundImage(folder + QStringLiteral("/QiroMainWnd/msgBtnHover.png"));
        style.setPressedBackgroundImage(folder + QStringLiteral("/QiroMainWnd/msgBtnSelected.png"));
    }
}

void CBaseQiroMainWin::setTrayAvailability(std::function<bool()> available) {
    trayAvailability() =
        available ? std::move(available) : [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}

bool CBaseQiroMainWin::isTrayAvailable() {
    return trayAvailability()();
}

void CBaseQiroMainWin::onAboutTrayMenuClicked() {}

void CBaseQiroMainWin::onModefyPsdTrayMenuClicked() {}

void CBaseQiroMainWin::onQuitTrayMenuClicked() {
    if (m_trayIcon) {
        m_trayIcon->hide();
    }
    quitApplication();
}

void CBaseQiroMainWin::onMyHeadBtnClicked(QString) {
    // The bare window without user data; CQiroMainWin opens the real one.
    CBasePersonalSettingsWin window(nullptr, Qt::WindowFlags());
    window.exec();
}

bool CBaseQiroMainWin::onLeftMenuButtonClicked(int id) {
    if (m_contentArea->showOnlyById(QString::number(id))) {
        setProperty("oldSelMenuId", id);
        if (!property("notToTop").toString().isEmpty()) {
            setProperty("notToTop", QString());
            return false;
        }
        return true;
    }
    // A button without a page (the circle) opens something else; the page
    // the user was on stays selected. The re-entrant call below clears the
    // flag and shows that page again.
    setProperty("notToTop", QStringLiteral("1"));
    selectLeftMenu(property("oldSelMenuId").toInt());
    return false;
}

void CBaseQiroMainWin::onSysConfigBtnClicked(bool) {}

void CBaseQiroMainWin::onTrayIconActive(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger) {
        return;
    }
    if (isHidden() || !isActiveWindow() || isMinimized()) {
        showAndActive();
    }
}

void CBaseQiroMainWin::onMsgManagerBtnClicked() {}

void CBaseQiroMainWin::closeEvent(QCloseEvent* event) {
    if (m_relogin || m_quit) {
        event->accept();
        return;
    }
    event->ignore();
    // Without a tray host a hidden window could not be brought back.
    if (isTrayAvailable()) {
        hide();
    } else {
        showMinimized();
    }
}

bool CBaseQiroMainWin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    if (watched == m_guideBar && event->type() == QEvent::ContextMenu && !isTrayAvailable()) {
        trayMenu()->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return CFrame::eventFilter(watched, event);
}

void CBaseQiroMainWin::mousePressEvent(QMouseEvent* event) {
    CFrame::mousePressEvent(event);
}

void CBaseQiroMainWin::mouseMoveEvent(QMouseEvent* event) {
    CFrame::mouseMoveEvent(event);
}

void CBaseQiroMainWin::childEvent(QChildEvent* event) {
    CFrame::childEvent(event);
}
