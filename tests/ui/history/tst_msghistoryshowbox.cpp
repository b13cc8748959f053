// The history show box offscreen over a store filled through the data layer:
// paging with its button states (equal times, withdrawn messages, an empty
// and a short conversation), tabs keeping their own state, search (ASCII
// case, highlighting around faces, "%" taken literally, an emptied keyword),
// a hit's context, the date jump, the row menu per row kind and its
// actions, and opening files, pictures and positions.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include "HistoryTestSupport.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/Label.h"
#include "UI/Core/LineEdit.h"
#include "UI/Core/LogoWin.h"
#include "UI/Core/RadioLabel.h"
#include "UI/Core/PushButton.h"
#include "UI/chat/FaceManager.h"
#include "UI/history/CalendarWidget.h"
#include "UI/history/HistoryFileItem.h"
#include "UI/history/HistoryImageItem.h"
#include "UI/history/HistoryMsgItem.h"
#include "UI/history/HistoryShowRules.h"
#include "UI/history/HistoryTimeItem.h"
#include "UI/history/HistoryView.h"
#include "UI/history/MsgHistoryShowBox.h"
#include "ui/LoginWndFixture.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/store/SqlConnection.h"

#include <sys/file.h>

namespace {

// Ids are padded to two digits, so mid(5) is "m05" and mid(26) is "m26". The texts stored with
// them are not padded, which matters for the search for "第3".
QString mid(int n) {
    return QStringLiteral("m%1").arg(n, 2, 10, QLatin1Char('0'));
}

// "1" for every enabled paging button: first, previous, next, last.
QString buttons(CMsgHistoryShowBox& box) {
    QString out;
    for (CPushButton* b :
         {box.firstButton(), box.prevButton(), box.nextButton(), box.lastButton()}) {
        out += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return out;
}

// Lists the ids from top to bottom. Date rows have an empty id and are left out, so the expected
// lists name messages only; dateRows() counts the others.
QStringList rowIds(CHistoryView* view) {
    QStringList ids;
    for (int i = 0; i < view->count(); ++i) {
        if (CHistoryItem* row = view->rowAt(i)) {
            if (!row->itemId().isEmpty()) {
                ids << row->itemId();
            }
        }
    }
    return ids;
}

int dateRows(CHistoryView* view) {
    int n = 0;
    for (int i = 0; i < view->count(); ++i) {
        n += qobject_cast<CHistoryTimeItem*>(view->rowAt(i)) ? 1 : 0;
    }
    return n;
}

}  // namespace

// Most tests share one box and one store filled in initTestCase(), and begin with setSession() to
// get a known starting point. Tests that delete messages store their own conversations ("u5",
// "u6"), so the ids and counts expected of "u2", "u3" and "u4" stay valid.
class TestMsgHistoryShowBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void widgetTree();
    void paging_data();
    void paging();
    void emptyAndShortConversations();
    void tabsKeepTheirState();
    void rowsByKind();
    void search_data();
    void search();
    void emptiedKeywordAndHitContext();
    void dateJump_data();
    void dateJump();
    void menuEntries_data();
    void menuEntries();
    void copyAndSave();
    void deleteContextOrSelection();
    void deleteNothingHolds();
    void opening();
    void rules_data();
    void rules();

private:
    void page(CMsgHistoryShowBox& box, const QString& step);
    CHistoryItem* shownRow(CHistoryView* view, const QString& id);

    LoginWndFixture m_fixture;
    std::unique_ptr<CFaceManager> m_faces;
    // Holds the one attachment that really exists. It must outlive the tests, as the stored
    // message "f1" keeps the file's full path.
    QTemporaryDir m_files;
    std::unique_ptr<CMsgHistoryShowBox> m_box;
};

