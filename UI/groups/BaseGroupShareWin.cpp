/*
 * Builds a window of fixed size whose content area holds the file list, the loading animation and
 * the error label side by side in one layout; setLoadState decides which of the three is visible.
 * Signals from the list and the upload button are connected once, in the constructor, to virtual
 * slots, so an override in a subclass is reached without a new connection. A right click passes
 * through eventFilter, which has the list note the row before showItemMenu reads it. Dropped URLs
 * go one at a time to onFileDropped, and updateSkin recolours the widgets that the constructor has
 * already made.
 */
#include "BaseGroupShareWin.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFont>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/Menu.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/StyleObj.h"

namespace {

// Shared by the list and the loading box, so the content area keeps its height when one replaces
// the other. With the 40 px title bar and the 52 px top bar it makes 468 of the window's 470 px; a
// change to one of these needs the others checked.
const int kContentHeight = 376;

// The key is read in the skin group that is open at the time, so beginGroup has to come first. A
// string QColor cannot parse gives an invalid colour, not an error.
QColor skinColor(CSkinManager* skin, const char* key) {
    return QColor(skin->stringValue(QLatin1String(key)));
}

}  // namespace

CBaseGroupShareWin::CBaseGroupShareWin(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    setFixed(true);
    setAcceptDrops(true);
    setFixedSize(435, 470);

    // This layout is installed on the window, so widgets added to it become the window's children
    // and are deleted with it. That is why they can be created without a parent.
    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);

    // buildTitleBar also creates m_titleLabel, which setTitleText, onbtnUpload and updateSkin use
    // without a null check.
    m_titleBar = buildTitleBar();
    setTitleBar(m_titleBar);
    layout->addWidget(m_titleBar);

    m_topBar = new CHBoxLayout;
    m_topBar->setObjectName(QStringLiteral("topBar"));
    m_topBar->setFixedHeight(52);
    m_topBar->addSpacing(10);
    m_countLabel = new CLabelEx(0);
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    m_topBar->addWidget(m_countLabel);
    m_topBar->addStretch();
    m_uploadButton = new CPushButton(tr("上传"), nullptr);
    m_uploadButton->setObjectName(QStringLiteral("uploadButton"));
    m_uploadButton->setFixedSize(55, 25);
    m_topBar->addWidget(m_uploadButton);
    m_topBar->addSpacing(12);
    layout->addWidget(m_topBar);

    auto* content = new CVBoxLayout;
    content->setObjectName(QStringLiteral("contentArea"));
    m_fileList = new CBaseListWidget;
    m_fileList->setObjectName(QStringLiteral("fileList"));
    m_fileList->setFixedHeight(kContentHeight);
    m_fileList->setRowHeight(65);
    m_fileList->hide();
    // Context-menu events of a scroll area arrive at its viewport.
    m_fileList->installEventFilter(this);
    m_fileList->viewport()->installEventFilter(this);
    content->addWidget(m_fileList);

    m_loadingBox = new CHBoxLayout;
    m_loadingBox->setObjectName(QStringLiteral("loadingBox"));
    m_loadingBox->setFixedSize(433, kContentHeight);
    m_loadingBox->addStretch();
    m_loadingGif = new CGifControl;
    m_loadingGif->setObjectName(QStringLiteral("loadingGif"));
    CSkinManager* skin = CSkinManager::instance();
    // Without a skin manager the animation comes from the built-in resources, as
    // "://Image/public/gif/twoBubble.gif".
    m_loadingGif->setFileName((skin ? skin->skinPath() : QStringLiteral("://Image")) +
                              QStringLiteral("/public/gif/twoBubble.gif"));
    m_loadingBox->addWidget(m_loadingGif, 0, Qt::AlignVCenter);
    m_loadingBox->addStretch();
    m_loadingGif->start();
    content->addWidget(m_loadingBox);

    m_errorLabel = new CLabelEx(0);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->hide();
    content->addWidget(m_errorLabel, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    layout->addWidget(content);

    // The signals exist in a QString form and a row form, and the signature text picks the
    // overload. These names are matched at run time: a misspelt one still compiles and merely
    // leaves the button unconnected. Continue is connected in the QString form alone.
    connect(m_fileList, SIGNAL(sigBtnFileDown(QString)), this, SLOT(onbtnDownload(QString)));
    connect(m_fileList, SIGNAL(sigBtnFileLook(QString)), this, SLOT(onbtnLook(QString)));
    connect(m_fileList, SIGNAL(sigBtnFilePause(QString)), this, SLOT(onbtnPause(QString)));
    connect(m_fileList, SIGNAL(sigBtnFileContinue(QString)), this, SLOT(onbtnContinue(QString)));
    connect(m_fileList, SIGNAL(sigBtnFileDown(CBaseListItemEx*)), this,
            SLOT(onbtnDownload(CBaseListItemEx*)));
    connect(m_fileList, SIGNAL(sigBtnFileLook(CBaseListItemEx*)), this,
            SLOT(onbtnLook(CBaseListItemEx*)));
    connect(m_fileList, SIGNAL(sigBtnFilePause(CBaseListItemEx*)), this,
            SLOT(onbtnPause(CBaseListItemEx*)));
    connect(m_uploadButton, SIGNAL(clicked()), this, SLOT(onbtnUpload()));
    connect(m_fileList, SIGNAL(sigItemCount(int)), this, SLOT(onItemCount(int)));

    // Has to stay after the widgets are created, because setLoadState touches the list, the count
    // label, the error label and the loading box. The text is not used in state 2.
    setLoadState(2, QString());
}

