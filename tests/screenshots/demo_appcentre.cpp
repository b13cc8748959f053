// The app centre page with three companies in the selector and a company's
// apps in the grid: most with their downloaded icons, one still showing the
// default icon, one with a long name; then the same with the selector open
// (a window of its own, so taken from the screen).
#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QSignalBlocker>
#include <QTest>

#include "Orvel/core/DataList.h"
#include "Orvel/data/App.h"
#include "Orvel/data/Photo.h"
#include "Screenshots.h"
#include "UI/Core/SkinManager.h"
#include "UI/main/ApplicationWin.h"

namespace {

// A downloaded icon stands in as a coloured tile with the app's first letter.
QImage appIcon(const QColor& colour, const QString& letter) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, letter);
    return image;
}

QWidget* appCentre() {
    auto* win = new CApplicationWin;
    win->setObjectName(QStringLiteral("appWin"));
    win->resize(760, 520);
    return win;
}

QWidget* fillAppCentre(QWidget* shown) {
    auto* win = static_cast<CApplicationWin*>(shown);
    {
        const QSignalBlocker quiet(win->corpComboBox());
        win->corpComboBox()->clear();
        win->corpComboBox()->addItems({QStringLiteral("启明星科技有限公司"),
                                       QStringLiteral("华信物流有限公司"),
                                       QStringLiteral("天域设计工作室")});
    }
    win->setCorpRowVisible(true);
    struct Demo {
        const char* id;
        const char* name;
        QColor colour;
    };
    const QList<Demo> demos = {
        {"oa", "办公审批", QColor(58, 141, 222)},
        {"news", "公司新闻", QColor(245, 152, 48)},
        {"hr", "人事服务", QColor(38, 166, 154)},
        {"mail", "企业邮箱", QColor(232, 72, 85)},
        {"crm", "客户关系管理系统", QColor(124, 104, 222)},
        {"new", "新上线应用", QColor()},
    };
    CDataList list;
    for (const Demo& demo : demos) {
        CApp app;
        app.id = toUnicode(QString::fromUtf8(demo.id));
        app.name = toUnicode(QString::fromUtf8(demo.name));
        app.desc = app.name + L"：公司内部应用";
        app.url = L"apps/" + app.id + L"/index.html?ticket=${ticket}";
        app.isVisible = true;
        list.upsert(app);
    }
    win->showApps(&list);
    const QImage defaultIcon(CSkinManager::instance()->appHead());
    for (const Demo& demo : demos) {
        CPhoto photo;
        photo.image = demo.colour.isValid()
                          ? appIcon(demo.colour, QString::fromUtf8(demo.name).left(1))
                          : defaultIcon;
        win->setItemIcon(win->findItem(QString::fromUtf8(demo.id)), &photo);
    }
    return nullptr;
}

QWidget* openSelector(QWidget* shown) {
    fillAppCentre(shown);
    auto* win = static_cast<CApplicationWin*>(shown);
    win->corpComboBox()->showPopup();
    QTest::qWaitForWindowExposed(win->corpComboBox()->view()->window());
    QTest::qWait(200);
    return grabScreenAround(shown);
}

}  // namespace

QIRO_SCREENSHOT(QStringLiteral("main_appcentre"), appCentre, fillAppCentre);
QIRO_SCREENSHOT(QStringLiteral("main_appcentre_companies"), appCentre, openSelector);