void TestMsgHistoryShowBox::initTestCase() {
    // A data folder of its own each run: the texts a run deletes stay
    // deleted in its store, and the next run stores them again.
    static QTemporaryDir root;
    QVERIFY(root.isValid());
    // Set before the fixture and the core start, because the store's place is settled when they
    // open it.
    qputenv("XDG_DATA_HOME", root.path().toLocal8Bit());
    m_fixture.setUp();
    QVERIFY(openOfflineCore(QStringLiteral("u1"), QStringLiteral("我")));
    m_faces = std::make_unique<CFaceManager>();
    // Local files go to the fixture's recorder and no desktop program starts; opening() counts
    // what was recorded.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_fixture.urls, "open");
    // Position pages are addresses on the message server (recorded, never opened).
    CServerInfo server;
    server.ip = L"127.0.0.1";
    server.httpPort = 8080;
    CDataManager::instance()->setServers(server, server);
    // Senders' names come from the people the store knows.
    for (const char* id : {"u2", "u3", "u4", "u5"}) {
        CUser user;
        user.id = toUnicode(QString::fromLatin1(id));
        user.name = L"张三";
        CDataManager::instance()->saveUser(user);
    }

    // "u2": 45 texts a minute apart on one day; m20/m21 and m25/m26 share
    // their times; a withdrawn message between m30 and m31.
    for (int i = 1; i <= 45; ++i) {
        // The shift puts m21 on the time of m20 (21 - 1 = 20 minutes) and m26 on that of m25.
        // These pairs lie exactly where pages of 20 meet: the newest page starts at m26 and the
        // first page ends at m20. Paging by time alone would lose or repeat one of a pair.
        qint64 t = kHistoryBase + qint64(i) * 60000;
        if (i == 21 || i == 26) {
            t -= 60000;
        }
        QVERIFY(storeHistoryMessage({"u2", mid(i), t, MsgTypeText, QStringLiteral("第%1条").arg(i)}));
    }
    // Its time lies inside the newest page, m26 to m45. That page must still show 20 texts, so a
    // withdrawn message may not use up a place.
    QVERIFY(storeHistoryMessage({"u2", "w1", kHistoryBase + 30 * 60000 + 30000, MsgTypeTurnback, ""}));

    // "u3": five messages only.
    for (int i = 1; i <= 5; ++i) {
        QVERIFY(storeHistoryMessage({"u3", QStringLiteral("s%1").arg(i), kHistoryBase + i * 1000,
                                     MsgTypeText, QStringLiteral("短%1").arg(i)}));
    }

    // "u4": every kind over two days, with files and pictures present or not.
    const QString present = m_files.filePath(QStringLiteral("报告.pdf"));
    QFile file(present);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("pdf");
    file.close();
    // Three cases for pictures: imgFull has the full file and a thumbnail, imgThumb the thumbnail
    // only, and imgNone neither. The rows' pictures, the menu entries and copying depend on which
    // files are found.
    QVERIFY(writePicture(historyImageDir(false) + "/imgFull.png"));
    QVERIFY(writePicture(historyImageDir(true) + "/imgFull.png"));
    QVERIFY(writePicture(historyImageDir(true) + "/imgThumb.png"));
    const qint64 day1 = kHistoryBase;
    const qint64 day2 = kHistoryBase + 86400000;
    // "t1" packs a capitalised word, a face, the bare text "img", a percent sign and markup into
    // one message, so that most search cases can be checked on it. "v1" lies one day after day2
    // and so adds a third date.
    const StoredMessage mixed[] = {
        {"u4", "t1", day1 + 1000, MsgTypeText, "Hello WORLD [微笑]img 100% <b>"},
        {"u4", "f1", day1 + 2000, MsgTypeFile, "报告.pdf", "李四", ConversationUser, present, 2048},
        {"u4", "f2", day1 + 3000, MsgTypeFile, "setup.sh", "李四", ConversationUser,
         m_files.filePath("gone.sh"), 10},
        {"u4", "i1", day1 + 4000, MsgTypeImage, "", "张三", ConversationUser, "imgFull"},
        {"u4", "a1", day1 + 5000, MsgTypeAudio, ""},
        {"u4", "i2", day2 + 1000, MsgTypeImage, "", "张三", ConversationUser, "imgThumb"},
        {"u4", "i3", day2 + 2000, MsgTypeImage, "", "张三", ConversationUser, "imgNone"},
        {"u4", "p1", day2 + 3000, MsgTypePosition, "北京市海淀区"},
        {"u4", "t2", day2 + 4000, MsgTypeText, "world peace"},
        {"u4", "t3", day2 + 5000, MsgTypeText, "50%_off"},
        {"u4", "v1", day2 + 86400000, MsgTypeVideo, ""},
    };
    for (const StoredMessage& m : mixed) {
        QVERIFY2(storeHistoryMessage(m), qPrintable(m.id));
    }

    m_box = std::make_unique<CMsgHistoryShowBox>();
    // Day borders and date texts follow the box's zone. With UTC the expected dates hold on a
    // machine in any zone.
    m_box->setTimeZone(QTimeZone::utc());
    m_box->resize(630, 464);
    // Qt reports a child as visible only while its window is shown, so the isVisible() checks in
    // the tests need the box on screen.
    m_box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_box.get()));
}

void TestMsgHistoryShowBox::cleanupTestCase() {
    // The box goes first, while the faces and the fixture it was used with still exist.
    m_box.reset();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    m_faces.reset();
    m_fixture.tearDown();
}

// Qt Test calls this before each test function and each data row, so counts of recorded boxes and
// opened addresses start from zero every time.
void TestMsgHistoryShowBox::init() {
    m_fixture.clearRecords();
}

// Uses a box of its own, since the shared one has had conversations set and would no longer show
// the state of a first showing.
void TestMsgHistoryShowBox::widgetTree() {
    CMsgHistoryShowBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The first show enters the empty state: the logo panel alone.
    QCOMPARE(box.state(), 4);
    QVERIFY(box.logoPanel()->isVisible());
    QVERIFY(!box.loadingGif()->isVisible());
    QVERIFY(!box.stateLabel()->isVisible());
    QCOMPARE(box.pageSize(), 20);
    QCOMPARE(box.messageTab()->text(), QStringLiteral("消息"));
    QCOMPARE(box.fileTab()->text(), QStringLiteral("文件"));
    QCOMPARE(box.pictureTab()->text(), QStringLiteral("图片"));
    QCOMPARE(box.searchButton()->text(), QStringLiteral("搜索"));
    QCOMPARE(box.searchButton()->toolTip(), QStringLiteral("点击搜索"));
    QCOMPARE(box.searchButton()->size(), QSize(37, 20));
    QCOMPARE(box.searchBar()->size(), QSize(131, 20));
    QCOMPARE(box.searchBar()->toolTip(), QStringLiteral("请输入搜索关键字"));
    QCOMPARE(box.calendarButton()->toolTip(), QStringLiteral("按消息查看消息记录"));
    QCOMPARE(box.dateText(), QDate::currentDate().toString("yyyy-MM-dd"));
    const QStringList tips = {box.firstButton()->toolTip(), box.prevButton()->toolTip(),
                              box.nextButton()->toolTip(), box.lastButton()->toolTip()};
    QCOMPARE(tips, (QStringList{"第一页", "上一页", "下一页", "最后页"}));
    for (CPushButton* b : {box.firstButton(), box.prevButton(), box.nextButton(), box.lastButton()}) {
        QVERIFY(b->text().isEmpty());
        // Fixed to the skin's picture.
        QVERIFY(b->width() > 0 && b->width() == b->minimumWidth() && b->width() == b->maximumWidth());
    }
    // The column header is itself a file row, found by its object name, with column titles in the
    // labels that otherwise hold a file's details.
    auto* header = box.findChild<CHistoryFileItem*>(QStringLiteral("fileHeader"));
    QVERIFY(header);
    QCOMPARE(header->height(), 30);
    QCOMPARE(header->senderLabel()->text(), QStringLiteral("发布人"));
    QCOMPARE(box.pictureView()->viewMode(), QListView::IconMode);
    QCOMPARE(box.pictureView()->spacing(), 35);
    // Without a conversation a load finds nothing.
    box.goPage(4);
    QCOMPARE(box.state(), 2);
    QCOMPARE(box.stateLabel()->text(), QStringLiteral("无法找到匹配的结果"));
    QVERIFY(box.stateLabel()->isVisible());
    QVERIFY(!box.logoPanel()->isVisible());
    // Set by hand, because a load is over by the time the call that started it returns, and the
    // loading state could not be caught in between.
    box.showState(1);
    QCOMPARE(box.stateLabel()->text(), QStringLiteral("正在加载,请稍候..."));
    QVERIFY(box.loadingGif()->isVisible());
}

