// The chat window offscreen, without a logged-in user: its widget tree and
// look, the title with its count, the member strip and panel, the tool bar's
// grip, the editor area's colours and no-permission state, faces, drops,
// the send keys on the window, the see-more row after pages (the 9/10 rule)
// and which windows the UI events reach.
#include <QCheckBox>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QTest>

#include "Orvel/core/DataList.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/DisplayTexts.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/WindowAlert.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/capture/CatchScreenOption.h"
#include "UI/chat/BaseSessionWin.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/FaceWin.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/chat/SessionRichItem.h"
#include "UI/chat/SessionSeeMoreItem.h"
#include "UI/chat/SessionView.h"
#include "UI/chat/SessionWin.h"
#include "UI/chat/TextEdit.h"
#include "UI/settings/QuickReplyWin.h"
#include "UI/chat/ToolLayout.h"

namespace {

// Records what the base hands to the concrete window's hooks.
class RecordingWin : public CBaseSessionWin {
public:
    // Bare file names, without their directory, so a test can compare them while its files lie in
    // a temporary directory.
    QStringList insertedFiles;
    // One entry per hook call, in order, so the list shows both the heights reported and how often
    // the hook ran.
    QList<int> heights;
    void onInsertFile(QString path) override { insertedFiles << QFileInfo(path).fileName(); }
    void onEditLayoutHeightChanged(int h) override { heights << h; }
};

// Installs itself as the window alert for as long as it lives and takes itself out again on
// destruction. Create it before the window under test: locals are destroyed in reverse, so the
// window goes while the alert is still installed.
class RecordingAlert : public IWindowAlert {
public:
    RecordingAlert() { setWindowAlert(this); }
    ~RecordingAlert() override { setWindowAlert(nullptr); }
    int starts = 0;
    int stops = 0;
    void start(QWidget*, int, int) override { ++starts; }
    void stop(QWidget*) override { ++stops; }
};

// Asks the style manager for the colour instead of grabbing pixels, so it also works on a window
// that has not been shown.
QColor backgroundOf(QWidget* widget) {
    const CStyleManager style(widget);
    return style.backgroundColor();
}

// Delivers one mouse event synchronously to exactly this widget. The button is the one that caused
// the event and buttons are those held after it: a press passes the button in both, a drag move
// passes NoButton with the held button, a release passes the button with none held. The local
// point may lie outside the widget, as it does in a drag that leaves it.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Walks every block and its fragments and counts those with an image format. A fragment is a run
// of one character format, so two identical pictures side by side could count as one; the tests
// here insert differing pictures or a single one.
int imageCount(QTextDocument* document) {
    int count = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            count += it.fragment().charFormat().isImageFormat() ? 1 : 0;
        }
    }
    return count;
}

// A page of text messages of one conversation, oldest first.
CDataList* page(const QString& conversation, int count, int firstNumber, int status = 2) {
    // The caller owns the returned list; the tests hold it in a unique_ptr.
    auto* list = new CDataList;
    for (int i = 0; i < count; ++i) {
        auto* message = new CMessage;
        // Ids run on from firstNumber: page(c, 3, 500) holds m500, m501 and m502. Tests that feed
        // several pages give each its own number range, so an id tells which page a row came from.
        message->id = toUnicode(QStringLiteral("m%1").arg(firstNumber + i));
        message->sourceId = toUnicode(conversation);
        message->targetId = L"me";
        // Every message starts as one from the conversation to "me". A test that needs an outgoing
        // one clears this flag on that element itself.
        message->des = true;
        message->belong = ConversationUser;
        message->status = status;
        // Times rise by one second per message in the same order as the ids, so list order and
        // time order agree.
        message->time = 1700000000000LL + qint64(firstNumber + i) * 1000;
        auto* text = new CMsgText;
        text->text = toUnicode(QStringLiteral("第%1条").arg(firstNumber + i));
        message->attach = text;
        list->elements.push_back(message);
    }
    return list;
}

}  // namespace

// Each test builds its own windows; the skin manager, the face manager and the temporary directory
// are shared by all of them. What a test changes on those, such as a visible face picker, it has
// to put back.
class TestSessionWin : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order they are declared, with initTestCase before and
    // cleanupTestCase after them. A slot ending in _data is not a test: it supplies the rows for
    // the slot of the same name.
    void initTestCase();
    void cleanupTestCase();
    void widgetTree();
    void skinLook();
    void chatWindowSkinnedWhenBuilt();
    void title_data();
    void title();
    void titleArrowAndStrip();
    void memberPanel();
    void editHeight_data();
    void editHeight();
    void toolBarGrip();
    void toolBarRightButtonAndHover();
    void sendNotAllowed();
    void editorColours();
    void drops();
    void faceGoesToTheLastWindow();
    void captureOption();
    void captureOptionPopup_data();
    void captureOptionPopup();
    void captureOptionClosesOnFocusOut();
    void conversationWindowWithoutRecord();
    void sendKeysOnTheWindow();
    void pagesAndSeeMore_data();
    void pagesAndSeeMore();
    void emptyPageThenSeeMoreTip();
    void deleteNothingHoldsKeepsTheRow();
    void storedSendingShowsFailed();
    void failedPageEvents_data();
    void failedPageEvents();
    void newMessageForThisOrOtherConversation();
    void escapeDocksASplitWindow();

private:
    CSkinManager* m_skin = nullptr;
    CFaceManager* m_faces = nullptr;
    // Removes the directory with the files the drop test wrote when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestSessionWin::initTestCase() {
    m_skin = new CSkinManager(QStringLiteral("://Image/skin.ini"));
    m_faces = new CFaceManager;
    // A failure in initTestCase makes Qt Test skip all the tests, so none of them runs without a
    // place to write.
    QVERIFY(m_dir.isValid());
}

void TestSessionWin::cleanupTestCase() {
    // Reverse order of creation: the face manager goes while the skin manager still exists.
    delete m_faces;
    delete m_skin;
}

