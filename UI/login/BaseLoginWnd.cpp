/*
 * Builds a login window of fixed size from two pages, the login form and a server page that slides
 * in over it from the right. A click on the login button checks the input and switches between the
 * idle and the logging-in look; the sign-in itself isn't started here, and the outcome comes in
 * through closeWithResult(). m_loggingIn and the two hidden flags together decide which links
 * show. The server page is built on first need, and until then host and port live in two plain
 * strings. The login page must exist before setLoggingIn(), which works on its widgets.
 */
#include "BaseLoginWnd.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/IndicatorStyle.h"
#include "UI/Core/Label.h"
#include "UI/Core/LineEdit.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

namespace {

const int kWidth = 290;
const int kHeight = 420;
// Twice the window's width of 290, so a page parked at this x lies wholly beyond the right edge.
const int kServerPageOut = 580;
const QString kFont = QStringLiteral("Microsoft YaHei");
const QString kHeadMask = QStringLiteral("://Image/heads/140mask.png");

// The argument needs its leading slash, as it is appended directly to the skin folder's path.
QString skinImage(const char* below) {
    return uiSkinFolder() + QLatin1String(below);
}

// A colour of the window's skin group; empty (no colour) without a skin.
QColor skinColor(const char* group, const QString& key) {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return QColor();
    }
    // The group has to be selected before the read, because stringValue() is given only the key.
    skin->beginGroup(QLatin1String(group));
    return QColor(skin->stringValue(key));
}

// With the default size of -1 the widget's font size is left alone.
void setWhiteText(QWidget* widget, int size = -1) {
    CStyleManager style(widget);
    style.setFontColor(QColor(QStringLiteral("#ffffffff")));
    style.setFontFamily(kFont);
    if (size > 0) {
        style.setFontSize(size);
    }
}

// hover and pressed may be null, which leaves that state without an image of its own; the back
// arrow of the server page uses this.
void setButtonImages(QWidget* button, const char* normal, const char* hover, const char* pressed) {
    CStyleManager style(button);
    style.setBackgroundImage(skinImage(normal));
    if (hover) {
        style.setHoverBackgroundImage(skinImage(hover));
    }
    if (pressed) {
        style.setPressedBackgroundImage(skinImage(pressed));
    }
}

// The user-name and password boxes share their look. Each is named before
// it is styled: left with the name the edit box's own constructor gave it, the
// box keeps that constructor's white background on this window.
CEditBox* makeLoginField(QWidget* parent, const QString& objectName, const QString& placeholder,
                         const char* icon, const char* iconHover) {
    auto* box = new CEditBox(parent);
    box->setObjectName(objectName);
    box->setLineVisible(true);
    box->setClearEnabled(true);
    box->setLineFocusColor(skinColor("CBaseLoginWnd", QStringLiteral("UnderLine_EeditFocus")));
    box->setLineColor(skinColor("CBaseLoginWnd", QStringLiteral("UnderLine_EeditUnFocus")));
    box->setPlaceholderText(placeholder);
    box->setIcon(skinImage(icon));
    box->setIconHoverImage(skinImage(iconHover));
    box->setContentsMargins(5, 0, 3, 0);
    // Qt then shows no edit menu for the inner line edit and leaves a right click to its parent.
    box->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    {
        CStyleManager style(box);
        // The first two hex digits are the alpha value: 00 makes the box transparent, so the login
        // picture shows through.
        style.setBackgroundColor(QColor(QStringLiteral("#00000000")));
    }
    CStyleManager style(box->lineEdit());
    style.setFontColor(QColor(QStringLiteral("#ffffffff")));
    return box;
}

// The text passed in is the field's starting value; a caption takes the place of the icon used on
// the login page.
CEditBox* makeServerField(QWidget* parent, const QString& caption, const QString& text) {
    auto* box = new CEditBox(parent);
    box->setIconVisible(false);
    box->setLabelVisible(true);
    box->setLabelText(caption);
    box->setText(text);
    box->setLineVisible(true);
    box->setLineColor(QColor(QStringLiteral("#ffd0d0d0")));
    box->setClearEnabled(true);
    return box;
}

