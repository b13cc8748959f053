// The attachment module against the test server, logged in as the demo user:
// the download of each content type, the thumbnail shortcut, free names for
// received files, the stored attachPath, and every report told to the owner
// before the windows hear it on the transfer bus. Files that are no finished
// download (empty, no picture, cut short, spliced by a resume, or a save the
// disk refused) are fetched again; a refused save runs in a child process
// (this executable) whose file size limit makes the kernel refuse writes.
#include <QTest>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <memory>
#include <mutex>

#include "LoginTestSupport.h"
#include "Orvel/business/BusAttach.h"
#include "Orvel/core/StorageHealth.h"
#include "Orvel/core/Utility.h"
#include "Orvel/core/pictures/PictureWalk.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/transfer/TransferObserver.h"
#include "Orvel/transfer/TransferObserverManager.h"
#include "PeerTransfers.h"
#include "fixtures/ChildProgram.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/PictureFiles.h"
#include "fixtures/TestFiles.h"
#include "transfer/TransferTestSupport.h"

namespace {

const QString kDownload = QStringLiteral("base/download.do");
// Set in the child: "<size limit in bytes> <URL> <target path>".
const char* kRefusedChild = "QIRO_BUSATTACH_REFUSED_DOWNLOAD";
// Lets the raw download (a solid picture of some hundred bytes, or the
// first block of a file) through and refuses the rest.
const qint64 kSizeLimit = 4096;

// The child: one download whose writes the kernel refuses past the limit
// (EFBIG: SIGXFSZ ignored, the soft limit lowered). Says "code <result>,
// storage <failing|ok>": whether the failure reached the storage health.
int runRefusedDownload(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString task = qEnvironmentVariable(kRefusedChild);
    const QChar space(QLatin1Char(' '));
    FileSizeLimit limit(rlim_t(task.section(space, 0, 0).toLongLong()));
    if (!limit.isSet()) {
        return 3;
    }
    CQiroHttpTransfer transfer;
    const int code = transfer.downloadUrl(nullptr, L"refused", toUnicode(task.section(space, 1, 1)),
                                          toUnicode(task.section(space, 2)));
    sayLine(QStringLiteral("code %1, storage %2")
                .arg(code)
                .arg(CStorageHealth::instance().failing(CStorageHealth::Files) ? "failing" : "ok"));
    return 0;
}

// The result the child tells, or a text saying why there is none.
QString refusedDownload(const QString& url, const QString& target) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kRefusedChild),
                       QStringLiteral("%1 %2 %3").arg(kSizeLimit).arg(url, target));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForStarted(30000)) {
        return child.errorString();
    }
    QByteArray pending;
    const QString line = nextLineOf(child, pending, QStringLiteral("code "), 30000);
    child.waitForFinished(30000);
    return line.isEmpty() ? QStringLiteral("no answer, exit %1").arg(child.exitCode())
                          : line.mid(5);
}

// Past the limit, but small enough that the file's writes stay in the
// runtime's buffer until its close.
QByteArray smallFileBytes() {
    return plainBytes(6000, 's');
}

// What a picture file at a target may hold instead of the picture.
QByteArray randomBytes(int size) {
    QRandomGenerator generator(70);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = char(generator.bounded(256));
    }
    return bytes;
}

// A WEBP picture's first bytes: no format this client reads.
QByteArray webpBytes() {
    QByteArray bytes("RIFF\x24\x00\x00\x00WEBPVP8 \x18\x00\x00\x00", 20);
    bytes.append(randomBytes(24));
    return bytes;
}

UnicodeString u(const QString& text) {
    return toUnicode(text);
}

// One timeline for the owner (worker threads) and the bus (GUI thread).
class Timeline {
public:
    void add(const QString& entry) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_entries << entry;
    }
    QStringList entries() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_entries;
    }
    QStringList with(const QString& part) const { return entries().filter(part); }

private:
    mutable std::mutex m_lock;
    QStringList m_entries;
};

