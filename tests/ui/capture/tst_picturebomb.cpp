// A decompression bomb from a colleague: a PNG of 1.2 MB that announces
// 20,000 × 20,000 pixels of one colour (1.6 GB decoded), sent as a picture
// message and set as that colleague's head, which also goes into a group's
// head. The client runs as a child process (this executable, see
// runClientChild) with its chat window, picture viewer and heads, on a data
// folder that outlives it, and again after a restart. It stays alive, writes
// a few MB for the bomb (not the 1.2 GB of the picture saved again without
// compression), its peak memory stays far below the 1.6 GB of one decoded
// copy, and the viewer shows the picture as failed.
#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QDirIterator>
#include <QMap>
#include <QTest>
#include <zlib.h>

#include "Orvel/Orvel.h"
#include "Orvel/business/BusPhoto.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/User.h"
#include "Orvel/transfer/TransferObserver.h"
#include "UI/Core/Frame.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/WindowAlert.h"
#include "UI/capture/PhotoBrowser.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/chat/SessionWin.h"
#include "UI/main/QiroMainWin.h"
#include "business/ClientProcessSupport.h"
#include "fixtures/PeakMemory.h"
#include "fixtures/PictureFiles.h"
#include "fixtures/PlayedSounds.h"
#include "fixtures/Sanitized.h"
#include "peer/PeerMessages.h"
#include "peer/PeerServices.h"

namespace {

const QString kUser = QStringLiteral("u1001");
// The sender, whose head is the bomb; the second member of the group below,
// so its head is one of the group head's four tiles.
const QString kPeer = QStringLiteral("u1008");
const QString kGroup = QStringLiteral("g-desktop");
const QRect kScreen(0, 0, 1280, 800);
const QSize kBombSize(20000, 20000);
// The child's peak, as the limit: far below one decoded copy.
const qint64 kMaxPeakKb = 600 * 1024;
const qint64 kMaxWrittenBytes = 50LL * 1024 * 1024;

// An 8-bit RGB PNG of one colour, deflated a row at a time: the pixels are
// never all in memory here.
QByteArray flatRgbPng(const QSize& size) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    for (const int side : {size.width(), size.height()}) {
        header.append(char(side >> 24))
            .append(char(side >> 16))
            .append(char(side >> 8))
            .append(char(side));
    }
    header.append("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    png += pngChunk("IHDR", header);

    QByteArray row(1 + 3 * size.width(), '\0');  // filter 0, then the pixels
    for (int x = 0; x < size.width(); ++x) {
        row[1 + 3 * x] = char(0x33);
        row[2 + 3 * x] = char(0x99);
        row[3 + 3 * x] = char(0xCC);
    }
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) {
        return QByteArray();
    }
    QByteArray data;
    QByteArray out(1 << 16, '\0');
    const auto pump = [&](int flush) {
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            data.append(out.constData(), out.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
    };
    for (int y = 0; y < size.height(); ++y) {
        stream.next_in = reinterpret_cast<Bytef*>(row.data());
        stream.avail_in = uInt(row.size());
        pump(Z_NO_FLUSH);
    }
    pump(Z_FINISH);
    deflateEnd(&stream);
    png += pngChunk("IDAT", data);
    png += pngChunk("IEND", QByteArray());
    return png;
}

// ---- The child ----

// The child says when a transfer ends ("finished <id> <code>") and when a
// head is ready ("head-ready <id> <path>").
class ChildReports : public CTransferObserver, public CUIObservable {
public:
    void onTransferFinished(const UnicodeString& id, int code) override {
        sayLine(QStringLiteral("finished %1 %2").arg(toQString(id)).arg(code));
    }
    void update(NOTIFY_TYPE type, NOTIFY_STATUS, UnicodeString text1, UnicodeString,
                CDataBase* data) override {
        const auto* photo = dynamic_cast<const CPhoto*>(data);
        if (type == NT_HEAD_IMAGE_READY && photo) {
            sayLine(
                QStringLiteral("head-ready %1 %2").arg(toQString(text1), toQString(photo->path)));
        }
    }
};

class NoAlert : public IWindowAlert {
public:
    void start(QWidget*, int, int) override {}
    void stop(QWidget*) override {}
};

// What a user has open: the main window and the chat with the sender.
struct ChildWindows {
    CSkinManager skin{QStringLiteral("://Image/skin.ini")};
    CHeadWidgetManagerEx heads;
    CFaceManager faces;
    PlayedSounds sounds;
    NoAlert alert;
    ChildReports reports;
    std::unique_ptr<CQiroMainWin> main;
    std::unique_ptr<CSessionWin> chat;

