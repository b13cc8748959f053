// Head pictures from the test server in the windows, logged in as "demo"
// (u1001): the main window's own head, a conversation row, the chat window's
// title head and a message bubble show the picture the server serves, cut
// round; a stored picture shows at once and a "modHead" push brings the
// server's new one into every open window; a group row shows the head
// composed of its members' pictures and an app row the app's icon; a
// downloaded file that is no picture keeps the default and is not fetched
// (nor logged) again while its stamp stays; a held one that is no picture
// counts as missing. A huge head (a 20,000² JPEG, a camera's 6,000 × 4,000)
// costs the window no stall, at the start nor at a switch between gray and
// colour, and little memory.
#include <QTest>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <ctime>

#include "Orvel/business/BusPhoto.h"
#include "Orvel/core/HttpClient.h"
#include "Orvel/data/App.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/GroupMember.h"
#include "Orvel/data/User.h"
#include "PeerServices.h"
#include "PeerTransfers.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/ImageLoader.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/chat/SessionRichItem.h"
#include "UI/chat/SessionView.h"
#include "UI/chat/SessionWin.h"
#include "UI/main/ConversationBox.h"
#include "UI/main/QiroMainWin.h"
#include "business/MessageTestSupport.h"
#include "fixtures/PictureFiles.h"
#include "fixtures/GuiThreadWatchdog.h"
#include "fixtures/PeakMemory.h"

namespace {
const QString kUser = QStringLiteral("u1001");
// Served by the server, nothing held before.
const QString kServed = QStringLiteral("u1002");
// Held with a picture of our own; the server's comes after "modHead".
const QString kChanged = QStringLiteral("u1003");
// The two members whose held pictures make the group's head.
const QString kLeft = QStringLiteral("u1006");
const QString kRight = QStringLiteral("u1007");
const QString kGroup = QStringLiteral("g-heads");
const QString kApp = QStringLiteral("app-heads");
const QString kBrokenApp = QStringLiteral("app-broken");
const QString kUnreadable = QStringLiteral("下载的文件不是图片");

QImage solid(const QColor& colour, int size = 96) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// What a head widget shows: its icon at the widget's size.
QImage shown(CHeadButton* head) {
    return head->button()
        ->icon()
        .pixmap(head->size())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What the registry makes of a picture for a head of that size: cut round at
// the picture's own size, then scaled to the head.
QImage expectedHead(const QImage& picture, const QSize& size) {
    const QImage round = CImageLoader().maskImage(picture, CHeadWidgetManager::maskPath(), false);
    return round.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool samePicture(const QImage& a, const QImage& b, int tolerance = 2) {
    if (a.isNull() || a.size() != b.size()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > tolerance || qAbs(qGreen(p) - qGreen(q)) > tolerance ||
                qAbs(qBlue(p) - qBlue(q)) > tolerance || qAbs(qAlpha(p) - qAlpha(q)) > tolerance) {
                return false;
            }
        }
    }
    return true;
}

bool showsPicture(CHeadButton* head, const QImage& picture) {
    return head && samePicture(shown(head), expectedHead(picture, head->size()));
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

QString photoDir() {
    return toQString(CDataManager::instance()->config.paths.photoDir);
}

CSession listed(const QString& id, int belong) {
    CSession entry;
    entry.id = toUnicode(id);
    entry.name = toUnicode(id);
    entry.belong = belong;
    return entry;
}

// The server's head downloads of that user at or after from.
int headRequests(const CPeerServer& peer, const QString& userId, int from) {
    int count = 0;
    for (const CPeerLine& line : httpLines(peer, QStringLiteral("base/head.do"), from)) {
        count += line.message.value(QStringLiteral("userId")).toString() == userId ? 1 : 0;
    }
    return count;
}

// The lines the logger wrote so far that contain text.
int loggedLines(const QString& text) {
    int count = 0;
    QDirIterator files(toQString(CDataManager::instance()->config.paths.logDir), QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) {
            count += QString::fromUtf8(file.readAll()).count(text);
        }
    }
    return count;
}
}  // namespace

class TestHeadsServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void servedHeadInEveryWindow();
    void modHeadReachesOpenWindows();
    void groupAndAppHeads();
    void brokenPictureKeepsTheDefault();
    void hugeHeadAtPresenceChanges_data();
    void hugeHeadAtPresenceChanges();
    void startWithHugeHeads();