// The window is never shown here. Visibility is therefore checked with isHidden, the widget's own
// flag; isVisible would be false for every child of an unshown window and prove nothing.
void TestSessionWin::widgetTree() {
    CBaseSessionWin win;
    QCOMPARE(win.size(), QSize(692, 590));
    QVERIFY(win.acceptDrops());
    QCOMPARE(win.findChild<QWidget*>("topBar")->height(), 47);
    QCOMPARE(win.editLayout()->objectName(), QStringLiteral("editLayout"));
    QCOMPARE(win.editLayout()->maximumHeight(), 117);
    QCOMPARE(win.toolLayout()->objectName(), QStringLiteral("toolLayou"));
    QCOMPARE(win.toolLayout()->maximumHeight(), 35);
    // QCOMPARE needs the same type on both sides, hence the cast to QWidget*.
    QCOMPARE(win.toolLayout()->target(), static_cast<QWidget*>(win.editLayout()));
    QCOMPARE(win.sendButton()->text(), QStringLiteral("发送(S)"));
    QCOMPARE(win.sendButton()->size(), QSize(87, 30));
    QCOMPARE(win.titleCheckBox()->size(), QSize(11, 7));
    // Parked just above the window: 150 px high at y = -150, its lower edge meets the top of the
    // column and nothing of it shows.
    QCOMPARE(win.memberStrip()->geometry(), QRect(0, -150, 672, 150));
    QCOMPARE(win.memberPanel()->maximumWidth(), 120);
    QVERIFY(win.memberPanel()->isHidden());
    QCOMPARE(win.memberCountLabel()->text(), QStringLiteral("群成员(0)"));
    QVERIFY(win.noPermissionRow()->isHidden());
    // The editor refuses drops itself, so Qt offers them to the window around it, which sorts
    // pictures from other files.
    QVERIFY(!win.textEdit()->acceptDrops());
    QVERIFY(win.sessionView());
    QCOMPARE(win.addButton()->size(), QSize(52, 52));

    // Tool buttons in order, with their tool tips.
    const QStringList names{"btnExpression", "btnCatchScreen", "btnSwitchCatchMode",
                            "btnSendFile",   "btnGroupShare",  "btnShake",
                            "btnShowMember", "btnHideMember"};
    // Runs parallel to the names above, entry by entry; a button added to one list needs its place
    // in the other. The small arrow button has no tip.
    const QStringList tips{"表情",     "截图",           "",         "发送文件",
                           "群组共享", "向好友发送抖动", "显示侧边", "隐藏侧边"};
    for (int i = 0; i < names.size(); ++i) {
        auto* button = win.findChild<CPushButton*>(names[i]);
        QVERIFY2(button, qPrintable(names[i]));
        QCOMPARE(button->toolTip(), tips[i]);
        // A click on a tool button must not take the focus from the editor, because the colours of
        // the whole editing area follow that focus.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        // indexOf gives -1 for a widget that is not in the layout. Comparing with the index of the
        // button before it checks the order while still allowing spacers or other items in
        // between.
        int index = win.toolLayout()->boxLayout()->indexOf(button);
        QVERIFY(index >= 0);
        if (i > 0) {
            QVERIFY(index > win.toolLayout()->boxLayout()->indexOf(
                                win.findChild<CPushButton*>(names[i - 1])));
        }
    }
    QCOMPARE(win.findChild<QWidget*>("btnSwitchCatchMode")->size(), QSize(5, 3));
    QVERIFY(win.showMemberButton()->isHidden());
    QVERIFY(win.hideMemberButton()->isHidden());
}

void TestSessionWin::skinLook() {
    CBaseSessionWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    const QColor listBack("#fff9f9fa");
    QCOMPARE(backgroundOf(win.sessionView()), listBack);
    QCOMPARE(backgroundOf(win.findChild<QWidget*>("topBar")), listBack);
    QCOMPARE(backgroundOf(win.findChild<QWidget*>("contenLayout")), listBack);
    QCOMPARE(backgroundOf(win.memberPanel()), QColor("#ffeaedf2"));
    // Looks for the colour anywhere in the sheet and in either letter case, so other rules in the
    // sheet may change without breaking this.
    QVERIFY(win.sendButton()->styleSheet().contains("1eb1e9", Qt::CaseInsensitive));
    QVERIFY(
        win.findChild<QWidget*>("btnExpression")->styleSheet().contains("expression_normal.png"));
    // Sizes from the pictures.
    QCOMPARE(win.hideMemberButton()->size(), QSize(18, 18));
    // Embedded: no border; split: a 1 px border.
    QVERIFY(!win.styleSheet().contains("#c0c1c2", Qt::CaseInsensitive));
    // The border has to follow at once on a window that is already visible; no events are
    // processed between the call and the checks.
    win.setSplit(true);
    QVERIFY(win.isSplit());
    QVERIFY(win.styleSheet().contains("#c0c1c2", Qt::CaseInsensitive));
}

// The chat window has its skin once it is built, and showing it keeps the
// same sheets.
void TestSessionWin::chatWindowSkinnedWhenBuilt() {
    CSessionWin win(QStringLiteral("u-skin"));
    const QColor listBack("#fff9f9fa");
    // Read before show(), unlike in skinLook: this window must already be styled when its
    // constructor returns.
    QCOMPARE(backgroundOf(win.sessionView()), listBack);
    QCOMPARE(backgroundOf(win.findChild<QWidget*>("contenLayout")), listBack);
    QVERIFY(win.sendButton()->styleSheet().contains("1eb1e9", Qt::CaseInsensitive));
    QWidget* expression = win.findChild<QWidget*>("btnExpression");
    QVERIFY(expression->styleSheet().contains("expression_normal.png"));
    QVERIFY(win.sessionView()->styleSheet().contains("f9f9fa", Qt::CaseInsensitive));
    // The sheets before showing are the baseline. Comparing the full text after exposure would
    // reveal a second styling pass that altered anything in them.
    const QString sendSheet = win.sendButton()->styleSheet();
    const QString viewSheet = win.sessionView()->styleSheet();
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QCOMPARE(win.sendButton()->styleSheet(), sendSheet);
    QCOMPARE(win.sessionView()->styleSheet(), viewSheet);
    QCOMPARE(win.hideMemberButton()->size(), QSize(18, 18));
}