    ChildWindows() {
        new CMsgShowWinManager;
        setWindowAlert(&alert);
        CPhotoViewWin::setAvailableAreaForTests(kScreen);
        main = std::make_unique<CQiroMainWin>();
        chat = std::make_unique<CSessionWin>(kPeer);
        chat->show();
    }
    ~ChildWindows() {
        delete findWidgetByAccessibleName(QStringLiteral("CPhotoBrowser"));
        chat.reset();
        main.reset();
        delete CMsgShowWinManager::instance();
        setWindowAlert(nullptr);
    }
};

ChildWindows* g_windows = nullptr;

// "windows": the main window and the chat; "open <message>": the viewer on
// that picture message, answered with its state once it is no longer loading;
// "head <stamp>": the sender's head with that stamp, then the group's head;
// "peak": VmHWM in kB; "close": every window gone, before "exit".
bool childCommand(const QString& line) {
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString argument = line.section(QLatin1Char(' '), 1, 1);
    if (verb == QLatin1String("windows")) {
        g_windows = new ChildWindows;
        sayLine(QStringLiteral("windows"));
    } else if (verb == QLatin1String("open")) {
        CMessage message;
        if (!orvel()->getMessage(message, toUnicode(kPeer), toUnicode(argument),
                                 ConversationUser)) {
            sayLine(QStringLiteral("opened none"));
            return true;
        }
        g_windows->chat->openImage(&message);
        const auto browser = [] {
            return qobject_cast<CPhotoBrowser*>(
                findWidgetByAccessibleName(QStringLiteral("CPhotoBrowser")));
        };
        // Its state once the download has ended and the loader has decoded
        // what came; "opened -1" when it never does.
        const bool settled = QTest::qWaitFor(
            [&] {
                return browser() && browser()->loadState() != 1 && !browser()->isLoadingPicture();
            },
            60000);
        sayLine(QStringLiteral("opened %1").arg(settled ? browser()->loadState() : -1));
    } else if (verb == QLatin1String("head")) {
        CDataManager* data = CDataManager::instance();
        // The group list comes after the login's sync.
        CGroup group;
        if (!QTest::qWaitFor([&] { return data->getGroup(toUnicode(kGroup), group); }, 30000)) {
            sayLine(QStringLiteral("asked without the group"));
            return true;
        }
        CUser user;
        data->getUser(toUnicode(kPeer), user);
        user.headImg = toUnicode(argument);
        data->saveUser(user);
        CPhoto photo;
        g_windows->heads.loadHead(kPeer, CBusPhoto::KindUser, &photo);
        g_windows->heads.loadHead(kGroup, CBusPhoto::KindGroup, &photo);
        sayLine(QStringLiteral("asked"));
    } else if (verb == QLatin1String("peak")) {
        sayLine(QStringLiteral("peak %1").arg(peakMemoryKb()));
    } else if (verb == QLatin1String("close")) {
        delete g_windows;
        g_windows = nullptr;
        sayLine(QStringLiteral("closed"));
    } else {
        return false;
    }
    return true;
}

// Bytes of every file below the folder.
qint64 bytesBelow(const QString& folder) {
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

}  // namespace

class TestPictureBomb : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { m_c.endCase(); }

    void bombAsPictureAndHeadAcrossARestart();

private:
    // One run of the client: the picture shown in the chat and opened in
    // the viewer, the head and the group head shown; the run's peak memory.
    void run(ClientProcess& client, const QString& root, bool first);

    ClientChildServer m_c;
    QByteArray m_bomb;
    QString m_fileId;
    QString m_messageId;
    QString m_stamp;
};