// Setting the conversation stands for "newest"; the other steps are real clicks, so a button that
// is wrongly disabled makes the step do nothing and the expected rows fail to appear.
void TestMsgHistoryShowBox::page(CMsgHistoryShowBox& box, const QString& step) {
    if (step == "newest") {
        box.setSession(QStringLiteral("u2"), 0);
    } else if (step == "prev") {
        QTest::mouseClick(box.prevButton(), Qt::LeftButton);
    } else if (step == "next") {
        QTest::mouseClick(box.nextButton(), Qt::LeftButton);
    } else if (step == "first") {
        QTest::mouseClick(box.firstButton(), Qt::LeftButton);
    } else if (step == "last") {
        QTest::mouseClick(box.lastButton(), Qt::LeftButton);
    }
}

void TestMsgHistoryShowBox::paging_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("firstNumber");
    QTest::addColumn<int>("lastNumber");
    // The states as these tests meet them: 0 is a filled list, 1 loading, 2 nothing found, 3
    // search hits and 4 the logo panel.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("enabled");
    // Equal times on both sides of an anchor are reached (m25/m26, m20/m21);
    // the withdrawn message never shows; short pages mark nothing.
    QTest::newRow("newest") << "newest" << 26 << 45 << 0 << "1100";
    // With 45 texts and pages of 20, the newest page is 26 to 45, the one before it 6 to 25, and
    // the oldest keeps the remaining 1 to 5.
    QTest::newRow("previous") << "newest,prev" << 6 << 25 << 0 << "1111";
    QTest::newRow("short oldest page") << "newest,prev,prev" << 1 << 5 << 0 << "1111";
    // Only an empty page tells the box that it has reached the end: the short page before it
    // leaves the four buttons enabled, and this one turns off first and previous. The numbers 0
    // and 0 stand for no rows.
    QTest::newRow("past the oldest") << "newest,prev,prev,prev" << 0 << 0 << 2 << "0011";
    // After the empty page the box goes on from the oldest message, m01, and not from m05, the end
    // of the last page shown. The anchor itself is not repeated, so the page runs from m02 to m21.
    QTest::newRow("next after the oldest") << "newest,prev,prev,prev,next" << 2 << 21 << 0
                                           << "1111";
    QTest::newRow("first page") << "newest,first" << 1 << 20 << 0 << "0011";
    // Has to start at m21 although it shares its time with m20, the last row of the page before.
    QTest::newRow("next of the first") << "newest,first,next" << 21 << 40 << 0 << "1111";
    QTest::newRow("last page") << "newest,first,last" << 26 << 45 << 0 << "1100";
}

void TestMsgHistoryShowBox::paging() {
    QFETCH(QString, steps);
    QFETCH(int, firstNumber);
    QFETCH(int, lastNumber);
    QFETCH(int, state);
    QFETCH(QString, enabled);
    CMsgHistoryShowBox& box = *m_box;
    // The steps run one after the other on the shared box, and only the outcome of the last one is
    // compared.
    for (const QString& step : steps.split(',')) {
        page(box, step);
    }
    QCOMPARE(box.state(), state);
    QCOMPARE(buttons(box), enabled);
    QStringList expected;
    // A first number of 0 keeps the loop from running, so the expected list stays empty.
    for (int i = firstNumber; firstNumber > 0 && i <= lastNumber; ++i) {
        expected << mid(i);
    }
    QCOMPARE(rowIds(box.messageView()), expected);
    // The first and last record are compared only when rows are shown, because an empty page keeps
    // an anchor from earlier, as the row "next after the oldest" relies on.
    if (!expected.isEmpty()) {
        QCOMPARE(box.firstRecord(), expected.first());
        QCOMPARE(box.lastRecord(), expected.last());
        QCOMPARE(dateRows(box.messageView()), 1);
        QVERIFY(box.messageView()->isVisible());
    }
}

void TestMsgHistoryShowBox::emptyAndShortConversations() {
    CMsgHistoryShowBox& box = *m_box;
    box.setSession(QStringLiteral("nobody"), 0);
    QCOMPARE(box.state(), 2);
    QVERIFY(box.stateLabel()->isVisible());
    QCOMPARE(box.stateLabel()->text(), QStringLiteral("无法找到匹配的结果"));
    // Loading the newest page sets these buttons whatever it finds: an unknown conversation gets
    // the same "1100" as one with messages.
    QCOMPARE(buttons(box), QStringLiteral("1100"));

    box.setSession(QStringLiteral("u3"), 0);
    QCOMPARE(rowIds(box.messageView()), (QStringList{"s1", "s2", "s3", "s4", "s5"}));
    QCOMPARE(buttons(box), QStringLiteral("1100"));
    // Previous is enabled although the five messages are all on show; the click finds nothing
    // older, and only then do first and previous go off.
    QTest::mouseClick(box.prevButton(), Qt::LeftButton);
    QCOMPARE(box.state(), 2);
    QVERIFY(box.messageView()->rows().isEmpty());
    QCOMPARE(buttons(box), QStringLiteral("0011"));
    QTest::mouseClick(box.nextButton(), Qt::LeftButton);
    // "s1" is the anchor left by the empty page, so next starts behind it and shows four of the
    // five messages.
    QCOMPARE(rowIds(box.messageView()), (QStringList{"s2", "s3", "s4", "s5"}));
    QCOMPARE(box.state(), 0);
}

