// The message-to-row factory against the test server, logged in as "demo":
// an own picture stays in the sending state until it is uploaded and
// answered; a sent and a received file move their bars in steps (the server
// paces the transfers) and end as uploaded and downloaded. A received file
// whose download fails says why in its row, and a click asks again; one
// whose bodies are cut says it is coming in, with one percentage.
#include <QTest>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>

#include "Orvel/Orvel.h"
#include "Orvel/core/ServerWait.h"
#include "Orvel/core/StorageHealth.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/records/MsgAttach.h"
#include "UI/Core/Label.h"
#include "UI/Core/ProgressBar.h"
#include "UI/chat/SessionFileItem.h"
#include "UI/chat/SessionImageItem.h"
#include "UI/chat/SessionView.h"
#include "UI/chat/ShowMessage.h"
#include "business/MessageTestSupport.h"
#include "fixtures/DiskFullStdio.h"
#include "fixtures/TestFiles.h"
#include "peer/PeerRateLimit.h"
#include "transfer/FileServiceSupport.h"
#include "peer/PeerTransfers.h"

namespace {

const QString kUser = QStringLiteral("u1001");
const QString kPeer = QStringLiteral("u1010");
const QString kUploadPath = QStringLiteral("base/upload/breakpoint.do");
const QString kDownloadPath = QStringLiteral("base/download.do");
// A few hundred KB take a few seconds: several progress reports on the way.
constexpr qint64 kRate = 256 * 1024;

// Every progress report of the transfer bus, by transfer id.
class ProgressLog : public CTransferObserver {
public:
    // Registered after the factory, so the row has taken each report when it
    // comes here: the bar's value is noted with it.
    void onTransferProgress(const UnicodeString& id, int percent) override {
        if (row && toQString(id) == row->id() && !row->progressBar()->isHidden()) {
            bar << row->progressBar()->value();
        }
    }
    // The distinct values the bar showed strictly between 0 and 100.
    int steps() const {
        QSet<int> values;
        for (int p : bar) {
            if (p > 0 && p < 100) {
                values.insert(p);
            }
        }
        return values.size();
    }
    QPointer<CSessionFileItem> row;
    QList<int> bar;
};

// What a file row shows at every event of the transfer bus about it: its
// state text, the percentages on screen, and how far its bar is (a bar
// hidden midway reads as done: 100).
class RowWatch : public CTransferObserver {
public:
    void onTransferProgress(const UnicodeString& id, int) override { note(id, true); }
    void onTransferHeldBack(const UnicodeString& id, bool) override { note(id, false); }
    void onTransferFinished(const UnicodeString& id, int) override { note(id, false); }

    // The percentages the row shows on screen ("96%").
    static QStringList percentages(CSessionFileItem* row) {
        QStringList shown;
        static const QRegularExpression percent(QStringLiteral("^\\d+%$"));
        for (QLabel* label : row->findChildren<QLabel*>()) {
            if (label->isVisibleTo(row) && percent.match(label->text()).hasMatch()) {
                shown << label->text();
            }
        }
        return shown;
    }
    // Where the bar went back (a report after one that read as done).
    QString setBack() const {
        for (int i = 1; i < bar.size(); ++i) {
            if (bar[i] < bar[i - 1]) {
                return QStringLiteral("%1 after %2").arg(bar[i]).arg(bar[i - 1]);
            }
        }
        return QString();
    }

    QPointer<CSessionFileItem> row;
    QStringList states;
    QList<int> bar;
    int manyPercentages = 0;

private:
    void note(const UnicodeString& id, bool progress) {
        if (!row || toQString(id) != row->id()) {
            return;
        }
        const QString state = row->stateLabel()->text();
        if (states.isEmpty() || states.last() != state) {
            states << state;
        }
        manyPercentages += percentages(row).size() > 1 ? 1 : 0;
        if (progress) {
            bar << (row->progressBar()->isHidden() ? 100 : row->progressBar()->value());
        }
    }
};

}  // namespace

class TestShowMessageServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_c.start()); }
    void cleanupTestCase() { m_c.stop(); }

    void init() {
        m_view.reset(new CSessionView);
        m_view->resize(500, 600);
        m_view->show();
        m_factory.reset(new CShowMessage);
        CSession session;
        session.id = toUnicode(kPeer);
        session.belong = ConversationUser;
        m_factory->attach(m_view.get(), session);
    }
    void cleanup() {
        m_c.peer.rateLimit()->clear();
        m_c.peer.hold(kDownloadPath, false);
        m_c.peer.cutDownloads(-1);
        m_c.peer.failKind(CPeerRequestKind::File, CPeerDownloadFailure::None);
        DiskFull::makeRoom();
        m_factory.reset();
        m_view.reset();
    }

    // What the chat window does with the server's answer: the row takes the
    // server's id and the stored state.
    void imageSendingUntilAnswered() {
        m_c.peer.rateLimit()->setRate(kUploadPath, kRate);
        QTemporaryDir dir;
        const QString path = dir.filePath("photo.bmp");
        QVERIFY(writeBytes(path, CPeerTransfers::pictureBytes(400, 300, "BMP")));
        const std::size_t events = m_c.mark();
        CMessage message;
        QCOMPARE(CShowMessage::sendMessage(&message, MsgTypeImage, ConversationUser,
                                           toUnicode(kPeer), path),
                 QString());
        auto* row = qobject_cast<CSessionImageItem*>(m_factory->showMessage(&message, true));
        QVERIFY(row);
        QCOMPARE(row->sendState(), int(CSessionRichItem::Sending));
        const QString localId = toQString(message.id);
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_MESSAGE_STATE, localId, events), 30000);
        // Uploaded (its transfer finished and refreshed the row), not yet applied.
        QCOMPARE(row->sendState(), int(CSessionRichItem::Sending));
        const SocialEvent* state = findEvent(*m_c.ui, NT_MESSAGE_STATE, localId, events);
        QCOMPARE(state->status, int(NS_SUCCESS));
        CMessage answered;
        answered.copyFrom(*state->as<CMessage>());
        m_factory->rekeyItem(localId, toQString(answered.id));
        m_factory->refreshItem(&answered);
        QCOMPARE(m_view->itemById(toQString(answered.id)), row);
        QCOMPARE(row->sendState(), int(CSessionRichItem::SendNormal));
        QVERIFY(!row->imagePath().endsWith("defualt_img.png"));
    }

    void fileSentInSteps() {
        m_c.peer.rateLimit()->setRate(kUploadPath, kRate);
        ProgressLog progress;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("季度报告.bin"));
        QVERIFY(writeBytes(path, QByteArray(768 * 1024, 'q')));
        const std::size_t events = m_c.mark();
        CMessage message;
        CShowMessage::sendMessage(&message, MsgTypeFile, ConversationUser, toUnicode(kPeer), path);
        auto* row = qobject_cast<CSessionFileItem*>(m_factory->showMessage(&message, true));
        QVERIFY(row);
        QCOMPARE(row->stateLabel()->text(), QString());
        progress.row = row;
        const QString localId = toQString(message.id);
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_MESSAGE_STATE, localId, events), 30000);
        // Uploaded and waiting for the answer: no failure shown meanwhile.
        QCOMPARE(row->stateLabel()->text(), QString());
        QVERIFY(progress.steps() >= 3);
        CMessage answered;
        answered.copyFrom(*findEvent(*m_c.ui, NT_MESSAGE_STATE, localId, events)->as<CMessage>());
        m_factory->rekeyItem(localId, toQString(answered.id));
        m_factory->refreshItem(&answered);
        QCOMPARE(row->stateLabel()->text(), QStringLiteral("已上传"));
        QVERIFY(row->progressBar()->isHidden());
    }

    void fileReceivedInSteps() {
        m_c.peer.rateLimit()->setRate(kDownloadPath, kRate);
        ProgressLog progress;
        const QString fileId = m_c.peer.addFile(QByteArray(768 * 1024, 'r'), "资料.bin", kPeer);
        const QString id = QStringLiteral("file-in-%1").arg(nowMs());
        CMessage message;
        QVERIFY(receive(id, MsgTypeFile,
                        QJsonObject{{"attachId", fileId},
                                    {"attachExt", "bin"},
                                    {"title", "资料.bin"},
                                    {"length", 768 * 1024}},
                        message));
        auto* row = qobject_cast<CSessionFileItem*>(m_factory->showMessage(&message, true));
        QVERIFY(row);
        QCOMPARE(row->stateLabel()->text(), QStringLiteral("未下载"));

        orvel()->downloadMessageAttachment(message, UnicodeString(), false);
        m_factory->refreshItem(&message);
        QCOMPARE(row->stateLabel()->text(), QString());
        progress.row = row;
        QTRY_COMPARE_WITH_TIMEOUT(row->stateLabel()->text(), QStringLiteral("已下载"), 30000);
        QVERIFY(row->progressBar()->isHidden());
        QVERIFY(progress.steps() >= 3);
        QVERIFY(QFileInfo::exists(row->filePath()));
    }

    // A received file whose download fails for good says so in its row
    // with why (the whole of it in the tool tip); for a full disk the
    // window's tip names the file and the folder without room. A click asks
    // again: the file comes once the cause is gone.
    void aFailedDownloadSaysWhy_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("because");
        QTest::newRow("removed on the server")
            << "gone" << QStringLiteral("下载失败：文件已不存在") << QStringLiteral("服务器上已没有");
        QTest::newRow("not allowed")
            << "forbidden" << QStringLiteral("下载失败：无权下载") << QStringLiteral("不允许");
        QTest::newRow("the files folder full")
            << "full" << QStringLiteral("下载失败：磁盘已满") << QStringLiteral("磁盘空间不足");
    }
    void aFailedDownloadSaysWhy() {
        QFETCH(QString, how);
        QFETCH(QString, state);
        QFETCH(QString, because);
        const QString title = QStringLiteral("合同-%1-%2.bin").arg(how).arg(nowMs());
        const QByteArray content(300 * 1024, 'c');
        const QString fileId = m_c.peer.addFile(content, title, kPeer);
        const QString folder = toQString(
            CDataManager::instance()->config.userConfig.values().fileSavePath);
        if (how == QLatin1String("forbidden")) {
            m_c.peer.failKind(CPeerRequestKind::File, CPeerDownloadFailure::Forbidden);
        } else if (how == QLatin1String("full")) {
            // Room for a part of it only.
            DiskFull::fill(QFile::encodeName(folder));
            DiskFull::leaveRoom(100 * 1024);
        }
        const QString id = QStringLiteral("file-failed-%1").arg(nowMs());
        CMessage message;
        QVERIFY(receive(id, MsgTypeFile,
                        QJsonObject{{"attachId", how == QLatin1String("gone") ? "no-such" : fileId},
                                    {"attachExt", "bin"},
                                    {"title", title},
                                    {"length", content.size()}},
                        message));
        auto* row = qobject_cast<CSessionFileItem*>(m_factory->showMessage(&message, true));
        QVERIFY(row);
        const int mark = m_c.peer.receivedCount();
        const std::size_t events = m_c.mark();
        orvel()->downloadMessageAttachment(message, UnicodeString(), false);
        m_factory->refreshItem(&message);
        QTRY_COMPARE_WITH_TIMEOUT(row->stateLabel()->text(), state, 30000);
        QVERIFY(row->stateLabel()->toolTip().contains(because));
        QVERIFY(row->progressBar()->isHidden());
        QCOMPARE(httpRequests(m_c.peer, kDownloadPath, mark).size(), 1);
        if (how == QLatin1String("full")) {
            const QString where = QDir::toNativeSeparators(QDir(folder).absolutePath());
            QVERIFY2(row->stateLabel()->toolTip().contains(where),
                     qPrintable(row->stateLabel()->toolTip()));
            // The tip the windows were told (the main window shows it until
            // a file is written again).
            QString tip;
            QTRY_VERIFY_WITH_TIMEOUT(!(tip = storageTip(events)).isEmpty(), 30000);
            QVERIFY2(tip.contains(title) && tip.contains(where) && !tip.contains("消息"),
                     qPrintable(tip));
        }
        // Still so when the row is shown anew (the window opened again).
        m_factory->refreshItem(&message);
        QCOMPARE(row->stateLabel()->text(), state);

        DiskFull::makeRoom();
        m_c.peer.failKind(CPeerRequestKind::File, CPeerDownloadFailure::None);
        orvel()->downloadMessageAttachment(message, UnicodeString(), false);
        m_factory->refreshItem(&message);
        if (how == QLatin1String("gone")) {
            // Asked again: still gone, and said so again.
            QTRY_COMPARE_WITH_TIMEOUT(httpRequests(m_c.peer, kDownloadPath, mark).size(), 2,
                                      30000);
            QTRY_COMPARE_WITH_TIMEOUT(row->stateLabel()->text(), state, 30000);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(row->stateLabel()->text(), QStringLiteral("已下载"), 30000);
        QCOMPARE(readBytes(row->filePath()), content);
        QCOMPARE(CStorageHealth::instance().tip(), QString());
    }

    // A received file whose every body is cut after 70 KiB, the server
    // honouring the range: each try brings more, and the row says all along
    // that the file is coming in (its bar, never "server busy", never hidden
    // or set back midway), with one percentage, until "已下载".
    void aFileComingInThroughCutBodiesSaysSo() {
        CServerWait::setTimeUnitForTests(std::chrono::milliseconds(100));
        const QByteArray content(1000 * 1000, 'k');
        const QString fileId = m_c.peer.addFile(content, "cut.bin", kPeer);
        m_c.peer.cutDownloads(70 * 1024);
        const QString id = QStringLiteral("file-cut-%1").arg(nowMs());
        CMessage message;
        QVERIFY(receive(id, MsgTypeFile,
                        QJsonObject{{"attachId", fileId},
                                    {"attachExt", "bin"},
                                    {"title", QStringLiteral("分段-%1.bin").arg(nowMs())},
                                    {"length", content.size()}},
                        message));
        auto* row = qobject_cast<CSessionFileItem*>(m_factory->showMessage(&message, true));
        QVERIFY(row);
        RowWatch watch;
        watch.row = row;
        const int mark = m_c.peer.receivedCount();
        orvel()->downloadMessageAttachment(message, UnicodeString(), false);
        m_factory->refreshItem(&message);
        QTRY_COMPARE_WITH_TIMEOUT(row->stateLabel()->text(), QStringLiteral("已下载"), 120000);
        m_c.peer.cutDownloads(-1);
        const int requests = httpRequests(m_c.peer, kDownloadPath, mark).size();
        QStringList bar;
        for (int value : watch.bar) {
            bar << QString::number(value);
        }
        qInfo("%d requests; states %s; bar %s", requests,
              qPrintable(watch.states.join(QStringLiteral(" | "))), qPrintable(bar.join(' ')));
        QVERIFY(requests > 5);
        QCOMPARE(readBytes(row->filePath()), content);
        QCOMPARE(watch.states, QStringList({QString(), QStringLiteral("已下载")}));
        QCOMPARE(watch.manyPercentages, 0);
        QVERIFY(watch.bar.size() > 5);
        QVERIFY2(watch.setBack().isEmpty(), qPrintable(watch.setBack()));
        QCOMPARE(RowWatch::percentages(row), QStringList());
        CServerWait::setTimeUnitForTests(std::chrono::milliseconds(1000));
    }

    // A received picture shows the placeholder until its thumbnail, fetched
    // by the business layer, arrives. A file already at the thumbnail's place
    // that is empty, no picture or cut short is no thumbnail: it shows as not
    // loaded and is fetched as well.
    void thumbnailReplacesPlaceholder_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("onDisk");
        const QByteArray png = CPeerTransfers::pictureBytes(600, 300, "PNG");
        QTest::newRow("none") << false << QByteArray();
        QTest::newRow("empty") << true << QByteArray();
        QTest::newRow("no picture") << true << CPeerTransfers::undecodableBytes();
        QTest::newRow("cut in half") << true << png.left(png.size() / 2);
    }
    void thumbnailReplacesPlaceholder() {
        QFETCH(bool, present);
        QFETCH(QByteArray, onDisk);
        m_c.peer.hold(kDownloadPath);
        const QString fileId =
            m_c.peer.addFile(CPeerTransfers::pictureBytes(600, 300, "PNG"), "p.png", kPeer);
        if (present) {
            CMessage earlier;
            auto* picture = new CMsgImg;
            picture->attachId = toUnicode(fileId);
            picture->attachExt = L"png";
            earlier.attach = picture;
            QVERIFY(writeBytes(toQString(earlier.attachLocalPath(true)), onDisk));
        }
        const int mark = m_c.peer.receivedCount();
        const QString id = QStringLiteral("picture-in-%1").arg(nowMs());
        CMessage message;
        QVERIFY(receive(id, MsgTypeImage,
                        QJsonObject{{"attachId", fileId}, {"attachExt", "png"}, {"length", 100}},
                        message));
        auto* row = qobject_cast<CSessionImageItem*>(m_factory->showMessage(&message, true));
        QVERIFY(row);
        QVERIFY(row->imagePath().endsWith("/SessionView/defualt_img.png"));
        m_c.peer.hold(kDownloadPath, false);
        const QString thumbnail = toQString(message.attachLocalPath(true));
        QTRY_COMPARE_WITH_TIMEOUT(row->imagePath(), thumbnail, 30000);
        QCOMPARE(row->sendState(), int(CSessionRichItem::SendNormal));
        QCOMPARE(QImage(thumbnail).size(), QSize(256, 128));  // the server's reduced picture
        QCOMPARE(httpRequests(m_c.peer, kDownloadPath, mark).size(), 1);
    }