CPushButton* makeLink(QWidget* parent, const QString& text, int width) {
    auto* link = new CPushButton(parent);
    link->setText(text);
    link->setFixedWidth(width);
    link->setCursor(Qt::PointingHandCursor);
    // A click on a link leaves the keyboard focus where it was, for example in the password box.
    link->setFocusPolicy(Qt::NoFocus);
    CStyleManager style(link);
    style.setFontColor(QColor(QStringLiteral("#ffffffff")));
    style.setBackgroundColor(QColor(QStringLiteral("#00000000")));
    // Without a border of its own the button keeps its native bevel.
    style.setBorderStyle(0);
    style.setFontFamily(kFont);
    return link;
}

QToolButton* makeCloseButton(CCustomTitleBar* bar) {
    QToolButton* close = bar->createCloseButton(nullptr);
    // The button's own icon is emptied so that just the skin's background images are seen.
    close->setIcon(QIcon());
    close->setFixedSize(22, 26);
    setButtonImages(close, "/loginWnd/closeNorbtn.png", "/loginWnd/closeHotbtn.png",
                    "/loginWnd/closePressbtn.png");
    return close;
}

// Accepts "1" to "65535". "0", "65536", "80a" and an empty text are refused, the last two because
// toInt() clears ok.
bool isValidPort(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && port >= 1 && port <= 65535;
}

}  // namespace

CBaseLoginWnd::CBaseLoginWnd(QWidget* parent, Qt::WindowFlags flags) : CWndBaseQiro(parent, flags) {
    setFixed(true);
    setRadius(2);
    setFixedSize(kWidth, kHeight);
    setObjectName(QStringLiteral("loginWin"));
    setWindowTitle(QStringLiteral("登录"));
    setWindowIcon(QIcon(QStringLiteral("://Image/public/logo_desk.ico")));
    buildLoginPage();
    // The configuration is read only once orvel() is initialised. Otherwise the host starts empty,
    // and a login is refused until one is entered.
    if (orvel()->isInitialised()) {
        m_hostText = toQString(orvel()->config()->settings.host);
    }
    m_portText = QStringLiteral("8080");
    // Not just a reset: this call gives the login button its text and colours and sets which
    // widgets show, which buildLoginPage() leaves open.
    setLoggingIn(false);
    m_loginSucceeded = false;
}

CBaseLoginWnd::~CBaseLoginWnd() = default;

