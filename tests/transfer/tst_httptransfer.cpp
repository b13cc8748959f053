// The file service client against the test server: new, resumed and known
// uploads, downloads of pictures and other files, resume, cancel, addresses.
#include <QTest>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <thread>

#include "Orvel/core/PartialSource.h"
#include "Orvel/core/Utility.h"
#include "Orvel/transfer/Md5.h"
#include "Orvel/transfer/QiroHttpTransfer.h"
#include "TransferTestSupport.h"
#include "fixtures/PictureFiles.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kAdd = QStringLiteral("base/upload/add.do");
const QString kStatus = QStringLiteral("base/upload/status.do");
const QString kData = QStringLiteral("base/upload/breakpoint.do");
const QString kDownload = QStringLiteral("base/download.do");

UnicodeString u(const QString& text) {
    return toUnicode(text);
}

// The file id the owner was told last.
QString lastFileId(const OwnerLog& owner) {
    QString id;
    for (const QString& event : owner.events()) {
        if (event.startsWith(QLatin1String("fileId:"))) {
            id = event.section(QLatin1Char(':'), 2);
        }
    }
    return id;
}

QByteArray formatOf(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.format();
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// 16 bits a channel: what a decoder hands over for such a PNG is what a
// writer at quality 100 stores uncompressed, 60 times the file.
QByteArray sixteenBitPng() {
    QImage image(40, 20, QImage::Format_RGBA64);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixelColor(
                x, y, QColor::fromRgba64(quint16(x * 1500), quint16(y * 3000), 40000, 65535));
        }
    }
    return encoded(image, "PNG");
}

// One bit a pixel, all 0: a picture of any size in a small file.
QByteArray flatPng(const QSize& size) {
    QImage image(size, QImage::Format_Mono);
    image.fill(0);
    return encoded(image, "PNG");
}

}  // namespace