private:
    // The text of the first failure tip of the local storage told to the
    // windows since the mark; empty when none.
    QString storageTip(std::size_t from) const {
        for (std::size_t i = from; i < m_c.ui->events.size(); ++i) {
            const SocialEvent& event = m_c.ui->events[i];
            if (event.type == NT_LOCAL_STORAGE && event.status == NS_FAILURE) {
                return event.text2;
            }
        }
        return QString();
    }
    // The peer sends a message of that content; true when it is stored.
    bool receive(const QString& id, int msgType, const QJsonObject& content, CMessage& out) {
        const std::size_t events = m_c.mark();
        m_c.peer.pushTo(kUser, QStringLiteral("message"),
                        CPeerMessages::messageObject(id, nowMs(), kPeer, kPeer + "名", "user",
                                                     kUser, kUser + "名", msgType, content));
        QElapsedTimer clock;
        clock.start();
        while (!findEvent(*m_c.ui, NT_NEW_MESSAGE, id, events) && clock.elapsed() < 10000) {
            QTest::qWait(20);
        }
        return m_factory->loadMessage(out, id);
    }

    MessageTestClient m_c;
    std::unique_ptr<CSessionView> m_view;
    std::unique_ptr<CShowMessage> m_factory;
};

QTEST_MAIN(TestShowMessageServer)
#include "tst_showmessageserver.moc"