void CBaseLoginWnd::buildLoginPage() {
    auto* page = new CVBoxLayout(this);
    m_loginPage = page;
    page->setObjectName(QStringLiteral("loginPage"));
    // The page is placed by geometry and not by a layout of the window, so the server page can
    // later lie over it at the same size.
    page->setGeometry(0, 0, kWidth, kHeight);
    page->boxLayout()->setContentsMargins(0, 0, 0, 0);
    {
        CStyleManager style(page);
        style.setBorderWidth(1);
        style.setBorderColor(skinColor("public", QStringLiteral("SubWindowBorderColor")));
        style.setBackgroundImage(skinImage("/loginWnd/login.png"));
    }

    page->addWidget(buildLoginTitleBar());

    // Head area: ring, loading animation over it, head button on top.
    auto* headArea = new CVBoxLayout(page);
    headArea->setFixedSize(kWidth, 128);
    auto* holder = new QWidget(headArea);
    headArea->addWidget(holder);
    // The three siblings stack in the order they are created, so moving a block changes what
    // covers what. Ring and head share a centre: 86 + 117/2 and 92 + 105/2 both give 144.5 across,
    // 9 + 117/2 and 15 + 105/2 both give 67.5 down. That leaves a rim of 6 pixels around the head.
    // Change a size and its position together.
    auto* ring = new QWidget(holder);
    ring->setObjectName(QStringLiteral("headRing"));
    ring->setFixedSize(117, 117);
    ring->move(86, 9);
    {
        CStyleManager style(ring);
        style.setBackgroundImage(skinImage("/loginWnd/headMask.png"));
    }
    m_loading = new CGifControl(holder);
    // Centred on the head to within half a pixel: 70 + 75 = 145 and -7 + 75 = 68. The negative y
    // lets the picture start above its holder, which clips it.
    m_loading->setGeometry(70, -7, 150, 150);
    m_loading->setFileName(skinImage("/loginWnd/loading.gif"));
    m_loading->stop(true);
    m_headButton = new CHeadWidget(holder);
    m_headButton->setObjectName(QStringLiteral("headButton"));
    m_headButton->setHeadSize(105, 105);
    m_headButton->move(92, 15);
    m_headButton->setCursor(Qt::ArrowCursor);
    // Must follow the creation of m_headButton, whose size setHeadImage() reads.
    setHeadImage(skinImage("/heads/user_gray.png"));
    page->addWidget(headArea);
    page->addSpacing(15);

    auto* status = new CHBoxLayout(page);
    // The fixed height keeps this strip in place while its label is hidden, so the form below
    // doesn't jump when a login starts or ends.
    status->setFixedHeight(35);
    status->addStretch();
    m_loggingInLabel = new CLabel(status);
    m_loggingInLabel->setObjectName(QStringLiteral("loggingInLabel"));
    m_loggingInLabel->setText(QStringLiteral("正在登录"));
    setWhiteText(m_loggingInLabel, 14);
    status->addWidget(m_loggingInLabel);
    status->addStretch();
    page->addWidget(status);

    auto* form = new CVBoxLayout(page);
    form->boxLayout()->setContentsMargins(30, 0, 30, 0);
    form->addSpacing(8);
    auto* edits = new CVBoxLayout(form);
    // Holds the room of both boxes after setLoggingIn() hides them, so the login button stays
    // where it was and can be clicked again to cancel.
    edits->setFixedHeight(70);
    m_userName = makeLoginField(edits, QStringLiteral("userNameEdit"), QStringLiteral("帐户"),
                                "/loginWnd/personimage_n.png", "/loginWnd/personimage_h.png");
    edits->addWidget(m_userName);
    edits->addSpacing(8);
    m_password = makeLoginField(edits, QStringLiteral("passwordEdit"), QStringLiteral("密码"),
                                "/loginWnd/password_n.png", "/loginWnd/password_h.png");
    m_password->setEchoMode(QLineEdit::Password);
    edits->addWidget(m_password);
    form->addWidget(edits);
    form->addSpacing(20);

    auto* buttonBlock = new CVBoxLayout(form);
    buttonBlock->setFixedHeight(40);
    m_loginButton = new CPushButton(buttonBlock);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    // Without focus the button doesn't get key presses itself; Enter reaches it through
    // keyPressEvent().
    m_loginButton->setFocusPolicy(Qt::NoFocus);
    m_loginButton->setFixedHeight(40);
    m_loginButton->setCursor(Qt::PointingHandCursor);
    {
        CStyleManager style(m_loginButton);
        style.setRadius(3);
        style.setFontSize(14);
        style.setFontFamily(kFont);
        style.setFontColor(skinColor("CBaseLoginWnd", QStringLiteral("NorTextColor_Confirm")));
    }
    buttonBlock->addWidget(m_loginButton);
    form->addWidget(buttonBlock);
    form->addSpacing(8);

    // Has no parent yet: addLayout() below hands it to the form, while its widgets are children of
    // the form from the start.
    auto* options = new QHBoxLayout;
    m_autoLogin = new QCheckBox(QStringLiteral("自动登录"), form);
    m_autoLogin->setObjectName(QStringLiteral("autoLoginBox"));
    m_autoLogin->setFixedWidth(70);
    m_autoLogin->setCursor(Qt::PointingHandCursor);
    {
        CStyleManager style(m_autoLogin);
        style.setFontColor(QColor(QStringLiteral("#ffffffff")));
        style.setFontFamily(kFont);
        // Each state of the check box gets a picture from the skin in place of the native mark.
        CCheckStyle checkedLook;
        checkedLook.setImage(skinImage("/loginWnd/remember_pswd_s.png"));
        CIndicator checked(CIndicator::Checked);
        checked.setNormal(checkedLook);
        style.setCheckedIndicator(checked);
        CCheckStyle uncheckedLook;
        uncheckedLook.setImage(skinImage("/loginWnd/remember_pswd_n.png"));
        CIndicator unchecked(CIndicator::Unchecked);
        unchecked.setNormal(uncheckedLook);
        style.setUncheckedIndicator(unchecked);
    }
    options->addWidget(m_autoLogin, 0, Qt::AlignLeft);
    options->addStretch();
    m_forgetLink = makeLink(form, QStringLiteral("忘记密码?"), 60);
    options->addWidget(m_forgetLink, 0, Qt::AlignLeft);
    m_separator = new CLabel(form);
    m_separator->setObjectName(QStringLiteral("linkSeparator"));
    m_separator->setText(QStringLiteral("|"));
    m_separator->setAlignment(Qt::AlignCenter);
    setWhiteText(m_separator);
    options->addWidget(m_separator, 0, Qt::AlignLeft);
    m_registerLink = makeLink(form, QStringLiteral("注册"), 30);
    options->addWidget(m_registerLink, 0, Qt::AlignLeft);
    form->addLayout(options);
    form->addStretch();
    page->addWidget(form);

    connect(m_userName, &CEditBox::textEdited, this, &CBaseLoginWnd::onUserNamEdited);
    connect(m_userName, &CEditBox::iconClicked, this, &CBaseLoginWnd::onUserNameIconClicked);
    connect(m_loginButton, &CPushButton::clicked, this, &CBaseLoginWnd::onLoginBtnCliced);
    // stateChanged comes from changes made in code as well as from clicks, so setAutoLogin() can
    // trigger the slot too.
    connect(m_autoLogin, &QCheckBox::stateChanged, this, &CBaseLoginWnd::onAutoLoginStateChanged);
    connect(m_forgetLink, &CPushButton::clicked, this, &CBaseLoginWnd::onForgetBtnClicked);
    connect(m_registerLink, &CPushButton::clicked, this, &CBaseLoginWnd::onRegisteBtnClicked);
}

