// Demo of the lists: a conversation list (pinned, unread, no-disturb rows), an
// organisation tree with one department open, a tab strip, and a combo box
// whose popup is open. The popup is a window of its own, so the picture is
// taken from the screen around the demo.
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "Screenshots.h"
#include "UI/Core/BaseComboBox.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/TabItem.h"
#include "UI/Core/TabWidget.h"

namespace {

// The first letter of the id chooses the default head: g1 gets the group picture, u1 the user
// picture. Ids given to this function must keep that prefix.
CBaseListItemEx* conversation(const QString& id, const QString& name, const QString& text,
                              const QString& time, int unread, bool noDisturb, bool pinned) {
    auto* row = new CBaseListItemEx(3);
    row->setId(id);
    row->setName(name);
    row->setSubText(text);
    row->setTime(time);
    row->setHead(id.startsWith('g') ? CSkinManager::instance()->defaultGroupHead()
                                    : CSkinManager::instance()->defaultUserHead(),
                 true);
    row->setNoDisturb(noDisturb);
    row->setUnreadCount(unread);
    row->setTopIconVisible(pinned);
    return row;
}

CBaseListWidget* conversations() {
    auto* list = new CBaseListWidget;
    list->setFixedWidth(250);
    list->setRowHeight(62);
    list->setHeadSize(40, 40);
    // Qt reads eight hex digits as alpha, red, green and blue, so the leading ff makes each colour
    // opaque. Rows and list share one background, and only hover and selection stand out.
    list->setItemSelectedColor(QColor("#ffe4e6e8"));
    list->setItemHoverColor(QColor("#fff0f1f2"));
    list->setRowBkColor(QColor("#fff7f8f9"));
    list->setBkColor(QColor("#fff7f8f9"));
    // Kept in a variable because the row is pinned in the list after it has been added; the flag
    // passed here only shows the row's own top icon.
    CBaseListItemEx* pinned =
        conversation("g1", QStringLiteral("产品研发群"), QStringLiteral("王五：今晚八点发版"),
                     QStringLiteral("12:30"), 3, false, true);
    list->addRow(pinned);
    list->setTop(pinned, true);
    list->addRow(conversation("u1", QStringLiteral("张三"), QStringLiteral("好的，明天见"),
                              QStringLiteral("11:02"), 0, false, false));
    // Unread messages together with no-disturb, to set against the pinned row, which has unread
    // messages without it.
    list->addRow(conversation("g2", QStringLiteral("市场部通知"), QStringLiteral("李四：[图片]"),
                              QStringLiteral("昨天"), 5, true, false));
    // A three-digit count tests the width of the badge, and the tags in the text show whether it
    // is drawn literally.
    list->addRow(conversation("u2", QStringLiteral("赵六"), QStringLiteral("<b>不是粗体</b>"),
                              QStringLiteral("星期二"), 128, false, false));
    list->addRow(conversation("u3", QStringLiteral("一个名字很长很长很长的同事"),
                              QStringLiteral("[文件]季度报告.pdf"), QStringLiteral("03-02"), 0,
                              false, false));
    // Two thousand more rows make the list far longer than its window. Their ids run from u100 to
    // u2099 and so never clash with u1 to u3 above, which matters for the lookup by id below.
    for (int i = 0; i < 2000; ++i) {
        list->addRow(conversation(QString("u%1").arg(100 + i), QStringLiteral("同事%1").arg(i + 1),
                                  QStringLiteral("收到"), QStringLiteral("2025"), 0, false, false));
    }
    list->setCurrentRow(list->findRow("u1"));
    return list;
}

// Builds three departments, each holding one team and three users. A parent is inserted before its
// children, because insertRow takes the parent row itself; a null parent puts the row at the top
// level.
CBaseListTree* organisation() {
    auto* tree = new CBaseListTree;
    tree->setFixedWidth(230);
    tree->setBkColor(QColor("#ffffffff"));
    tree->setItemHoverColor(QColor("#fff0f1f2"));
    tree->setItemSelectedColor(QColor("#ffe4e6e8"));
    const QString head = CSkinManager::instance()->defaultUserHead();
    const QStringList names = {QStringLiteral("研发中心"), QStringLiteral("市场部"),
                               QStringLiteral("财务部")};
    for (int d = 0; d < names.size(); ++d) {
        auto* department = new CBaseListItemEx(6);
        department->setId(QString("d%1").arg(d));
        department->setName(names[d]);
        tree->insertRow(department, nullptr);
        auto* team = new CBaseListItemEx(6);
        team->setId(QString("d%1_t").arg(d));
        team->setName(QStringLiteral("一组"));
        tree->insertRow(team, department);
        for (int u = 0; u < 3; ++u) {
            auto* user = new CBaseListItemEx(7);
            user->setId(QString("u%1_%2").arg(d).arg(u));
            // The two numbers are joined without a separator: the second user of the third
            // department becomes 同事32.
            user->setName(QStringLiteral("同事%1%2").arg(d + 1).arg(u + 1));
            user->setSubText(u == 0 ? QStringLiteral("经理") : QStringLiteral("工程师"));
            user->setHead(head, true);
            // Users hang directly under the department, next to the team, so the team row itself
            // has no children.
            tree->insertRow(user, department);
        }
    }
    // Only the first department is opened, once its children are in place; the other two stay as
    // inserted.
    tree->expandRow("d0", true);
    return tree;
}

QWidget* listsDemo() {
    auto* host = new QWidget;
    host->setWindowTitle(QStringLiteral("列表"));
    host->setObjectName(QStringLiteral("listsDemo"));
    // The selector names this one object, so the white background applies to the host and is not
    // inherited by the lists and controls inside it.
    host->setStyleSheet(QStringLiteral("#listsDemo{background:#ffffff;}"));
    host->resize(760, 470);
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 12, 0);
    layout->setSpacing(12);
    layout->addWidget(conversations());
    layout->addWidget(organisation());