void TestMsgHistoryShowBox::tabsKeepTheirState() {
    CMsgHistoryShowBox& box = *m_box;
    box.setSession(QStringLiteral("u2"), 0);
    // Moves tab 0 away from its newest page, so that rows and buttons kept for it can be told from
    // freshly loaded ones.
    QTest::mouseClick(box.prevButton(), Qt::LeftButton);
    QCOMPARE(buttons(box), QStringLiteral("1111"));
    const QStringList messages = rowIds(box.messageView());

    // "u2" has no files: the tab loads on its first showing and finds none.
    box.selectTab(1);
    QCOMPARE(box.state(), 2);
    // Searching belongs to the message tab: its bar and button are hidden on the file tab and come
    // back with tab 0.
    QVERIFY(!box.searchBar()->isVisible());
    QVERIFY(!box.searchButton()->isVisible());
    QCOMPARE(buttons(box), QStringLiteral("1100"));
    box.selectTab(0);
    QVERIFY(box.searchBar()->isVisible());
    QCOMPARE(rowIds(box.messageView()), messages);
    QCOMPARE(buttons(box), QStringLiteral("1111"));

    // A new conversation starts over on tab 0; the other tabs load when shown.
    box.setSession(QStringLiteral("u4"), 0);
    box.selectTab(1);
    QCOMPARE(box.state(), 0);
    QVERIFY(box.fileView()->isVisible());
    QCOMPARE(rowIds(box.fileView()), (QStringList{"f1", "f2"}));
    QCOMPARE(buttons(box), QStringLiteral("1100"));
    // The rows stay the same, as both files fit on one page, but the buttons turn from "1100" to
    // "0011". This makes tab 1 differ from tab 2, so coming back to it below shows that its own
    // buttons were kept.
    QTest::mouseClick(box.firstButton(), Qt::LeftButton);
    QCOMPARE(buttons(box), QStringLiteral("0011"));
    box.selectTab(2);
    QCOMPARE(rowIds(box.pictureView()), (QStringList{"i1", "i2", "i3"}));
    QCOMPARE(buttons(box), QStringLiteral("1100"));
    box.selectTab(1);
    QCOMPARE(buttons(box), QStringLiteral("0011"));
    QCOMPARE(rowIds(box.fileView()), (QStringList{"f1", "f2"}));
}

// Finds a row and has it built at once, so the caller need not wait for it to be displayed. Gives
// null for an unknown id.
CHistoryItem* TestMsgHistoryShowBox::shownRow(CHistoryView* view, const QString& id) {
    CHistoryItem* row = view->rowById(id);
    if (row) {
        row->ensureBuilt();
    }
    return row;
}

void TestMsgHistoryShowBox::rowsByKind() {
    CMsgHistoryShowBox& box = *m_box;
    box.setSession(QStringLiteral("u4"), 0);
    CHistoryView* view = box.messageView();
    // Voice and video give no row, but the video's day still gets its date row.
    QCOMPARE(rowIds(view), (QStringList{"t1", "f1", "f2", "i1", "i2", "i3", "p1", "t2", "t3"}));
    // The first of December, the second, and the day of "v1", which has a date row with no message
    // under it.
    QCOMPARE(dateRows(view), 3);
    auto* date = qobject_cast<CHistoryTimeItem*>(view->rowAt(0));
    QVERIFY(date);
    QVERIFY(date->dateText().startsWith(QStringLiteral("2026-12-01 ")));

    auto* text = qobject_cast<CHistoryMsgItem*>(view->rowById("t1"));
    // The kinds checked here are 2 for a text, 4 for a file and 5 for a picture.
    QCOMPARE(text->rowKind(), 2);
    QCOMPARE(text->name(), QStringLiteral("张三"));
    QCOMPARE(text->time(), timeFromMs(kHistoryBase + 1000).toString("hh:mm:ss"));
    // Outside text stays text; the face is a picture.
    QVERIFY(text->content().contains("&lt;b&gt;"));
    QVERIFY(text->content().contains("<img"));

    auto* file = qobject_cast<CHistoryMsgItem*>(view->rowById("f1"));
    QCOMPARE(file->rowKind(), 4);
    QCOMPARE(file->fileName(), QStringLiteral("报告.pdf"));
    QCOMPARE(file->fileSize(), fileSizeText(2048));

    // Shown when neither the full picture nor a thumbnail is on the disk, as for "i3". A position
    // has a fixed map picture instead.
    const QString placeholder = QStringLiteral("://Image/SessionView/defualt_img.png");
    auto* full = qobject_cast<CHistoryMsgItem*>(view->rowById("i1"));
    QCOMPARE(full->rowKind(), 5);
    // The row shows the thumbnail even though the full picture is there too.
    QCOMPARE(full->picture(), historyImageDir(true) + "/imgFull.png");
    QCOMPARE(qobject_cast<CHistoryMsgItem*>(view->rowById("i3"))->picture(), placeholder);
    auto* position = qobject_cast<CHistoryMsgItem*>(view->rowById("p1"));
    QCOMPARE(position->caption(), QStringLiteral("北京市海淀区"));
    QCOMPARE(position->picture(), QStringLiteral("://Image/SessionView/defualt_map.png"));

    box.selectTab(1);
    auto* present = qobject_cast<CHistoryFileItem*>(box.fileView()->rowById("f1"));
    auto* gone = qobject_cast<CHistoryFileItem*>(box.fileView()->rowById("f2"));
    // The error mark follows the disk: "f1" points to a file that was written, "f2" to a path that
    // never was.
    QVERIFY(!present->isErrorVisible());
    QVERIFY(gone->isErrorVisible());
    QCOMPARE(present->timeLabel()->text(), QStringLiteral("2026-12-01"));
    box.selectTab(2);
    auto* tile = qobject_cast<CHistoryImageItem*>(box.pictureView()->rowById("i2"));
    QCOMPARE(tile->caption(), timeFromMs(kHistoryBase + 86400000 + 1000).toString("yyyy-MM-dd hh:mm"));
    QCOMPARE(tile->picture(), historyImageDir(true) + "/imgThumb.png");
    QCOMPARE(qobject_cast<CHistoryImageItem*>(box.pictureView()->rowById("i3"))->picture(),
             placeholder);
    QCOMPARE(dateRows(box.pictureView()), 0);
}