void TestSessionWin::title_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("shown");
    // Six characters repeated twelve times make 72, far too wide for a 400 px window in any usual
    // font.
    const QString longTitle = QString("很长的群名称").repeated(12);
    QTest::newRow("wide, count") << 692 << "项目组" << 12 << "项目组(12)";
    QTest::newRow("count 0: no parentheses") << 692 << "项目组" << 0 << "项目组";
    // The title already ends with "(3)", so the count is not added again; the label must not read
    // "A(3)(3)".
    QTest::newRow("title ending with its count") << 692 << "A(3)" << 3 << "A(3)";
    // ELIDED is a marker for the test, not expected text. Where the title is cut depends on the
    // font, so this row is checked by its ending and its length.
    QTest::newRow("narrow: cut, count still ends it") << 400 << longTitle << 12 << "ELIDED(12)";
}

void TestSessionWin::title() {
    QFETCH(int, width);
    QFETCH(QString, title);
    QFETCH(int, count);
    QFETCH(QString, shown);
    CBaseSessionWin win;
    // Width and count are set before the title, so both are known when setTitle builds and cuts
    // the text.
    win.resize(width, 590);
    win.setTitleCount(count);
    win.setTitle(title);
    const QString text = win.titleLabel()->text();
    if (shown.startsWith("ELIDED")) {
        QVERIFY(text.endsWith(QStringLiteral("…(12)")));
        // With 72 characters in the title, the shown text has to be shorter even though the
        // ellipsis and "(12)" were added; the count must appear exactly once.
        QVERIFY(text.size() < title.size());
        QCOMPARE(text.count("(12)"), 1);
    } else {
        QCOMPARE(text, shown);
    }
    // An empty title leaves the label as it is.
    win.setTitle(QString());
    QCOMPARE(win.titleLabel()->text(), text);
}

void TestSessionWin::titleArrowAndStrip() {
    CBaseSessionWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    // Only the left button works the arrow; a right click leaves it unticked.
    win.onTitleClicked(Qt::RightButton);
    QVERIFY(!win.titleCheckBox()->isChecked());
    win.onTitleClicked(Qt::LeftButton);
    QVERIFY(win.titleCheckBox()->isChecked());
    // The strip slides down to the top of the column; position and width are
    // animated together, so a slow run may see the one before the other.
    QTRY_COMPARE(win.memberStrip()->geometry(),
                 QRect(0, 0, win.width() - 1, win.memberStrip()->height()));

    // A press on the strip keeps it; a press on the message view closes it.
    sendMouse(win.addButton(), QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton,
              Qt::LeftButton);
    QVERIFY(win.titleCheckBox()->isChecked());
    sendMouse(win.sessionView()->viewport(), QEvent::MouseButtonPress, QPoint(20, 300),
              Qt::LeftButton, Qt::LeftButton);
    // The tick goes at once, while the strip still slides. That is why the position below is
    // polled and the tick is not.
    QVERIFY(!win.titleCheckBox()->isChecked());
    QTRY_COMPARE(win.memberStrip()->y(), -150);

    // A disabled arrow ignores clicks and setTitleChecked.
    win.setTitleCheckEnabled(false);
    win.onTitleClicked(Qt::LeftButton);
    win.setTitleChecked(true);
    QVERIFY(!win.titleCheckBox()->isChecked());
    // Without enabling the arrow again, the next setTitleChecked(true) would be ignored and the
    // check after hide() would pass on a strip that never opened.
    win.setTitleCheckEnabled(true);

    // Hiding the window slides the strip up.
    win.setTitleChecked(true);
    win.hide();
    QVERIFY(!win.titleCheckBox()->isChecked());
}

// Walks through the three states: no list (panel and both buttons hidden), list open (panel and
// hide button visible) and list folded (only the show button visible). hasMemberList stays true
// when folded, which tells that state from having no list.
void TestSessionWin::memberPanel() {
    CBaseSessionWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QVERIFY(!win.hasMemberList());
    win.setMemberListVisible(true);
    QVERIFY(win.memberPanel()->isVisible());
    QVERIFY(win.hideMemberButton()->isVisible());
    QVERIFY(!win.showMemberButton()->isVisible());
    win.onBtnHideMemberClicked();
    QVERIFY(!win.memberPanel()->isVisible());
    QVERIFY(win.showMemberButton()->isVisible());
    QVERIFY(win.hasMemberList());
    win.setMemberListVisible(false);
    QVERIFY(!win.memberPanel()->isVisible());
    QVERIFY(!win.showMemberButton()->isVisible());
    QVERIFY(!win.hideMemberButton()->isVisible());
    QVERIFY(!win.hasMemberList());
    // The show handler opens the panel by itself, even right after the list was switched off.
    win.onBtnShowMemberClicked();
    QVERIFY(win.memberPanel()->isVisible());
    QVERIFY(win.hideMemberButton()->isVisible());
}

// The accepted range is 117 to 465. Zero and negative values count as nothing stored and leave the
// height alone, while positive values outside the range are moved to the nearer limit: 1000
// becomes 465 and 40 becomes 117.
void TestSessionWin::editHeight_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("height");
    QTest::newRow("0 keeps it") << 0 << 117;
    QTest::newRow("negative keeps it") << -20 << 117;
    QTest::newRow("in range") << 300 << 300;
    QTest::newRow("too high: clamped") << 1000 << 465;
    QTest::newRow("too low: clamped") << 40 << 117;
}