QWidget* CBaseLoginWnd::buildLoginTitleBar() {
    auto* bar = new CCustomTitleBar(this);
    bar->setObjectName(QStringLiteral("loginTitleBar"));
    bar->setMouseTracking(true);
    // Sends the bar's events through eventFilter() of this window first.
    bar->installEventFilter(this);
    auto* row = new QHBoxLayout(bar);
    row->setSpacing(1);
    row->addSpacing(11);
    QLabel* title = bar->createTitleLabel();
    title->setObjectName(QStringLiteral("titleLabel"));
    // The title stays empty when there is no skin manager.
    title->setText(CSkinManager::instance() ? CSkinManager::instance()->projectName() : QString());
    {
        CStyleManager style(title);
        style.setFontSize(14);
        style.setFontWeight(50);
        style.setFontColor(QColor(QStringLiteral("#ffffffff")));
        style.setFontFamily(kFont);
    }
    row->addWidget(title);
    row->addStretch();
    m_settingsButton = new QToolButton(bar);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setFixedSize(12, 12);
    m_settingsButton->setCursor(Qt::PointingHandCursor);
    setButtonImages(m_settingsButton, "/loginWnd/set_n.png", "/loginWnd/set_h.png",
                    "/loginWnd/set_p.png");
    connect(m_settingsButton, &QToolButton::clicked, this, &CBaseLoginWnd::onConfigBtnClicked);
    row->addWidget(m_settingsButton);
    row->addSpacing(2);
    row->addWidget(makeCloseButton(bar));
    row->addSpacing(8);
    // Only the login page's bar is registered with the frame; buildServerTitleBar() makes its bar
    // without this call.
    setTitleBar(bar);
    return bar;
}

