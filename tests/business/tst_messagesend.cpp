// Sending messages against the test server: the request each content type
// sends, the store and conversation list on the way, the answer's event 13
// (success, failure, time-out, answers that come too late), and the shake
// limiter in the module.
#include <QJsonDocument>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <memory>
#include <thread>

#include "MessageTestSupport.h"
#include "Orvel/business/BusAttach.h"
#include "Orvel/core/MessageQueue.h"
#include "Orvel/core/Utility.h"
#include "PeerTransfers.h"
#include "data/ReadErrorVfs.h"
#include "fixtures/TestFiles.h"
#include "fixtures/ThreadGate.h"

namespace {

const QString kPeer = QStringLiteral("u1002");

// The smallest GIF: one pixel.
const QByteArray kGif = QByteArray::fromHex(
    "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");

// The "message" request with that id at or after from; an empty line when
// none comes.
CPeerLine messageRequest(CPeerServer& peer, const QString& id, int from) {
    CPeerLine line;
    peer.waitFor([&](const CPeerLine& l) { return l.id == id && l.type == "message"; }, 15000,
                 &line, from);
    return line;
}

int countOf(const EventRecorder& log, int type, const QString& text1, std::size_t from = 0) {
    int count = 0;
    for (const SocialEvent& event : eventsOfType(log, type, from)) {
        count += event.text1 == text1 ? 1 : 0;
    }
    return count;
}

// Holds the first store write of another thread than the test's while armed.
ThreadGate g_writeGate;
std::thread::id g_testThread;

void holdStoreWrite() {
    if (std::this_thread::get_id() != g_testThread) {
        g_writeGate.pass();
    }
}

}  // namespace