private:
    // Stores the user with the stamp and these bytes held as the head.
    void holdHeadBytes(const QString& userId, const QString& stamp, const QByteArray& bytes);
    // The picture the server serves now as the head of the user.
    QImage served(const QString& userId);
    // Stores the user with the stamp and a held picture of that stamp.
    void holdHead(const QString& userId, const QString& stamp, const QImage& picture);
    CBaseListItemEx* rowOf(CQiroMainWin& win, const QString& id);
    QString pushText(const QString& from, const QString& text);

    MessageTestClient m_c;
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<CFaceManager> m_faces;
    std::unique_ptr<CMsgShowWinManager> m_chats;
    QTemporaryDir m_dir;
    qint64 m_serial = 0;
};

void TestHeadsServer::initTestCase() {
    QVERIFY(m_c.start());
    m_skin = std::make_unique<CSkinManager>("://Image/skin.ini");
    // No head source: the pictures come from the core.
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_faces = std::make_unique<CFaceManager>();
    m_chats = std::make_unique<CMsgShowWinManager>();
    orvel()->setDefaultHeadImages(
        toUnicode(m_skin->defaultUserHead()), toUnicode(m_skin->defaultGroupHead()),
        toUnicode(m_skin->systemGroupHead()), toUnicode(m_skin->appHead()));
    CBaseQiroMainWin::setTrayAvailability([] { return true; });
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.splitScreen = false; });
}

void TestHeadsServer::cleanupTestCase() {
    CBaseQiroMainWin::setTrayAvailability(nullptr);
    m_c.stop();
}

QImage TestHeadsServer::served(const QString& userId) {
    const QString url = QStringLiteral("http://127.0.0.1:%1/base/head.do?ticket=%2&userId=%3&s=0")
                            .arg(m_c.peer.httpPort())
                            .arg(m_c.peer.issueTicket(kUser), userId);
    const QString file = m_dir.filePath(userId + QStringLiteral("-served"));
    QFile::remove(file);
    CHttpClient http;
    qint64 offset = 0;
    const int status = http.download(toUnicode(url), toUnicode(file), offset);
    if (status != 200) {
        return QImage();
    }
    return QImage(file);
}

void TestHeadsServer::holdHead(const QString& userId, const QString& stamp, const QImage& picture) {
    CUser user;
    if (!m_c.data->getUser(toUnicode(userId), user)) {
        user.id = toUnicode(userId);
        user.name = toUnicode(m_c.peer.data()->userName(userId));
    }
    user.headImg = toUnicode(stamp);
    QVERIFY(m_c.data->saveUser(user));
    QVERIFY(m_c.data->setUserHeadImg(user.id, user.headImg));
    QVERIFY(m_c.data->setUserHeadImg2(user.id, user.headImg));
    // Any format: pictures are read by content.
    QVERIFY(picture.save(photoDir() + userId + QStringLiteral(".jpg"), "PNG"));
}