void TestSessionWin::editHeight() {
    QFETCH(int, stored);
    QFETCH(int, height);
    CBaseSessionWin win;
    win.setEditHeight(stored);
    QCOMPARE(win.editLayout()->maximumHeight(), height);
    // Minimum and maximum are equal, so the area has a fixed height and the surrounding layout
    // cannot stretch or squeeze it.
    QCOMPARE(win.editLayout()->minimumHeight(), height);
}

void TestSessionWin::toolBarGrip() {
    RecordingWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    CToolLayout* bar = win.toolLayout();
    // Over the grip the cursor changes; then press and drag 40 px up in 4 steps.
    sendMouse(bar, QEvent::MouseMove, QPoint(100, 2), Qt::NoButton, Qt::NoButton);
    QCOMPARE(bar->cursor().shape(), Qt::SizeVerCursor);
    sendMouse(bar, QEvent::MouseButtonPress, QPoint(100, 2), Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step) {
        sendMouse(bar, QEvent::MouseMove, QPoint(100, 2 - 10 * step), Qt::NoButton, Qt::LeftButton);
    }
    // The press is at y = 2 and the moves go to -8, -18, -28 and -38. Each is 10 px further up and
    // adds 10 to the starting 117, with one report per move.
    QCOMPARE(win.heights, (QList<int>{127, 137, 147, 157}));
    QCOMPARE(win.editLayout()->height(), 157);
    // Far down: stops at 117; moves beyond change and emit nothing.
    win.heights.clear();
    // From y = -38 to 2 is 40 px down: 157 - 40 = 117, the lower limit exactly. The next move, to
    // y = 22, would give 97, so it is refused and not reported.
    sendMouse(bar, QEvent::MouseMove, QPoint(100, -38 + 40), Qt::NoButton, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, QPoint(100, -38 + 60), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(win.heights, (QList<int>{117}));
    QCOMPARE(win.editLayout()->height(), 117);
    sendMouse(bar, QEvent::MouseButtonRelease, QPoint(100, 22), Qt::LeftButton, Qt::NoButton);

    // 466 would be one too many: the height stays, one pixel back resizes.
    win.editLayout()->setFixedHeight(465);
    win.heights.clear();
    sendMouse(bar, QEvent::MouseMove, QPoint(100, 2), Qt::NoButton, Qt::NoButton);
    sendMouse(bar, QEvent::MouseButtonPress, QPoint(100, 2), Qt::LeftButton, Qt::LeftButton);
    // One pixel up would make 466, above the limit of 465, so the move has no effect on the height
    // and is not reported.
    sendMouse(bar, QEvent::MouseMove, QPoint(100, 1), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(win.editLayout()->height(), 465);
    QVERIFY(win.heights.isEmpty());
    // Back at the press position, yet the height becomes 464 and not 465. Each move is measured
    // from the one before it, even when that one was refused: from y = 1 to y = 2 is one pixel
    // down, and 465 - 1 = 464.
    sendMouse(bar, QEvent::MouseMove, QPoint(100, 2), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(win.heights, (QList<int>{464}));
    sendMouse(bar, QEvent::MouseButtonRelease, QPoint(100, 2), Qt::LeftButton, Qt::NoButton);

    // Without a target nothing changes.
    CToolLayout lone;
    // The same hover, press and drag as above, 31 px up from y = 1 to y = -30, but on a bar that
    // has no widget to resize: the signal must stay silent.
    QSignalSpy spy(&lone, &CToolLayout::objHeightChanged);
    lone.resize(200, 35);
    sendMouse(&lone, QEvent::MouseMove, QPoint(10, 1), Qt::NoButton, Qt::NoButton);
    sendMouse(&lone, QEvent::MouseButtonPress, QPoint(10, 1), Qt::LeftButton, Qt::LeftButton);
    sendMouse(&lone, QEvent::MouseMove, QPoint(10, -30), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
}

// The grip is a band along the top edge of the bar: y = 4 still belongs to it, y = 20 does not.
// Within the band only the left button drags.
void TestSessionWin::toolBarRightButtonAndHover() {
    RecordingWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    CToolLayout* bar = win.toolLayout();
    sendMouse(bar, QEvent::MouseMove, QPoint(100, 20), Qt::NoButton, Qt::NoButton);
    QCOMPARE(bar->cursor().shape(), Qt::ArrowCursor);
    sendMouse(bar, QEvent::MouseMove, QPoint(100, 4), Qt::NoButton, Qt::NoButton);
    QCOMPARE(bar->cursor().shape(), Qt::SizeVerCursor);
    sendMouse(bar, QEvent::MouseButtonPress, QPoint(100, 4), Qt::RightButton, Qt::RightButton);
    // 34 px up with the right button held. With the left button this would have resized the area.
    sendMouse(bar, QEvent::MouseMove, QPoint(100, -30), Qt::NoButton, Qt::RightButton);
    QVERIFY(win.heights.isEmpty());
    QCOMPARE(win.editLayout()->height(), 117);
}

void TestSessionWin::sendNotAllowed() {
    CBaseSessionWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    win.setSendAllowed(false);
    QVERIFY(!win.textEdit()->isVisible());
    QVERIFY(win.noPermissionRow()->isVisible());
    auto* line = win.findChild<QLabel*>("noPermissionLabel");
    QCOMPARE(line->text(), QStringLiteral("您无权限向当前用户发送消息"));
    QCOMPARE(backgroundOf(win.noPermissionRow()), QColor("#fff9f9fa"));
    // The casts give the braces one common type; the buttons are of different classes and the loop
    // could not deduce a type from them.
    for (QWidget* w :
         {static_cast<QWidget*>(win.expressionButton()),
          static_cast<QWidget*>(win.catchScreenButton()),
          static_cast<QWidget*>(win.sendFileButton()),
          static_cast<QWidget*>(win.groupShareButton()), static_cast<QWidget*>(win.shakeButton()),
          static_cast<QWidget*>(win.sendButton()), static_cast<QWidget*>(win.addButton())}) {
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    }
    // The arrow for the capture options stays usable, as it only opens a setting and sends
    // nothing.
    QVERIFY(win.findChild<QWidget*>("btnSwitchCatchMode")->isEnabled());
    // The window itself must refuse drops as well, otherwise files could still come in while the
    // editor is hidden.
    QVERIFY(!win.acceptDrops());
    win.setSendAllowed(true);
    QVERIFY(win.textEdit()->isVisible());
    QVERIFY(!win.noPermissionRow()->isVisible());
    QVERIFY(win.sendButton()->isEnabled());
    QVERIFY(win.acceptDrops());
}

void TestSessionWin::editorColours() {
    CBaseSessionWin win;
    win.show();
    // A widget gets the keyboard focus only in the active window, so activation is requested and
    // awaited before the focus is set.
    win.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&win));
    win.textEdit()->setFocus();
    QTRY_VERIFY(win.textEdit()->hasFocus());
    QCOMPARE(backgroundOf(win.toolLayout()), QColor("#ffffffff"));
    QCOMPARE(backgroundOf(win.sendRow()), QColor("#ffffffff"));
    // Another widget of the same window has to take the focus, so the editor loses it while the
    // window stays active. The policy is set so that the button can receive it.
    win.sendButton()->setFocusPolicy(Qt::StrongFocus);
    win.sendButton()->setFocus();
    QTRY_VERIFY(!win.textEdit()->hasFocus());
    // White marks the area being typed in. Without focus the tool bar, the editor and the send row
    // all return to the colour of the message list.
    QCOMPARE(backgroundOf(win.toolLayout()), QColor("#fff9f9fa"));
    QCOMPARE(backgroundOf(win.textEdit()), QColor("#fff9f9fa"));
    QCOMPARE(backgroundOf(win.sendRow()), QColor("#fff9f9fa"));
}

void TestSessionWin::drops() {
    RecordingWin win;
    QImage image(6, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString a = m_dir.filePath("a.png");
    // The upper-case suffix checks that pictures are recognised whatever the letter case.
    const QString c = m_dir.filePath("c.GIF");
    QVERIFY(image.save(a, "PNG"));
    // Qt has no GIF writer of its own, so the first save may fail; the file then holds PNG data
    // under the .GIF name, which is enough for this test.
    QVERIFY(image.save(c, "GIF") || image.save(c, "PNG"));
    const QString b = m_dir.filePath("b.txt");
    QFile file(b);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    // A folder named like a picture: the suffix alone must not make it one.
    QDir(m_dir.path()).mkdir("folder.png");

    QMimeData data;
    // Six addresses with three outcomes: a.png and c.GIF go into the editor, b.txt goes to the
    // hook, and the folder, the missing file and the web address disappear. The events keep only a
    // pointer to this data, so it has to outlive them.
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c),
                  QUrl::fromLocalFile(m_dir.filePath("folder.png")),
                  QUrl::fromLocalFile(m_dir.filePath("gone.txt")),
                  QUrl("https://example.com/x.png")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&win, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&win, &drop);
    // Pictures into the editor, other existing files handed on; folders,
    // missing files and remote addresses are left out.
    QCOMPARE(imageCount(win.textEdit()->document()), 2);
    QCOMPARE(win.insertedFiles, QStringList{"b.txt"});

    QMimeData text;
    text.setText("plain");
    QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton,
                              Qt::NoModifier);
    // Starts from refused, so an accept could only come from the window's own handler. Plain text
    // carries no addresses and must leave it refused.
    textEnter.setAccepted(false);
    QApplication::sendEvent(&win, &textEnter);
    QVERIFY(!textEnter.isAccepted());
}