    auto* side = new QVBoxLayout;
    side->setContentsMargins(0, 16, 0, 16);
    side->setSpacing(12);
    auto* tabs = new CTabWidget;
    tabs->setFixedHeight(30);
    for (const QString& company : {QStringLiteral("示例公司"), QStringLiteral("合作伙伴有限公司"),
                                   QStringLiteral("另一家公司")}) {
        CTabItem* tab = tabs->addTab(company, -1);
        // The company name serves as both the tab's text and its id, so the names must be unique.
        tab->setId(company);
    }
    tabs->setCurrentTab(tabs->tabs().first());
    side->addWidget(tabs);
    auto* caption = new CLabelEx(0);
    caption->setText(QStringLiteral("发送消息快捷键"));
    side->addWidget(caption);
    auto* combo = new CBaseComboBox;
    // openCombo finds the box by this object name; change both together.
    combo->setObjectName("demoCombo");
    combo->setFixedWidth(200);
    combo->setItemWidth(4);
    combo->addItem(QStringLiteral("Enter"), 0);
    combo->addItem(QStringLiteral("Ctrl + Enter"), 1);
    combo->addItem(QStringLiteral("Alt + S"), 2);
    // Index 1 selects Ctrl + Enter, so the opened popup has a current entry that is not its first.
    combo->setCurrentIndex(1);
    side->addWidget(combo);
    side->addStretch();
    // The side column takes the width the fixed columns leave: 760 less 250, 230, two gaps of 12
    // and the right margin of 12 is 244, enough for the 200-wide box.
    layout->addLayout(side, 1);
    return host;
}

// Opens the popup with a real mouse press and then waits in two stages. The picture is read from
// the screen, so the popup must first be exposed; the further 200 ms let it finish drawing.
QWidget* openCombo(QWidget* shown) {
    auto* combo = shown->findChild<CBaseComboBox*>("demoCombo");
    QTest::mousePress(combo, Qt::LeftButton, Qt::NoModifier, QPoint(20, 15));
    QTest::qWaitForWindowExposed(combo->popup());
    QTest::qWait(200);
    // The host and its open popup, as the screen shows them.
    return grabScreenAround(shown);
}

}  // namespace

QIRO_SCREENSHOT(QStringLiteral("uikit_lists"), listsDemo, openCombo);