void TestPictureBomb::initTestCase() {
    QVERIFY(m_c.start());
    m_bomb = flatRgbPng(kBombSize);
    QVERIFY2(m_bomb.size() > 1000 * 1000 && m_bomb.size() < 1300 * 1000,
             qPrintable(QString::number(m_bomb.size())));
    QBuffer buffer(&m_bomb);
    buffer.open(QIODevice::ReadOnly);
    QCOMPARE(QImageReader(&buffer).size(), kBombSize);
}

void TestPictureBomb::run(ClientProcess& client, const QString& root, bool first) {
    QVERIFY(client.start(root, m_c.peer.httpPort(), m_c.clientLog));
    QCOMPARE(client.ask(QStringLiteral("windows"), QStringLiteral("windows")),
             QStringLiteral("windows"));
    if (first) {
        m_messageId = QStringLiteral("bomb-%1").arg(QDateTime::currentMSecsSinceEpoch());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        m_c.peer.pushTo(
            kUser, QStringLiteral("message"),
            CPeerMessages::messageObject(
                m_messageId, now, kPeer, QStringLiteral("发送人"), QStringLiteral("user"), kUser,
                QStringLiteral("张伟"), MsgTypeImage,
                QJsonObject{
                    {"attachId", m_fileId}, {"attachExt", "png"}, {"length", m_bomb.size()}}));
        // Handled, and the chat row's thumbnail fetched (the server cannot
        // make one and serves the picture itself): the thumbnail's end may
        // be said before the push's.
        QVERIFY(client.waitForLines({QStringLiteral("pushed ") + m_messageId,
                                     QStringLiteral("finished thumbnail_") + m_messageId},
                                    120000));
    }
    // More pixels than the client decodes: the viewer shows "图片加载失败".
    QCOMPARE(client.ask(QStringLiteral("open ") + m_messageId, QStringLiteral("opened")),
             QStringLiteral("opened 2"));
    QCOMPARE(client.ask(QStringLiteral("head ") + m_stamp, QStringLiteral("asked")),
             QStringLiteral("asked"));
    // The group's head comes after the sender's: the head worker works in order.
    QVERIFY(!client.next(QStringLiteral("head-ready ") + kGroup, 120000).isEmpty());

    const QString peak = client.ask(QStringLiteral("peak"), QStringLiteral("peak"));
    const qint64 peakKb = peak.section(QLatin1Char(' '), 1).toLongLong();
    qInfo("peak memory of the run: %lld MB", peakKb / 1024);
    QVERIFY(peakKb > 0);
    if (!kSanitized) {
        QVERIFY2(peakKb <= kMaxPeakKb, qPrintable(peak));
    }
    QCOMPARE(client.ask(QStringLiteral("close"), QStringLiteral("closed")),
             QStringLiteral("closed"));
    QVERIFY(client.exit());
}

void TestPictureBomb::bombAsPictureAndHeadAcrossARestart() {
    m_fileId = m_c.peer.addFile(m_bomb, QStringLiteral("bomb.png"), kPeer);
    m_stamp = m_c.peer.services()->setHeadPicture(kPeer, m_bomb);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const bool first : {true, false}) {
        ClientProcess client;
        run(client, root.path(), first);
        if (QTest::currentTestFailed()) {
            return;
        }
        const qint64 written = bytesBelow(root.path());
        qInfo("written below the data folder: %lld bytes", written);
        QVERIFY2(written <= kMaxWrittenBytes, qPrintable(QString::number(written)));
        // The picture that cannot be shown stays once in each folder it was
        // fetched into (the pictures', the thumbnails'), under its own name.
        QMap<QString, QStringList> copies;
        QDirIterator it(root.path(), {m_fileId + QLatin1Char('*')}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            copies[it.fileInfo().dir().dirName()] << it.fileName();
        }
        QVERIFY(!copies.isEmpty());
        for (auto folder = copies.cbegin(); folder != copies.cend(); ++folder) {
            QVERIFY2(folder.value() == QStringList{m_fileId + QStringLiteral(".png")},
                     qPrintable(folder.key() + QLatin1String(": ") +
                                folder.value().join(QLatin1String(", "))));
        }
    }
}

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        // A client that decodes the bomb whole fails its allocations here
        // instead of taking the machine's memory.
        limitAddressSpace(6);
        return runClientChild<QApplication>(argc, argv, childCommand);
    }
    QApplication app(argc, argv);
    TestPictureBomb test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_picturebomb.moc"