// Both windows share the one picker of the face manager. The window that opened it last receives
// the chosen face, so the order of the two clicks below decides the result.
void TestSessionWin::faceGoesToTheLastWindow() {
    CBaseSessionWin first;
    CBaseSessionWin second;
    first.show();
    second.show();
    first.onBtnExpressionClicked();
    second.onBtnExpressionClicked();
    CFaceWin* picker = m_faces->faceWin();
    QVERIFY(picker->isVisible());
    // Anchored to the face button: its bottom edge 4 px below the anchor,
    // pulled onto the screen where the window stands too close to its edge.
    auto* button = second.expressionButton();
    const QPoint anchor = button->mapToGlobal(button->pos());
    // QRect's bottom is top + height - 1. With the top at anchor.y() - height + 5 the bottom lands
    // on anchor.y() + 4, the 4 px named above.
    const QRect anchored(QPoint(anchor.x() - 115, anchor.y() - picker->height() + 5),
                         picker->size());
    QCOMPARE(picker->pos(), keepInside(anchored, availableAreaAt(anchor)).topLeft());
    CFace face;
    QVERIFY(m_faces->findFaceByKey("[微笑]", face));
    picker->onSelFace(&face);
    QCOMPARE(imageCount(second.textEdit()->document()), 1);
    QCOMPARE(imageCount(first.textEdit()->document()), 0);
    // The picker belongs to the shared manager and not to these windows, so it would stay open
    // into the next tests.
    picker->hide();
}

void TestSessionWin::captureOption() {
    CBaseSessionWin win;
    win.show();
    win.setHideOnCapture(true);
    win.onOpenCatchScreenOption();
    // A QPointer turns null when the popup is deleted, which lets the end of this test see the
    // deletion without touching a dead object.
    QPointer<CCatchScreenOption> option = win.catchScreenOption();
    QVERIFY(option);
    QVERIFY(option->checkBox()->isChecked());
    QCOMPARE(option->size(), QSize(140, 25));
    QCOMPARE(option->checkBox()->text(), QStringLiteral("截图时隐藏会话窗口"));
    option->checkBox()->setChecked(false);
    QVERIFY(!win.hideOnCapture());
    // The window lets go of the popup as soon as the box is toggled, while the object itself is
    // deleted a little later, so only the deletion is polled.
    QVERIFY(!win.catchScreenOption());
    QTRY_VERIFY(!option);
}