void TestMsgHistoryShowBox::search_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("hits");
    // Counted in "t1" only, so rows whose hits do not include it expect 0 here.
    QTest::addColumn<int>("marks");  // highlighted pieces in t1
    QTest::addColumn<bool>("faceIntact");
    // Finding and highlighting treat case differently: "world" finds the "WORLD" of "t1", but
    // marks nothing in it, as marking needs the exact letters. The next row marks one piece.
    QTest::newRow("ASCII case ignored, highlight exact") << "world" << QStringList{"t1", "t2"} << 0
                                                         << true;
    QTest::newRow("upper case") << "WORLD" << QStringList{"t1", "t2"} << 1 << true;
    // The face in "t1" is turned into an image tag, which contains "img" as well; only the "img"
    // in the text may be marked.
    QTest::newRow("img beside a face") << "img" << QStringList{"t1"} << 1 << true;
    QTest::newRow("percent is literal") << "0%" << QStringList{"t1", "t3"} << 1 << true;
    // Taken as wildcards, the two signs would match any text that is not empty. Taken literally
    // they occur only in "50%_off".
    QTest::newRow("underscore is literal") << "%_" << QStringList{"t3"} << 0 << true;
    QTest::newRow("markup characters as text") << "<b>" << QStringList{"t1"} << 1 << true;
    QTest::newRow("file title") << "报告" << QStringList{"f1"} << 0 << true;
    QTest::newRow("nothing") << "不存在" << QStringList{} << 0 << true;
}

void TestMsgHistoryShowBox::search() {
    QFETCH(QString, keyword);
    QFETCH(QStringList, hits);
    QFETCH(int, marks);
    QFETCH(bool, faceIntact);
    CMsgHistoryShowBox& box = *m_box;
    box.setSession(QStringLiteral("u4"), 0);
    box.searchBar()->setText(keyword);
    QTest::mouseClick(box.searchButton(), Qt::LeftButton);
    // Paging is switched off by a search whether it finds something or not, so this is checked
    // before the two cases part.
    QCOMPARE(buttons(box), QStringLiteral("0000"));
    if (hits.isEmpty()) {
        QCOMPARE(box.state(), 2);
        QVERIFY(box.stateLabel()->isVisible());
        return;
    }
    QCOMPARE(box.state(), 3);
    QVERIFY(box.searchView()->isVisible());
    QVERIFY(!box.messageView()->isVisible());
    QCOMPARE(rowIds(box.searchView()), hits);
    // Skipped for searches that do not find "t1"; for them the list of hits is the whole check.
    if (auto* t1 = qobject_cast<CHistoryMsgItem*>(box.searchView()->rowById("t1"))) {
        const QString html = t1->content();
        QCOMPARE(html.count(QStringLiteral("background:#ffff00")), marks);
        if (faceIntact) {
            QRegularExpression image(QStringLiteral("<img [^>]*>"));
            // The face's image tag must still be whole. A "span" inside it would mean that the
            // highlighting had been put into the tag's own text.
            const QRegularExpressionMatch m = image.match(html);
            QVERIFY2(m.hasMatch(), qPrintable(html));
            QVERIFY2(!m.captured().contains("span"), qPrintable(html));
        }
    }
}

void TestMsgHistoryShowBox::emptiedKeywordAndHitContext() {
    CMsgHistoryShowBox& box = *m_box;
    box.setSession(QStringLiteral("u2"), 0);
    const QStringList newest = rowIds(box.messageView());
    box.searchBar()->setText(QStringLiteral("第3"));
    // The return key in the field must start the search just as the button does.
    QTest::keyClick(static_cast<QWidget*>(box.searchBar()->lineEdit()), Qt::Key_Return);
    QCOMPARE(box.state(), 3);
    QCOMPARE(rowIds(box.searchView()).size(), 1 + 10);  // 第3, 第30 … 第39
    // Emptying the keyword brings the list back as it was, buttons disabled.
    box.clearSearchText();
    QCOMPARE(box.state(), 0);
    QVERIFY(box.messageView()->isVisible());
    QCOMPARE(rowIds(box.messageView()), newest);
    QCOMPARE(buttons(box), QStringLiteral("0000"));

    // Double-clicking a hit: ten before, the hit, nine after, hit selected.
    box.searchBar()->setText(QStringLiteral("第15条"));
    box.onSearchBtnClicked();
    QCOMPARE(rowIds(box.searchView()), QStringList{mid(15)});
    CHistoryItem* hit = shownRow(box.searchView(), mid(15));
    QVERIFY(hit);
    QSignalSpy doubled(box.searchView(), &CHistoryView::itemDoubleClicked);
    // The signal is sent by hand with the hit's id, which spares the test from finding the row's
    // place on the screen.
    emit box.searchView()->itemDoubleClicked(mid(15));
    QCOMPARE(box.state(), 0);
    QVERIFY(box.searchText().isEmpty());
    QStringList around;
    // Ten before m15 are m05 to m14 and nine after it are m16 to m24, together with the hit a full
    // page of 20.
    for (int i = 5; i <= 24; ++i) {
        around << mid(i);
    }
    QCOMPARE(rowIds(box.messageView()), around);
    QCOMPARE(box.messageView()->selectedRows().size(), 1);
    QCOMPARE(box.messageView()->selectedRows().first()->itemId(), mid(15));
    // The hit may have older and newer neighbours, so the buttons that the search had disabled are
    // enabled again.
    QCOMPARE(buttons(box), QStringLiteral("1111"));
    QCOMPARE(box.firstRecord(), mid(5));
    QCOMPARE(box.lastRecord(), mid(24));
    // A date row has no id: nothing happens.
    box.onItemDoubleClicked(QString());
    QCOMPARE(rowIds(box.messageView()), around);
}

