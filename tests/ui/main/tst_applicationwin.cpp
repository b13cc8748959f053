// The app centre page offscreen, driven by posted UI events: the company
// selector with none, one and several companies (and the list asked for the
// chosen one at the test server), the grid rebuilt on event 42 in list order
// without hidden apps and with plain texts, icons replaced on event 37 for
// their id only, web-app data (event 43), and a click opening the expanded
// address in the browser, web addresses only.
#include <QTest>

#include <QComboBox>
#include <QLabel>

#include "ui/LoginWndFixture.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/data/App.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/User.h"
#include "PeerServer.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/main/AppListItem.h"
#include "UI/main/ApplicationWin.h"
#include "business/ModuleTestSupport.h"

namespace {

const QString kListPath = QStringLiteral("api/v2/company_app/mobile_company_app_list");
const QString kTicket = QStringLiteral("T-4242");

using Companies = QList<QPair<QString, QString>>;  // id, name

CApp makeApp(const QString& id, const QString& name, bool visible = true,
             const QString& url = QString()) {
    CApp app;
    app.id = toUnicode(id);
    app.name = toUnicode(name);
    app.desc = toUnicode(name + QStringLiteral("的说明"));
    app.url = toUnicode(url.isEmpty() ? QStringLiteral("apps/%1/index.html").arg(id) : url);
    app.isVisible = visible;
    return app;
}

void post(NOTIFY_TYPE type, NOTIFY_STATUS status, const CDataBase* record = nullptr) {
    CUIObserverManager::instance()->post(type, status, UnicodeString(), UnicodeString(), record);
    CUIObserverManager::instance()->dispatch();
}

void postApps(const QList<CApp>& apps, NOTIFY_STATUS status = NS_SUCCESS) {
    CDataList list;
    for (const CApp& app : apps) {
        list.upsert(app);
    }
    post(NT_APP_LIST, status, &list);
}

void postIcon(const QString& id, const QImage& image, NOTIFY_STATUS status = NS_SUCCESS) {
    CPhoto photo;
    photo.id = toUnicode(id);
    photo.image = image;
    CUIObserverManager::instance()->post(NT_HEAD_IMAGE_READY, status, toUnicode(id),
                                         UnicodeString(), &photo);
    CUIObserverManager::instance()->dispatch();
}

QImage filled(const QColor& colour) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The icon as shown, for comparing pictures.
QImage iconImage(const QListWidgetItem* item) {
    const QList<QSize> sizes = item->icon().availableSizes();
    if (sizes.isEmpty()) {
        return QImage();
    }
    return item->icon().pixmap(sizes.first()).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class TestApplicationWin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        m_fixture.setUp();
        orvel()->setDefaultHeadImages(UnicodeString(), UnicodeString(), UnicodeString(),
                                      toUnicode(m_fixture.skin->appHead()));
        CLoginOptions options;
        options.appUrl = toUnicode(appBase());
        CDataManager::instance()->setLoginOptions(options);
        CDataManager::instance()->setTicket(toUnicode(kTicket));
        // Nothing but the recorder may open an address, whatever its scheme.
        for (const char* scheme : {"file", "ftp", "javascript", "mailto"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_fixture.urls, "open");
        }
        m_defaultIcon = QImage(m_fixture.skin->appHead())
                            .scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!m_defaultIcon.isNull());
    }
    void cleanupTestCase() {
        for (const char* scheme : {"file", "ftp", "javascript", "mailto"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
        m_fixture.tearDown();
    }
    void init() {
        m_fixture.clearRecords();
        CLoginOptions options;
        options.appUrl = toUnicode(appBase());
        CDataManager::instance()->setLoginOptions(options);
    }

    // The selector lists every company with the first selected, and is only
    // shown for more than one; the first company's list is asked for once.
    void companySelector_data() {
        QTest::addColumn<Companies>("companies");
        QTest::addColumn<bool>("rowShown");
        QTest::newRow("none") << Companies{} << false;
        QTest::newRow("one") << Companies{{"qm", "启明星科技有限公司"}} << false;
        QTest::newRow("three") << Companies{{"c1", "一号公司"},
                                            {"c2", "二号公司"},
                                            {"c3", "三号公司"}}
                               << true;
    }
    void companySelector() {
        QFETCH(Companies, companies);
        QFETCH(bool, rowShown);
        setCompanies(companies);
        const int from = m_peer.receivedCount();
        CApplicationWin win;
        showWin(win);
        QComboBox* combo = win.corpComboBox();
        QStringList names;
        for (int i = 0; i < combo->count(); ++i) {
            names << combo->itemText(i);
        }
        QStringList expected;
        for (const auto& company : companies) {
            expected << company.second;
        }
        QCOMPARE(names, expected);
        QCOMPARE(combo->isVisibleTo(&win), rowShown);
        // The title keeps its place with or without the selector.
        QCOMPARE(win.titleLabel()->text(), QStringLiteral("应用中心"));
        if (companies.isEmpty()) {
            QCOMPARE(win.corpId(), QString());
            return;
        }
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(win.corpId(), companies.first().first);
        QCOMPARE(win.property("corpId").toString(), companies.first().first);
        QVERIFY(m_peer.waitForRequest(kListPath, 5000, nullptr, from));
        if (companies.size() > 1) {
            // Picking the last company asks for its list; the worker sends
            // requests in order, so a second request for the first company
            // (from filling the selector) would show up before it.
            combo->setCurrentIndex(companies.size() - 1);
            QCOMPARE(win.corpId(), companies.last().first);
            QTRY_COMPARE_WITH_TIMEOUT(requestedCompanies(from).size(), 2, 30000);
            QCOMPARE(requestedCompanies(from),
                     QStringList({companies.first().first, companies.last().first}));
        } else {
            QCOMPARE(requestedCompanies(from), QStringList({companies.first().first}));
        }
    }

    // Two companies of the same name each show their own apps, also when the
    // user moves straight from one to the other; every pick asks once.
    void sameNameCompaniesKeepTheirIds() {
        setCompanies({{"a1", "同名公司"}, {"a2", "同名公司"}, {"b", "别的公司"}});
        const int from = m_peer.receivedCount();
        CApplicationWin win;
        showWin(win);
        QCOMPARE(win.corpId(), QStringLiteral("a1"));
        win.corpComboBox()->setCurrentIndex(2);
        QCOMPARE(win.corpId(), QStringLiteral("b"));
        win.corpComboBox()->setCurrentIndex(1);
        QCOMPARE(win.corpId(), QStringLiteral("a2"));
        win.corpComboBox()->setCurrentIndex(0);
        QCOMPARE(win.corpId(), QStringLiteral("a1"));
        const QStringList expected({"a1", "b", "a2", "a1"});
        QTRY_COMPARE_WITH_TIMEOUT(requestedCompanies(from).size(), expected.size(), 30000);
        QCOMPARE(requestedCompanies(from), expected);
    }

    // Event 42 rebuilds the grid in list order and leaves hidden apps out;
    // names and descriptions stay plain text; failures change nothing.
    void gridFollowsEvent42() {
        setCompanies({{"qm", "启明星科技有限公司"}});
        CApplicationWin win;
        showWin(win);
        postApps({makeApp("news", "公司新闻"), makeApp("oa", "办公审批", false),
                  makeApp("hr", "<b>人事</b>服务"), makeApp("mail", "邮件")});
        QCOMPARE(gridIds(win), QStringList({"news", "hr", "mail"}));
        const CAppListItem* hr = win.findItem("hr");
        QVERIFY(hr);
        QCOMPARE(hr->text(), QStringLiteral("<b>人事</b>服务"));
        QCOMPARE(hr->url(), QStringLiteral("apps/hr/index.html"));
        const QString tip = hr->toolTip();
        QVERIFY2(tip.contains(QStringLiteral("&lt;b&gt;人事&lt;/b&gt;服务的说明")),
                 qPrintable(tip));
        QCOMPARE(win.findItem("news")->toolTip(), QStringLiteral("公司新闻的说明"));
        QVERIFY(!win.findItem("oa"));
        // Until their icons arrive the apps show the default icon.
        for (const QString& id : gridIds(win)) {
            const CAppListItem* item = win.findItem(id);
            QCOMPARE(iconImage(item), m_defaultIcon);
            QCOMPARE(item->sizeHint(), QSize(100, 75));
        }

        postApps({makeApp("mail", "邮件"), makeApp("news", "公司新闻")}, NS_FAILURE);
        QCOMPARE(gridIds(win), QStringList({"news", "hr", "mail"}));
        postApps({makeApp("mail", "邮件"), makeApp("news", "公司新闻")});
        QCOMPARE(gridIds(win), QStringList({"mail", "news"}));
        postApps({});
        QCOMPARE(gridIds(win), QStringList());
        postApps({makeApp("news", "公司新闻")});
        post(NT_APP_LIST, NS_SUCCESS);
        QCOMPARE(gridIds(win), QStringList());
    }

    // Event 37 replaces the icon of its app only, scaled to 48 x 48; other
    // ids (user heads) and failures change nothing; no picture, no icon.
    void iconFollowsEvent37() {
        setCompanies({{"qm", "启明星科技有限公司"}});
        CApplicationWin win;
        showWin(win);
        postApps({makeApp("news", "公司新闻"), makeApp("hr", "人事服务")});
        postIcon("hr", filled(Qt::red));
        const QImage hr = iconImage(win.findItem("hr"));
        QCOMPARE(hr.size(), QSize(48, 48));
        QCOMPARE(hr.pixelColor(24, 24), QColor(Qt::red));
        QCOMPARE(iconImage(win.findItem("news")), m_defaultIcon);

        postIcon("u1001", filled(Qt::green));
        postIcon("news", filled(Qt::blue), NS_FAILURE);
        QCOMPARE(iconImage(win.findItem("news")), m_defaultIcon);
        QCOMPARE(iconImage(win.findItem("hr")).pixelColor(24, 24), QColor(Qt::red));

        postIcon("news", QImage());
        QVERIFY(win.findItem("news")->icon().isNull());
        QCOMPARE(win.findItem("news")->sizeHint(), QSize(100, 75));
        // Missing item or photo: nothing happens.
        CPhoto photo;
        win.setItemIcon(nullptr, &photo);
        win.setItemIcon(win.findItem("hr"), nullptr);
        QCOMPARE(iconImage(win.findItem("hr")).pixelColor(24, 24), QColor(Qt::red));
    }

    // Event 43 brings one app's data again: its item follows, an app that is
    // now hidden leaves the grid, an app of no item is not added.
    void webAppDataFollowsEvent43() {
        setCompanies({{"qm", "启明星科技有限公司"}});
        CApplicationWin win;
        showWin(win);
        postApps({makeApp("news", "公司新闻"), makeApp("hr", "人事服务")});
        CApp renamed = makeApp("news", "新闻中心", true, "https://news.example.com/");
        post(NT_WEB_APP_DATA, NS_SUCCESS, &renamed);
        QCOMPARE(win.findItem("news")->text(), QStringLiteral("新闻中心"));
        QCOMPARE(win.findItem("news")->toolTip(), QStringLiteral("新闻中心的说明"));
        QCOMPARE(win.findItem("news")->url(), QStringLiteral("https://news.example.com/"));
        CApp other = makeApp("crm", "客户管理");
        post(NT_WEB_APP_DATA, NS_SUCCESS, &other);
        QCOMPARE(gridIds(win), QStringList({"news", "hr"}));
        CApp hidden = makeApp("hr", "人事服务", false);
        post(NT_WEB_APP_DATA, NS_SUCCESS, &hidden);
        QCOMPARE(gridIds(win), QStringList({"news"}));
    }

    // A click opens the address expanded for the user and the selected
    // company; only web addresses with a host are handed to the desktop.
    void clickOpensApp_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened");
        const QString base = appBase();
        QTest::newRow("placeholders")
            << base << "/apps/oa/index.html?dept=${rootDeptId}&ticket=${ticket}&t=${deviceType}"
            << base + "apps/oa/index.html?dept=c2&ticket=" + kTicket + "&t=pc";
        QTest::newRow("https unchanged") << base << "https://apps.example.com/crm?x=1"
                                         << "https://apps.example.com/crm?x=1";
        QTest::newRow("base of another scheme") << "file:///srv/http://apps/"
                                                << "index.html"
                                                << "";
        QTest::newRow("script base") << "javascript:alert('http://x')/"
                                     << "oa"
                                     << "";
        QTest::newRow("file address under the base")
            << base << "file:///etc/passwd" << base + "file:///etc/passwd";
    }
    void clickOpensApp() {
        QFETCH(QString, base);
        QFETCH(QString, address);
        QFETCH(QString, opened);
        setCompanies({{"c1", "一号公司"}, {"c2", "二号公司"}});
        CApplicationWin win;
        const int from = m_peer.receivedCount();
        showWin(win);
        win.corpComboBox()->setCurrentIndex(1);
        // Both list requests have gone out before the base address changes.
        QTRY_COMPARE_WITH_TIMEOUT(requestedCompanies(from).size(), 2, 30000);
        CLoginOptions options;
        options.appUrl = toUnicode(base);
        CDataManager::instance()->setLoginOptions(options);
        postApps({makeApp("news", "公司新闻"), makeApp("oa", "办公审批", true, address)});
        CBaseListWidget* grid = win.appListWidget();
        QListWidgetItem* item = win.findItem("oa");
        QVERIFY(item);
        grid->scrollToItem(item);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->visualItemRect(item).center());
        if (opened.isEmpty()) {
            QCOMPARE(m_fixture.urls.opened, QList<QUrl>());
        } else {
            QCOMPARE(m_fixture.urls.opened, QList<QUrl>({QUrl(opened)}));
        }
    }