// The bar is 40 px high and its row 37 px, so the closing stretch takes the 3 px left at the
// bottom. Inside the row, a stretch on either side of the title shares out the free width. A
// second call would build another bar and point m_titleLabel at the new bar's label.
CCustomTitleBar* CBaseGroupShareWin::buildTitleBar() {
    auto* bar = new CCustomTitleBar(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setFixedHeight(40);
    auto* column = new QVBoxLayout(bar);
    column->setMargin(0);
    column->setSpacing(0);
    auto* row = new CHBoxLayout;
    row->setFixedHeight(37);
    row->setMouseTracking(true);
    row->addSpacing(35);
    row->addStretch();
    m_titleLabel = new CLabelEx(0);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    // Measured in the size it is shown in, so the label fits its text.
    QFont font = m_titleLabel->font();
    font.setPixelSize(14);
    m_titleLabel->setFont(font);
    m_titleLabel->setElideMode(1);
    m_titleLabel->setAlignment(Qt::AlignJustify);
    setTitleText(tr("群组共享"));
    row->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
    row->addStretch();
    row->addWidget(bar->createCloseButton(nullptr));
    row->addSpacing(borderSize().right());
    column->addWidget(row, 0, Qt::AlignTop);
    column->addStretch();
    return bar;
}

// setMinimumWidth is not virtual in QWidget, so the cast picks Qt's own version at compile time
// even where CLabelEx has one of the same name. The lower limit is cleared before the text
// changes, so a width kept for a longer title cannot hold the label wide for a shorter one.
void CBaseGroupShareWin::setTitleText(const QString& text) {
    // The label fits its width to each text, up to 240 px, then elides.
    static_cast<QLabel*>(m_titleLabel)->setMinimumWidth(0);
    m_titleLabel->setMaximumWidth(240);
    m_titleLabel->setText(text);
}

// Each known state sets the visibility of the loading box, the list, the count and the error
// label, so the states can follow one another in any order. A new widget in the content area needs
// a line in all three cases.
void CBaseGroupShareWin::setLoadState(int state, const QString& text) {
    switch (state) {
        case 0:
            m_loadingGif->stop(true);
            m_loadingBox->hide();
            m_fileList->show();
            m_countLabel->show();
            m_errorLabel->hide();
            break;
        case 1:
            m_loadingGif->stop(true);
            m_loadingBox->hide();
            m_fileList->hide();
            m_countLabel->hide();
            // isEmpty is also true for a null QString, so a caller without a message can pass
            // QString().
            m_errorLabel->setText(text.isEmpty() ? tr("加载错误!") : text);
            m_errorLabel->show();
            break;
        case 2:
            m_loadingGif->start();
            m_loadingBox->show();
            m_fileList->hide();
            m_countLabel->hide();
            m_errorLabel->hide();
            break;
        default:
            break;
    }
}

void CBaseGroupShareWin::setItemCount(int n) {
    // The number goes between two separately translated pieces: 3 gives "共3个文件" when no
    // translation is loaded.
    m_countLabel->setText(tr("共") + QString::number(n) + tr("个文件"));
}

// The slot form of setItemCount, which is a plain method and so cannot be named in the SLOT()
// connection to sigItemCount.
void CBaseGroupShareWin::onItemCount(int n) {
    setItemCount(n);
}

// Depends on the row that eventFilter had the list note just before. A click on empty space leaves
// no row, and no menu opens.
void CBaseGroupShareWin::showItemMenu() {
    if (!m_fileList->contextMenuRow()) {
        return;
    }
    // The menu can live on the stack because exec blocks until it closes, and triggered is
    // delivered before exec returns.
    CMenu menu;
    QAction* remove = menu.addAction(tr("删除"));
    connect(remove, SIGNAL(triggered(bool)), this, SLOT(onRemoveItem(bool)));
    menu.exec(QCursor::pos());
}

// The base version logs the title and its fitted width; choosing and sending files is up to an
// override.
void CBaseGroupShareWin::onbtnUpload() {
    qDebug() << "barLabel text::" << m_titleLabel->text();
    qDebug() << "barLabel width::" << m_titleLabel->width();
}

// Empty bodies instead of pure virtuals let this class be created on its own and let a subclass
// override just what it needs. A subclass that overrides one of two overloads hides the other from
// calls by name on its own type, though the virtual call from the connection still works.
void CBaseGroupShareWin::onbtnDownload(QString) {}
void CBaseGroupShareWin::onbtnLook(QString) {}
void CBaseGroupShareWin::onbtnPause(QString) {}
void CBaseGroupShareWin::onbtnContinue(QString) {}
void CBaseGroupShareWin::onbtnDownload(CBaseListItemEx*) {}
void CBaseGroupShareWin::onbtnLook(CBaseListItemEx*) {}
void CBaseGroupShareWin::onbtnPause(CBaseListItemEx*) {}
void CBaseGroupShareWin::onRemoveItem(bool) {}
void CBaseGroupShareWin::onOpenFolder(bool) {}
void CBaseGroupShareWin::onFileDropped(const QString&) {}

// The position is passed in global coordinates, which mean the same whether the list or its
// viewport received the event. The row has to be noted before showItemMenu asks for it. Returning
// true ends the event here, so the list does not handle it a second time.
bool CBaseGroupShareWin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu &&
        (watched == m_fileList || watched == m_fileList->viewport())) {
        m_fileList->noteContextMenuRow(static_cast<QContextMenuEvent*>(event)->globalPos());
        showItemMenu();
        return true;
    }
    return CFrame::eventFilter(watched, event);
}