void TestMsgHistoryShowBox::dateJump_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QStringList>("ids");
    // The list ends at "t3" because the video of the day after gives no row.
    QTest::newRow("day with messages") << 0 << QDate(2026, 12, 2)
                                       << QStringList{"i2", "i3", "p1", "t2", "t3"};
    // A jump shows the chosen day alone: "i2" and "i3" are later pictures of the same conversation
    // and must not follow "i1".
    QTest::newRow("pictures of the day") << 2 << QDate(2026, 12, 1) << QStringList{"i1"};
    // This day lies before the oldest message. The box says that nothing was found and does not
    // move on to the next day that has messages.
    QTest::newRow("empty day") << 0 << QDate(2026, 11, 30) << QStringList{};
}

void TestMsgHistoryShowBox::dateJump() {
    QFETCH(int, tab);
    QFETCH(QDate, date);
    QFETCH(QStringList, ids);
    CMsgHistoryShowBox& box = *m_box;
    box.setSession(QStringLiteral("u4"), 0);
    box.selectTab(tab);
    QTest::mouseClick(box.calendarButton(), Qt::LeftButton);
    QTRY_VERIFY(box.calendar() && box.calendar()->isVisible());
    CCalendarWidget* calendar = box.calendar();
    // Opens just above the button.
    const QPoint button = box.calendarButton()->mapToGlobal(QPoint(0, 0));
    QCOMPARE(calendar->pos(), QPoint(button.x() - 1, button.y() - calendar->height() - 2));
    // Choosing a day also closes the calendar for good. The QPointer becomes null when it is
    // deleted, which happens some time after the signal, hence the wait.
    QPointer<CCalendarWidget> watch(calendar);
    emit calendar->clicked(date);
    QTRY_VERIFY(!watch);
    QCOMPARE(box.dateText(), date.toString("yyyy-MM-dd"));
    // Taken from the current view, as the jump applies to whichever tab is open.
    QCOMPARE(rowIds(box.currentView()), ids);
    if (ids.isEmpty()) {
        QCOMPARE(box.state(), 2);
        QCOMPARE(buttons(box), QStringLiteral("0000"));
    } else {
        QCOMPARE(box.state(), 0);
        QCOMPARE(buttons(box), QStringLiteral("1111"));
        QCOMPARE(box.firstRecord(), ids.first());
        QCOMPARE(box.lastRecord(), ids.last());
    }
}

void TestMsgHistoryShowBox::menuEntries_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("entries");
    const QStringList del{"删除"};
    QTest::newRow("text") << 0 << "t1" << QStringList{"复制", "删除"};
    // Saving and opening the folder need the file on the disk, so "f2", whose file is gone, offers
    // only the deletion.
    QTest::newRow("file on disk") << 0 << "f1" << QStringList{"另存为", "删除", "打开文件夹"};
    QTest::newRow("file gone") << 0 << "f2" << del;
    QTest::newRow("picture with full file") << 0 << "i1" << QStringList{"复制", "另存为", "删除"};
    // Copying is offered even with only a thumbnail, but saving is not. Choosing copy then brings
    // a notice, as copyAndSave() checks.
    QTest::newRow("picture, thumbnail only") << 0 << "i2" << QStringList{"复制", "删除"};
    QTest::newRow("position") << 0 << "p1" << del;
    QTest::newRow("file tab row") << 1 << "f1" << QStringList{"另存为", "删除", "打开文件夹"};
    QTest::newRow("picture tile") << 2 << "i1" << QStringList{"复制", "另存为", "删除"};
}

void TestMsgHistoryShowBox::menuEntries() {
    QFETCH(int, tab);
    QFETCH(QString, id);
    QFETCH(QStringList, entries);
    CMsgHistoryShowBox& box = *m_box;
    box.setSession(QStringLiteral("u4"), 0);
    box.selectTab(tab);
    CHistoryView* view = box.currentView();
    // The menu works on the view's context row. Setting it directly replaces the right click that
    // would choose it.
    view->setContextItem(shownRow(view, id));
    VisibleMenuProbe probe;
    // The entries are compared as a list, so their order counts as well.
    QCOMPARE(probe.run([&box] { box.onItemContextMenu(); }), entries);
    // A date row gets no menu.
    if (tab == 0) {
        view->setContextItem(view->rowAt(0));
        probe.run([&box] { box.onItemContextMenu(); });
        QVERIFY(!probe.opened());
    }
}

