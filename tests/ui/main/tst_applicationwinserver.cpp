// The main window's app page against the test server: after the demo login
// it asks for the demo company's apps, lists them in the server's order and
// shows each icon once it is downloaded; a click opens the app's address
// with the login ticket filled in.
#include <QTest>

#include <QComboBox>
#include <QDesktopServices>
#include <memory>

#include "Orvel/data/App.h"
#include "PeerServices.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/SkinManager.h"
#include "UI/main/AppListItem.h"
#include "UI/main/ApplicationWin.h"
#include "UI/main/MainPages.h"
#include "business/ModuleTestSupport.h"
#include "fixtures/UrlRecorder.h"

namespace {
const QString kListPath = QStringLiteral("api/v2/company_app/mobile_company_app_list");

// Compares pictures by one pixel, so a scaled icon can be held against the served original
// whatever its size. A 48 x 48 icon is read at (24, 24). A null image gives an invalid colour,
// which equals no real one.
QColor centreOf(const QImage& image) {
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Takes the first size the icon holds, so the picture comes back unscaled; an item without an icon
// gives a null image instead of a failed lookup.
QImage shownIcon(const QListWidgetItem* item) {
    const QList<QSize> sizes = item->icon().availableSizes();
    return sizes.isEmpty() ? QImage() : item->icon().pixmap(sizes.first()).toImage();
}
}  // namespace

class TestApplicationWinServer : public QObject {
    Q_OBJECT

private slots:
    // Logs in once for the whole class. startLoggedIn() also fills m_ui and m_probe, and a null
    // registry ends the set-up with the server's error text.
    void initTestCase() {
        m_registry = startLoggedIn(m_peer, m_ui, m_probe);
        QVERIFY2(m_registry, qPrintable(m_peer.errorString()));
        m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
        orvel()->setDefaultHeadImages(UnicodeString(), UnicodeString(), UnicodeString(),
                                      toUnicode(m_skin->appHead()));
        // Both web schemes go to the recorder's open slot, so a click is noted in m_urls and no
        // browser starts.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
    }
    void cleanupTestCase() {
        // The handlers apply to the whole process, so they are taken off while m_urls still
        // exists.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        m_registry->dispatchCommand(makeCommand(IC_logout));
    }

    void demoCompanyApps() {
        // Taken before the page is built, so the wait below starts at the page's own request and
        // passes over the login traffic.
        const int from = m_peer.receivedCount();
        std::unique_ptr<QWidget> page(createAppPage());
        // page keeps ownership; win is only a typed view of it, null if the page is of another
        // class.
        auto* win = qobject_cast<CApplicationWin*>(page.get());
        QVERIFY(win);
        QCOMPARE(win->objectName(), QStringLiteral("appWin"));
        win->resize(800, 560);
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win));

        // The demo user belongs to one company: no selector, its list asked for.
        QCOMPARE(win->corpId(), QStringLiteral("qm"));
        QCOMPARE(win->corpComboBox()->count(), 1);
        QVERIFY(!win->corpComboBox()->isVisibleTo(win));
        CPeerLine request;
        QVERIFY(m_peer.waitForRequest(kListPath, 5000, &request, from));
        QCOMPARE(request.message.value(QStringLiteral("refDeptId")).toString(),
                 QStringLiteral("qm"));

        CBaseListWidget* grid = win->appListWidget();
        const QJsonArray apps = m_peer.services()->apps();
        // The list arrives asynchronously, so the rows may only be indexed once the count matches.
        QTRY_COMPARE_WITH_TIMEOUT(grid->count(), apps.size(), 30000);
        for (int row = 0; row < apps.size(); ++row) {
            const QJsonObject app = apps.at(row).toObject();
            auto* item = static_cast<CAppListItem*>(grid->item(row));
            QCOMPARE(item->appId(), app.value("appId").toString());
            QCOMPARE(item->text(), app.value("appName").toString());
            QCOMPARE(item->toolTip(), app.value("appDesc").toString());
            QCOMPARE(item->sizeHint(), QSize(100, 75));
            // The downloaded icon takes the default one's place.
            const QString iconName =
                app.value("fileUrl").toString().section('/', -1).section('.', 0, 0);
            // The icon's name is the last path part of fileUrl up to its first dot: "x/news.png"
            // gives "news".
            const QColor served = centreOf(QImage::fromData(CPeerServices::iconBytes(iconName)));
            // Each retry reads the item's icon again, so the default icon may show until the
            // download is in.
            QTRY_COMPARE_WITH_TIMEOUT(centreOf(shownIcon(item)), served, 30000);
            QCOMPARE(shownIcon(item).size(), QSize(48, 48));
        }

        // A click opens the app at the server's base with the ticket in place.
        QListWidgetItem* first = grid->item(0);
        // visualItemRect() is in viewport coordinates, so the click has to go to the viewport and
        // not to the list itself.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->visualItemRect(first).center());
        // Stops the test on an empty list before first() is called on it.
        QCOMPARE(m_urls.opened.size(), 1);
        const QUrl opened = m_urls.opened.first();
        QCOMPARE(opened.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(opened.port(), int(m_peer.httpPort()));
        QCOMPARE(opened.path(), QStringLiteral("/apps/%1/index.html")
                                    .arg(apps.at(0).toObject().value("appId").toString()));
        // The whole query is compared, so a further parameter or an unfilled placeholder would
        // fail here.
        QCOMPARE(opened.query(),
                 QStringLiteral("ticket=") + toQString(CDataManager::instance()->getTicket()));
    }

private:
    // Declared first and therefore destroyed last, after the log, the probe and the skin.
    CPeerServer m_peer;
    std::unique_ptr<UiEventLog> m_ui;
    std::unique_ptr<BusProbe> m_probe;
    CBusinessManager* m_registry = nullptr;
    std::unique_ptr<CSkinManager> m_skin;
    UrlRecorder m_urls;
};

// The moc file included below is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestApplicationWinServer)
#include "tst_applicationwinserver.moc"