void TestHeadsServer::holdHeadBytes(const QString& userId, const QString& stamp,
                                    const QByteArray& bytes) {
    holdHead(userId, stamp, solid(Qt::black, 1));
    QFile file(photoDir() + userId + QStringLiteral(".jpg"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

CBaseListItemEx* TestHeadsServer::rowOf(CQiroMainWin& win, const QString& id) {
    auto* box = qobject_cast<CConversationBox*>(win.contentBoxById(0));
    return box ? box->listWidget()->findRow(id) : nullptr;
}

QString TestHeadsServer::pushText(const QString& from, const QString& text) {
    const QString id = QStringLiteral("head-push-%1").arg(++m_serial);
    m_c.peer.pushTo(kUser, QStringLiteral("message"),
                    textObject(id, 1900000000000 + m_serial, from, kUser, text));
    return id;
}

void TestHeadsServer::servedHeadInEveryWindow() {
    const QImage picture = served(kServed);
    QVERIFY(!picture.isNull());
    const QImage own = served(kUser);
    QVERIFY(!own.isNull());
    QVERIFY(picture != own);
    m_c.data->sessions.addToTop(listed(kServed, ConversationUser));

    CQiroMainWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    // The user's own head, asked for when the window is made.
    QTRY_VERIFY_WITH_TIMEOUT(showsPicture(win.headButton(), own), 30000);
    CBaseListItemEx* row = rowOf(win, kServed);
    QVERIFY(row);
    QTRY_VERIFY_WITH_TIMEOUT(showsPicture(row->headWidget(), picture), 30000);

    CSessionWin chat(kServed);
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat));
    QTRY_VERIFY_WITH_TIMEOUT(showsPicture(chat.headButton(), picture), 30000);
    const QString id = pushText(kServed, QStringLiteral("看看我的头像"));
    QTRY_VERIFY_WITH_TIMEOUT(chat.sessionView()->itemById(id), 30000);
    auto* bubble = dynamic_cast<CSessionRichItem*>(chat.sessionView()->itemById(id));
    QVERIFY(bubble);
    QTRY_VERIFY_WITH_TIMEOUT(showsPicture(bubble->headWidget(), picture), 30000);
}

void TestHeadsServer::modHeadReachesOpenWindows() {
    const QImage held = solid(QColor(200, 30, 160));
    holdHead(kChanged, QStringLiteral("head-u1003-1"), held);
    const QImage picture = served(kChanged);
    QVERIFY(!picture.isNull());
    QVERIFY(!samePicture(held.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                         picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
    m_c.data->sessions.addToTop(listed(kChanged, ConversationUser));

    CQiroMainWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    CSessionWin chat(kChanged);
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat));
    const QString id = pushText(kChanged, QStringLiteral("旧头像"));
    QTRY_VERIFY_WITH_TIMEOUT(chat.sessionView()->itemById(id), 30000);
    auto* bubble = dynamic_cast<CSessionRichItem*>(chat.sessionView()->itemById(id));
    CBaseListItemEx* row = rowOf(win, kChanged);
    QVERIFY(bubble && row);
    // The held picture, read by the worker, without a download.
    const QList<CHeadWidget*> heads{row->headWidget(), chat.headButton(), bubble->headWidget()};
    for (CHeadWidget* head : heads) {
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(head, held), 30000);
    }
    const int before = m_c.peer.receivedCount();

    m_c.peer.pushTo(kUser, QStringLiteral("modHead"),
                    QJsonObject{{"userId", kChanged}, {"headImg", "head-u1003-2"}});
    for (CHeadWidget* head : heads) {
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(head, picture), 30000);
    }
    QCOMPARE(headRequests(m_c.peer, kChanged, before), 1);
    CUser stored;
    QVERIFY(m_c.data->getUser(toUnicode(kChanged), stored));
    QCOMPARE(toQString(stored.headImg2), QStringLiteral("head-u1003-2"));

    // A head turned grey reloads the new picture, not the one it started with.
    row->headWidget()->setGray(true);
    const QImage grey = shown(row->headWidget());
    const QImage expected = CImageLoader().maskImage(picture, CHeadWidgetManager::maskPath(), true);
    const QColor centre = grey.pixelColor(grey.width() / 2, grey.height() / 2);
    QVERIFY(centre.red() == centre.green() && centre.green() == centre.blue());
    QVERIFY(near(centre, expected.pixelColor(expected.width() / 2, expected.height() / 2), 3));
    QVERIFY(qAlpha(grey.pixel(0, 0)) < 40);
}

void TestHeadsServer::groupAndAppHeads() {
    const QColor left(230, 60, 40);
    const QColor right(40, 90, 230);
    holdHead(kLeft, QStringLiteral("head-u1006-1"), solid(left));
    holdHead(kRight, QStringLiteral("head-u1007-1"), solid(right));
    CGroup group;
    group.id = toUnicode(kGroup);
    group.name = L"头像群";
    for (const QString& id : {kLeft, kRight}) {
        CGroupMember member;
        member.id = toUnicode(id);
        group.heads.push_back(member);
    }
    QVERIFY(m_c.data->saveGroup(group, -1));
    CApp app;
    app.id = toUnicode(kApp);
    app.name = L"头像应用";
    app.iconMd5 = L"md5-heads";
    app.iconUrl = L"icons/heads.png";
    QVERIFY(m_c.data->saveApp(app));
    m_c.data->sessions.addToTop(listed(kGroup, ConversationGroup));
    m_c.data->sessions.addToTop(listed(kApp, ConversationAppRemind));

    CQiroMainWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    CBaseListItemEx* groupRow = rowOf(win, kGroup);
    CBaseListItemEx* appRow = rowOf(win, kApp);
    QVERIFY(groupRow && appRow);

    // Two members side by side: the left half one picture, the right the other.
    auto halves = [groupRow](QColor* l, QColor* r) {
        const QImage image = shown(groupRow->headWidget());
        *l = image.pixelColor(image.width() / 4, image.height() / 2);
        *r = image.pixelColor(image.width() * 3 / 4, image.height() / 2);
    };
    QColor l;
    QColor r;
    QTRY_VERIFY_WITH_TIMEOUT((halves(&l, &r), near(l, left, 12) && near(r, right, 12)), 30000);
    QVERIFY(QFile::exists(photoDir() + kGroup + QStringLiteral(".jpg")));

    const QImage icon = QImage::fromData(CPeerServices::iconBytes(QStringLiteral("heads")));
    QTRY_VERIFY_WITH_TIMEOUT(showsPicture(appRow->headWidget(), icon), 30000);
}

