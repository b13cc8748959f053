// The message manager against the test server, logged in as "demo": text
// messages pushed by a colleague are shown once the manager, opened twice
// from the main window (one window), reaches that colleague through the
// organisation tree, whose departments ask the server ("listUser") and are
// completed by the answer; a picture clicked without its thumbnail fetches
// the thumbnail and opens the picture browser.
#include <QTest>

#include "Orvel/Orvel.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/records/MsgAttach.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/WindowAlert.h"
#include "UI/Core/Frame.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/history/HistoryItem.h"
#include "UI/history/HistoryView.h"
#include "UI/history/MsgHistoryShowBox.h"
#include "UI/history/MsgHistoryWin.h"
#include "UI/main/QiroMainWin.h"
#include "business/MessageTestSupport.h"
#include "fixtures/PlayedSounds.h"
#include "peer/PeerTransfers.h"
#include "ui/contacts/ContactsTestSupport.h"

namespace {

const QString kUser = QStringLiteral("u1001");
const QString kPeer = QStringLiteral("u1002");

// Both methods do nothing, so messages arriving during the run trigger no window alert. The test
// object owns the instance and lends its address to setWindowAlert(), so cleanup has to clear that
// pointer before the object goes.
class NoAlert : public IWindowAlert {
public:
    void start(QWidget*, int, int) override {}
    void stop(QWidget*) override {}
};

// Returns a list instead of the first match, so that a second manager window would show up as a
// count of 2 in the caller's check.
QList<CMsgHistoryWin*> managers() {
    QList<CMsgHistoryWin*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* win = qobject_cast<CMsgHistoryWin*>(w)) {
            found << win;
        }
    }
    return found;
}

}  // namespace

// The two tests depend on their order: Qt Test runs slots as declared, and the picture test goes
// on with the manager window that the tree test opened and left in m_manager.
class TestMsgHistoryServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pushedMessagesThroughTheTree();
    void pictureWithoutThumbnail();

private:
    bool push(const QString& id, int type, const QJsonObject& content);
    CBaseListItemEx* row(const QString& id) const;
    void open(const QString& id, const QString& awaited);

    MessageTestClient m_c;
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<CFaceManager> m_faces;
    std::unique_ptr<PlayedSounds> m_sounds;
    std::unique_ptr<CQiroMainWin> m_main;
    NoAlert m_alert;
    // The window deletes itself on close, so a plain pointer could dangle. The QPointer turns null
    // instead, which row() and the picture test check for.
    QPointer<CMsgHistoryWin> m_manager;
};

void TestMsgHistoryServer::initTestCase() {
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_heads->setHeadSource(solidHeadSource());
    m_faces = std::make_unique<CFaceManager>();
    m_sounds = std::make_unique<PlayedSounds>();
    // The pointer is not kept here; cleanupTestCase() gets the object back through instance() and
    // deletes it.
    new CMsgShowWinManager;
    setWindowAlert(&m_alert);
    QVERIFY(m_c.start());
    m_main = std::make_unique<CQiroMainWin>();
}

void TestMsgHistoryServer::cleanupTestCase() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Windows that delete themselves on close have no owner here and are deleted by hand. The
        // main window is left out because m_main owns it, and deleting it twice would crash.
        if (w->testAttribute(Qt::WA_DeleteOnClose) && w != m_main.get()) {
            delete w;
        }
    }
    m_main.reset();
    m_c.stop();
    delete CMsgShowWinManager::instance();
    setWindowAlert(nullptr);
    m_sounds.reset();
    m_faces.reset();
    m_heads.reset();
    m_skin.reset();
}

// Sends a message from kPeer to kUser through the test server and waits up to 10 seconds for its
// event. Running out of time is no failure in itself: the result says only whether the message can
// be read back from the store, under the sender's conversation.
bool TestMsgHistoryServer::push(const QString& id, int type, const QJsonObject& content) {
    // Taken before the push, so the event cannot slip in ahead of the mark and be missed by the
    // search below.
    const std::size_t events = m_c.mark();
    m_c.peer.pushTo(kUser, QStringLiteral("message"),
                    CPeerMessages::messageObject(id, nowMs(), kPeer, kPeer + "名", "user", kUser,
                                                 kUser + "名", type, content));
    QElapsedTimer clock;
    clock.start();
    while (!findEvent(*m_c.ui, NT_NEW_MESSAGE, id, events) && clock.elapsed() < 10000) {
        QTest::qWait(20);
    }
    CMessage stored;
    return orvel()->getMessage(stored, toUnicode(kPeer), toUnicode(id), ConversationUser);
}

CBaseListItemEx* TestMsgHistoryServer::row(const QString& id) const {
    if (!m_manager) {
        return nullptr;
    }
    // An id may have several rows, and the three root rows are passed over, so callers get a row
    // from below the roots, or null when there is none yet or no window.
    for (CBaseListItemEx* found : m_manager->tree()->rowsById(id)) {
        if (found != m_manager->contactsRoot() && found != m_manager->groupsRoot() &&
            found != m_manager->friendsRoot()) {
            return found;
        }
    }
    return nullptr;
}