class TestHttpTransfer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_service.start()); }
    void init() {
        m_service.peer.clearScript();
        m_service.peer.transfers()->clear();
        QVERIFY(m_dir.isValid());
    }

    void uploadTypeNames_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "offline";
        QTest::newRow("1") << 1 << "group";
        QTest::newRow("2") << 2 << "cloud";
        QTest::newRow("3") << 3 << "head";
        QTest::newRow("4") << 4 << "log";
        QTest::newRow("5") << 5 << "";
        QTest::newRow("-1") << -1 << "";
    }
    void uploadTypeNames() {
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(toQString(CQiroHttpTransfer::uploadTypeName(code)), name);
    }

    // A new file: registration with every query value, then one data request
    // with the text parts in name order and the whole file.
    void uploadNewFile() {
        const QString path = m_dir.filePath(QStringLiteral("报告 v1.txt"));
        const QByteArray content = plainBytes(1000);
        QVERIFY(writeBytes(path, content));
        const int mark = m_service.peer.receivedCount();

        OwnerLog owner;
        CQiroHttpTransfer transfer;
        const int code = transfer.upload(&owner, L"T1", UnicodeString(), L"g&1 x", u(path), 1);
        QCOMPARE(code, 200);

        QVERIFY(m_service.requests(kStatus, mark).isEmpty());
        const QList<CPeerLine> adds = m_service.requests(kAdd, mark);
        QCOMPARE(adds.size(), 1);
        const QString target = QString::fromUtf8(adds.first().raw);
        const QString digest = QString::fromStdString(CMd5::fileDigest(path.toStdString()));
        QVERIFY2(target.contains(QStringLiteral("&md5=") + digest +
                                 QStringLiteral("&length=1000"
                                                "&fileName=%E6%8A%A5%E5%91%8A%20v1.txt"
                                                "&fileType=txt&type=group&targetId=g%261%20x")),
                 qPrintable(target));

        const QList<CPeerUpload> uploads = m_service.peer.transfers()->uploads();
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads.first().partNames,
                 QStringList({"id", "mac", "start", "ticket", "stream"}));
        QCOMPARE(uploads.first().start, QStringLiteral("0"));
        QCOMPARE(uploads.first().streamBytes, qint64(1000));
        QCOMPARE(uploads.first().streamFileName, QStringLiteral("报告 v1.txt"));

        const QString fileId = lastFileId(owner);
        QVERIFY(!fileId.isEmpty());
        QCOMPARE(readBytes(m_service.peer.filePath(fileId)), content);
        QCOMPARE(owner.milestones(),
                 QStringList({"result:T1:0x0", "fileId:T1:" + fileId, "result:T1:0x0"}));
        QVERIFY(owner.count(QStringLiteral("progress:T1:")) > 0);
        QCOMPARE(owner.events().filter(QStringLiteral("progress:")).last(),
                 QStringLiteral("progress:T1:100"));
    }

    // A broken upload goes on from what the server holds: "start" 300 and the
    // other 700 bytes, without a new registration.
    void uploadResumes() {
        const QString path = m_dir.filePath(QStringLiteral("resume.bin"));
        const QByteArray content = plainBytes(1000, 'k');
        QVERIFY(writeBytes(path, content));
        OwnerLog owner;
        CQiroHttpTransfer transfer;
        m_service.peer.cutNextUpload(300);
        QCOMPARE(transfer.upload(&owner, L"R", UnicodeString(), L"u1002", u(path), 0), 99);
        const QString fileId = lastFileId(owner);
        QCOMPARE(m_service.peer.heldBytes(fileId), qint64(300));

        const int mark = m_service.peer.receivedCount();
        owner.clear();
        QCOMPARE(transfer.upload(&owner, L"R", u(fileId), L"u1002", u(path), 0), 200);
        QVERIFY(m_service.requests(kAdd, mark).isEmpty());
        const QList<CPeerLine> states = m_service.requests(kStatus, mark);
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.first().message.value("id").toString(), fileId);
        const CPeerUpload last = m_service.peer.transfers()->uploads().last();
        QCOMPARE(last.start, QStringLiteral("300"));
        QCOMPARE(last.streamBytes, qint64(700));
        QCOMPARE(readBytes(m_service.peer.filePath(fileId)), content);
        QCOMPARE(owner.milestones(), QStringList({"result:R:0x0"}));
    }

    // The server holds the file already: 200 without a data request or progress.
    void uploadKnownFile() {
        const QString path = m_dir.filePath(QStringLiteral("known.png"));
        QVERIFY(writeBytes(path, CPeerTransfers::pictureBytes(30, 12, "PNG")));
        CQiroHttpTransfer transfer;
        QCOMPARE(transfer.upload(nullptr, L"K0", UnicodeString(), L"u1002", u(path), 0), 200);

        const int mark = m_service.peer.receivedCount();
        OwnerLog owner;
        QCOMPARE(transfer.upload(&owner, L"K", UnicodeString(), L"u1002", u(path), 0), 200);
        QVERIFY(m_service.requests(kData, mark).isEmpty());
        const QStringList events = owner.events();
        QCOMPARE(events.size(), 2);
        QCOMPARE(events.first(), QStringLiteral("result:K:30x12"));
        QVERIFY(events.last().startsWith(QLatin1String("fileId:K:")));
    }

    // A known id of which the server holds nothing is registered anew.
    void uploadKnownIdWithNothingHeld() {
        const QString path = m_dir.filePath(QStringLiteral("nothing.bin"));
        QVERIFY(writeBytes(path, plainBytes(500, 'n')));
        OwnerLog owner;
        CQiroHttpTransfer transfer;
        m_service.peer.cutNextUpload(0);
        QCOMPARE(transfer.upload(&owner, L"N", UnicodeString(), L"u1002", u(path), 0), 99);
        const QString first = lastFileId(owner);
        QCOMPARE(m_service.peer.heldBytes(first), qint64(0));

        const int mark = m_service.peer.receivedCount();
        owner.clear();
        QCOMPARE(transfer.upload(&owner, L"N", u(first), L"u1002", u(path), 0), 200);
        QCOMPARE(m_service.requests(kStatus, mark).size(), 1);
        QCOMPARE(m_service.requests(kAdd, mark).size(), 1);
        const QString second = lastFileId(owner);
        QVERIFY(!second.isEmpty());
        QCOMPARE(m_service.peer.heldBytes(second), qint64(500));
    }

    void uploadFailures_data() {
        QTest::addColumn<bool>("missingFile");
        QTest::addColumn<bool>("badTicket");
        QTest::addColumn<int>("dataRequests");
        QTest::newRow("local file missing") << true << false << 0;
        QTest::newRow("registration refused") << false << true << 0;
    }
    void uploadFailures() {
        QFETCH(bool, missingFile);
        QFETCH(bool, badTicket);
        QFETCH(int, dataRequests);
        const QString path = m_dir.filePath(QStringLiteral("fail.bin"));
        QFile::remove(path);
        if (!missingFile) {
            QVERIFY(writeBytes(path, plainBytes(100)));
        }
        const UnicodeString ticket = m_service.data->getTicket();
        if (badTicket) {
            m_service.data->setTicket(L"not-a-ticket");
        }
        const int mark = m_service.peer.receivedCount();
        CQiroHttpTransfer transfer;
        const int code = transfer.upload(nullptr, L"F", UnicodeString(), L"u1002", u(path), 0);
        m_service.data->setTicket(ticket);
        QCOMPARE(code, 99);
        QVERIFY(m_service.peer.waitForRequest(kAdd, 5000, nullptr, mark));
        QCOMPARE(m_service.requests(kData, mark).size(), dataRequests);
    }

    // A cancel at any moment of an upload ends it with 99; the object then
    // carries the next transfer normally.
    void uploadCancel_data() {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<char>("seed");  // new content per row: the server knows none of it
        QTest::newRow("before the call") << "before" << 'c';
        QTest::newRow("during the registration") << "registration" << 'd';
        QTest::newRow("during the data request") << "data" << 'e';
    }
    void uploadCancel() {
        QFETCH(QString, moment);
        QFETCH(char, seed);
        const QString path = m_dir.filePath(QStringLiteral("cancel-%1.bin").arg(moment));
        QVERIFY(writeBytes(path, plainBytes(24 * 1024 * 1024, seed)));
        CQiroHttpTransfer transfer;
        OwnerLog owner;
        std::thread canceller;
        if (moment == QLatin1String("before")) {
            transfer.cancel();
        } else if (moment == QLatin1String("registration")) {
            m_service.peer.delayHttp(kAdd, 1500);
            canceller = std::thread([&transfer] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                transfer.cancel();
            });
        } else {
            m_service.peer.delayHttp(kData, 3000);
            canceller = std::thread([&owner, &transfer] {
                if (owner.waitForCount(QStringLiteral("fileId:"), 1, 10000)) {
                    transfer.cancel();
                }
            });
        }
        const int mark = m_service.peer.receivedCount();
        QElapsedTimer clock;
        clock.start();
        const int code = transfer.upload(&owner, L"C", UnicodeString(), L"u1002", u(path), 0);
        if (canceller.joinable()) {
            canceller.join();
        }
        QCOMPARE(code, 99);
        QVERIFY(clock.elapsed() < 2900);
        if (moment == QLatin1String("before")) {
            QCOMPARE(m_service.peer.receivedCount(), mark);
        }
        m_service.peer.clearScript();
        QCOMPARE(transfer.upload(&owner, L"C", UnicodeString(), L"u1002", u(path), 0), 200);
    }

    void downloadById_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>(
            "format");  // of the target; "same": the bytes as sent; "": none
        QTest::addColumn<bool>("fetchedStays");
        QTest::addColumn<QString>("suffix");

        const QByteArray png = CPeerTransfers::pictureBytes(40, 20, "PNG");
        const QByteArray jpg = CPeerTransfers::pictureBytes(40, 20, "JPG");
        QTest::newRow("PNG bytes named jpg")
            << png << "photo.jpg" << 0 << 200 << QByteArray("jpeg") << false << "";
        QTest::newRow("JPEG bytes named PNG")
            << jpg << "pic.PNG" << 1 << 200 << QByteArray("png") << false << "&s=0";
        QTest::newRow("bmp target")
            << png << "pic.bmp" << 0 << 200 << QByteArray("bmp") << false << "";
        QTest::newRow("gif as delivered")
            << plainBytes(300, 'g') << "anim.gif" << 0 << 200 << QByteArray("same") << false << "";
        // A picture damaged in its structure (a PNG that ends after its
        // signature) counts as not fetched: nothing at the target, so the
        // next view fetches it again, and nothing under the fetch's name.
        QTest::newRow("damaged picture") << CPeerTransfers::undecodableBytes() << "bad.jpg" << 0
                                         << -1 << QByteArray() << false << "";
        // What cannot be shown, whole, stays once, as it came, under its own
        // name: never a second copy beside it under the fetch's name.
        QTest::newRow("no picture format")
            << plainBytes(300, 'w') << "other.jpg" << 0 << -1 << QByteArray("same") << false << "";
        // A GIF is stored as it came once its structure is whole.
        const QByteArray gif =
            gifHeader(QSize(40, 20)) + gifPatternImage(QRect(0, 0, 40, 20), 1) + ';';
        QTest::newRow("GIF") << gif << "anim.gif" << 0 << 200 << QByteArray("same") << false << "";
        QTest::newRow("GIF cut in its frame")
            << gif.left(gif.size() / 2) << "anim.gif" << 0 << -1 << QByteArray() << false << "";
        // Already in the format its name says: stored as it came, not a
        // byte more (decoded and saved again, the PNG grew from 854 bytes
        // to 55,870).
        QTest::newRow("16-bit PNG as it came")
            << sixteenBitPng() << "deep.png" << 0 << 200 << QByteArray("same") << false << "";
        QTest::newRow("JPEG as it came")
            << jpg << "photo.JPEG" << 0 << 200 << QByteArray("same") << false << "";
        // More pixels than the client decodes: refused, kept as it came.
        QTest::newRow("PNG over the decoding budget") << flatPng(QSize(6001, 6000)) << "wide.png"
                                                      << 0 << -1 << QByteArray("same") << false
                                                      << "";
        QTest::newRow("other file") << plainBytes(5000, 'o') << "report.pdf" << 2 << 200
                                    << QByteArray("same") << false << "&s=1";
    }
    void downloadById() {
        QFETCH(QByteArray, content);
        QFETCH(QString, target);
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(QByteArray, format);
        QFETCH(bool, fetchedStays);
        QFETCH(QString, suffix);
        const QString fileId = m_service.peer.addFile(content, QStringLiteral("served.bin"));
        QTemporaryDir dir;
        const QString path = dir.filePath(target);
        const QString fetched = path + ".qirotemp";
        const int mark = m_service.peer.receivedCount();

        OwnerLog owner;
        CQiroHttpTransfer transfer;
        QCOMPARE(transfer.download(&owner, L"D", u(fileId), u(path), kind), code);

        const QList<CPeerLine> gets = m_service.requests(kDownload, mark);
        QCOMPARE(gets.size(), 1);
        QVERIFY(QString::fromUtf8(gets.first().raw).endsWith("&id=" + fileId + suffix));
        if (format.isEmpty()) {
            QVERIFY(!QFile::exists(path));
        } else if (format == "same") {
            QCOMPARE(readBytes(path), content);
        } else {
            QCOMPARE(formatOf(path), format);
            QCOMPARE(QImage(path).size(), QSize(40, 20));
        }
        if (QFileInfo(target).suffix() != QLatin1String("pdf")) {
            QCOMPARE(QFile::exists(fetched), fetchedStays);
        }
        QVERIFY(!QFile::exists(path + ".qirosave"));
        // One file at most, under the target's own name.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 format.isEmpty() ? QStringList() : QStringList{target});
    }

    void downloadUnknownIdWritesNothing() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.txt"));
        CQiroHttpTransfer transfer;
        QCOMPARE(transfer.download(nullptr, L"U", L"no-such-file", u(path), 0), 404);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    // A download that broke off goes on from its temporary file; a server that
    // answers the range with the whole file (200) gives the file from the start.
    void downloadResumes_data() {
        QTest::addColumn<bool>("wholeAnswer");
        QTest::addColumn<int>("code");
        QTest::newRow("206 from the break") << false << 206;
        QTest::newRow("200 to the range") << true << 200;
    }
    void downloadResumes() {
        QFETCH(bool, wholeAnswer);
        QFETCH(int, code);
        const QByteArray content = plainBytes(200000, 'r');
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.dat"));
        const QString fileId = brokenDownload(content, path, 70000);
        QVERIFY(!fileId.isEmpty());
        CQiroHttpTransfer transfer;
        QVERIFY(!QFile::exists(path));
        QCOMPARE(QFileInfo(path + ".qirotemp").size(), qint64(70000));

        if (wholeAnswer) {
            m_service.peer.transfers()->answerNextRangeWhole();
        }
        OwnerLog owner;
        QCOMPARE(transfer.download(&owner, L"B", u(fileId), u(path), 0), code);
        QCOMPARE(readBytes(path), content);
        QVERIFY(!QFile::exists(path + ".qirotemp"));
        QCOMPARE(owner.events().filter(QStringLiteral("progress:")).last(),
                 QStringLiteral("progress:B:100"));
    }

    // A download broke off after 100,000 bytes of a 200,000-byte file and
    // left its partial. The next download to the same target finds the
    // same file, or another one saved under that name (another id), or the
    // same id whose file changed on the server (told by its ETag through
    // If-Range, or without one by the total of Content-Range), or a
    // leftover without what identifies it (an older client's). Only the
    // same file continues the partial; every other ends as the file the
    // server has now (250,000 bytes), never the first file's bytes
    // followed by the rest of the second.
    void downloadResumesOnlyTheSameFile_data() {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("validators");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("the same file: resumed") << "same" << true << 206 << QStringList{"206"};
        QTest::newRow("the same file, no validator: resumed")
            << "same" << false << 206 << QStringList{"206"};
        QTest::newRow("another file under the same name")
            << "another" << true << 200 << QStringList{"200"};
        QTest::newRow("another file of the same size, no validator: its address")
            << "another same size" << false << 200 << QStringList{"200"};
        QTest::newRow("the file changed on the server: If-Range")
            << "changed" << true << 200 << QStringList{"200"};
        QTest::newRow("the file changed to the same size: If-Range")
            << "same size" << true << 200 << QStringList{"200"};
        QTest::newRow("the file changed, no validator: Content-Range's total")
            << "changed" << false << 200 << QStringList{"206", "200"};
        QTest::newRow("a leftover without its source")
            << "leftover" << true << 200 << QStringList{"200"};
    }
    void downloadResumesOnlyTheSameFile() {
        QFETCH(QString, next);
        QFETCH(bool, validators);
        QFETCH(int, code);
        QFETCH(QStringList, answers);
        m_service.peer.transfers()->sendValidators(validators);
        const QByteArray first = plainBytes(200000, 'a');
        QByteArray second = plainBytes(next.endsWith("same size") ? 200000 : 250000, 'k');
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.dat"));
        const QString fileId = brokenDownload(first, path, 100000);
        QVERIFY(!fileId.isEmpty());
        CQiroHttpTransfer transfer;
        QCOMPARE(QFileInfo(path + ".qirotemp").size(), qint64(100000));

        QString nextId = fileId;
        if (next == "same") {
            second = first;
        } else if (next.startsWith("another")) {
            nextId = m_service.peer.addFile(second, QStringLiteral("report.dat"));
        } else if (next == "leftover") {
            second = first;
            CPartialSource::remove(toUtf8(u(path + ".qirotemp")));
        } else {
            QVERIFY(m_service.peer.replaceFile(fileId, second));
        }
        const int mark = m_service.peer.receivedCount();
        QCOMPARE(transfer.download(nullptr, L"R", u(nextId), u(path), 0), code);
        QVERIFY2(readBytes(path) == second, qPrintable(QString::number(QFileInfo(path).size())));
        QStringList answered;
        for (const CPeerLine& line : m_service.requests(QStringLiteral("base/download.do"), mark)) {
            answered << line.answerCode;
        }
        QCOMPARE(answered, answers);
        QVERIFY(!QFile::exists(path + ".qirotemp"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.dat"});
    }

    // Only http and https addresses are fetched.
    void downloadUrlRefusesOtherSchemes_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/hostname";
        QTest::newRow("ftp") << "ftp://127.0.0.1:1/x";
        QTest::newRow("no scheme") << "127.0.0.1/staticimage";
        QTest::newRow("empty") << "";
    }
    void downloadUrlRefusesOtherSchemes() {
        QFETCH(QString, url);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.png"));
        const int mark = m_service.peer.receivedCount();
        CQiroHttpTransfer transfer;
        QCOMPARE(transfer.downloadUrl(nullptr, L"X", u(url), u(path)), 0);
        QCOMPARE(m_service.peer.receivedCount(), mark);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    void downloadUrlPicture() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("map.png"));
        const QString url = QStringLiteral("HTTP://127.0.0.1:%1/staticimage?width=10&height=5")
                                .arg(m_service.peer.httpPort());
        CQiroHttpTransfer transfer;
        QCOMPARE(transfer.downloadUrl(nullptr, L"M", u(url), u(path)), 200);
        QCOMPARE(QImage(path).size(), QSize(10, 5));
        QVERIFY(!QFile::exists(path + ".png"));
    }

    // A cancel during a download ends it with 0 and keeps what arrived.
    void downloadCancel() {
        const QString fileId =
            m_service.peer.addFile(plainBytes(1000, 'z'), QStringLiteral("slow.dat"));
        m_service.peer.delayHttp(kDownload, 5000);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("slow.dat"));
        CQiroHttpTransfer transfer;
        OwnerLog owner;
        std::thread canceller([&owner, &transfer] {
            if (owner.waitForCount(QStringLiteral("progress:"), 1, 10000)) {
                transfer.cancel();
            }
        });
        QElapsedTimer clock;
        clock.start();
        const int code = transfer.download(&owner, L"S", u(fileId), u(path), 0);
        canceller.join();
        QCOMPARE(code, 0);
        QVERIFY(clock.elapsed() < 4500);
        QVERIFY(!QFile::exists(path));
    }

    // A report with a total of 0 is 0 percent; without an owner nothing is told.
    void progressOfNothing() {
        QTemporaryDir dir;
        const QString fileId = m_service.peer.addFile("abc", QStringLiteral("abc.txt"));
        OwnerLog owner;
        CQiroHttpTransfer transfer;
        QCOMPARE(transfer.download(&owner, L"P", u(fileId), u(dir.filePath("a.txt")), 0), 200);
        owner.clear();
        transfer.progress(0, 10);
        transfer.progress(400, 100);
        QCOMPARE(owner.events(), QStringList({"progress:P:0", "progress:P:25"}));
    }

private:
    // A file of the server whose download to path broke off after cut
    // bytes, left in its partial; its id.
    QString brokenDownload(const QByteArray& content, const QString& path, qint64 cut) {
        const QString fileId = m_service.peer.addFile(content, QFileInfo(path).fileName());
        CQiroHttpTransfer transfer;
        m_service.peer.cutNextDownload(cut);
        return transfer.download(nullptr, L"B", u(fileId), u(path), 0) == 0 ? fileId : QString();
    }

    FileServiceFixture m_service;
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestHttpTransfer)
#include "tst_httptransfer.moc"