// The popup below the cursor: its size, its place 15 px under the cursor
// (pulled back onto the 800 x 600 screen at its edge), the initial tick and
// one signal per toggle.
void TestSessionWin::captureOptionPopup_data() {
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QPoint>("place");
    // The place is the cursor plus 15 px downwards: 200 + 15 = 215. In the last row y would be 610
    // and the popup would also run over the right edge, so it is pulled back to (660, 575), where
    // its 140 x 25 px just fit.
    QTest::newRow("unticked") << false << QPoint(300, 200) << QPoint(300, 215);
    QTest::newRow("ticked") << true << QPoint(40, 60) << QPoint(40, 75);
    QTest::newRow("at the bottom right edge")
        << false << QPoint(795, 595) << QPoint(800 - 140, 600 - 25);
}

void TestSessionWin::captureOptionPopup() {
    QFETCH(bool, checked);
    QFETCH(QPoint, cursor);
    QFETCH(QPoint, place);
    // The expected places hold only on a screen of this size, so another size fails here with a
    // clear message instead of as a wrong position.
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 600));
    // Set before showWindow, which places the popup by the cursor.
    QCursor::setPos(cursor);
    CBaseSessionWin win;
    auto* option = new CCatchScreenOption(&win, checked);
    option->setDeleteOnClose(true);
    QSignalSpy changes(option, &CCatchScreenOption::stateChanged);
    option->showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(option));
    QCOMPARE(option->pos(), place);
    QCOMPARE(option->size(), QSize(140, 25));
    QCOMPARE(option->minimumSize(), option->maximumSize());
    QVERIFY(option->isFixed());
    QCOMPARE(option->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(option->checkBox()->isChecked(), checked);
    QCOMPARE(option->checkBox()->text(), QStringLiteral("截图时隐藏会话窗口"));
    QCOMPARE(option->checkBox()->parentWidget(), static_cast<QWidget*>(option));
    // Centred in the popup by the two stretches.
    const QRect box = option->checkBox()->geometry();
    // QRect's right is left + width - 1, so 140 - right - 1 is the free space on the right. One
    // pixel of difference is allowed because an odd remainder cannot be split evenly.
    QVERIFY(qAbs(box.left() - (140 - box.right() - 1)) <= 1);
    // The skin: white with the shared border, grey text and our indicator pictures.
    QVERIFY(option->styleSheet().contains("#ffffff") ||
            option->styleSheet().contains("255,255,255"));
    const QString sheet = option->checkBox()->styleSheet();
    QVERIFY2(sheet.contains("/sessionWin/checkbox_select.png"), qPrintable(sheet));
    QVERIFY2(sheet.contains("/sessionWin/checkbox_nor.png"), qPrintable(sheet));
    QVERIFY2(sheet.contains("Microsoft YaHei"), qPrintable(sheet));

    option->checkBox()->click();
    option->checkBox()->click();
    QCOMPARE(changes.count(), 2);
    // The values are those of Qt::CheckState: 0 unticked, 2 ticked. A box that starts ticked
    // reports 0 and then 2, one that starts unticked 2 and then 0, so two clicks bring it back to
    // where it began.
    QCOMPARE(changes[0][0].toInt(), checked ? 0 : 2);
    QCOMPARE(changes[1][0].toInt(), checked ? 2 : 0);
}

void TestSessionWin::captureOptionClosesOnFocusOut() {
    CBaseSessionWin win;
    QPointer<CCatchScreenOption> option = new CCatchScreenOption(&win, false);
    // Deletion on close is what lets the QPointer show that the popup has closed.
    option->setDeleteOnClose(true);
    option->showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(option));
    // Focus leaving another widget changes nothing.
    QFocusEvent otherOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    // Goes to the popup itself and not to its check box. Only the box losing the focus closes the
    // popup, as the second event shows.
    QApplication::sendEvent(option.data(), &otherOut);
    QVERIFY(option && option->isVisible());
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(option->checkBox(), &focusOut);
    QTRY_VERIFY(!option);
}

void TestSessionWin::conversationWindowWithoutRecord() {
    CSessionWin win(QStringLiteral("u-nobody"));
    QCOMPARE(win.id(), QStringLiteral("u-nobody"));
    QCOMPARE(win.windowTitle(), QString());
    QCOMPARE(win.titleLabel()->text(), QString());
    // With no stored record for this id the window still opens, but its titles stay empty and it
    // has no member picker.
    QVERIFY(!win.memberPicker());
    QCOMPARE(win.draftText(), QString());
    // Writes to the document directly, so the window needs neither focus nor key events.
    QTextCursor(win.textEdit()->document()).insertText("a b");
    // A draft is the coloured label followed by the editor's text without its blanks: "a b"
    // becomes "ab". An empty editor gives an empty string, without the label.
    QCOMPARE(win.draftText(), QStringLiteral("<span style=\"color:#ffdd2b2b\">[草稿]</span>ab"));
}

