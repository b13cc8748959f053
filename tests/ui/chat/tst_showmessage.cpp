// The message-to-row factory over a real message view, without a server:
// which row each content type gets, the time separators of appended and
// prepended messages, the file states, the notices and the card address.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Orvel/core/AppPaths.h"
#include "Orvel/data/records/Message.h"
#include "UI/Core/Label.h"
#include "UI/Core/ProgressBar.h"
#include "UI/Core/PushButton.h"
#include "UI/chat/SessionFileItem.h"
#include "UI/chat/SessionImageItem.h"
#include "UI/chat/SessionNewMsgTip.h"
#include "UI/chat/SessionRichLinkItem.h"
#include "UI/chat/SessionTextItem.h"
#include "UI/chat/SessionTimeItem.h"
#include "UI/chat/SessionTipBoxItem.h"
#include "UI/chat/SessionView.h"
#include "UI/chat/ShowMessage.h"

namespace {

// 2026-01-05 10:00:00 UTC; separators are compared by their stamps.
constexpr qint64 kBase = 1767607200000LL;

// The caller owns the returned message. The time is given in seconds after kBase and stored in
// milliseconds. Types without a case of their own get the base attachment with msgType set by
// hand; for the others the attachment class itself has to bring its type.
CMessage* makeMessage(const QString& id, qint64 seconds, int type = MsgTypeText,
                      bool received = true) {
    auto* message = new CMessage;
    message->id = toUnicode(id);
    message->time = kBase + seconds * 1000;
    message->des = received;
    message->status = MessageSent;
    message->belong = ConversationUser;
    message->sourceId = L"u2";
    message->sourceName = L"李四";
    message->targetId = L"u1";
    switch (type) {
        case MsgTypeFile:
            message->attach = new CMsgFile;
            break;
        case MsgTypeImage:
            message->attach = new CMsgImg;
            break;
        case MsgTypeTurnback:
            message->attach = new CMsgTurnback;
            break;
        case MsgTypeRichLink:
            message->attach = new CMsgRichTextLink;
            break;
        default:
            message->attach = new CMsgAttachBase;
            message->attach->msgType = type;
            break;
    }
    // The same text goes into each type of attachment; tests that care about it overwrite it
    // before showing the message.
    message->attach->text = L"你好";
    return message;
}

// The rows below the see-more row: "T<seconds>" for a separator, else the id.
QString rowsOf(CSessionView& view) {
    QStringList rows;
    for (int i = view.firstItemRow(); i < view.count(); ++i) {
        CSessionItem* item = view.sessionItemAt(i);
        if (!item) {
            // A row of the view need not hold a session item; such rows are left out of the
            // result.
            continue;
        }
        if (item->kind() == CSessionItem::TimeKind) {
            // Turns the stamp back into seconds after kBase: kBase + 301000 gives "T301", and
            // times before kBase give negative numbers such as "T-3720".
            rows << QStringLiteral("T%1").arg((item->property("timestamp").toLongLong() - kBase) /
                                              1000);
        } else {
            rows << item->id();
        }
    }
    return rows.join(' ');
}

}  // namespace