// Takes over the texts held in m_hostText and m_portText. From here on the two edits are the place
// where host and port live. The page starts parked out of sight at kServerPageOut.
void CBaseLoginWnd::buildServerPage() {
    m_serverPage = new QWidget(this);
    m_serverPage->setObjectName(QStringLiteral("serverPage"));
    m_serverPage->setGeometry(kServerPageOut, 0, kWidth, kHeight);
    m_serverPage->setAttribute(Qt::WA_StyledBackground, true);
    {
        CStyleManager style(m_serverPage);
        style.setBackgroundColor(QColor(QStringLiteral("#ffffffff")));
        style.setBorderWidth(1);
        style.setBorderColor(skinColor("public", QStringLiteral("SubWindowBorderColor")));
    }
    auto* layout = new QVBoxLayout(m_serverPage);
    layout->setMargin(0);
    layout->addWidget(buildServerTitleBar());
    layout->addSpacing(8);
    auto* fields = new QVBoxLayout;
    fields->setContentsMargins(33, 0, 33, 0);
    m_host = makeServerField(m_serverPage, QStringLiteral("地址:"), m_hostText);
    fields->addWidget(m_host);
    fields->addSpacing(10);
    m_port = makeServerField(m_serverPage, QStringLiteral("端口:"), m_portText);
    fields->addWidget(m_port);
    fields->addStretch();
    layout->addLayout(fields);
    // Over the login page, as if it had been there from the start.
    m_serverPage->show();
}

// Lets the const getters build the page on demand. The cast is valid as long as the window object
// itself wasn't defined const.
void CBaseLoginWnd::ensureServerPage() const {
    if (!m_serverPage) {
        const_cast<CBaseLoginWnd*>(this)->buildServerPage();
    }
}

QWidget* CBaseLoginWnd::serverPage() const {
    ensureServerPage();
    return m_serverPage;
}

// Asking for the edit builds the whole server page if need be, whereas serverHost() reads the
// value without doing so.
CEditBox* CBaseLoginWnd::hostEdit() const {
    ensureServerPage();
    return m_host;
}

CEditBox* CBaseLoginWnd::portEdit() const {
    ensureServerPage();
    return m_port;
}

// The window is the bar's parent only at first; adding it to the server page's layout moves it to
// that page.
QWidget* CBaseLoginWnd::buildServerTitleBar() {
    auto* bar = new CCustomTitleBar(this);
    bar->setObjectName(QStringLiteral("serverTitleBar"));
    bar->setMouseTracking(true);
    bar->installEventFilter(this);
    auto* row = new QHBoxLayout(bar);
    row->addSpacing(11);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("returnBack"));
    back->setIcon(QIcon());
    back->setFixedSize(6, 13);
    back->setCursor(Qt::PointingHandCursor);
    setButtonImages(back, "/loginWnd/ReturnBack.png", nullptr, nullptr);
    row->addWidget(back, 0, Qt::AlignLeft);
    auto* text = new QToolButton(bar);
    text->setObjectName(QStringLiteral("returnLogin"));
    text->setText(QStringLiteral("登录"));
    text->setFixedWidth(27);
    text->setCursor(Qt::PointingHandCursor);
    {
        CStyleManager style(text);
        style.setBorderStyle(0);
        style.setFontColor(QColor(QStringLiteral("#FF646464")));
        style.setFontFamily(kFont);
    }
    row->addWidget(text, 0, Qt::AlignLeft);
    // Arrow and text are two separate buttons that act as one, so both lead to the same slot.
    connect(back, &QToolButton::clicked, this, &CBaseLoginWnd::onReturnLogin);
    connect(text, &QToolButton::clicked, this, &CBaseLoginWnd::onReturnLogin);
    row->addStretch();
    row->addWidget(makeCloseButton(bar));
    row->addSpacing(8);
    return bar;
}

QString CBaseLoginWnd::userName() const {
    return m_userName->text();
}

void CBaseLoginWnd::setUserName(const QString& text) {
    m_userName->setText(text);
}

QString CBaseLoginWnd::password() const {
    return m_password->text();
}

void CBaseLoginWnd::setPassword(const QString& text) {
    m_password->setText(text);
}