void TestHeadsServer::brokenPictureKeepsTheDefault() {
    const QString file =
        m_c.peer.addFile(CPeerTransfers::undecodableBytes(), QStringLiteral("broken.png"), kUser);
    CApp app;
    app.id = toUnicode(kBrokenApp);
    app.name = L"坏图标";
    app.iconMd5 = L"md5-broken";
    app.iconUrl =
        toUnicode(QStringLiteral("http://127.0.0.1:%1/base/download.do?id=%2&ticket=${ticket}")
                      .arg(m_c.peer.httpPort())
                      .arg(file));
    QVERIFY(m_c.data->saveApp(app));
    // A held user head that is no picture either.
    const QString brokenUser = QStringLiteral("u1009");
    holdHead(brokenUser, QStringLiteral("head-u1009-1"), solid(Qt::green));
    QFile junk(photoDir() + brokenUser + QStringLiteral(".jpg"));
    QVERIFY(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write(CPeerTransfers::undecodableBytes());
    junk.close();
    const int logged = loggedLines(kUnreadable);
    const int before = m_c.peer.receivedCount();
    const std::size_t events = m_c.mark();

    CHeadWidget appHead;
    CHeadWidget userHead;
    for (CHeadWidget* head : {&appHead, &userHead}) {
        head->setHeadSize(40, 40);
    }
    m_heads->setHead(&appHead, kBrokenApp, 3);
    m_heads->setHead(&userHead, brokenUser, 0);
    const QImage defaultApp(m_skin->appHead());
    const QImage defaultUser(m_skin->defaultUserHead());
    QVERIFY(showsPicture(&appHead, defaultApp));
    QVERIFY(showsPicture(&userHead, defaultUser));

    // The download ends in a file that is no picture: the default stays.
    QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_HEAD_IMAGE_READY, kBrokenApp, events), 30000);
    m_c.mark();
    QVERIFY(showsPicture(&appHead, defaultApp));
    QTRY_COMPARE_WITH_TIMEOUT(loggedLines(kUnreadable), logged + 1, 30000);

    // A held file that is no picture counts as missing: the user head was
    // fetched again and shows the server's.
    QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_HEAD_IMAGE_READY, brokenUser, events), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!showsPicture(&userHead, defaultUser), 30000);

    // Asked again: the icon the server served as no picture is not fetched
    // again and the default stays; the user head, now held whole, is not
    // fetched either.
    CHeadWidget again;
    again.setHeadSize(40, 40);
    m_heads->setHead(&again, kBrokenApp, 3);
    QVERIFY(showsPicture(&again, defaultApp));
    m_heads->setHead(&userHead, brokenUser, 0);
    // A later task of the one worker shows that those have run.
    CHeadWidget marker;
    m_heads->setHead(&marker, kGroup, 1);
    QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_HEAD_IMAGE_READY, kGroup, events), 30000);
    int downloads = 0;
    for (const CPeerLine& line : httpLines(m_c.peer, QStringLiteral("base/download.do"), before)) {
        downloads += line.message.value(QStringLiteral("id")).toString() == file ? 1 : 0;
    }
    QCOMPARE(downloads, 1);
    QCOMPARE(headRequests(m_c.peer, brokenUser, before), 1);
    QCOMPARE(loggedLines(kUnreadable), logged + 1);
    QVERIFY(showsPicture(&again, defaultApp));
}