// One step down the tree: clicks the department, checks that the server was asked for exactly that
// department, then waits for a row which the answer has to bring.
void TestMsgHistoryServer::open(const QString& id, const QString& awaited) {
    QTRY_VERIFY(row(id));
    // Counted before the click, so the request of an earlier step cannot be taken for this one.
    // Without it, opening "qm-rd" could find the "listUser" sent for "qm" and fail on the
    // department id.
    const int from = m_c.peer.receivedCount();
    clickTreeRow(m_manager->tree(), row(id));
    CPeerLine sent;
    QVERIFY(m_c.peer.waitForRequest(QStringLiteral("listUser"), 5000, &sent, from));
    QCOMPARE(sent.message.value("data").toObject().value("departmentId").toString(), id);
    QTRY_VERIFY_WITH_TIMEOUT(row(awaited), 30000);
}

void TestMsgHistoryServer::pushedMessagesThroughTheTree() {
    // The time in the ids keeps this run's messages apart from any that an earlier run left in the
    // same conversation.
    const QString stamp = QString::number(nowMs());
    QVERIFY(push("hist-a-" + stamp, MsgTypeText, QJsonObject{{"txt", "历史消息一"}}));
    QVERIFY(push("hist-b-" + stamp, MsgTypeText, QJsonObject{{"txt", "历史消息二"}}));

    m_main->onMsgManagerBtnClicked();
    m_main->onMsgManagerBtnClicked();
    QCOMPARE(managers().size(), 1);
    m_manager = managers().first();
    QCOMPARE(m_manager->accessibleName(), QStringLiteral("CMsgHistoryWin"));
    QVERIFY(m_manager->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(QTest::qWaitForWindowExposed(m_manager.data()));
    m_manager->resize(810, 900);

    clickTreeRow(m_manager->tree(), m_manager->contactsRoot());
    QTRY_VERIFY(row(QStringLiteral("qm")));
    // Each step waits for the row that the next one clicks: "qm" brings "qm-rd", that brings
    // "qm-rd-qa", and that brings the colleague.
    open(QStringLiteral("qm"), QStringLiteral("qm-rd"));
    open(QStringLiteral("qm-rd"), QStringLiteral("qm-rd-qa"));
    open(QStringLiteral("qm-rd-qa"), kPeer);
    // Still one row after its own answer has come: the department was filled in place and not
    // added a second time.
    QCOMPARE(m_manager->tree()->rowsById(QStringLiteral("qm-rd-qa")).size(), 1);

    clickTreeRow(m_manager->tree(), row(kPeer));
    auto* box = m_manager->historyShowBox();
    QCOMPARE(toQString(box->session().id), kPeer);
    const QList<CHistoryItem*> rows = box->messageView()->rows();
    QStringList ids;
    for (CHistoryItem* r : rows) {
        ids << r->itemId();
    }
    // Only containment is checked, so other messages in the conversation do no harm. On failure
    // the ids found are printed.
    QVERIFY2(ids.contains("hist-a-" + stamp) && ids.contains("hist-b-" + stamp),
             qPrintable(ids.join(',')));
}

void TestMsgHistoryServer::pictureWithoutThumbnail() {
    QVERIFY(m_manager);
    const QByteArray content = CPeerTransfers::pictureBytes(60, 40, "PNG");
    const QString fileId = m_c.peer.addFile(content, QStringLiteral("pic.png"), kPeer);
    const QString id = QStringLiteral("hist-pic-%1").arg(nowMs());
    QVERIFY(push(id, MsgTypeImage, QJsonObject{{"attachId", fileId}, {"attachExt", "png"},
                                                {"length", content.size()}}));
    auto* box = m_manager->historyShowBox();
    box->setSession(kPeer, 0);
    CMessage message;
    // Reads the stored message back through the box, as its attachment paths are needed to take
    // the thumbnail away.
    QVERIFY(box->loadMessage(&message, id));
    const QString thumbnail = toQString(message.attachLocalPath(true));
    // The result is ignored because the file may not be there at all. What counts is the next
    // check: with the thumbnail known to be absent, its later presence shows that the click
    // fetched it.
    QFile::remove(thumbnail);
    QVERIFY(!QFile::exists(thumbnail));
    box->onItemClicked(id);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(thumbnail), 30000);
    QWidget* browser = findWidgetByAccessibleName(QStringLiteral("CPhotoBrowser"));
    // Checked without waiting: once the thumbnail is on the disk, the browser must already be
    // open.
    QVERIFY(browser);
    browser->close();
}

QTEST_MAIN(TestMsgHistoryServer)
#include "tst_msghistoryserver.moc"