// Reads the edit once it exists and the stored string before that. serverPort() and the two
// setters choose in the same way, and they have to agree or a value would be lost.
QString CBaseLoginWnd::serverHost() const {
    return m_host ? m_host->text() : m_hostText;
}

void CBaseLoginWnd::setServerHost(const QString& text) {
    if (m_host) {
        m_host->setText(text);
    } else {
        m_hostText = text;
    }
}

QString CBaseLoginWnd::serverPort() const {
    return m_port ? m_port->text() : m_portText;
}

// Example: "9000" set before the page exists goes into m_portText and is copied into the edit when
// the page is built. Later calls change the edit alone, and m_portText keeps the old text.
void CBaseLoginWnd::setServerPort(const QString& text) {
    if (m_port) {
        m_port->setText(text);
    } else {
        m_portText = text;
    }
}

bool CBaseLoginWnd::isAutoLogin() const {
    return m_autoLogin->isChecked();
}

// Setting a different value emits stateChanged and so runs onAutoLoginStateChanged(); setting the
// current value again emits nothing.
void CBaseLoginWnd::setAutoLogin(bool on) {
    m_autoLogin->setChecked(on);
}

QWidget* CBaseLoginWnd::userNameEdit() const {
    return m_userName;
}

void CBaseLoginWnd::setHeadImage(const QString& path) {
    // A local copy is needed because the button's setHeadImage() takes the size by address.
    QSize size = m_headButton->size();
    m_headButton->setHeadImage(path, kHeadMask, &size);
}

// The wish is stored apart from the link's visibility, so a link hidden here stays hidden when a
// login ends and the others return.
void CBaseLoginWnd::setForgetPasswordHidden(bool hidden) {
    m_forgetHidden = hidden;
    updateLinks();
}

void CBaseLoginWnd::setRegisterHidden(bool hidden) {
    m_registerHidden = hidden;
    updateLinks();
}

// The one place that decides on the links, from three flags. With only m_forgetHidden set, the
// register link shows alone: the separator needs both neighbours visible.
void CBaseLoginWnd::updateLinks() {
    m_forgetLink->setHidden(m_loggingIn || m_forgetHidden);
    m_registerLink->setHidden(m_loggingIn || m_registerHidden);
    m_separator->setHidden(m_loggingIn || m_forgetHidden || m_registerHidden);
}

// Goes through the button's click, so the same checks run as for the mouse.
void CBaseLoginWnd::clickLogin() {
    m_loginButton->click();
}

void CBaseLoginWnd::setLoggingIn(bool on) {
    m_loggingInLabel->setVisible(on);
    // Completes the colour keys of the skin: while logging in, "NorBkcolor_" becomes
    // "NorBkcolor_Cancel", otherwise "NorBkcolor_Confirm".
    const QString kind = on ? QStringLiteral("Cancel") : QStringLiteral("Confirm");
    {
        CStyleManager style(m_loginButton);
        style.setBackgroundColor(skinColor("CBaseLoginWnd", QStringLiteral("NorBkcolor_") + kind));
        style.setHoverBackgroundColor(
            skinColor("CBaseLoginWnd", QStringLiteral("HotBkcolor_") + kind));
        style.setPressedBackgroundColor(
            skinColor("CBaseLoginWnd", QStringLiteral("PressDownbkcolor_") + kind));
    }
    if (on) {
        m_loginButton->setText(QStringLiteral("取消"));
        m_loading->start();
    } else {
        m_loginButton->setText(QStringLiteral("登录"));
        m_loading->stop(true);
    }
    // The boxes are just hidden and keep their texts, so userName() and password() still return
    // them during a login.
    m_userName->setVisible(!on);
    m_password->setVisible(!on);
    m_autoLogin->setVisible(!on);
    // Must be set before updateLinks(), which reads it.
    m_loggingIn = on;
    updateLinks();
}

// A failure is only recorded: the window stays open and keeps its logging-in look until
// setLoggingIn(false) is called.
void CBaseLoginWnd::closeWithResult(bool success) {
    m_loginSucceeded = success;
    if (success) {
        close();
    }
}