// A held head far larger than any head is shown: it is decoded once, away
// from the window, at head size; every later switch between gray and colour
// (a presence change) cuts that small picture again. The window's thread
// never waits longer than a frame or two, and no copy of the whole picture
// is ever held (decoded whole, the 20,000² one alone is 400 MB).
void TestHeadsServer::hugeHeadAtPresenceChanges_data() {
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QSize>("size");
    QTest::newRow("20,000 x 20,000 baseline JPEG") << "u1011" << QSize(20000, 20000);
    QTest::newRow("6,000 x 4,000 camera JPEG") << "u1012" << QSize(6000, 4000);
}
void TestHeadsServer::hugeHeadAtPresenceChanges() {
    QFETCH(QString, userId);
    QFETCH(QSize, size);
    holdHeadBytes(userId, "head-" + userId + "-1", handMadeJpeg(size, HandJpegCoding::Baseline));
    resetPeakMemory();
    const qint64 before = peakMemoryKb();
    GuiThreadWatchdog watchdog;

    CHeadWidget head;
    head.setHeadSize(40, 40);
    m_heads->setHead(&head, userId, 0);
    // The held picture (flat mid-gray), once decoded.
    const auto centre = [&head] {
        const QImage image = shown(&head);
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    QTRY_VERIFY_WITH_TIMEOUT(near(centre(), QColor(128, 128, 128), 6), 60000);
    for (int change = 0; change < 6; ++change) {
        head.setGray(change % 2 == 0);
        QCoreApplication::processEvents();
        QVERIFY(near(centre(), QColor(128, 128, 128), 6));
    }
    // A second head of the same user gets the small picture at once.
    CHeadWidget second;
    second.setHeadSize(60, 60);
    second.setGray(true);
    m_heads->setHead(&second, userId, 0);
    QVERIFY(near(shown(&second).pixelColor(30, 30), QColor(128, 128, 128), 6));

    const qint64 grownMb = (peakMemoryKb() - before) / 1024;
    qInfo(
        "%dx%d head: the window's thread worked at most %lld ms in one go (longest wait "
        "%lld ms), peak memory +%lld MB",
        size.width(), size.height(), watchdog.longestBusyMs(), watchdog.longestGapMs(), grownMb);
    QVERIFY2(watchdog.longestBusyMs() <= 100,
             qPrintable(QString::number(watchdog.longestBusyMs())));
    QVERIFY2(grownMb <= 200, qPrintable(QString::number(grownMb)));
}

// The main window made with conversations whose held heads are huge: the
// rows show the default at once and the pictures when the worker has them,
// so making and showing the window costs no more than with default heads.
void TestHeadsServer::startWithHugeHeads() {
    const QStringList users{"u1013", "u1014", "u1015"};
    // Makes and shows the window, then waits until each row's head shows
    // the colour given for it (none: no wait); the window's thread's own
    // processor time for the making and the first showing, which a busy
    // machine does not lengthen, or -1 when a row or a colour is missing.
    const auto start = [&](const QList<QColor>& colours) -> double {
        for (const QString& id : users) {
            m_c.data->sessions.addToTop(listed(id, ConversationUser));
        }
        const double from = double(GuiThreadWatchdog::threadCpuMs());
        CQiroMainWin win;
        win.show();
        QCoreApplication::processEvents();
        const double took = double(GuiThreadWatchdog::threadCpuMs()) - from;
        for (int i = 0; i < users.size(); ++i) {
            CBaseListItemEx* row = rowOf(win, users[i]);
            if (!row) {
                return -1;
            }
            const auto shows = [&] {
                const QImage image = shown(row->headWidget());
                return near(image.pixelColor(image.width() / 2, image.height() / 2), colours[i], 8);
            };
            if (colours[i].isValid() && !QTest::qWaitFor(shows, 60000)) {
                return -1;
            }
        }
        return took;
    };
    // The same window with heads of a usual size first, as the yardstick.
    const QColor usual(Qt::darkCyan);
    for (const QString& id : users) {
        holdHead(id, "head-" + id + "-0", solid(usual));
    }
    const double plain = start({usual, usual, usual});
    QVERIFY(plain >= 0);
    holdHeadBytes(users[0], "head-u1013-1",
                  handMadeJpeg(QSize(20000, 20000), HandJpegCoding::Baseline));
    holdHeadBytes(users[1], "head-u1014-1",
                  handMadeJpeg(QSize(6000, 4000), HandJpegCoding::Baseline));
    holdHeadBytes(users[2], "head-u1015-1", handMadePng(QSize(20000, 20000)));
    // The two JPEGs are shown reduced; the PNG, over every bound, never.
    const QColor gray(128, 128, 128);
    const double huge = start({gray, gray, QColor()});
    qInfo(
        "main window made and shown: %.0f ms of the window's thread with huge heads, %.0f ms "
        "with heads of a usual size",
        huge, plain);
    QVERIFY(huge >= 0);
    QVERIFY2(huge <= plain * 1.5 + 100, qPrintable(QString::number(huge)));
}

QTEST_MAIN(TestHeadsServer)
#include "tst_headsserver.moc"