class BusLog : public CTransferObserver {
public:
    explicit BusLog(Timeline* timeline) : m_timeline(timeline) {}
    void onTransferFinished(const UnicodeString& id, int code) override {
        m_timeline->add(QStringLiteral("bus finished:%1:%2").arg(toQString(id)).arg(code));
    }
    void onTransferText(const UnicodeString& id, const UnicodeString& text) override {
        m_timeline->add(QStringLiteral("bus text:%1:%2").arg(toQString(id), toQString(text)));
    }

private:
    Timeline* m_timeline;
};

// A received one-to-one message from u1002 with the given content.
std::unique_ptr<CMessage> received(const QString& id, CMsgAttachBase* content) {
    auto message = std::make_unique<CMessage>();
    message->id = u(id);
    message->sourceId = L"u1002";
    message->sourceName = L"李娜";
    message->targetId = L"u1001";
    message->des = true;
    message->belong = ConversationUser;
    message->status = MessageSent;
    message->time = nowMs();
    message->attach = content;
    return message;
}

CMsgAttachBase* content(int type, const QString& attachId, const QString& ext,
                        const QString& text = QString()) {
    CMsgAttachBase* made = nullptr;
    switch (type) {
        case MsgTypeImage:
            made = new CMsgImg;
            break;
        case MsgTypePosition: {
            auto* position = new CMsgPosition;
            position->lo = 116.404;
            position->la = 39.915;
            made = position;
            break;
        }
        case MsgTypeFile:
            made = new CMsgFile;
            break;
        case MsgTypeAudio:
            made = new CMsgAudio;
            break;
        case MsgTypeRichLink:
            made = new CMsgRichTextLink;
            break;
        case MsgTypeShake:
            made = new CMsgShake;
            break;
        default:
            made = new CMsgText;
            break;
    }
    made->attachId = u(attachId);
    made->attachExt = u(ext);
    made->text = u(text);
    return made;
}

QString storedAttachPath(const CMessage& message) {
    CMessage stored;
    if (!CDataManager::instance()->getMessage(message.conversationId(), message.id, message.belong,
                                              stored) ||
        !stored.attach) {
        return QStringLiteral("<none>");
    }
    return toQString(stored.attach->attachPath);
}

}  // namespace

