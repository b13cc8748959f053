#include "BaseWorkAssistantWin.h"

#include <QDebug>

#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/Label.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/chat/SessionView.h"

namespace {
const int kTopBarHeight = 47;
const int kTitleBarWidth = 100;
}  // namespace

CBaseWorkAssistantWin::CBaseWorkAssistantWin(QWidget* parent, Qt::WindowFlags flags)
    : CMsgShowWin(parent, flags) {
    setBackgroundColor(QColor(QStringLiteral("#ffffffff")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_topBar = new CHBoxLayout;
    m_topBar->setObjectName(QStringLiteral("topBar"));
    m_topBar->setFixedHeight(kTopBarHeight);
    // The spacing balances the title bar's buttons, so the title stands in
    // the middle.
    m_topBar->addSpacing(kTitleBarWidth);
    m_topBar->addStretch();
    m_title = new CLabel(tr("通知公告"), nullptr);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(14);
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_topBar->addWidget(m_title, 0, Qt::AlignCenter);
    m_topBar->addStretch();
    CCustomTitleBar* titleBar = createTitleBar();
    titleBar->setFixedWidth(kTitleBarWidth);
    setTitleBar(titleBar);
    m_topBar->addWidget(titleBar);
    layout->addWidget(m_topBar);

    m_content = new CVBoxLayout;
    m_content->setObjectName(QStringLiteral("contenLayout"));
    auto* view = new CSessionView;
    m_content->addWidget(view);
    setSessionView(view);
    layout->addWidget(m_content, 1);
    layout->addSpacing(3);

    connect(view, &CSessionView::seeMore, this, &CBaseWorkAssistantWin::onSeeMore);
    connect(view, &CSessionView::itemClicked, this, &CBaseWorkAssistantWin::onItemClicked);
}

void CBaseWorkAssistantWin::setTitle(const QString& title) {
    m_title->setText(title);
    m_title->adjustSize();
}

QString CBaseWorkAssistantWin::title() const {
    return m_title->text();
}

void CBaseWorkAssistantWin::onSeeMore() {
    qDebug() << "CBaseWorkAssistantWin::onSeeMore";
}

void CBaseWorkAssistantWin::onItemClicked(QString messageId) {
    qDebug() << "CBaseWorkAssistantWin::onItemClicked" << messageId;
}

void CBaseWorkAssistantWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    skin->beginGroup(QStringLiteral("CBaseSessionWin"));
    const QColor back(skin->stringValue(QStringLiteral("ListViewBkColor")));
    if (CSessionView* view = sessionView()) {
        view->setListBackground(back);
    }
    CStyleManager bar(m_topBar);
    bar.setBackgroundColor(back);
}