void TestMsgHistoryShowBox::copyAndSave() {
    CMsgHistoryShowBox& box = *m_box;
    box.setSession(QStringLiteral("u4"), 0);
    CHistoryView* view = box.messageView();
    VisibleMenuProbe probe;

    // A text row with no selection is copied whole.
    view->setContextItem(shownRow(view, "t2"));
    probe.run([&box] { box.onItemContextMenu(); }, QStringLiteral("复制"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("world peace"));

    // A picture with its full file: the picture goes to the clipboard.
    QApplication::clipboard()->clear();
    view->setContextItem(shownRow(view, "i1"));
    box.onActionCopy(false);
    // The picture does not have to reach the clipboard at once, so it is awaited; the text above
    // is there directly after the menu closes.
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::clipboard()->image().isNull(), 30000);
    QVERIFY(m_fixture.boxes.isEmpty());
    view->setContextItem(shownRow(view, "i2"));
    box.onActionCopy(false);
    QCOMPARE(m_fixture.boxes.size(), 1);
    QCOMPARE(m_fixture.boxes.first().title, QStringLiteral("提示:"));
    QCOMPARE(m_fixture.boxes.first().text, QStringLiteral("图片尚未下载!"));

    // Save as: a picture's name loses its "-"; the dialog starts in the home
    // folder, later in the folder chosen last.
    QTemporaryDir target;
    QStringList asked;
    // Stands in for the save dialog: notes what it was asked and answers with a file of the
    // suggested name in the target folder. It holds references to local variables, so it has to be
    // replaced before this function returns.
    SessionWinDialogs::setSaveAnswer(
        [&](const QString& caption, const QString& suggested, const QString& filter) {
            asked << caption + "|" + suggested + "|" + filter;
            return target.filePath(QFileInfo(suggested).fileName());
        });
    // Forgets any folder chosen earlier, so the first dialog must fall back to the home folder.
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.defaultFileSaves.clear(); });
    view->setContextItem(shownRow(view, "f1"));
    box.onActionSave(false);
    // Caption, suggested path and filter in one string; the filter is the file's ending without
    // its dot.
    QCOMPARE(asked.value(0), "另存为|" + QDir::homePath() + "/报告.pdf|pdf");
    QVERIFY(QFile::exists(target.filePath("报告.pdf")));
    // The folder is remembered with a closing slash, and the next suggestion is built on it.
    QCOMPARE(toQString(orvel()->config()->userConfig.values().defaultFileSaves),
             target.path() + "/");
    view->setContextItem(shownRow(view, "i1"));
    box.onActionSave(false);
    QCOMPARE(asked.value(1), "另存为|" + target.path() + "/imgFull.png|png");
    QVERIFY(QFile::exists(target.filePath("imgFull.png")));

    // A source that went away is told, and the folder is still kept.
    QVERIFY(m_fixture.boxes.size() == 1);
    view->setContextItem(shownRow(view, "f2"));
    box.onActionSave(false);
    QCOMPARE(m_fixture.boxes.size(), 2);
    QCOMPARE(m_fixture.boxes.last().text, QStringLiteral("文件已不存在,无法另存!"));
    // A cancelled dialog changes nothing.
    SessionWinDialogs::setSaveAnswer([](const QString&, const QString&, const QString&) {
        // An empty path means that the user cancelled. Neither the file nor the remembered folder
        // may change then.
        return QString();
    });
    view->setContextItem(shownRow(view, "f1"));
    box.onActionSave(false);
    QCOMPARE(toQString(orvel()->config()->userConfig.values().defaultFileSaves),
             target.path() + "/");
    // Takes the test's answer away again, so that it does not reach into later tests.
    SessionWinDialogs::setSaveAnswer({});
}

void TestMsgHistoryShowBox::deleteContextOrSelection() {
    // Own messages, as deleting changes the store.
    for (int i = 1; i <= 4; ++i) {
        QVERIFY(storeHistoryMessage({"u5", QStringLiteral("d%1").arg(i), kHistoryBase + i * 1000,
                                     MsgTypeText, QStringLiteral("删%1").arg(i)}));
    }
    CMsgHistoryShowBox& box = *m_box;
    box.setSession(QStringLiteral("u5"), 0);
    CHistoryView* view = box.messageView();
    view->clearSelection();
    // Selects "d1" and "d2", so that one right click can fall outside the selection and one inside
    // it.
    view->listItemFor(view->rowById("d1"))->setSelected(true);
    view->listItemFor(view->rowById("d2"))->setSelected(true);
    // A right click outside the selection deletes that row alone.
    view->setContextItem(view->rowById("d4"));
    box.onActionDel(false);
    // Only "d4" is gone. The selection was left alone, and the second deletion depends on it.
    QCOMPARE(rowIds(view), (QStringList{"d1", "d2", "d3"}));
    // A right click inside it deletes the selection.
    view->setContextItem(view->rowById("d2"));
    box.onActionDel(false);
    QCOMPARE(rowIds(view), QStringList{"d3"});
    // The day's date row stays; the store lost the three.
    QCOMPARE(dateRows(view), 1);
    // Loading the conversation again shows that the messages left the store and not just the view.
    box.setSession(QStringLiteral("u5"), 0);
    QCOMPARE(rowIds(view), QStringList{"d3"});
    CMessage gone;
    QVERIFY(!box.loadMessage(&gone, "d1"));
    // "d3" exists, but without a place to put the message the call reports failure.
    QVERIFY(!box.loadMessage(nullptr, "d3"));
}