// The view and the factory are made anew before each test and each data row, while the temporary
// folder and the paths serve the whole run. A test that writes a file there has to remove it, or a
// later row may find it.
class TestShowMessage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_paths.imgDir = toUnicode(m_dir.path() + "/img/");
        m_paths.imgThumbnailDir = toUnicode(m_dir.path() + "/img_thumbnail/");
        // QImage::save() creates no folders, so the one picturePlaceholderThenThumbnail() writes
        // to has to exist beforehand.
        QDir().mkpath(m_dir.path() + "/img_thumbnail");
        // The address of a member is handed over, so cleanupTestCase() sets it back to null before
        // m_paths is destroyed.
        CMessage::setUserFolders(&m_paths);
    }
    void cleanupTestCase() { CMessage::setUserFolders(nullptr); }

    void init() {
        m_view.reset(new CSessionView);
        m_view->resize(500, 400);
        m_factory.reset(new CShowMessage);
        CSession session;
        // The id and the kind of conversation match the sourceId and belong that makeMessage()
        // sets, so the test messages fit the attached session.
        session.id = L"u2";
        session.belong = ConversationUser;
        m_factory->attach(m_view.get(), session);
    }

    // Appended oldest first: a separator only above a message more than 300 s
    // from the last separator (not from the last message).
    void appendSeparators_data() {
        QTest::addColumn<QList<int>>("seconds");
        QTest::addColumn<QString>("rows");
        // Exactly 300 s is not yet more than 300 s, so the second message gets no separator; the
        // next row has it at 301.
        QTest::newRow("300 s apart") << QList<int>{0, 300} << "T0 m0 m1";
        QTest::newRow("301 s apart") << QList<int>{0, 301} << "T0 m0 T301 m1";
        // The message at 200 is within 300 s of T0 and moves no mark. The one at 400 is 200 s from
        // its neighbour but 400 s from T0, so it gets a separator.
        QTest::newRow("mark kept at the separator")
            << QList<int>{0, 200, 400} << "T0 m0 m1 T400 m2";
        // The distance counts in both directions: a message 1000 s older than the last separator
        // gets one too.
        QTest::newRow("older time far back") << QList<int>{1000, 0} << "T1000 m0 T0 m1";
    }
    void appendSeparators() {
        QFETCH(QList<int>, seconds);
        QFETCH(QString, rows);
        for (int i = 0; i < seconds.size(); ++i) {
            // Each message is freed at the end of its round, while the rows are read after the
            // loop; the rows must therefore keep their own id and time.
            std::unique_ptr<CMessage> message(
                makeMessage(QStringLiteral("m%1").arg(i), seconds[i]));
            QVERIFY(m_factory->showMessage(message.get(), true));
        }
        QCOMPARE(rowsOf(*m_view), rows);
    }

    // Pages come newest first, each followed by the forced call with its
    // oldest message.
    void prependSeparators_data() {
        QTest::addColumn<QList<QList<int>>>("pages");
        QTest::addColumn<QString>("rows");
        // 10:00, 10:01, 11:00.
        QTest::newRow("one page") << QList<QList<int>>{{3600, 60, 0}} << "T0 m0_2 m0_1 T3600 m0_0";
        // T0 already stands above the first page and must not be doubled when older messages go
        // above it. The second page spans 120 s, so its one new separator is the forced T-3720.
        QTest::newRow("second page above a forced separator")
            << QList<QList<int>>{{3600, 60, 0}, {-3600, -3720}}
            << "T-3720 m1_1 m1_0 T0 m0_2 m0_1 T3600 m0_0";
    }
    void prependSeparators() {
        QFETCH(QList<QList<int>>, pages);
        QFETCH(QString, rows);
        for (int p = 0; p < pages.size(); ++p) {
            std::unique_ptr<CMessage> oldest;
            for (int i = 0; i < pages[p].size(); ++i) {
                // Each reset() frees the message before, so after the loop the pointer holds the
                // last one of the page, which is its oldest.
                oldest.reset(makeMessage(QStringLiteral("m%1_%2").arg(p).arg(i), pages[p][i]));
                QVERIFY(m_factory->showMessage(oldest.get(), false));
            }
            // The arguments ask for a place at the top and for a separator regardless of the
            // distance. Without this call the topmost message would have no time above it, since
            // no older one follows.
            m_factory->addTimeItem(oldest.get(), false, true);
        }
        QCOMPARE(rowsOf(*m_view), rows);
    }

    // One row per content type, own messages on the right.
    void rowPerType_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("received");
        QTest::addColumn<QString>("className");
        QTest::addColumn<int>("side");
        QTest::newRow("text received") << 2 << true << "CSessionTextItem" << 0;
        QTest::newRow("text own") << 2 << false << "CSessionTextItem" << 1;
        QTest::newRow("image") << 3 << false << "CSessionImageItem" << 1;
        QTest::newRow("position") << 5 << true << "CSessionImageItem" << 0;
        QTest::newRow("file") << 6 << true << "CSessionFileItem" << 0;
        // A tip box is no CSessionRichItem and has no side, so the cast in rowPerType() fails and
        // the -1 is never compared.
        QTest::newRow("shake") << 9 << true << "CSessionTipBoxItem" << -1;
        QTest::newRow("audio, unsupported") << 4 << false << "CSessionTextItem" << 1;
    }
    void rowPerType() {
        QFETCH(int, type);
        QFETCH(bool, received);
        QFETCH(QString, className);
        QFETCH(int, side);
        std::unique_ptr<CMessage> message(makeMessage("x", 0, type, received));
        CSessionItem* row = m_factory->showMessage(message.get(), true);
        QVERIFY(row);
        QCOMPARE(QString(row->metaObject()->className()), className);
        QCOMPARE(row->id(), QStringLiteral("x"));
        if (auto* rich = qobject_cast<CSessionRichItem*>(row)) {
            QCOMPARE(rich->side(), side);
        }
        // Shown once only.
        const int count = m_view->count();
        // A message whose id is already in the view gives back the existing row and adds neither a
        // row nor a separator.
        QCOMPARE(m_factory->showMessage(message.get(), true), row);
        QCOMPARE(m_view->count(), count);
    }

    void texts() {
        std::unique_ptr<CMessage> message(makeMessage("t", 0));
        message->attach->text = L"<b>x</b>[微笑]";
        auto* row = qobject_cast<CSessionTextItem*>(m_factory->showMessage(message.get(), true));
        QVERIFY(row);
        // Message text is escaped before it goes into the row's HTML, so markup typed by a sender
        // shows as plain characters. Both checks are needed: the escaped form must be there and
        // the raw tag must not.
        QVERIFY(row->html().contains("&lt;b&gt;"));
        QVERIFY(!row->html().contains("<b>"));

        std::unique_ptr<CMessage> other(makeMessage("a", 10, MsgTypeAudio));
        auto* unsupported =
            qobject_cast<CSessionTextItem*>(m_factory->showMessage(other.get(), true));
        // The notice replaces the text of the attachment, which makeMessage() had filled.
        QCOMPARE(unsupported->html(), QStringLiteral("[暂不支持该类型的信息！]"));

        std::unique_ptr<CMessage> shake(makeMessage("s1", 20, MsgTypeShake, true));
        std::unique_ptr<CMessage> ownShake(makeMessage("s2", 30, MsgTypeShake, false));
        auto* tip = qobject_cast<CSessionTipBoxItem*>(m_factory->showMessage(shake.get(), true));
        auto* ownTip =
            qobject_cast<CSessionTipBoxItem*>(m_factory->showMessage(ownShake.get(), true));
        QCOMPARE(tip->label()->text(), QStringLiteral("对方给您发送了一个抖动窗口"));
        QCOMPARE(ownTip->label()->text(), QStringLiteral("您发送了一个窗口抖动"));
    }

    // Send state: failed, being sent, anything else normal; also for received
    // pictures, never for received texts.
    void sendState_data() {
        // The two scales run differently: status 0 (failed) gives state 2, status 1 (sending)
        // gives state 1, and 2 or 3 give 0. A received text stays at 0 whatever its status.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("received");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("state");
        QTest::newRow("own text failed") << 2 << false << 0 << 2;
        QTest::newRow("own text sending") << 2 << false << 1 << 1;
        QTest::newRow("own text read") << 2 << false << 3 << 0;
        QTest::newRow("received text failed") << 2 << true << 0 << 0;
        QTest::newRow("received picture sending") << 3 << true << 1 << 1;
        QTest::newRow("own picture sent") << 3 << false << 2 << 0;
    }
    void sendState() {
        QFETCH(int, type);
        QFETCH(bool, received);
        QFETCH(int, status);
        QFETCH(int, state);
        std::unique_ptr<CMessage> message(makeMessage("m", 0, type, received));
        message->status = status;
        auto* row = qobject_cast<CSessionRichItem*>(m_factory->showMessage(message.get(), true));
        QVERIFY(row);
        QCOMPARE(row->sendState(), state);
        // refreshItem follows a later status of an own message.
        if (!received) {
            message->status = MessageSent;
            // The row is found again by the message's id and changed in place, so the pointer got
            // from showMessage() stays valid.
            m_factory->refreshItem(message.get());
            QCOMPARE(row->sendState(), 0);
        }
    }

    void picturePlaceholderThenThumbnail() {
        std::unique_ptr<CMessage> message(makeMessage("p", 0, MsgTypeImage, true));
        message->attach->attachId = L"f1";
        message->attach->attachExt = L"png";
        auto* row = qobject_cast<CSessionImageItem*>(m_factory->showMessage(message.get(), true));
        QVERIFY(row->imagePath().endsWith("/SessionView/defualt_img.png"));
        // The name is made of attachId and attachExt, "f1" and "png", in the thumbnail folder set
        // in initTestCase().
        const QString thumbnail = m_dir.path() + "/img_thumbnail/f1.png";
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(thumbnail));
        // The file appeared after the row was made; refreshing makes the row look for it again and
        // drop the placeholder.
        m_factory->refreshItem(message.get());
        QCOMPARE(row->imagePath(), thumbnail);
        QFile::remove(thumbnail);
    }

    // The file row's state text and bar; no transfer is known here (status 3).
    void fileStates_data() {
        QTest::addColumn<bool>("received");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stateText");
        QTest::newRow("received, on disk") << true << true << 2 << "已下载";
        QTest::newRow("received, not on disk") << true << false << 2 << "未下载";
        QTest::newRow("own, not on disk") << false << false << 2 << "";
        QTest::newRow("own, uploaded") << false << true << 2 << "已上传";
        // Status 1 says the message is still being sent, but no transfer of it is known, so the
        // upload can't be going on and counts as failed.
        QTest::newRow("own, still sending after a restart") << false << true << 1 << "上传失败";
        QTest::newRow("own, failed") << false << true << 0 << "上传失败";
        // Status 3 sets no state text of its own. The row is new in each data row, so the label is
        // still empty.
        QTest::newRow("own, read: unchanged") << false << true << 3 << "";
    }
    void fileStates() {
        QFETCH(bool, received);
        QFETCH(bool, present);
        QFETCH(int, status);
        QFETCH(QString, stateText);
        const QString path = m_dir.path() + "/报告.txt";
        QFile file(path);
        // The file is written in each data row; when it should be missing, the message points to
        // gone.txt instead.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0123456789");
        file.close();
        std::unique_ptr<CMessage> message(makeMessage("f", 0, MsgTypeFile, received));
        message->status = status;
        message->attach->text = L"报告-标题.txt";
        // The file on disk has 10 bytes, so the "2K" below shows that the size comes from the
        // message: 2048 / 1024 = 2.
        message->attach->length = 2048;
        message->attach->attachPath = toUnicode(present ? path : m_dir.path() + "/gone.txt");
        auto* row = qobject_cast<CSessionFileItem*>(m_factory->showMessage(message.get(), true));
        QVERIFY(row);
        QCOMPARE(row->stateLabel()->text(), stateText);
        QVERIFY(row->progressBar()->isHidden());
        QCOMPARE(row->sizeLabel()->text(), QStringLiteral("2K"));
        // With no file at the stored path, the row falls back to the title from the message.
        QCOMPARE(row->filePath(), present ? path : QStringLiteral("报告-标题.txt"));
        QFile::remove(path);
    }

    void transferProgressMovesFileBar() {
        std::unique_ptr<CMessage> message(makeMessage("dl", 0, MsgTypeFile, true));
        auto* row = qobject_cast<CSessionFileItem*>(m_factory->showMessage(message.get(), true));
        // Called directly, as no transfer runs here. The transfer id equals the message id, and
        // that is how the row is found.
        m_factory->onTransferProgress(L"dl", 40);
        QVERIFY(!row->progressBar()->isHidden());
        // A thumbnail's progress matches no row.
        m_factory->onTransferProgress(L"thumbnail_dl", 70);
        QVERIFY(!row->progressBar()->isHidden());
    }

    // A file download held back while its server fails says so in its row,
    // and no more once it goes on; a thumbnail's notice matches no row.
    void heldBackFileSaysSo() {
        std::unique_ptr<CMessage> message(makeMessage("held", 0, MsgTypeFile, true));
        auto* row = qobject_cast<CSessionFileItem*>(m_factory->showMessage(message.get(), true));
        QVERIFY(row);
        m_factory->onTransferHeldBack(L"held", true);
        QCOMPARE(row->stateLabel()->text(), QStringLiteral("服务器忙，稍后下载"));
        // This notice says that a download goes on again, which would clear the text if the prefix
        // were ignored; the unchanged text shows that it reached no row.
        m_factory->onTransferHeldBack(L"thumbnail_held", false);
        QCOMPARE(row->stateLabel()->text(), QStringLiteral("服务器忙，稍后下载"));
        m_factory->onTransferHeldBack(L"held", false);
        QCOMPARE(row->stateLabel()->text(), QString());
    }

    // A withdrawal takes the place of the withdrawn row; for a message not in
    // the view it comes like a new message.
    void withdrawn() {
        std::unique_ptr<CMessage> a(makeMessage("a", 0));
        std::unique_ptr<CMessage> b(makeMessage("b", 10));
        m_factory->showMessage(a.get(), true);
        m_factory->showMessage(b.get(), true);
        std::unique_ptr<CMessage> marker(makeMessage("w1", 20, MsgTypeTurnback, true));
        // The attachment names the withdrawn message, while the message's own id, "w1", becomes
        // the id of the new row. The cast holds because makeMessage() creates a CMsgTurnback for
        // this type.
        static_cast<CMsgTurnback*>(marker->attach)->id = L"a";
        auto* tip = qobject_cast<CSessionTipBoxItem*>(m_factory->showMessage(marker.get(), true));
        // w1 is 10 s newer than b but stands above it: the place of the withdrawn row decides, not
        // the time.
        QCOMPARE(rowsOf(*m_view), QStringLiteral("T0 w1 b"));
        QCOMPARE(tip->label()->text(), QStringLiteral("\"李四\" 已撤回一条消息"));

        std::unique_ptr<CMessage> own(makeMessage("w2", 30, MsgTypeTurnback, false));
        static_cast<CMsgTurnback*>(own->attach)->id = L"elsewhere";
        tip = qobject_cast<CSessionTipBoxItem*>(m_factory->showMessage(own.get(), true));
        // No row has the id "elsewhere", so w2 goes to the end; 30 s after T0 it needs no
        // separator.
        QCOMPARE(rowsOf(*m_view), QStringLiteral("T0 w1 b w2"));
        QCOMPARE(tip->label()->text(), QStringLiteral("您已撤回一条消息"));
    }

    // A card from another host keeps none of our placeholders.
    void cardAddress() {
        std::unique_ptr<CMessage> message(makeMessage("c", 0, MsgTypeRichLink));
        message->status = MessageUnopened;
        CRichLinkItem link;
        link.title = L"标题";
        link.desc = L"说明";
        // Each placeholder is replaced by nothing while the parameter names stay, which leaves
        // "t=&m=&u=".
        link.url = L"https://elsewhere.example/p?t=${ticket}&m=${mac}&u=${userId}";
        static_cast<CMsgRichTextLink*>(message->attach)->items.push_back(link);
        auto* card =
            qobject_cast<CSessionRichLinkItem*>(m_factory->showMessage(message.get(), true));
        QVERIFY(card);
        QCOMPARE(card->url(), QStringLiteral("https://elsewhere.example/p?t=&m=&u="));
        QCOMPARE(card->titleLabel()->text(), QStringLiteral("标题"));
        // The mark shows because the status was set to MessageUnopened above.
        QVERIFY(!card->newMark()->isHidden());

        std::unique_ptr<CMessage> empty(makeMessage("e", 10, MsgTypeRichLink));
        // A card without items has nothing to show, so null comes back; callers must be ready for
        // a message without a row.
        QVERIFY(!m_factory->showMessage(empty.get(), true));
    }

    // An own message scrolls to the end; a received one while the reader is
    // scrolled up only counts on the tip.
    void followsNewMessages() {
        m_view->show();
        // Forty rows are more than the 400 pixels of the view can show, so there is something to
        // scroll. They span 39 s and share one separator.
        for (int i = 0; i < 40; ++i) {
            std::unique_ptr<CMessage> message(makeMessage(QString::number(i), i));
            m_factory->showMessage(message.get(), true);
        }
        // Scrolling may take effect only once events are processed, hence the waiting check.
        QTRY_VERIFY(m_view->isAtBottom());
        m_factory->scrollToTop();
        QTRY_VERIFY(!m_view->isAtBottom());
        std::unique_ptr<CMessage> received(makeMessage("r", 100));
        m_factory->showMessage(received.get(), true);
        QVERIFY(!m_view->isAtBottom());
        // The tip may not exist yet, so the pointer is tested before its visibility.
        QVERIFY(m_view->newMsgTip() && !m_view->newMsgTip()->isHidden());
        std::unique_ptr<CMessage> own(makeMessage("o", 110, MsgTypeText, false));
        m_factory->showMessage(own.get(), true);
        QTRY_VERIFY(m_view->isAtBottom());
    }

    void sendUnknownTypeDoesNothing() {
        CMessage out;
        // sendMessage() is static and needs no view. For a type it can't send it returns an empty
        // string and assigns no id, so an empty result alone doesn't prove that a message was
        // made.
        QCOMPARE(CShowMessage::sendMessage(&out, MsgTypeAudio, 0, L"u2", "x"), QString());
        QVERIFY(out.id.empty());
    }

private:
    QTemporaryDir m_dir;
    CAppPaths m_paths;
    // Members are destroyed in reverse order, so at the end the factory goes before the view it is
    // attached to, and the temporary folder goes last.
    std::unique_ptr<CSessionView> m_view;
    std::unique_ptr<CShowMessage> m_factory;
};

QTEST_MAIN(TestShowMessage)
#include "tst_showmessage.moc"