class TestMessageSend : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Every store connection writes through it, so that a case can hold
        // a write as a slow disk does.
        ReadErrorVfs::install();
        g_testThread = std::this_thread::get_id();
        ReadErrorVfs::setWriteHook(&holdStoreWrite);
        QVERIFY(m_c.start());
    }

    void cleanupTestCase() {
        g_writeGate.release();
        m_c.stop();
    }

    void cleanup() { m_c.peer.clearScript(); }

    // A text: filled in place, stored as being sent, listed at the head with
    // the entry's own counts and flags, requested with the message's id; the
    // answer gives it the server's id and time (event 13 names the local id).
    void textRoad() {
        CSession listed;
        QVERIFY(m_c.data->sessions.getCopy(toUnicode(kPeer), listed));
        CSession changed;
        QVERIFY(m_c.data->sessions.setUnread(toUnicode(kPeer), 3, changed));
        QVERIFY(m_c.data->sessions.setTopAndDisturb(toUnicode(kPeer), true, false, changed));
        const std::size_t from = m_c.mark();
        const int lines = m_c.peer.receivedCount();

        CMessage message;
        m_c.module->sendText(toUnicode(kPeer), ConversationUser, L"你好，世界", message);
        const QString localId = toQString(message.id);
        QCOMPARE(localId.size(), 33);
        QVERIFY(localId.startsWith(QLatin1Char('q')));
        QCOMPARE(message.status, int(MessageSending));
        QCOMPARE(toQString(message.sourceId), QStringLiteral("u1001"));
        QCOMPARE(toQString(message.targetName), toQString(listed.name));
        QCOMPARE(message.isContinuity, 1);
        QVERIFY(!message.des);

        CSession head;
        QVERIFY(m_c.data->sessions.copyAt(0, head));
        QCOMPARE(toQString(head.id), kPeer);
        QCOMPARE(head.unread, 3);
        QVERIFY(head.top);
        QVERIFY(!head.disturb);
        QCOMPARE(toQString(head.desc), QStringLiteral("你好，世界"));

        CPeerLine request;
        QVERIFY(m_c.peer.waitFor([&](const CPeerLine& l) { return l.id == localId; }, 10000,
                                 &request, lines));
        QCOMPARE(request.type, QStringLiteral("message"));
        QCOMPARE(lineData(request), (QJsonObject{{"targetId", kPeer},
                                                 {"msgType", 2},
                                                 {"type", "user"},
                                                 {"message", QJsonObject{{"txt", "你好，世界"}}}}));

        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_MESSAGE_STATE, localId, from), 30000);
        const SocialEvent state = *findEvent(*m_c.ui, NT_MESSAGE_STATE, localId, from);
        QCOMPARE(state.status, int(NS_SUCCESS));
        const CMessage* acked = state.as<CMessage>();
        QVERIFY(acked);
        QVERIFY(acked->id != message.id);
        QVERIFY(toQString(acked->id).startsWith(QLatin1Char('s')));
        QCOMPARE(acked->status, int(MessageSent));

        // Event 7 came first, with the entry as saved.
        const SocialEvent* top = findEvent(*m_c.ui, NT_SESSION_TO_TOP, kPeer, from);
        QVERIFY(top);
        QVERIFY(top < findEvent(*m_c.ui, NT_MESSAGE_STATE, localId, from));

        CMessage stored;
        QVERIFY(storedMessage(kPeer, toQString(acked->id), ConversationUser, stored));
        QCOMPARE(stored.status, int(MessageSent));
        QCOMPARE(stored.time, acked->time);
        QVERIFY(!storedMessage(kPeer, localId, ConversationUser, stored));
        // The user is told first; the list's time and the end of the answer
        // follow on the module's thread.
        QTRY_COMPARE_WITH_TIMEOUT(m_c.data->sessions.lastTime(), acked->time, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_c.module->pendingStatus(message.id), -1, 30000);
        QCOMPARE(m_c.module->pendingStatus(UnicodeString()), -1);
    }

    // A conversation that is not listed: empty targetName, and the entry
    // made for it has an empty name and no unread messages.
    void unlistedConversation() {
        const std::size_t from = m_c.mark();
        CMessage message;
        m_c.module->sendText(L"u-unlisted", ConversationUser, L"在吗", message);
        QCOMPARE(toQString(message.targetName), QString());
        CSession entry;
        QVERIFY(m_c.data->sessions.getCopy(L"u-unlisted", entry));
        QCOMPARE(toQString(entry.name), QString());
        QCOMPARE(entry.unread, 0);
        QVERIFY(entry.disturb);
        QVERIFY(!entry.top);
        // Answered before the next test scripts the server.
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_MESSAGE_STATE, toQString(message.id), from),
                                 30000);
    }

    // Answers that fail: event 13 with result 0 and the answer check's text;
    // the row keeps its id and has status 0.
    void failedAnswer_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<bool>("withoutData");
        QTest::addColumn<QString>("expected");
        QTest::newRow("server text") << "0401"
                                     << "对方已不是你的好友" << false << "对方已不是你的好友";
        QTest::newRow("no text") << "0012"
                                 << "" << false << "未知错误！";
        QTest::newRow("success without data") << ""
                                              << "" << true << "服务器返回数据为空！";
    }
    void failedAnswer() {
        QFETCH(QString, code);
        QFETCH(QString, msg);
        QFETCH(bool, withoutData);
        QFETCH(QString, expected);
        if (withoutData) {
            m_c.peer.setHandler(QStringLiteral("message"),
                                [](const QJsonObject& request, const QString&) {
                                    QJsonObject answer = CPeerActions::success(request);
                                    answer.remove(QStringLiteral("data"));
                                    return answer;
                                });
        } else {
            m_c.peer.messages()->failNext(QStringLiteral("message"), code, msg);
        }
        const std::size_t from = m_c.mark();
        CMessage message;
        m_c.module->sendText(toUnicode(kPeer), ConversationUser, L"失败的消息", message);
        const QString id = toQString(message.id);
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_MESSAGE_STATE, id, from), 30000);
        const SocialEvent state = *findEvent(*m_c.ui, NT_MESSAGE_STATE, id, from);
        QCOMPARE(state.status, int(NS_FAILURE));
        QCOMPARE(state.text2, expected);
        QVERIFY(state.as<CMessage>());
        QCOMPARE(state.as<CMessage>()->status, int(MessageFailed));
        CMessage stored;
        QVERIFY(storedMessage(kPeer, id, ConversationUser, stored));
        QCOMPARE(stored.status, int(MessageFailed));
        // The answer's end follows the user's event on the module's thread.
        QTRY_COMPARE_WITH_TIMEOUT(m_c.module->pendingStatus(message.id), -1, 30000);
    }

    // Answers whose request is gone change nothing: a second "message"
    // answer for a message already answered, a "removeMessage" answer for no
    // pending request.
    void answersWithoutRequest() {
        const std::size_t from = m_c.mark();
        QString localId;
        const QString serverId = m_c.sendAndWait(kPeer, L"只答一次", &localId);
        QVERIFY(!serverId.isEmpty());

        const QJsonObject again{{"type", "message"},   {"action", "response"},
                                {"id", localId},       {"code", "0401"},
                                {"msg", "迟到的失败"}, {"data", QJsonObject{}}};
        CMessage stored;
        QVERIFY(storedMessage(kPeer, serverId, ConversationUser, stored));
        const QJsonObject removal{{"type", "removeMessage"},
                                  {"action", "response"},
                                  {"id", "q-no-such-request"},
                                  {"code", "0000"},
                                  {"data", QJsonObject{{"id", "marker"}, {"time", 1.0}}}};
        const int seen = m_c.probe->countOf(QStringLiteral("removeMessage"));
        CBusinessObserverManager::instance()->notify(again, BNK_MESSAGE);
        CBusinessObserverManager::instance()->notify(removal, BNK_MESSAGE);
        QVERIFY(m_c.probe->waitForType(QStringLiteral("removeMessage"), seen + 1));
        m_c.mark();
        QCOMPARE(countOf(*m_c.ui, NT_MESSAGE_STATE, localId, from), 1);
        QCOMPARE(countOf(*m_c.ui, NT_MESSAGE_STATE, QStringLiteral("q-no-such-request"), from), 0);
        QVERIFY(eventsOfType(*m_c.ui, NT_SHOW_MESSAGE, from).empty());
        QVERIFY(storedMessage(kPeer, serverId, ConversationUser, stored));
        QCOMPARE(stored.status, int(MessageSent));
    }

    // The one real time-out: no answer within 20 s gives "请求超时"; the
    // server's answer that follows reaches the module and changes nothing. A
    // message answered in time never gets a time-out as well.
    void timeOutThenLateAnswer() {
        // Answered at once: its time-out, due a moment before the slow one's,
        // is dropped.
        const std::size_t from = m_c.mark();
        QString quickId;
        const QString quickServerId = m_c.sendAndWait(kPeer, L"快消息", &quickId);
        QVERIFY(!quickServerId.isEmpty());

        m_c.peer.delay(QStringLiteral("message"), 23000);
        const int seen = m_c.probe->countOf(QStringLiteral("message"));
        CMessage message;
        m_c.module->sendText(toUnicode(kPeer), ConversationUser, L"慢消息", message);
        const QString id = toQString(message.id);
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_MESSAGE_STATE, id, from), 30000);
        const SocialEvent state = *findEvent(*m_c.ui, NT_MESSAGE_STATE, id, from);
        QCOMPARE(state.status, int(NS_FAILURE));
        QCOMPARE(state.text2, QStringLiteral("请求超时"));
        // The time-out answer and then the server's own.
        QVERIFY(m_c.probe->waitForType(QStringLiteral("message"), seen + 2, 15000));
        m_c.mark();
        QCOMPARE(countOf(*m_c.ui, NT_MESSAGE_STATE, id, from), 1);
        CMessage stored;
        QVERIFY(storedMessage(kPeer, id, ConversationUser, stored));
        QCOMPARE(stored.status, int(MessageFailed));

        QCOMPARE(countOf(*m_c.ui, NT_MESSAGE_STATE, quickId, from), 1);
        QVERIFY(storedMessage(kPeer, quickServerId, ConversationUser, stored));
        QCOMPARE(stored.status, int(MessageSent));
    }

    // A text counts as being sent until what its answer does is stored: while
    // the store's write of the answer is held (a slow disk), the window still
    // reads it as being sent, and as answered once the write is through.
    void sendingUntilTheAnswerIsStored() {
        m_c.peer.holdHandling(QStringLiteral("message"));
        const std::size_t from = m_c.mark();
        CMessage message;
        m_c.module->sendText(toUnicode(kPeer), ConversationUser, L"慢盘上的答复", message);
        const QString id = toQString(message.id);
        QTRY_COMPARE_WITH_TIMEOUT(m_c.peer.heldRequests(QStringLiteral("message")), 1, 30000);
        QCOMPARE(m_c.module->pendingStatus(message.id), int(MessageSending));

        g_writeGate.arm();
        m_c.peer.holdHandling(QStringLiteral("message"), false);
        const bool held = g_writeGate.waitHeld();
        const int whileHeld = m_c.module->pendingStatus(message.id);
        g_writeGate.release();
        QVERIFY(held);
        QCOMPARE(whileHeld, int(MessageSending));

        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_MESSAGE_STATE, id, from), 30000);
        QCOMPARE(findEvent(*m_c.ui, NT_MESSAGE_STATE, id, from)->status, int(NS_SUCCESS));
        QTRY_COMPARE_WITH_TIMEOUT(m_c.module->pendingStatus(message.id), -1, 30000);
        CMessage stored;
        QVERIFY(!storedMessage(kPeer, id, ConversationUser, stored));
    }

    // Shakes: four pass and are requested with msgType 9 and an empty
    // content; the fifth within the window is refused and leaves nothing.
    void shakes() {
        qint64 now = 0;
        m_c.module->setShakeClock([&now] { return now; });
        const int lines = m_c.peer.receivedCount();
        QStringList ids;
        for (int i = 0; i < 4; ++i) {
            now = i * 5000;
            CMessage message;
            QCOMPARE(toQString(m_c.module->sendShake(toUnicode(kPeer), ConversationUser, message)),
                     QString());
            QVERIFY(message.attach);
            QCOMPARE(message.attach->msgType, int(MsgTypeShake));
            ids << toQString(message.id);
        }
        now = 20900;
        CMessage refused;
        QCOMPARE(toQString(m_c.module->sendShake(toUnicode(kPeer), ConversationUser, refused)),
                 QStringLiteral("您发送的抖动暂被禁止，请不要频繁发送抖动！"));
        QVERIFY(refused.id.empty());
        QVERIFY(!refused.attach);

        for (const QString& id : ids) {
            CPeerLine request;
            QVERIFY(m_c.peer.waitFor([&](const CPeerLine& l) { return l.id == id; }, 10000,
                                     &request, lines));
            QCOMPARE(lineData(request), (QJsonObject{{"targetId", kPeer},
                                                     {"msgType", 9},
                                                     {"type", "user"},
                                                     {"message", QJsonObject{}}}));
        }
        QTRY_COMPARE_WITH_TIMEOUT(socketLines(m_c.peer, QStringLiteral("message"), lines).size(), 4,
                                  30000);
        // Group conversations name their type.
        now = 60000;
        CMessage group;
        QVERIFY(m_c.module->sendShake(L"g-desktop", ConversationGroup, group).empty());
        const QString groupId = toQString(group.id);
        CPeerLine request;
        QVERIFY(m_c.peer.waitFor([&](const CPeerLine& l) { return l.id == groupId; }, 10000,
                                 &request, lines));
        QCOMPARE(lineData(request).value("type").toString(), QStringLiteral("group"));
        QCOMPARE(lineData(request).value("targetId").toString(), QStringLiteral("g-desktop"));
    }

    // A picture: copied into "img/" under a new attachId, a thumbnail in
    // "img_thumbnail/" (a GIF, in any case of its extension, as a byte copy;
    // others scaled into 256 x 128), uploaded; the request carries the server's
    // file id and the size it reported; both names have the picture.
    void imageRoad_data() {
        QTest::addColumn<QString>("ext");
        QTest::newRow("png") << "png";
        QTest::newRow("GIF in mixed case") << "GiF";
    }
    void imageRoad() {
        QFETCH(QString, ext);
        const bool gif = ext.compare("gif", Qt::CaseInsensitive) == 0;
        const QByteArray bytes = gif ? kGif : CPeerTransfers::pictureBytes(1000, 500, "PNG");
        QTemporaryDir dir;
        const QString path = dir.filePath("photo." + ext);
        QVERIFY(writeBytes(path, bytes));
        const int from = m_c.peer.receivedCount();
        const std::size_t events = m_c.mark();

        CMessage message;
        m_c.module->sendImage(toUnicode(kPeer), ConversationUser, toUnicode(path), message);
        const auto* image = dynamic_cast<const CMsgImg*>(message.attach);
        QVERIFY(image);
        const QString localId = toQString(image->attachId);
        QCOMPARE(localId.size(), 36);
        QCOMPARE(toQString(image->attachExt), ext);
        QCOMPARE(qint64(image->length), qint64(bytes.size()));
        QCOMPARE(toQString(image->attachPath), path);
        const CAppPaths& paths = m_c.data->config.paths;
        const QString name = localId + "." + ext;
        QCOMPARE(readBytes(toQString(paths.imgDir) + name), bytes);
        const QString thumbnail = toQString(paths.imgThumbnailDir) + name;
        if (gif) {
            QCOMPARE(readBytes(thumbnail), bytes);
        } else {
            QCOMPARE(QImage(thumbnail).size(), scaleToFit(1000, 500, 256, 128));
        }

        const CPeerLine request = messageRequest(m_c.peer, toQString(message.id), from);
        const QJsonObject content = lineData(request).value("message").toObject();
        QCOMPARE(lineData(request).value("msgType").toInt(), 3);
        const QString fileId = content.value("attachId").toString();
        QVERIFY(!fileId.isEmpty());
        QVERIFY(fileId != localId);
        QCOMPARE(readBytes(m_c.peer.filePath(fileId)), bytes);
        QCOMPARE(content.value("attachExt").toString(), ext);
        QCOMPARE(qint64(content.value("length").toDouble()), qint64(bytes.size()));
        if (!gif) {
            QCOMPARE(content.value("thumbw").toInt(), 1000);
            QCOMPARE(content.value("thumbh").toInt(), 500);
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            findEvent(*m_c.ui, NT_MESSAGE_STATE, toQString(message.id), events), 30000);
        const SocialEvent* state =
            findEvent(*m_c.ui, NT_MESSAGE_STATE, toQString(message.id), events);
        QCOMPARE(state->status, int(NS_SUCCESS));
        QCOMPARE(toQString(state->as<CMessage>()->attach->attachId), fileId);
        CMessage stored;
        QVERIFY(
            storedMessage(kPeer, toQString(state->as<CMessage>()->id), ConversationUser, stored));
        // The size report after the data upload stored the pending copy, which
        // by then holds the server's id.
        QCOMPARE(toQString(stored.attach->attachId), fileId);
        QCOMPARE(static_cast<const CMsgImg*>(stored.attach)->thumbw, gif ? 1 : 1000);
        QCOMPARE(readBytes(toQString(paths.imgDir) + fileId + "." + ext), bytes);
        QVERIFY(QFile::exists(toQString(paths.imgThumbnailDir) + fileId + "." + ext));

        // The same picture again: a new attachId, its own local copy.
        CMessage again;
        m_c.module->sendImage(toUnicode(kPeer), ConversationUser, toUnicode(path), again);
        QVERIFY(again.attach->attachId != image->attachId);
        QVERIFY(
            QFile::exists(toQString(paths.imgDir) + toQString(again.attach->attachId) + "." + ext));
        QVERIFY(!messageRequest(m_c.peer, toQString(again.id), from).id.isEmpty());
    }

    // A file: uploaded from where it is, then requested with the server's
    // file id, its title, extension and size.
    void fileRoad() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("季度报告.pdf"));
        const QByteArray bytes(50000, 'r');
        QVERIFY(writeBytes(path, bytes));
        const int from = m_c.peer.receivedCount();
        const std::size_t events = m_c.mark();
        CMessage message;
        m_c.module->sendFile(toUnicode(kPeer), ConversationUser, toUnicode(path), message);
        QCOMPARE(toQString(message.attach->text), QStringLiteral("季度报告.pdf"));
        QCOMPARE(toQString(message.attach->attachExt), QStringLiteral("pdf"));
        QCOMPARE(toQString(message.attachLocalPath(false)), path);
        const CPeerLine request = messageRequest(m_c.peer, toQString(message.id), from);
        QCOMPARE(lineData(request).value("msgType").toInt(), 6);
        const QJsonObject content = lineData(request).value("message").toObject();
        const QString fileId = content.value("attachId").toString();
        QVERIFY(fileId != toQString(message.attach->attachId));
        QCOMPARE(readBytes(m_c.peer.filePath(fileId)), bytes);
        QCOMPARE(content.value("title").toString(), QStringLiteral("季度报告.pdf"));
        QCOMPARE(content.value("attachExt").toString(), QStringLiteral("pdf"));
        QCOMPARE(qint64(content.value("length").toDouble()), qint64(bytes.size()));
        QTRY_VERIFY_WITH_TIMEOUT(
            findEvent(*m_c.ui, NT_MESSAGE_STATE, toQString(message.id), events), 30000);
        QCOMPARE(findEvent(*m_c.ui, NT_MESSAGE_STATE, toQString(message.id), events)->status,
                 int(NS_SUCCESS));
    }

    // An upload that fails: event 13 "上传文件失败", status 0 in the store
    // and in the pending list; no request.
    void failedUpload() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cut.bin"));
        QVERIFY(writeBytes(path, QByteArray(20000, 'c')));
        m_c.peer.cutNextUpload(100);
        const int from = m_c.peer.receivedCount();
        const std::size_t events = m_c.mark();
        CMessage message;
        m_c.module->sendFile(toUnicode(kPeer), ConversationUser, toUnicode(path), message);
        const QString id = toQString(message.id);
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_MESSAGE_STATE, id, events), 30000);
        const SocialEvent* state = findEvent(*m_c.ui, NT_MESSAGE_STATE, id, events);
        QCOMPARE(state->status, int(NS_FAILURE));
        QCOMPARE(state->text2, QStringLiteral("上传文件失败"));
        QCOMPARE(m_c.module->pendingStatus(message.id), int(MessageFailed));
        QCOMPARE(m_c.module->pendingStatus(L"q-unknown"), -1);
        CMessage stored;
        QVERIFY(storedMessage(kPeer, id, ConversationUser, stored));
        QCOMPARE(stored.status, int(MessageFailed));
        m_c.mark();
        // Only this message counts: a message of an earlier case that the
        // queue sends again after its time-out (a slow checked build) may
        // pass by meanwhile.
        for (const CPeerLine& line : socketLines(m_c.peer, "message", from)) {
            QVERIFY(!QJsonDocument(line.message).toJson(QJsonDocument::Compact).contains(id.toUtf8()));
        }
    }

    // Only the module's own uploads count: a download of a pending message's
    // content has the message's id, yet neither requests it again nor marks
    // it failed.
    void downloadOfPendingContent() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("own.txt"));
        QVERIFY(writeBytes(path, QByteArray(3000, 'o')));
        m_c.peer.silence(QStringLiteral("message"));
        const int from = m_c.peer.receivedCount();
        const std::size_t events = m_c.mark();
        CMessage message;
        m_c.module->sendFile(toUnicode(kPeer), ConversationUser, toUnicode(path), message);
        const QString id = toQString(message.id);
        QVERIFY(!messageRequest(m_c.peer, id, from).id.isEmpty());

        // The local attachId is unknown to the server: the download fails.
        CBusAttach* attach = m_c.registry->busAttach();
        attach->downloadAttachment(message, toUnicode(dir.filePath("copy.txt")), false);
        QTRY_COMPARE_WITH_TIMEOUT(attach->status(message.id), 1, 30000);
        m_c.mark();
        QVERIFY(!findEvent(*m_c.ui, NT_MESSAGE_STATE, id, events));
        QCOMPARE(m_c.module->pendingStatus(message.id), int(MessageSending));
        // Requests of this message only: a message of an earlier case that the
        // queue sends again after its time-out may pass by meanwhile.
        int requests = 0;
        for (const CPeerLine& line : socketLines(m_c.peer, "message", from)) {
            requests += line.id == id ? 1 : 0;
        }
        QCOMPARE(requests, 1);
        // Its time-out answer comes long after this test; a message of its own.
    }

private:
    MessageTestClient m_c;
};

QTEST_MAIN(TestMessageSend)
#include "tst_messagesend.moc"