// The store refuses the deletes and the kept writes' file cannot take them
// (another process holds it): the rows stay, and the user is told how many
// texts were not deleted and why.
void TestMsgHistoryShowBox::deleteNothingHolds() {
    for (int i = 1; i <= 3; ++i) {
        QVERIFY(storeHistoryMessage({"u6", QStringLiteral("k%1").arg(i), kHistoryBase + i * 1000,
                                     MsgTypeText, QStringLiteral("留%1").arg(i)}));
    }
    CMsgHistoryShowBox& box = *m_box;
    box.setSession(QStringLiteral("u6"), 0);
    CHistoryView* view = box.messageView();
    view->clearSelection();
    for (const char* id : {"k1", "k2", "k3"}) {
        view->listItemFor(view->rowById(id))->setSelected(true);
    }
    // The context row is one of the three selected, so the deletion is asked for all of them.
    view->setContextItem(view->rowById("k2"));

    CDataManager* data = CDataManager::instance();
    QVERIFY(data);
    QTemporaryDir other;
    const QString held = other.filePath(QStringLiteral("keptwrites.db"));
    QFile holder(held);
    QVERIFY(holder.open(QIODevice::ReadWrite));
    // The lock belongs to this opened handle, so another opening of the same file is refused it
    // even within one process. That lets the test play the part of the other process. It has to be
    // held before the kept writes are opened on the file.
    QCOMPARE(::flock(holder.handle(), LOCK_EX | LOCK_NB), 0);
    data->keptWrites.open(toUnicode(held));
    CSqlConnection::setStoreFaultsForTests(true, true);
    // Remembered so that exactly one notice can be expected for the three refused texts, not one
    // for each.
    const int boxes = m_fixture.boxes.size();
    box.onActionDel(false);
    // Switched off straight after the deletion, so that the steps below meet a working store
    // again.
    CSqlConnection::setStoreFaultsForTests(false);
    // Had a deletion been kept for later, it would be carried out now and the rows would be
    // missing after the reload below. That they are still there shows that nothing was kept.
    data->redoKeptWrites();

    QCOMPARE(rowIds(view), (QStringList{"k1", "k2", "k3"}));
    QCOMPARE(m_fixture.boxes.size(), boxes + 1);
    QCOMPARE(m_fixture.boxes.last().title, QStringLiteral("提示"));
    QCOMPARE(m_fixture.boxes.last().text, deleteRefusedTip(3));
    // Fixes the number at the start of the text itself; the line above compares only with what
    // deleteRefusedTip() returns.
    QVERIFY(m_fixture.boxes.last().text.startsWith(QStringLiteral("3 条消息未能删除")));
    box.setSession(QStringLiteral("u6"), 0);
    QCOMPARE(rowIds(view), (QStringList{"k1", "k2", "k3"}));
}

void TestMsgHistoryShowBox::opening() {
    CMsgHistoryShowBox& box = *m_box;
    box.setSession(QStringLiteral("u4"), 0);
    // A file on the disk opens through the desktop services.
    box.onItemClicked(QStringLiteral("f1"));
    QCOMPARE(m_fixture.urls.opened.size(), 1);
    QCOMPARE(m_fixture.urls.opened.first(),
             QUrl::fromLocalFile(m_files.filePath(QStringLiteral("报告.pdf"))));
    // A missing file is told; nothing opens.
    box.onItemClicked(QStringLiteral("f2"));
    QCOMPARE(m_fixture.boxes.size(), 1);
    QCOMPARE(m_fixture.boxes.first().title, QStringLiteral("提示"));
    QCOMPARE(m_fixture.boxes.first().text, QStringLiteral("文件尚未下载！"));
    QCOMPARE(m_fixture.boxes.first().parent, static_cast<QWidget*>(&box));
    // Still the one address from "f1": the missing file was not handed to the desktop.
    QCOMPARE(m_fixture.urls.opened.size(), 1);
    // A position opens its web page only.
    box.onItemClicked(QStringLiteral("p1"));
    QCOMPARE(m_fixture.urls.opened.size(), 2);
    QVERIFY(QStringList({"http", "https"}).contains(m_fixture.urls.opened.last().scheme()));
    QVERIFY(m_fixture.urls.opened.last().toString().contains("client/location.html?"));
    // A text row opens nothing; an unknown id neither.
    box.onItemClicked(QStringLiteral("t1"));
    box.onItemClicked(QStringLiteral("zz"));
    // The count is unchanged from the position's page, so neither of the two clicks opened
    // anything.
    QCOMPARE(m_fixture.urls.opened.size(), 2);
}

void TestMsgHistoryShowBox::rules_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("expected");
    // The expected text is compared character by character, so the spaces in this tag have to
    // match those that highlightKeyword() writes.
    const QString s = QStringLiteral("<span  style=\" background:#ffff00;\">%1</span>");
    QTest::newRow("plain") << "a cat" << "cat" << "a " + s.arg("cat");
    QTest::newRow("inside a tag untouched") << "<img src=\"img.png\"/>img" << "img"
                                            << "<img src=\"img.png\"/>" + s.arg("img");
    // The keyword is plain text and the row is HTML, so "<" has to meet "&lt;" as one character.
    // The mark encloses the entity whole; a tag put in its middle would break it.
    QTest::newRow("entity kept whole") << "&lt;b&gt; amp" << "<b" << s.arg("&lt;b") + "&gt; amp";
    // The text shown is a single "&". The letters "amp" are only the entity's name and give no
    // match.
    QTest::newRow("no match in an entity name") << "&amp;" << "amp" << "&amp;";
    QTest::newRow("case-sensitive") << "Cat cat" << "cat" << "Cat " + s.arg("cat");
    QTest::newRow("empty keyword") << "x" << "" << "x";
}

void TestMsgHistoryShowBox::rules() {
    QFETCH(QString, html);
    QFETCH(QString, keyword);
    QFETCH(QString, expected);
    QCOMPARE(highlightKeyword(html, keyword), expected);
    // Local midnight of the zone, not of the machine.
    const QTimeZone shanghai("Asia/Shanghai");
    // Shanghai is eight hours ahead of UTC, so its midnight comes 8 * 3600 = 28800 seconds before
    // the UTC midnight of the same date, 1796169600.
    QCOMPARE(dayStartSeconds(QDate(2026, 12, 2), shanghai), qint64(1796169600) - 8 * 3600);
    QCOMPARE(dayStartSeconds(QDate(2026, 12, 2), QTimeZone::utc()), qint64(1796169600));
}

QTEST_MAIN(TestMsgHistoryShowBox)
#include "tst_msghistoryshowbox.moc"