void CBaseLoginWnd::slideServerPage(int x) {
    // The page has to exist before the animation, which is created with it as its target.
    ensureServerPage();
    if (!m_slide) {
        m_slide = new QPropertyAnimation(m_serverPage, "geometry", this);
    }
    // Stopping first and starting from the current geometry lets a slide turn round halfway: at x
    // = 200 a click on the back button moves the page from 200 to 580 without a jump. Either way
    // takes 300 ms.
    m_slide->stop();
    m_slide->setDuration(300);
    m_slide->setStartValue(m_serverPage->geometry());
    m_slide->setEndValue(QRect(x, 0, kWidth, kHeight));
    m_slide->start();
}

// Tests m_slide and not m_serverPage, because hostEdit() or portEdit() can build the page without
// its ever having been slid in.
void CBaseLoginWnd::onReturnLogin(bool) {
    // Before the page was ever opened there is nothing to slide back.
    if (m_slide) {
        slideServerPage(kServerPageOut);
    }
}

// Returns true if the state was switched, false if the input was refused. While a login is running
// the same button means cancel, so the checks are skipped and a cancel can't be refused.
bool CBaseLoginWnd::onLoginBtnCliced(bool) {
    if (!m_loggingIn) {
        QString message;
        if (userName().isEmpty() || password().isEmpty()) {
            message = QStringLiteral("用户名、密码不能为空......");
        }
        // Comes second and so overrides the message above: with both the password and the host
        // empty, the user is told about the server. The port's range is checked only if nothing
        // was missing.
        if (serverHost().isEmpty() || serverPort().isEmpty()) {
            message = QStringLiteral("服务器、端口不能为空......");
        }
        // A port outside 1 to 65535 would be stored and used as it stands.
        if (message.isEmpty() && !isValidPort(serverPort())) {
            message = QStringLiteral("端口必须是 1 到 65535 之间的整数......");
        }
        if (!message.isEmpty()) {
            CMessageBox::showMessage(QStringLiteral("登录失败"), message, nullptr, true, false,
                                     true);
            return false;
        }
    }
    // Starts or cancels, depending on the present state; a refused input has returned before this.
    setLoggingIn(!m_loggingIn);
    return true;
}

void CBaseLoginWnd::onConfigBtnClicked(bool) {
    // At x = 0 the page covers the login page completely, both being of the window's size.
    slideServerPage(0);
}

void CBaseLoginWnd::onForgetBtnClicked(bool) {
    QMessageBox::information(nullptr, QStringLiteral("提示"), QStringLiteral("忘记密码"));
}

void CBaseLoginWnd::onRegisteBtnClicked(bool) {
    QMessageBox::information(nullptr, QStringLiteral("提示"), QStringLiteral("注册"));
}

// Any state other than Qt::Checked counts as switched off. The message box is modal, so the call
// that changed the state returns only after it is closed.
void CBaseLoginWnd::onAutoLoginStateChanged(int state) {
    QMessageBox::information(
        this, QString(),
        state == Qt::Checked ? QStringLiteral("自动登录") : QStringLiteral("取消自动登录"));
}

void CBaseLoginWnd::onUserNamEdited(QString) {}

void CBaseLoginWnd::onUserNameIconClicked() {}

// Key_Return is the main key and Key_Enter the one on the number pad. During a login either one
// cancels it, since the button then means cancel. Other keys end here, as the base class's handler
// isn't called.
void CBaseLoginWnd::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        clickLogin();
    }
}

void CBaseLoginWnd::closeEvent(QCloseEvent* event) {
    // Names CFrame directly, so a closeEvent() in CWndBaseQiro would be passed over.
    CFrame::closeEvent(event);
}

// Both title bars send their events here, because the window is installed as their filter.
// Returning true would keep an event from reaching the bar, and that decision is left to CFrame.
bool CBaseLoginWnd::eventFilter(QObject* watched, QEvent* event) {
    return CFrame::eventFilter(watched, event);
}