private:
    QString appBase() const {
        return QStringLiteral("http://127.0.0.1:%1/").arg(m_peer.httpPort());
    }

    static void setCompanies(const Companies& companies) {
        CUser user;
        user.id = L"u1001";
        user.name = L"演示用户";
        for (const auto& company : companies) {
            CEntrance entrance;
            entrance.id = toUnicode(company.first);
            entrance.name = toUnicode(company.second);
            user.entrances.push_back(entrance);
        }
        CDataManager::instance()->setCurrentUser(user);
    }

    static void showWin(CApplicationWin& win) {
        win.resize(800, 560);
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
    }

    static QStringList gridIds(const CApplicationWin& win) {
        QStringList ids;
        for (int row = 0; row < win.appListWidget()->count(); ++row) {
            ids << static_cast<CAppListItem*>(win.appListWidget()->item(row))->appId();
        }
        return ids;
    }

    // refDeptId of every app-list request the server received from from on.
    QStringList requestedCompanies(int from) const {
        QStringList ids;
        for (const CPeerLine& line : httpLines(m_peer, kListPath, from)) {
            ids << line.message.value(QStringLiteral("refDeptId")).toString();
        }
        return ids;
    }

    CPeerServer m_peer;
    LoginWndFixture m_fixture;
    QImage m_defaultIcon;
};

QTEST_MAIN(TestApplicationWin)
#include "tst_applicationwin.moc"