void CBaseGroupShareWin::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends a drop just to a widget that accepted the drag on entry, so this test decides what
    // dropEvent can receive. A drag without a URL list, such as plain text, stays unaccepted.
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) {
        event->acceptProposedAction();
    }
}

void CBaseGroupShareWin::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls) {
        // toLocalFile gives an empty string for a URL that is not a local file, for example an
        // http one, and that is passed on too. An override has to expect an empty path.
        onFileDropped(url.toLocalFile());
    }
}

void CBaseGroupShareWin::updateSkin() {
    CSkinManager* skin =
        applySubWindowSkin(QStringLiteral("CBaseGroupShareWin"), QStringLiteral("NorBkcolor"));
    if (!skin) {
        return;
    }
    // The skinColor calls below take their keys from this group, so they have to stay after this
    // line.
    skin->beginGroup(QStringLiteral("CBaseGroupShareWin"));
    const QColor background = skinColor(skin, "NorBkcolor");
    const QColor titleBk = skinColor(skin, "TitleBkColor");
    {
        // The braces end each style object's life before the next widget is styled.
        CStyleManager style(m_titleLabel);
        // Has to equal the pixel size set in buildTitleBar, since the label's width is measured
        // with that font.
        style.setFontSize(14);
        style.setFontColor(skinColor(skin, "FileNameFontColor"));
    }
    {
        CStyleManager style(m_titleBar);
        style.setBackgroundColor(titleBk);
    }
    {
        CStyleManager style(m_topBar);
        // The sides run left, top, right, bottom, so this draws a 1 px line under the top bar, in
        // the title bar's colour.
        style.setBorderSize(CBorderSize(0, 0, 0, 1));
        style.setBorderColor(titleBk);
    }
    {
        CStyleManager style(m_uploadButton);
        style.setFontFamily(QStringLiteral("Microsoft YaHei"));
        // The button's text takes the window's background colour, so it looks cut out of the
        // button.
        style.setFontColor(background);
        style.setBackgroundColor(skinColor(skin, "UpBtnBkColor"));
        style.setRadius(0);
        style.setBorderWidth(0);
    }
    {
        CStyleManager style(m_countLabel);
        style.setFontColor(skinColor(skin, "FileTimeFontColor"));
    }
    m_fileList->setRowBkColor(background);
    m_fileList->setItemHoverColor(skinColor(skin, "ItemHotBkColor"));
    m_fileList->setItemSelectedColor(skinColor(skin, "ItemSelectBkColor"));
}