class TestBusAttach : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        m_registry = initCoreForTests(m_peer);
        QVERIFY(m_registry);
        m_ui = std::make_unique<UiEventLog>();
        m_registry->dispatchCommand(
            loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(NT_LOGIN, NS_SUCCESS), 30000);
        m_picture =
            m_peer.addFile(CPeerTransfers::pictureBytes(600, 300, "PNG"), QStringLiteral("p.png"));
        m_document = m_peer.addFile(plainBytes(4000, 'd'), QStringLiteral("report.pdf"));
        m_thumb = m_peer.addFile(CPeerTransfers::pictureBytes(64, 32, "PNG"),
                                 QStringLiteral("thumb.png"));
        m_small = m_peer.addFile(smallFileBytes(), QStringLiteral("small.pdf"));
        m_filesDir = QDir::cleanPath(
            toQString(CDataManager::instance()->config.userConfig.values().fileSavePath));
        QVERIFY(!m_filesDir.isEmpty());
        QDir().mkpath(m_filesDir);
    }

    // The core's workers end before the process does, as in the program: a
    // thread still ending at exit is what LeakSanitizer's scan trips on.
    void cleanupTestCase() { orvel()->shutdown(); }

    void init() {
        m_peer.clearScript();
        m_peer.transfers()->clear();
        m_timeline = std::make_unique<Timeline>();
        m_bus = std::make_unique<BusLog>(m_timeline.get());
        m_owner = std::make_unique<OwnerLog>();
        Timeline* timeline = m_timeline.get();
        m_owner->onEnd = [timeline](const UnicodeString& id, int code) {
            timeline->add(QStringLiteral("owner finished:%1:%2").arg(toQString(id)).arg(code));
        };
        m_attach = std::make_unique<CBusAttach>(m_owner.get());
    }
    void cleanup() {
        m_attach.reset();
        m_bus.reset();
    }

    // The registry makes the module (no owner yet) and the facade the bus.
    void madeAtStartUp() {
        QVERIFY(m_registry->busAttach());
        QVERIFY(CTransferObserverManager::instance());
    }

    void downloadPerContentType_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("thumbnail");
        QTest::addColumn<QString>("transferId");
        QTest::addColumn<QString>(
            "folder");  // relative to the user's folder; "files": fileSavePath
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("storesPath");

        QTest::newRow("image thumbnail") << int(MsgTypeImage) << true << "thumbnail_m-img1"
                                         << "img_thumbnail"
                                         << "<id>.png"
                                         << "&s=1" << false;
        QTest::newRow("image full size") << int(MsgTypeImage) << false << "m-img2"
                                         << "img"
                                         << "<id>.png"
                                         << "&s=0" << false;
        QTest::newRow("position") << int(MsgTypePosition) << false << "m-pos"
                                  << "img"
                                  << "m-pos.png"
                                  << "" << false;
        QTest::newRow("file") << int(MsgTypeFile) << false << "m-file"
                              << "files"
                              << "季度 报告.pdf"
                              << "" << true;
    }
    void downloadPerContentType() {
        QFETCH(int, type);
        QFETCH(bool, thumbnail);
        QFETCH(QString, transferId);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, query);
        QFETCH(bool, storesPath);
        CDataManager* data = CDataManager::instance();
        data->config.settings.staticMapUrl =
            u(QStringLiteral("http://127.0.0.1:%1").arg(m_peer.httpPort()));
        const QString fileId = type == MsgTypeFile ? m_document : m_picture;
        const QString messageId = transferId.section(QLatin1Char('_'), -1);
        auto message = received(messageId, content(type, fileId, QStringLiteral("png"),
                                                   QStringLiteral("季度 报告.pdf")));
        QVERIFY(data->saveMessage(*message));
        const QString userDir = toQString(data->config.paths.userDir);
        const QString expected =
            (folder == QLatin1String("files") ? m_filesDir : userDir + folder) + "/" +
            QString(name).replace(QLatin1String("<id>"), fileId);
        QFile::remove(expected);
        const int mark = m_peer.receivedCount();

        m_attach->downloadAttachment(*message, UnicodeString(), thumbnail);
        QVERIFY(m_owner->waitForCount("finished:" + transferId + ":200", 1));
        QTRY_COMPARE_WITH_TIMEOUT(m_timeline->with("finished:" + transferId).size(), 2, 30000);
        QCOMPARE(m_timeline->with("finished:" + transferId),
                 QStringList({"owner finished:" + transferId + ":200",
                              "bus finished:" + transferId + ":200"}));
        QVERIFY2(QFile::exists(QDir::cleanPath(expected)), qPrintable(expected));
        QTRY_COMPARE_WITH_TIMEOUT(m_attach->status(u(transferId)), 0, 30000);
        if (type == MsgTypePosition) {
            QCOMPARE(m_peer.transfers()->staticImageQueries(),
                     QStringList({"width=256&height=128&center=116.404,39.915&zoom=16&markers="
                                  "116.404,39.915&markerStyles=l,M"}));
            QCOMPARE(QImage(expected).size(), QSize(256, 128));
        } else {
            const QList<CPeerLine> gets = httpRequests(m_peer, kDownload, mark);
            QCOMPARE(gets.size(), 1);
            QVERIFY(QString::fromUtf8(gets.first().raw).endsWith("&id=" + fileId + query));
        }
        QCOMPARE(storedAttachPath(*message), storesPath ? QDir::cleanPath(expected) : QString());
    }

    // A thumbnail already on disk is reported finished at once, without a request.
    void thumbnailOnDiskShortcut() {
        auto message =
            received(QStringLiteral("m-have"),
                     content(MsgTypeImage, QStringLiteral("have-id"), QStringLiteral("jpg")));
        const QString local = toQString(message->attachLocalPath(true));
        QVERIFY(writeBytes(local, CPeerTransfers::pictureBytes(4, 4, "JPG")));
        const int mark = m_peer.receivedCount();
        m_attach->downloadAttachment(*message, UnicodeString(), true);
        QCOMPARE(m_owner->events(), QStringList({"finished:thumbnail_m-have:200"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_timeline->with(QStringLiteral("bus finished")),
                                  QStringList({"bus finished:thumbnail_m-have:200"}), 30000);
        // No download (other lines, such as the login's "ready", may come).
        QVERIFY(httpRequests(m_peer, kDownload, mark).isEmpty());
    }

    // A picture at its place that is empty, no picture or cut short is no
    // finished download: a new message of the same file (the thumbnail) or
    // the viewer (the full size, through the facade) fetches it again whole.
    void badPictureFetchedAgain_data() {
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<bool>("viewer");
        const QByteArray whole = CPeerTransfers::pictureBytes(64, 32, "PNG");
        const QByteArray jpeg = CPeerTransfers::pictureBytes(64, 32, "JPG");
        for (const bool viewer : {false, true}) {
            const char* by = viewer ? "viewer" : "new message";
            QTest::addRow("%s: empty", by) << QByteArray() << viewer;
            QTest::addRow("%s: random bytes", by) << randomBytes(3000) << viewer;
            QTest::addRow("%s: PNG cut in half", by) << whole.left(whole.size() / 2) << viewer;
            QTest::addRow("%s: JPEG cut short", by) << jpeg.left(jpeg.size() - 40) << viewer;
        }
    }
    void badPictureFetchedAgain() {
        QFETCH(QByteArray, onDisk);
        QFETCH(bool, viewer);
        const QString id =
            QStringLiteral("m-bad-%1").arg(QTest::currentDataTag()).replace(' ', '-');
        auto message = received(id, content(MsgTypeImage, m_thumb, QStringLiteral("png")));
        QVERIFY(CDataManager::instance()->saveMessage(*message));
        const QString local = toQString(message->attachLocalPath(!viewer));
        QVERIFY(writeBytes(local, onDisk));
        const int mark = m_peer.receivedCount();

        if (viewer) {
            QCOMPARE(toQString(orvel()->getOriginalImagePath(message->conversationId(), message->id,
                                                             message->belong)),
                     QString());
            // Replaced whole by the download (a cut JPEG decodes, padded).
            QTRY_VERIFY_WITH_TIMEOUT(
                httpRequests(m_peer, kDownload, mark).size() == 1 && isUsableDownload(u(local)),
                30000);
            QCOMPARE(QImage(local).size(), QSize(64, 32));
        } else {
            m_attach->downloadAttachment(*message, UnicodeString(), true);
            QVERIFY(m_owner->waitForCount("finished:thumbnail_" + id + ":200", 1, 30000));
            QCOMPARE(QImage(local).size(), QSize(64, 32));
        }
        const QList<CPeerLine> gets = httpRequests(m_peer, kDownload, mark);
        QCOMPARE(gets.size(), 1);
        QVERIFY(gets.first().raw.endsWith(viewer ? "&s=0" : "&s=1"));
        QVERIFY(isUsableDownload(u(local)));
    }

    // A 53 MB picture whose download broke off, then was resumed by itself,
    // spliced at the wrong place (its 206 began 1 MB too far on: 1 MB
    // missing from the middle, its total 1 MB short of the file's first
    // answer), is not taken as done: the resume is not spliced on, and the
    // picture is fetched anew, whole, in the same try.
    void splicedDownloadFetchedAgain() {
        const QByteArray whole = storedRowsPng(QSize(4300, 4300));
        QVERIFY(whole.size() > 52 * 1024 * 1024);
        const QString fileId = m_peer.addFile(whole, QStringLiteral("large.png"));
        auto message = received(QStringLiteral("m-spliced"),
                                content(MsgTypeImage, fileId, QStringLiteral("png")));
        QVERIFY(CDataManager::instance()->saveMessage(*message));
        const QString local = toQString(message->attachLocalPath(false));
        QFile::remove(local);
        const int mark = m_peer.receivedCount();
        const QString ended = QStringLiteral("bus finished:m-spliced:");
        auto view = [&] {
            return toQString(orvel()->getOriginalImagePath(message->conversationId(), message->id,
                                                           message->belong));
        };
        auto answers = [&] {
            QStringList codes;
            for (const CPeerLine& line : httpRequests(m_peer, kDownload, mark)) {
                if (line.message.value(QStringLiteral("id")).toString() == fileId) {
                    codes << line.answerCode;
                }
            }
            return codes;
        };

        m_peer.cutNextDownload(20 * 1024 * 1024);
        m_peer.transfers()->skipInNextRange(1024 * 1024);
        QCOMPARE(view(), QString());
        // One end told: the resume was not taken, the file came whole.
        QTRY_COMPARE_WITH_TIMEOUT(m_timeline->with(ended), QStringList{ended + "200"}, 60000);
        QCOMPARE(answers(), QStringList({"200", "206", "200"}));
        // The whole file is taken, as it came, and asked for no more.
        QCOMPARE(view(), local);
        QVERIFY(isUsableDownload(u(local)));
        QVERIFY(readBytes(local) == whole);
        QCOMPARE(answers().size(), 3);
        QVERIFY(!QFileInfo::exists(local + QStringLiteral(".qirotemp")));
    }

    // A picture damaged in its middle, whole in its structure (a byte of its
    // compressed rows changed: its chunk's CRC and its rows' checksum wrong,
    // or the rows' alone), is not taken: nothing of it stays at its place or
    // under the fetch's name, and the viewer's next look fetches it again;
    // once the server's copy is whole, that is taken. It was kept as done,
    // and the viewer showed "图片加载失败" for good.
    void damagedInItsMiddleFetchedAgain_data() {
        QTest::addColumn<QByteArray>("served");
        const QByteArray whole = storedRowsPng(QSize(200, 100));
        const QByteArray rows = pngImageData(whole);
        QTest::newRow("a chunk's check and the rows' wrong")
            << whole.left(whole.size() / 2) + char(whole[whole.size() / 2] ^ 0x5A) +
                   whole.mid(whole.size() / 2 + 1);
        QTest::newRow("the rows' check wrong")
            << pngWithImageData(whole,
                                rows.left(rows.size() / 2) + char(rows[rows.size() / 2] ^ 0x5A) +
                                    rows.mid(rows.size() / 2 + 1),
                                65536);
    }
    void damagedInItsMiddleFetchedAgain() {
        QFETCH(QByteArray, served);
        const QByteArray whole = storedRowsPng(QSize(200, 100));
        QCOMPARE(served.size(), whole.size());
        const QString fileId = m_peer.addFile(served, QStringLiteral("damaged.png"));
        const QString messageId = QStringLiteral("m-damaged-%1").arg(fileId);
        auto message = received(messageId, content(MsgTypeImage, fileId, QStringLiteral("png")));
        QVERIFY(CDataManager::instance()->saveMessage(*message));
        const QString local = toQString(message->attachLocalPath(false));
        QFile::remove(local);
        const QString ended = "bus finished:" + messageId + ":";
        auto view = [&] {
            return toQString(orvel()->getOriginalImagePath(message->conversationId(), message->id,
                                                           message->belong));
        };

        QCOMPARE(view(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_timeline->with(ended), QStringList{ended + "-1"}, 30000);
        const QStringList left =
            QDir(QFileInfo(local).path()).entryList({fileId + "*"}, QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList());

        QVERIFY(writeBytes(m_peer.filePath(fileId), whole));
        QCOMPARE(view(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_timeline->with(ended).size(), 2, 30000);
        QCOMPARE(m_timeline->with(ended).last(), ended + "200");
        QCOMPARE(view(), local);
        QVERIFY(readBytes(local) == whole);
    }

    // A thumbnail the server serves as no usable picture is asked once in a
    // login: asked for again (each showing of its chat fetches its page
    // again), it is reported failed at once. Once the user opens the picture
    // it is asked once more, and a new login asks again.
    void unusableThumbnailAskedOnce_data() {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QString>("ext");
        QTest::newRow("empty GIF") << QByteArray() << "gif";
        QTest::newRow("WEBP named .jpg") << webpBytes() << "jpg";
        QTest::newRow("random bytes named .png") << randomBytes(3000) << "png";
    }
    void unusableThumbnailAskedOnce() {
        QFETCH(QByteArray, served);
        QFETCH(QString, ext);
        const QString fileId = m_peer.addFile(served, "bad." + ext);
        const QString messageId = QStringLiteral("m-unusable-%1").arg(ext);
        auto message = received(messageId, content(MsgTypeImage, fileId, ext));
        QFile::remove(toQString(message->attachLocalPath(true)));
        const QString ended = "finished:thumbnail_" + messageId + ":-1";
        const int mark = m_peer.receivedCount();
        auto asked = [&] {
            int count = 0;
            for (const CPeerLine& line : httpRequests(m_peer, kDownload, mark)) {
                count += line.raw.contains("&id=" + fileId.toUtf8() + "&s=1") ? 1 : 0;
            }
            return count;
        };
        auto show = [&](int failures) {
            m_attach->downloadAttachment(*message, UnicodeString(), true);
            return m_owner->waitForCount(ended, failures, 30000);
        };

        for (int showing = 1; showing <= 3; ++showing) {
            QVERIFY(show(showing));
        }
        QCOMPARE(asked(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_timeline->with("bus " + ended).size(), 3, 30000);

        // The user opens the picture.
        m_attach->forgetUnusable(*message);
        QVERIFY(show(4));
        QCOMPARE(asked(), 2);
        QVERIFY(show(5));
        QCOMPARE(asked(), 2);

        // What a login found ends with it.
        const std::size_t events = m_ui->events.size();
        m_registry->dispatchCommand(makeCommand(IC_logout));
        m_registry->dispatchCommand(
            loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(NT_LOGIN, NS_SUCCESS, events), 30000);
        QVERIFY(show(6));
        QCOMPARE(asked(), 3);
        QVERIFY(show(7));
        QCOMPARE(asked(), 3);
    }

    // A picture that cannot be shown (no format this client reads, or more
    // pixels than it decodes) is reported failed and stays once, as it came,
    // under its own name: no copy under the fetch's name beside it, in the
    // thumbnails' folder or the pictures'.
    void unshowablePictureLeftOnce_data() {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("thumbnail");
        const QByteArray webp = webpBytes();
        const QByteArray huge = handMadePng(QSize(20000, 20000));
        for (const bool thumbnail : {true, false}) {
            const char* what = thumbnail ? "thumbnail" : "picture";
            QTest::addRow("%s: WEBP named .jpg", what) << webp << "jpg" << thumbnail;
            QTest::addRow("%s: 20,000 x 20,000 PNG", what) << huge << "png" << thumbnail;
        }
    }
    void unshowablePictureLeftOnce() {
        QFETCH(QByteArray, served);
        QFETCH(QString, ext);
        QFETCH(bool, thumbnail);
        const QString fileId = m_peer.addFile(served, "unshowable." + ext);
        const QString messageId = QStringLiteral("m-unshowable-%1").arg(fileId);
        auto message = received(messageId, content(MsgTypeImage, fileId, ext));
        const QString local = toQString(message->attachLocalPath(thumbnail));
        QFile::remove(local);
        m_attach->downloadAttachment(*message, UnicodeString(), thumbnail);
        const QString transferId = thumbnail ? "thumbnail_" + messageId : messageId;
        QVERIFY(m_owner->waitForCount("finished:" + transferId + ":-1", 1, 60000));
        const QStringList left =
            QDir(QFileInfo(local).path()).entryList({fileId + "*"}, QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList{QFileInfo(local).fileName()});
        QCOMPARE(readBytes(local), served);
    }

    // A download whose save the disk refuses leaves nothing at its target
    // (the picture shows as not loaded); the next message of the same file
    // fetches it whole. The thumbnail fails at the flush of its last part,
    // the file when its close writes out what was buffered.
    void refusedSaveFetchedByNextMessage_data() {
        QTest::addColumn<bool>("picture");
        QTest::addColumn<int>("refusedCode");
        QTest::newRow("thumbnail") << true << int(CQiroHttpTransfer::PictureFailed);
        QTest::newRow("file") << false << int(CQiroHttpTransfer::LocalFileError);
    }
    void refusedSaveFetchedByNextMessage() {
        QFETCH(bool, picture);
        QFETCH(int, refusedCode);
        QTemporaryDir saves;
        // The thumbnail comes as a PNG and is saved again as the BMP its
        // name says: about 6 KB.
        auto first = received(QStringLiteral("m-refused-1"),
                              picture ? content(MsgTypeImage, m_thumb, QStringLiteral("bmp"))
                                      : content(MsgTypeFile, m_small, QStringLiteral("pdf"),
                                                QStringLiteral("small.pdf")));
        const QString target = picture ? toQString(first->attachLocalPath(true))
                                       : saves.filePath(QStringLiteral("small.pdf"));
        QFile::remove(target);
        const QString url =
            toQString(CDataManager::instance()->resourceServerUrl(L"base/download.do", true)) +
            "&id=" + (picture ? m_thumb + "&s=1" : m_small + "&s=0");
        QCOMPARE(refusedDownload(url, target),
                 QStringLiteral("%1, storage failing").arg(refusedCode));
        QVERIFY2(!QFile::exists(target), qPrintable(target));
        const QStringList left =
            QDir(QFileInfo(target).path()).entryList({QFileInfo(target).fileName() + "*"});
        QCOMPARE(left, picture ? QStringList() : QStringList({"small.pdf.qirotemp"}));

        auto next = received(QStringLiteral("m-refused-2"),
                             picture ? content(MsgTypeImage, m_thumb, QStringLiteral("bmp"))
                                     : content(MsgTypeFile, m_small, QStringLiteral("pdf"),
                                               QStringLiteral("small.pdf")));
        const int mark = m_peer.receivedCount();
        m_attach->downloadAttachment(*next, picture ? UnicodeString() : u(target), picture);
        const QString transferId =
            picture ? QStringLiteral("thumbnail_m-refused-2") : QStringLiteral("m-refused-2");
        QVERIFY(m_owner->waitForCount("finished:" + transferId + ":2", 1, 30000));
        QCOMPARE(httpRequests(m_peer, kDownload, mark).size(), 1);
        if (picture) {
            QCOMPARE(QImage(target).size(), QSize(64, 32));
            QVERIFY(QFileInfo(target).size() > kSizeLimit);
        } else {
            // Resumed from what the refused download kept.
            QCOMPARE(readBytes(target), smallFileBytes());
        }
    }

    // Without a save path a file goes to the first free "(n)title".
    void fileGetsFreeName() {
        QVERIFY(writeBytes(m_filesDir + "/report.pdf", "old"));
        QVERIFY(writeBytes(m_filesDir + "/(1)report.pdf", "old"));
        QFile::remove(m_filesDir + "/(2)report.pdf");
        auto message = received(
            QStringLiteral("m-free"),
            content(MsgTypeFile, m_document, QStringLiteral("pdf"), QStringLiteral("report.pdf")));
        QVERIFY(CDataManager::instance()->saveMessage(*message));
        m_attach->downloadAttachment(*message, UnicodeString(), false);
        QVERIFY(m_owner->waitForCount(QStringLiteral("finished:m-free:200"), 1));
        QCOMPARE(readBytes(m_filesDir + "/(2)report.pdf"), plainBytes(4000, 'd'));
        QCOMPARE(readBytes(m_filesDir + "/report.pdf"), QByteArray("old"));
        QTRY_COMPARE_WITH_TIMEOUT(storedAttachPath(*message), m_filesDir + "/(2)report.pdf", 30000);
    }

    // A given save path is replaced; no free name is sought.
    void fileToSavePathReplaces() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("mine.pdf"));
        QVERIFY(writeBytes(target, "old"));
        auto message = received(
            QStringLiteral("m-save"),
            content(MsgTypeFile, m_document, QStringLiteral("pdf"), QStringLiteral("report.pdf")));
        m_attach->downloadAttachment(*message, u(target), false);
        QVERIFY(m_owner->waitForCount(QStringLiteral("finished:m-save:200"), 1));
        QCOMPARE(readBytes(target), plainBytes(4000, 'd'));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"mine.pdf"}));
    }

    // A title from outside stays one name inside the save folder.
    void titleStaysInFolder() {
        const QString parent = QFileInfo(m_filesDir).path();
        QFile::remove(parent + "/evil.pdf");
        auto message = received(
            QStringLiteral("m-evil"),
            content(MsgTypeFile, m_document, QStringLiteral("pdf"), QStringLiteral("../evil.pdf")));
        m_attach->downloadAttachment(*message, UnicodeString(), false);
        QVERIFY(m_owner->waitForCount(QStringLiteral("finished:m-evil:"), 1));
        QVERIFY(!QFile::exists(parent + "/evil.pdf"));
        QCOMPARE(QDir(m_filesDir).entryList({"*evil.pdf"}, QDir::Files | QDir::Hidden).size(), 1);
    }

    // A title that makes no file name: the file is named by its id.
    void emptyTitleNamedById() {
        QFile::remove(m_filesDir + "/" + m_document + ".pdf");
        auto message = received(QStringLiteral("m-untitled"),
                                content(MsgTypeFile, m_document, QStringLiteral("pdf"), QString()));
        m_attach->downloadAttachment(*message, UnicodeString(), false);
        QVERIFY(m_owner->waitForCount(QStringLiteral("finished:m-untitled:200"), 1));
        QVERIFY(QFile::exists(m_filesDir + "/" + m_document + ".pdf"));
    }

    // A failed download keeps its record: nothing is stored, and the owner and
    // the bus hear the failure.
    void failedFileStoresNothing() {
        auto message = received(QStringLiteral("m-fail"),
                                content(MsgTypeFile, QStringLiteral("no-such"),
                                        QStringLiteral("pdf"), QStringLiteral("gone.pdf")));
        QVERIFY(CDataManager::instance()->saveMessage(*message));
        m_attach->downloadAttachment(*message, UnicodeString(), false);
        QVERIFY(m_owner->waitForCount(QStringLiteral("finished:m-fail:404"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(m_timeline->with(QStringLiteral("bus finished:m-fail")).size(), 1,
                                  30000);
        QCOMPARE(storedAttachPath(*message), QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_attach->status(L"m-fail"), 1, 30000);
    }

    // Contents without a file, and a position while no map service is set, start nothing.
    void nothingToDownload_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("text") << int(MsgTypeText);
        QTest::newRow("voice") << int(MsgTypeAudio);
        QTest::newRow("rich link") << int(MsgTypeRichLink);
        QTest::newRow("shake") << int(MsgTypeShake);
        QTest::newRow("position without map service") << int(MsgTypePosition);
    }
    void nothingToDownload() {
        QFETCH(int, type);
        CDataManager::instance()->config.settings.staticMapUrl.clear();
        auto message =
            received(QStringLiteral("m-none"), content(type, m_picture, QStringLiteral("png")));
        const int mark = m_peer.receivedCount();
        m_attach->downloadAttachment(*message, UnicodeString(), true);
        m_attach->downloadAttachment(*message, UnicodeString(), false);
        QCOMPARE(m_attach->status(L"m-none"), 3);
        QCOMPARE(m_attach->status(L"thumbnail_m-none"), 3);
        QCOMPARE(m_owner->events(), QStringList());
        QCOMPARE(m_peer.receivedCount(), mark);
    }

    // An upload's file id reaches the owner and the windows (as text).
    void uploadFileIdReachesBus() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("head.png"));
        QVERIFY(writeBytes(path, CPeerTransfers::pictureBytes(20, 20, "PNG")));
        m_attach->upload(L"up-head", UnicodeString(), L"u1001", UploadHead, u(path));
        QVERIFY(m_owner->waitForCount(QStringLiteral("finished:up-head:200"), 1));
        const QString fileId = m_owner->events().filter("fileId:").first().section(':', 2);
        QTRY_COMPARE_WITH_TIMEOUT(m_timeline->with(QStringLiteral("bus text:up-head")),
                                  QStringList({"bus text:up-head:" + fileId}), 30000);
    }

private:
    CPeerServer m_peer;
    CBusinessManager* m_registry = nullptr;
    std::unique_ptr<UiEventLog> m_ui;
    std::unique_ptr<Timeline> m_timeline;
    std::unique_ptr<BusLog> m_bus;
    std::unique_ptr<OwnerLog> m_owner;
    std::unique_ptr<CBusAttach> m_attach;
    QString m_picture;
    QString m_document;
    QString m_thumb;
    QString m_small;
    QString m_filesDir;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kRefusedChild)) {
        return runRefusedDownload(argc, argv);
    }
    QGuiApplication app(argc, argv);
    TestBusAttach test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_busattach.moc"