void TestSessionWin::sendKeysOnTheWindow() {
    CSessionWin win(QStringLiteral("u-keys"));
    win.show();
    win.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&win));
    win.textEdit()->setFocus();
    QTRY_VERIFY(win.textEdit()->hasFocus());
    QTest::keyClicks(win.textEdit(), "ab");
    // Ctrl+Enter breaks the line (the default setting sends with Enter).
    QTest::keyClick(win.textEdit(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(win.textEdit(), "c");
    // The break may come back as a line separator or as a newline, so both are removed before the
    // letters are compared.
    QCOMPARE(win.textEdit()->toPlainText().remove(QChar(0x2028)).remove('\n'),
             QStringLiteral("abc"));
    // Four characters are a, b, c and exactly one break.
    QVERIFY(win.textEdit()->toPlainText().size() == 4);
    // Enter sends (nobody is logged in, so nothing goes out) and empties the editor.
    QTest::keyClick(win.textEdit(), Qt::Key_Return);
    QCOMPARE(win.textEdit()->toPlainText(), QString());
    // Alt+S sends as well; a plain S is typing.
    QTest::keyClicks(win.textEdit(), "s");
    QCOMPARE(win.textEdit()->toPlainText(), QStringLiteral("s"));
    QTest::keyClick(win.textEdit(), Qt::Key_S, Qt::AltModifier);
    QCOMPARE(win.textEdit()->toPlainText(), QString());
    // A blank editor opens the quick replies; a click elsewhere closes the
    // popup with nothing chosen, and nothing is sent.
    bool pickerShown = false;
    // Must be queued before the key press below. The quick replies run their own event loop inside
    // the key handling, so keyClick returns only after the popup has closed; this timer fires in
    // that inner loop and closes it.
    QTimer::singleShot(0, &win, [&pickerShown] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* picker = qobject_cast<CQuickReplyWin*>(top);
            if (picker && picker->isVisible()) {
                pickerShown = true;
                // 10 px beyond the picker's lower right corner. An open popup receives clicks
                // outside itself too, and such a click dismisses it.
                QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier,
                                  QPoint(picker->width() + 10, picker->height() + 10));
            }
        }
    });
    QTest::keyClick(win.textEdit(), Qt::Key_Return);
    // No events are processed between the key press and this line, so the timer can only have run
    // while the popup was open.
    QVERIFY(pickerShown);
    QCOMPARE(win.textEdit()->toPlainText(), QString());
    // The tool tips follow the settings when the mouse enters.
    QEvent enter(QEvent::Enter);
    // The tips are renewed in the handling of the enter event, so sending that event is enough and
    // the cursor need not move.
    QApplication::sendEvent(win.sendButton(), &enter);
    QCOMPARE(win.sendButton()->toolTip(), QStringLiteral("按Enter键发送消息，按Ctrl+Enter键换行"));
    QApplication::sendEvent(win.catchScreenButton(), &enter);
    QCOMPARE(win.catchScreenButton()->toolTip(), QStringLiteral("截图 Ctrl + Shift + A"));
}

void TestSessionWin::pagesAndSeeMore_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("state");
    // Ten messages make a full page, so there may be earlier ones and the link stays. Nine are
    // fewer than a full page, so the conversation starts here and the link goes.
    QTest::newRow("10 keep the link") << 10 << 0;
    QTest::newRow("9 hide it") << 9 << 1;
}

void TestSessionWin::pagesAndSeeMore() {
    QFETCH(int, count);
    QFETCH(int, state);
    CSessionWin win(QStringLiteral("u-pages"));
    std::unique_ptr<CDataList> list(page("u-pages", count, 100));
    win.update(NT_EARLIER_MESSAGES, NS_SUCCESS, L"u-pages", UnicodeString(), list.get());
    QCOMPARE(win.sessionView()->seeMoreState(), state);
    // The first element of the page is its oldest message, m100 in both rows of the table.
    QCOMPARE(win.oldestId(), QStringLiteral("m100"));
    // Rows in list order below the see-more row.
    const int first = win.sessionView()->firstItemRow();
    QVERIFY(win.sessionView()->itemById("m100"));
    int lastRow = -1;
    for (int i = 0; i < count; ++i) {
        CSessionItem* item = win.sessionView()->itemById(QStringLiteral("m%1").arg(100 + i));
        QVERIFY(item);
        int row = -1;
        // Looks for the row that holds this item. If none does, row stays -1 and the check below
        // fails, since lastRow starts at -1 and the comparison is strict.
        for (int r = first; r < win.sessionView()->count(); ++r) {
            if (win.sessionView()->sessionItemAt(r) == item) {
                row = r;
            }
        }
        // Only a rising order is required, not adjacent rows, so rows of another kind may stand
        // between the messages.
        QVERIFY(row > lastRow);
        lastRow = row;
    }
    // A page for another conversation changes nothing here.
    std::unique_ptr<CDataList> other(page("u-other", 3, 500));
    win.update(NT_EARLIER_MESSAGES, NS_SUCCESS, L"u-other", UnicodeString(), other.get());
    // The numbers from 500 on do not occur in the first page, so finding m500 could only mean that
    // the other conversation's page was taken in.
    QVERIFY(!win.sessionView()->itemById("m500"));
}

void TestSessionWin::emptyPageThenSeeMoreTip() {
    CSessionWin win(QStringLiteral("u-empty"));
    win.show();
    // A successful answer with an empty list, not a null one: it means that there is nothing
    // earlier.
    CDataList empty;
    win.update(NT_EARLIER_MESSAGES, NS_SUCCESS, L"u-empty", UnicodeString(), &empty);
    QVERIFY(!win.hasMore());
    QCOMPARE(win.sessionView()->seeMoreState(), 1);
    // With nothing more to fetch, asking again shows a tip at the top of the view.
    win.onSeeMore();
    QVERIFY(win.sessionView()->topTip());
    QCOMPARE(win.sessionView()->topTip()->findChild<QLabel*>()->text(),
             QStringLiteral("没有更早的消息记录!"));
}

