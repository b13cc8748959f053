/*
 * Builds the application page from top to bottom: a header with the company selector, title and
 * title bar, a thin line, and the icon grid. The constructor gives the line and the grid's
 * container object names, and updateSkin() finds them by those names to colour them. A change of
 * company reaches the virtual onCurrentTextChanged(), which a derived window overrides to load
 * that company's applications.
 */
#include "BaseApplicationWin.h"

#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/SkinManager.h"

namespace {
const QString kFont = QStringLiteral("Microsoft YaHei");
}

CBaseApplicationWin::CBaseApplicationWin(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    setBackgroundColor(QColor(QStringLiteral("#fff5f5f5")));
    auto* outer = new QVBoxLayout(this);
    outer->setMargin(0);
    outer->setSpacing(0);

    auto* header = new CVBoxLayout;
    header->setFixedHeight(47);
    auto* headerRow = new CHBoxLayout;
    auto* corpColumn = new CVBoxLayout;
    corpColumn->setFixedWidth(200);
    corpColumn->addStretch();
    // Kept as a member so that setCorpRowVisible() can hide the arrows and the selector together.
    m_corpRow = new CHBoxLayout;
    m_corpRow->setFixedHeight(20);
    auto* arrows = new QLabel(QStringLiteral(">>"));
    arrows->setFixedWidth(18);
    CStyleManager(arrows).setFontFamily(kFont);
    m_corpRow->addWidget(arrows);
    m_corpCombo = new QComboBox;
    CStyleManager comboStyle(m_corpCombo);
    comboStyle.setFontFamily(kFont);
    comboStyle.setFontSize(12);
    // Without a skin manager the arrow is taken from "://Image/public/arrow_down1.png". The folder
    // is read once, here; updateSkin() does not touch this sheet.
    QString folder = QStringLiteral("://Image");
    if (CSkinManager* skin = CSkinManager::instance()) {
        folder = skin->skinPath();
    }
    // This sheet replaces the generated one.
    m_corpCombo->setStyleSheet(
        "QComboBox{border:0px solid gray;background:transparent;font-family:\"" + kFont +
        "\";font-size:16;}" + "QComboBox QAbstractItemView::item{height:25px;}" +
        "QComboBox::down-arrow{image:url(" + folder + QStringLiteral("/public/arrow_down1.png") +
        ");}" + "QComboBox::drop-down{border:0px;}" +
        // The open list's current company in dark text: the style's own
        // highlight colours leave it white on the pale list.
        "QComboBox QAbstractItemView{selection-background-color:#fff1bd;"
        "selection-color:#2b2b2b;}");
    // This form of connect is matched by the signature text at run time: renaming the slot or
    // changing its parameter would still compile, but the connection would fail. As the slot is
    // virtual, a derived class's override is the one called.
    connect(m_corpCombo, SIGNAL(currentTextChanged(QString)), this,
            SLOT(onCurrentTextChanged(QString)));
    m_corpRow->addWidget(m_corpCombo);
    corpColumn->addWidget(m_corpRow);
    headerRow->addWidget(corpColumn);

    m_title = new QLabel(tr("应用中心"));
    CStyleManager titleStyle(m_title);
    titleStyle.setFontSize(14);
    titleStyle.setFontFamily(kFont);
    headerRow->addWidget(m_title);
    headerRow->addStretch();

    CCustomTitleBar* bar = createTitleBar();
    bar->setFixedWidth(200);
    setTitleBar(bar);
    headerRow->addWidget(bar);
    header->addWidget(headerRow);
    outer->addWidget(header);

    auto* dividerRow = new CHBoxLayout;
    dividerRow->boxLayout()->setContentsMargins(0, 0, 1, 0);
    auto* line = new CWidget;
    line->setObjectName(QStringLiteral("topLine"));
    line->setFixedHeight(1);
    dividerRow->addWidget(line);
    outer->addWidget(dividerRow);

    auto* body = new CHBoxLayout;
    body->boxLayout()->setContentsMargins(0, 0, 0, 1);
    auto* listLayout = new CVBoxLayout;
    listLayout->setObjectName(QStringLiteral("listLayout"));
    m_appList = new CBaseListWidget;
    // Adjust lays the icons out again whenever the list is resized. Icon mode lets items be
    // dragged about by default; Static keeps them in place.
    m_appList->setResizeMode(QListView::Adjust);
    m_appList->setViewMode(QListView::IconMode);
    m_appList->setMovement(QListView::Static);
    // This is an upper limit: a QIcon is not drawn larger than its pixmap, so the 48 x 48 pictures
    // set by CApplicationWin keep their size.
    m_appList->setIconSize(QSize(100, 100));
    m_appList->setSpacing(15);
    listLayout->addWidget(m_appList);
    body->addWidget(listLayout);
    // The stretch of 1 gives the grid all the height that is left: at 600 pixels, 600 - 47 - 1 =
    // 552.
    outer->addWidget(body, 1);
}

void CBaseApplicationWin::setCorpRowVisible(bool visible) {
    if (m_corpRow) {
        m_corpRow->setVisible(visible);
    }
}

// Only logs the text; CApplicationWin overrides it to switch company.
void CBaseApplicationWin::onCurrentTextChanged(QString text) {
    qDebug() << text;
}

// Reads the colours from the current skin and applies them to widgets that already exist; without
// a skin manager they stay as they are. The divider colour is read under "public", before the
// page's own group begins, and is used again for the grid's right border.
void CBaseApplicationWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    skin->beginGroup(QStringLiteral("public"));
    const QColor divider(skin->stringValue(QStringLiteral("BorderColorBetweenControl")));
    // The lookup goes by object name, so a name changed in the constructor must be changed here as
    // well, or the line silently keeps its old colour.
    if (auto* line = findChild<QWidget*>(QStringLiteral("topLine"))) {
        CStyleManager(line).setBackgroundColor(divider);
    }
    skin->beginGroup(QStringLiteral("CBaseApplicationWin"));
    const QColor back(skin->stringValue(QStringLiteral("AppListBkColor")));
    if (auto* listLayout = findChild<QWidget*>(QStringLiteral("listLayout"))) {
        CStyleManager style(listLayout);
        CBorderColor rightSide;
        rightSide.setRightColor(divider);
        style.setBorderColor(rightSide);
        // Only the right side gets a width of 1, matching the one side given a colour above.
        style.setBorderSize(CBorderSize(-1, -1, 1, -1));
        style.setBackgroundColor(back);
    }
    m_appList->setBkColor(back);
    m_appList->setRowBkColor(QColor(skin->stringValue(QStringLiteral("AppListItemNorBkColor"))));
    m_appList->setItemHoverColor(
        QColor(skin->stringValue(QStringLiteral("AppListItemHotBkColor"))));
    m_appList->setItemSelectedColor(
        QColor(skin->stringValue(QStringLiteral("AppListItemSelectBkColor"))));
}