// A delete neither the store nor the kept writes' file holds (here no store
// at all): the row stays and the tip says the text was not deleted.
void TestSessionWin::deleteNothingHoldsKeepsTheRow() {
    CSessionWin win(QStringLiteral("u-kept"));
    win.show();
    std::unique_ptr<CDataList> list(page("u-kept", 2, 100));
    win.update(NT_EARLIER_MESSAGES, NS_SUCCESS, L"u-kept", UnicodeString(), list.get());
    CSessionItem* row = win.sessionView()->itemById("m101");
    QVERIFY(row && row->isRich());
    // Stands in for the right click that picks the row the delete action works on.
    win.sessionView()->setContextItem(row);
    win.onActionDel();
    // The same pointer as before: the row was neither removed nor built anew.
    QCOMPARE(win.sessionView()->itemById("m101"), row);
    QVERIFY(win.sessionView()->topTip());
    QCOMPARE(win.sessionView()->topTip()->findChild<QLabel*>()->text(), deleteRefusedTip(1));
    // The shown tip was compared with the same function that makes it, so the wording itself is
    // checked once against fixed text.
    QVERIFY(deleteRefusedTip(1).startsWith(QStringLiteral("消息未能删除")));
}

void TestSessionWin::storedSendingShowsFailed() {
    CSessionWin win(QStringLiteral("u-status"));
    // Both messages are stored as still being sent. Only the first is turned into an outgoing one
    // below, and that is the row under test.
    std::unique_ptr<CDataList> list(page("u-status", 2, 1, MessageSending));
    static_cast<CMessage*>(list->elements[0])->des = false;
    win.onRecentMessages(list.get());
    auto* row = dynamic_cast<CSessionRichItem*>(win.sessionView()->itemById("m1"));
    QVERIFY(row);
    // A message that comes out of the history still marked as sending is shown as failed, not as
    // on its way.
    QCOMPARE(row->sendState(), int(CSessionRichItem::SendFailed));
}

void TestSessionWin::failedPageEvents_data() {
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("text1");
    QTest::addColumn<int>("stateA");
    QTest::addColumn<int>("stateB");
    // Both windows start in state 2. A failure that names a conversation moves only its own window
    // to 1; the other must keep its 2.
    QTest::newRow("10 naming A") << int(NT_EARLIER_MESSAGES) << "u-a" << 1 << 2;
    QTest::newRow("11 naming B") << int(NT_RECENT_MESSAGES) << "u-b" << 2 << 1;
    QTest::newRow("10 naming nobody: every window") << int(NT_EARLIER_MESSAGES) << "" << 1 << 1;
}

void TestSessionWin::failedPageEvents() {
    QFETCH(int, event);
    QFETCH(QString, text1);
    QFETCH(int, stateA);
    QFETCH(int, stateB);
    CSessionWin a(QStringLiteral("u-a"));
    CSessionWin b(QStringLiteral("u-b"));
    a.sessionView()->setSeeMoreState(2);
    b.sessionView()->setSeeMoreState(2);
    for (CSessionWin* win : {&a, &b}) {
        // Every window gets every event and decides by the conversation id whether it is meant. A
        // failure carries no data, so the handler has to manage with a null pointer.
        win->update(NOTIFY_TYPE(event), NS_FAILURE, toUnicode(text1), UnicodeString(), nullptr);
    }
    QCOMPARE(a.sessionView()->seeMoreState(), stateA);
    QCOMPARE(b.sessionView()->seeMoreState(), stateB);
}

void TestSessionWin::newMessageForThisOrOtherConversation() {
    RecordingAlert alert;
    CSessionWin win(QStringLiteral("u-new"));
    std::unique_ptr<CDataList> other(page("u-else", 1, 900));
    // This event carries the message itself and not a list, and both texts are empty; the
    // conversation has to be taken from the message.
    win.update(NT_NEW_MESSAGE, NS_SUCCESS, UnicodeString(), UnicodeString(), other->elements[0]);
    QCOMPARE(win.session().unread, 0);
    QCOMPARE(alert.starts, 0);
    QVERIFY(!win.sessionView()->itemById("m900"));
    // Hidden window: the copy's count grows and the window flashes.
    std::unique_ptr<CDataList> mine(page("u-new", 1, 901));
    // The window was never shown, so the user cannot have seen the message: it counts as unread
    // and raises the alert once, and its row is added all the same.
    win.update(NT_NEW_MESSAGE, NS_SUCCESS, UnicodeString(), UnicodeString(), mine->elements[0]);
    QCOMPARE(win.session().unread, 1);
    QCOMPARE(alert.starts, 1);
    QVERIFY(win.sessionView()->itemById("m901"));
}

void TestSessionWin::escapeDocksASplitWindow() {
    CMsgShowWinManager manager;
    CVBoxLayout pane;
    manager.setSessionContainer(&pane);
    manager.setAssistantContainer(&pane);
    pane.show();
    manager.showWin("u-split", 0, true);
    auto* win = qobject_cast<CSessionWin*>(manager.findWin("u-split"));
    QVERIFY(win);
    QVERIFY(win->isSplit());
    // Text that must survive the docking; finding it again at the end shows that the window was
    // kept and not replaced.
    QTextCursor(win->textEdit()->document()).insertText("草稿");
    // Attached after the window was opened split, so only the change back to embedded is counted.
    QSignalSpy spy(&manager, &CMsgShowWinManager::splitStateChange);
    // Escape on a split window closes it, which only docks it back.
    QTest::keyClick(win, Qt::Key_Escape);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), (QList<QVariant>{"u-split", false}));
    QVERIFY(!win->isSplit());
    // Still the same object, held by the manager: closing a split window does not delete it.
    QCOMPARE(manager.findWin("u-split"), win);
    manager.showWin("u-split", 0, false);
    QVERIFY(win->isVisible());
    QCOMPARE(win->textEdit()->toPlainText(), QStringLiteral("草稿"));
    // Embedded, Escape is the main window's (there is none here): nothing changes.
    QTest::keyClick(win, Qt::Key_Escape);
    QVERIFY(win->isVisible());
    QCOMPARE(spy.count(), 1);
    // Done while the pane still exists. Locals are destroyed in reverse order, so the pane would
    // otherwise go before the manager that still holds a window docked in it.
    manager.clear();
}

// Supplies main() with a QApplication, which widgets need before any of them is created. The moc
// file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSessionWin)
#include "tst_sessionwin.moc"
