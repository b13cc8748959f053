// The quick-reply popup and editor and the forward dialog, on a logged-in
// core against the test server: sizes and rows of the popup, what each way
// of closing it hands back, the editor's loading and saving (what reaches the
// server and the phrase file), and the forward dialog's sections, stale
// search answers and confirmation. The chat window drives the popup from an
// empty input and sends the chosen phrase.
#include <QApplication>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QTest>

#include "Orvel/Orvel.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "UI/Core/BaseComboBox.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/SessionView.h"
#include "UI/chat/SessionWin.h"
#include "UI/chat/ShowMessage.h"
#include "UI/chat/TextEdit.h"
#include "UI/settings/BaseQuickReplyWin.h"
#include "UI/settings/ForwardMsgWin.h"
#include "UI/settings/QuickReplySetWin.h"
#include "UI/settings/QuickReplyWin.h"
#include "business/MessageTestSupport.h"

namespace {

// One question put to the message box, recorded by the answerer that init() installs. It is filled
// by position, so the field order must stay the same as in the initialiser there.
struct ShownBoxCall {
    QString title;
    QString text;
    // Borrowed pointer, used only to compare with the window that asked.
    QWidget* parent = nullptr;
    bool showCancel = false;
    bool showOk = false;
};

// The rows in list order.
QList<CBaseListItemEx*> listRows(CBaseListWidget* list) {
    // A snapshot of borrowed pointers. Collect it again after the list has been refilled, as the
    // old rows may no longer be there.
    QList<CBaseListItemEx*> rows;
    for (int i = 0; i < list->count(); ++i) {
        rows << list->rowAt(i);
    }
    return rows;
}

// The popup uses the phrase itself as the row id, so for it this list can be compared directly
// with the phrases.
QStringList rowIds(CBaseListWidget* list) {
    QStringList ids;
    for (CBaseListItemEx* row : listRows(list)) {
        ids << row->id();
    }
    return ids;
}

// Header rows by their name, conversation rows by their id, in list order.
QStringList targetRows(CForwardMsgWin& win) {
    QStringList out;
    for (CBaseListItemEx* row : listRows(win.targetList())) {
        // Type 13 is a section header. The brackets keep a header apart from a conversation row,
        // so one string list checks both the grouping and the order.
        out << (row->itemType() == 13 ? QStringLiteral("[%1]").arg(row->name()) : row->id());
    }
    return out;
}

// Returns the first match, or null when no row has the id.
CBaseListItemEx* rowWithId(CBaseListWidget* list, const QString& id) {
    for (CBaseListItemEx* row : listRows(list)) {
        if (row->id() == id) {
            return row;
        }
    }
    return nullptr;
}

// The row must be in the list, since its index leads to the item whose rectangle is clicked.
// visualItemRect() gives viewport coordinates, which is why the click goes to the viewport and not
// to the list widget.
void clickRow(CBaseListWidget* list, CBaseListItemEx* row) {
    const QRect rect = list->visualItemRect(list->item(list->indexOfRow(row)));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// Sets just the three fields these tests depend on; the rest of the session keeps its defaults.
CSession entry(const QString& id, const QString& name, int belong) {
    CSession s;
    s.id = toUnicode(id);
    s.name = toUnicode(name);
    s.belong = belong;
    return s;
}

// The conversation list, newest first.
void setSessions(CDataManager* data, const QList<CSession>& newestFirst) {
    data->sessions.clear();
    // Each addition goes on top of the earlier ones, so the walk starts at the oldest. For {group,
    // person}, person is added first and group then lands above it.
    for (int i = newestFirst.size() - 1; i >= 0; --i) {
        data->sessions.addToTop(newestFirst.at(i));
    }
}

// Builds an answer as a search would deliver it, with a heap copy of each entry. The caller owns
// the returned list; the tests hold it in a unique_ptr.
CDataList* searchAnswer(const QList<CSession>& entries) {
    auto* list = new CDataList;
    for (const CSession& s : entries) {
        list->elements.push_back(new CSession(s));
    }
    return list;
}

}  // namespace

// Lets QList<CSession> be a test data column. It has to stand at global scope and before the first
// addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(CSession)

class TestQuickReplyForward : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void pickerSize_data();
    void pickerSize();
    void pickerWidthNeverShrinks();
    void pickerSkipsEmptyPhrases();
    void pickerClickReturnsThePhrase();
    void pickerSettingsButton();
    void pickerOutsideClickChoosesNothing();

    void editorLoadsOnePhrasePerLine();
    void editorLines_data();
    void editorLines();
    void editorSavesToServerAndFile();
    void editorRefusesWhitespaceOnly();
    void editorCancelStoresNothing();
    void editorHiddenParts();

    void forwardSections_data();
    void forwardSections();
    void forwardSearchPerKeystrokeDropsStale();
    void forwardClearedBarShowsRecentAtOnce();
    void forwardSearchResultSections();
    void forwardConfirmation();
    void forwardCloseButton();

    void chatWindowSendsThePickedPhrase();
    void chatWindowForwards_data();
    void chatWindowForwards();

private:
    void storePhrases(const QStringList& phrases);

    // One client serves the whole run, so phrases and conversations outlive a test. Tests that
    // depend on them store their own first.
    MessageTestClient m_c;
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CFaceManager> m_faces;
    // Questions asked since the current test began, oldest first.
    QList<ShownBoxCall> m_boxes;
    // What the answerer returns: true confirms the question, false cancels it. A test may change
    // it between two clicks.
    bool m_boxAnswer = true;
};

// Runs once. If the client does not start, the failed check here keeps Qt Test from running the
// test functions at all.
void TestQuickReplyForward::initTestCase() {
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_faces = std::make_unique<CFaceManager>();
    QVERIFY(m_c.start());
}

void TestQuickReplyForward::cleanupTestCase() {
    m_c.stop();
}

// Runs before each test function and again before each data row, so no recorded question or
// changed answer carries over.
void TestQuickReplyForward::init() {
    m_boxes.clear();
    m_boxAnswer = true;
    // Stands in for the user at the message box: it notes the question and answers at once.
    // m_boxAnswer is read at the time of the call, so a later change takes effect for the next
    // question.
    CMessageBox::setAnswerer([this](const QString& title, const QString& text, QWidget* parent,
                                    bool showCancel, bool showOk) {
        m_boxes.append(ShownBoxCall{title, text, parent, showCancel, showOk});
        return m_boxAnswer;
    });
}

void TestQuickReplyForward::cleanup() {
    // The answerer captures this object, so it is taken out after each test, also after a failed
    // one.
    CMessageBox::setAnswerer({});
    m_c.peer.clearScript();
}

// Common starting point for the phrase tests. It returns after the server has received the request
// and the core reports the new phrases, so a window built next reads the new set.
void TestQuickReplyForward::storePhrases(const QStringList& phrases) {
    // Counted before the change, so that a request left from an earlier test cannot satisfy the
    // wait.
    const int from = m_c.peer.receivedCount();
    orvel()->setQuickReplies(phrases);
    QVERIFY(m_c.peer.waitForRequest(QStringLiteral("setQuickReply"), 10000, nullptr, from));
    // Phrases are kept as one text joined by bars, so the expected list goes through the same join
    // and split. {A, empty, B} becomes "A||B" and comes back as three entries, the empty one
    // included.
    QTRY_COMPARE(orvel()->getQuickReplies(), phrases.join('|').split('|'));
}

// ---- picker ----

void TestQuickReplyForward::pickerSize_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("height");
    QTest::newRow("no phrases") << 0 << 27;
    QTest::newRow("one") << 1 << 52;
    QTest::newRow("ten") << 10 << 277;
    QTest::newRow("eleven") << 11 << 280;
    QTest::newRow("forty") << 40 << 280;
}

void TestQuickReplyForward::pickerSize() {
    QFETCH(int, rows);
    QFETCH(int, height);
    CBaseQuickReplyWin win;
    QCOMPARE(win.size(), QSize(100, 27));
    // The phrases are short on purpose: the width has to stay at its minimum of 100 while the
    // height grows.
    for (int i = 0; i < rows; ++i) {
        win.addItem(QStringLiteral("好%1").arg(i));
    }
    QCOMPARE(win.height(), height);
    QCOMPARE(win.width(), 100);
    QCOMPARE(win.items().size(), rows);
    QCOMPARE(win.setButton()->text(), QStringLiteral("快捷回复设置"));
}

void TestQuickReplyForward::pickerWidthNeverShrinks() {
    CBaseQuickReplyWin win;
    // Sixty wide characters, enough to push the popup past its minimum width.
    const QString wide(60, QChar(0x6211));
    win.addItem(wide);
    auto* first = listRows(win.listWidget()).first();
    const int widest = first->captionWidth();
    // Without this the width check below could be met by a phrase that never made the popup grow.
    QVERIFY(widest > 100);
    QCOMPARE(win.width(), widest + 22);
    // Shorter phrases added later must leave the width set by the longest one.
    win.addItem(QStringLiteral("短"));
    win.addItem(QStringLiteral("a"));
    QCOMPARE(win.width(), widest + 22);
    QCOMPARE(win.items(), (QStringList{wide, QStringLiteral("短"), QStringLiteral("a")}));
    // Asking again gives the same phrases, not twice as many.
    QCOMPARE(win.items().size(), 3);
}

void TestQuickReplyForward::pickerSkipsEmptyPhrases() {
    // The empty phrase is really stored here; it is the popup that leaves it out when it builds
    // its rows.
    storePhrases({QStringLiteral("第一条"), QString(), QStringLiteral("第三条")});
    CQuickReplyWin picker;
    QCOMPARE(rowIds(picker.listWidget()),
             (QStringList{QStringLiteral("第一条"), QStringLiteral("第三条")}));
    // Two rows, not three: 2 * 25 + 27 = 77.
    QCOMPARE(picker.height(), 2 * 25 + 27);
    QVERIFY(picker.windowFlags().testFlag(Qt::Popup));
    QCOMPARE(picker.placeMode(), 1);
}

void TestQuickReplyForward::pickerClickReturnsThePhrase() {
    // The outer spaces belong to the phrase. Both the row id and the returned text must keep them,
    // so trimming anywhere on the way would fail this test.
    const QString phrase = QStringLiteral("  好的，马上到  ");
    storePhrases({QStringLiteral("收到"), phrase});
    CQuickReplyWin picker;
    picker.show();
    // The click needs laid-out rows, so wait until the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    clickRow(picker.listWidget(), rowWithId(picker.listWidget(), phrase));
    QTRY_VERIFY(!picker.isVisible());
    // The choice is read after the popup has closed; the popup object must therefore outlive its
    // own closing.
    QCOMPARE(picker.replyText(), phrase);
    QVERIFY(!picker.isSetQuick());
}

// Closing through the settings button sets the flag and leaves the text empty. That is how a
// caller tells it from a picked phrase and from a plain close, where both are unset.
void TestQuickReplyForward::pickerSettingsButton() {
    storePhrases({QStringLiteral("收到")});
    CQuickReplyWin picker;
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QTest::mouseClick(picker.setButton(), Qt::LeftButton);
    QTRY_VERIFY(!picker.isVisible());
    QVERIFY(picker.isSetQuick());
    QVERIFY(picker.replyText().isEmpty());
}

void TestQuickReplyForward::pickerOutsideClickChoosesNothing() {
    storePhrases({QStringLiteral("收到")});
    CQuickReplyWin picker;
    // exec() blocks until the popup closes, so the click is queued beforehand. The zero timer
    // fires once exec() runs its event loop.
    QTimer::singleShot(0, &picker, [&picker] {
        // A press outside the popup's rectangle closes it, as the toolkit's
        // popup handling does for a click anywhere else on the screen.
        QTest::mouseClick(&picker, Qt::LeftButton, Qt::NoModifier,
                          QPoint(picker.width() + 20, picker.height() + 20));
    });
    picker.exec();
    QVERIFY(!picker.isVisible());
    QVERIFY(!picker.isSetQuick());
    QVERIFY(picker.replyText().isEmpty());
}

// ---- editor ----

void TestQuickReplyForward::editorLoadsOnePhrasePerLine() {
    storePhrases({QStringLiteral("A"), QString(), QStringLiteral("B")});
    CQuickReplySetWin editor;
    // The editor is filled on construction, without being shown. The empty phrase gets no line of
    // its own, so three stored entries become two lines.
    QCOMPARE(editor.text(), QStringLiteral("A\nB"));
    QCOMPARE(editor.size(), QSize(450, 265));
    QCOMPARE(editor.titleLabel()->text(), QStringLiteral("设置快捷回复"));
}

void TestQuickReplyForward::editorLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("phrases");
    // A line is dropped only if it is blank throughout; spaces around real text are part of the
    // phrase.
    QTest::newRow("spaces kept, blank lines dropped")
        << QStringLiteral("    hello    \n\n   \nbye")
        << QStringList{QStringLiteral("    hello    "), QStringLiteral("bye")};
    QTest::newRow("tabs and ideographic spaces are blank")
        << QStringLiteral("\t\n\u3000\nx\t") << QStringList{QStringLiteral("x\t")};
    QTest::newRow("only blanks") << QStringLiteral(" \t\n\n  ") << QStringList{};
    // Splitting into lines leaves bars alone. They take effect later, when the phrases are stored
    // as one joined text.
    QTest::newRow("a bar stays in its line")
        << QStringLiteral("a||b") << QStringList{QStringLiteral("a||b")};
}

void TestQuickReplyForward::editorLines() {
    QFETCH(QString, text);
    QFETCH(QStringList, phrases);
    // Checks the splitting function directly, with no window or server involved.
    QCOMPARE(quickReplyLines(text), phrases);
}

void TestQuickReplyForward::editorSavesToServerAndFile() {
    storePhrases({QStringLiteral("旧的")});
    CQuickReplySetWin editor;
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // Five lines, of which the second and third are blank. Three phrases are left, the last one
    // with bars inside it.
    editor.setText(QStringLiteral("    hello    \n\n   \nbye\n左|右||中"));
    // Counted after storePhrases(), so the wait below cannot pick up the request that stored the
    // old phrase.
    const int from = m_c.peer.receivedCount();
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    QTRY_VERIFY(!editor.isVisible());
    QVERIFY(m_boxes.isEmpty());
    CPeerLine request;
    QVERIFY(m_c.peer.waitForRequest(QStringLiteral("setQuickReply"), 10000, &request, from));
    // Nothing in the sent text marks which bars came from a line and which join two lines, so the
    // three lines can no longer be told apart from here on.
    QCOMPARE(lineData(request).value("values").toString(),
             QStringLiteral("    hello    |bye|左|右||中"));
    // A bar splits a line into phrases; the empty one between two bars is
    // stored and skipped by the popup.
    const QStringList stored{QStringLiteral("    hello    "),
                             QStringLiteral("bye"),
                             QStringLiteral("左"),
                             QStringLiteral("右"),
                             QString(),
                             QStringLiteral("中")};
    QCOMPARE(orvel()->getQuickReplies(), stored);
    // A new popup reads the phrases when it is built, so its rows show what was really stored.
    CQuickReplyWin picker;
    QCOMPARE(rowIds(picker.listWidget()),
             (QStringList{QStringLiteral("    hello    "), QStringLiteral("bye"),
                          QStringLiteral("左"), QStringLiteral("右"), QStringLiteral("中")}));
}

void TestQuickReplyForward::editorRefusesWhitespaceOnly() {
    storePhrases({QStringLiteral("留着")});
    CQuickReplySetWin editor;
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // Text is present, but no line of it survives the blank-line rule, so the editor has nothing
    // to store.
    editor.setText(QStringLiteral("  \t\n\n   "));
    const int from = m_c.peer.receivedCount();
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    // No waiting here: the answerer replies during the click, so the question is already recorded
    // when mouseClick() returns.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].title, QStringLiteral("提示"));
    QCOMPARE(m_boxes[0].text, QStringLiteral("内容不能为空！"));
    QVERIFY(!m_boxes[0].showCancel);
    QVERIFY(m_boxes[0].showOk);
    // A refused save keeps the window open and the typed text as it was, and neither the server
    // nor the stored phrases see a change.
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.text(), QStringLiteral("  \t\n\n   "));
    QCOMPARE(m_c.sentSince(QStringLiteral("setQuickReply"), from).size(), 0);
    QCOMPARE(orvel()->getQuickReplies(), QStringList{QStringLiteral("留着")});
}

void TestQuickReplyForward::editorCancelStoresNothing() {
    storePhrases({QStringLiteral("甲"), QStringLiteral("乙")});
    const int from = m_c.peer.receivedCount();
    {
        // The scope destroys this editor before the next one is built, so the text read at the end
        // comes from the stored phrases and not from the abandoned edit.
        CQuickReplySetWin editor;
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.setText(QStringLiteral("改过了"));
        QTest::mouseClick(editor.cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!editor.isVisible());
    }
    QCOMPARE(m_c.sentSince(QStringLiteral("setQuickReply"), from).size(), 0);
    CQuickReplySetWin again;
    QCOMPARE(again.text(), QStringLiteral("甲\n乙"));
}

void TestQuickReplyForward::editorHiddenParts() {
    CQuickReplySetWin editor;
    // A child of a window that is not shown reports itself as not visible, so without showing the
    // editor the checks for hidden parts would pass for the wrong reason.
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QVERIFY(!editor.comboBox()->isVisible());
    // A control of the editor, not a window of its own should it be shown.
    QVERIFY(!editor.comboBox()->isWindow());
    QCOMPARE(editor.comboBox()->parentWidget(), static_cast<QWidget*>(&editor));
    QVERIFY(!editor.addButton()->isVisible());
    QVERIFY(!editor.deleteButton()->isVisible());
    QVERIFY(!editor.reviseButton()->isVisible());
    QVERIFY(editor.saveButton()->isVisible());
    QVERIFY(editor.cancelButton()->isVisible());
    QCOMPARE(editor.saveButton()->text(), QStringLiteral("保存"));
    QCOMPARE(editor.cancelButton()->text(), QStringLiteral("取消"));
    // "保存" 20 px from the left edge, "取消" 5 px after it.
    const int left = editor.contentsRect().left();
    QCOMPARE(editor.saveButton()->geometry().left(), left + 20);
    // The 60 is the width of the save button, which puts the cancel button 85 px from the left
    // edge.
    QCOMPARE(editor.cancelButton()->geometry().left(), left + 20 + 60 + 5);
}

// ---- forward dialog ----

void TestQuickReplyForward::forwardSections_data() {
    QTest::addColumn<QList<CSession>>("sessions");
    QTest::addColumn<QStringList>("rows");
    const CSession group = entry("g1", "产品群", ConversationGroup);
    const CSession person = entry("u1002", "李四", ConversationUser);
    const CSession notice = entry("a1", "工作通知", ConversationAppRemind);
    const CSession system = entry("s1", "系统", ConversationSystem);
    // The group is the newest entry here, yet its section comes second.
    QTest::newRow("mixed, newest first") << QList<CSession>{group, person, notice, system}
                                         << QStringList{"[联系人]", "u1002", "[群聊]", "g1"};
    QTest::newRow("groups only") << QList<CSession>{group, notice} << QStringList{"[群聊]", "g1"};
    QTest::newRow("people only") << QList<CSession>{person} << QStringList{"[联系人]", "u1002"};
    QTest::newRow("nothing to offer") << QList<CSession>{notice} << QStringList{};
}

void TestQuickReplyForward::forwardSections() {
    QFETCH(QList<CSession>, sessions);
    QFETCH(QStringList, rows);
    setSessions(m_c.data, sessions);
    CForwardMsgWin win;
    // The constructor leaves the list empty; the conversations are filled in when the dialog is
    // shown.
    QCOMPARE(win.targetList()->count(), 0);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QCOMPARE(targetRows(win), rows);
    QCOMPARE(win.size(), QSize(315, 500));
    // The separate search list stays hidden. In the tests below, search results appear in the
    // target list, in place of the recent conversations.
    QVERIFY(!win.searchList()->isVisible());
    for (CBaseListItemEx* row : listRows(win.targetList())) {
        // Type 14 is a conversation row. It carries its kind as text, and the test data gives
        // group ids a leading "g" so that the expected value can be derived from the id.
        if (row->itemType() == 14) {
            QCOMPARE(row->property("belong").toString(),
                     row->id().startsWith('g') ? QStringLiteral("group") : QStringLiteral("user"));
        }
    }
}

void TestQuickReplyForward::forwardSearchPerKeystrokeDropsStale() {
    setSessions(m_c.data, {entry("u1002", "李四", ConversationUser)});
    CForwardMsgWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    const int from = m_c.peer.receivedCount();
    win.searchBar()->setFocus();
    // The keys go to the line edit inside the search bar, one at a time, so that each keystroke
    // changes the text separately.
    QTest::keyClicks(win.searchBar()->findChild<QLineEdit*>(), QStringLiteral("abc"));
    QCOMPARE(win.searchKey(), QStringLiteral("abc"));
    // The requests travel to the server while the event loop runs, hence the wait. There is one
    // for each keystroke.
    QTRY_COMPARE(m_c.sentSince(QStringLiteral("searchUser"), from).size(), 3);
    const QList<CPeerLine> sent = m_c.sentSince(QStringLiteral("searchUser"), from);
    QStringList keys;
    for (const CPeerLine& line : sent) {
        keys << lineData(line).value("key").toString();
        // The default of true makes the check fail if the field is missing, not just if it is
        // true.
        QCOMPARE(lineData(line).value("all").toBool(true), false);
        QCOMPARE(lineData(line).value("limit").toInt(), 50);
    }
    QCOMPARE(keys, (QStringList{"a", "ab", "abc"}));

    // An answer made for an earlier text comes late: dropped.
    const QStringList before = targetRows(win);
    std::unique_ptr<CDataList> stale(searchAnswer({entry("u9", "旧结果", ConversationUser)}));
    // The answer is handed to the dialog directly, which fixes the order of arrival. The third
    // argument is the text that was searched: "ab" no longer equals the "abc" in the bar.
    win.update(NT_USER_SEARCH, NS_SUCCESS, L"ab", L"", stale.get());
    QCOMPARE(targetRows(win), before);
    // A failed search for the current text changes nothing either.
    win.update(NT_USER_SEARCH, NS_FAILURE, L"abc", L"", nullptr);
    QCOMPARE(targetRows(win), before);
    std::unique_ptr<CDataList> current(searchAnswer({entry("u7", "新结果", ConversationUser)}));
    // The same call with the current text is accepted and replaces the recent conversations
    // entirely. The test still owns the answer, so the dialog must not delete it.
    win.update(NT_USER_SEARCH, NS_SUCCESS, L"abc", L"", current.get());
    QCOMPARE(targetRows(win), (QStringList{"[联系人]", "u7"}));
}

void TestQuickReplyForward::forwardClearedBarShowsRecentAtOnce() {
    setSessions(m_c.data, {entry("g1", "产品群", ConversationGroup)});
    CForwardMsgWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    // Setting the text from code counts as a search text too: the answer for "x" is accepted right
    // after.
    win.searchBar()->setText(QStringLiteral("x"));
    std::unique_ptr<CDataList> found(searchAnswer({entry("u7", "x先生", ConversationUser)}));
    win.update(NT_USER_SEARCH, NS_SUCCESS, L"x", L"", found.get());
    QCOMPARE(targetRows(win), (QStringList{"[联系人]", "u7"}));

    const int from = m_c.peer.receivedCount();
    win.searchBar()->setText(QString());
    // Compared without waiting, since the recent conversations must be back as soon as the text is
    // cleared.
    QCOMPARE(targetRows(win), (QStringList{"[群聊]", "g1"}));
    // The late answer for "x" stays dropped; nothing was asked for the empty bar.
    win.update(NT_USER_SEARCH, NS_SUCCESS, L"x", L"", found.get());
    QCOMPARE(targetRows(win), (QStringList{"[群聊]", "g1"}));
    QCOMPARE(m_c.sentSince(QStringLiteral("searchUser"), from).size(), 0);
}

void TestQuickReplyForward::forwardSearchResultSections() {
    setSessions(m_c.data, {entry("g1", "产品群", ConversationGroup)});
    CForwardMsgWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    win.searchBar()->setText(QStringLiteral("k"));
    // The answer mixes the kinds on purpose. The notification a1 is dropped, u7 and u8 keep their
    // order, and g5 moves behind u8 although it came earlier.
    std::unique_ptr<CDataList> mixed(searchAnswer(
        {entry("u7", "k1", ConversationUser), entry("a1", "k通知", ConversationAppRemind),
         entry("g5", "k群", ConversationGroup), entry("u8", "k2", ConversationUser)}));
    win.update(NT_USER_SEARCH, NS_SUCCESS, L"k", L"", mixed.get());
    QCOMPARE(targetRows(win), (QStringList{"[联系人]", "u7", "u8", "[群聊]", "g5"}));
    // An empty answer shows the recent conversations again.
    std::unique_ptr<CDataList> none(searchAnswer({}));
    win.update(NT_USER_SEARCH, NS_SUCCESS, L"k", L"", none.get());
    QCOMPARE(targetRows(win), (QStringList{"[群聊]", "g1"}));
}

void TestQuickReplyForward::forwardConfirmation() {
    // The name contains markup to check that the question repeats it character for character.
    setSessions(m_c.data, {entry("u1002", "<b>李四</b>", ConversationUser),
                           entry("g1", "产品群", ConversationGroup)});
    CForwardMsgWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    CBaseListWidget* list = win.targetList();

    // Headers are inert.
    clickRow(list, listRows(list).first());
    QVERIFY(m_boxes.isEmpty());

    // First the user cancels: the dialog stays open, nothing counts as chosen and the list keeps
    // its four rows, two headers and two conversations.
    m_boxAnswer = false;
    clickRow(list, rowWithId(list, "u1002"));
    QTRY_COMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].title, QStringLiteral("转发"));
    QCOMPARE(m_boxes[0].text, QStringLiteral("是否转发给：<b>李四</b>"));
    QVERIFY(m_boxes[0].showCancel && m_boxes[0].showOk);
    QCOMPARE(m_boxes[0].parent, &win);
    QVERIFY(win.isVisible());
    QVERIFY(!win.isForward());
    QCOMPARE(list->count(), 4);

    m_boxAnswer = true;
    // Then the user confirms in the same dialog, so an earlier cancel must not block a later
    // choice.
    clickRow(list, rowWithId(list, "g1"));
    QTRY_VERIFY(!win.isVisible());
    QVERIFY(win.isForward());
    // Read after the dialog has closed. The id, name and kind of the clicked row must all arrive,
    // as the caller addresses the message with them.
    const CSession target = win.targetSession();
    QCOMPARE(toQString(target.id), QStringLiteral("g1"));
    QCOMPARE(toQString(target.name), QStringLiteral("产品群"));
    QCOMPARE(target.belong, int(ConversationGroup));
}

void TestQuickReplyForward::forwardCloseButton() {
    setSessions(m_c.data, {entry("u1002", "李四", ConversationUser)});
    CForwardMsgWin win;
    // Queued before exec(), which returns only once the dialog has closed.
    QTimer::singleShot(0, &win, [&win] { QTest::mouseClick(win.closeButton(), Qt::LeftButton); });
    win.exec();
    QVERIFY(!win.isVisible());
    // Closing this way asks no question and reports no target, so the caller can tell it from a
    // confirmed choice.
    QVERIFY(!win.isForward());
    QVERIFY(m_boxes.isEmpty());
}

// ---- the chat window ----

void TestQuickReplyForward::chatWindowSendsThePickedPhrase() {
    const QString phrase = QStringLiteral("稍等，我看一下");
    storePhrases({phrase});
    CSessionWin win(QStringLiteral("u1002"));
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    // Three spaces count as an empty input, so sending opens the popup instead of sending them.
    QTextCursor(win.textEdit()->document()).insertText(QStringLiteral("   "));
    const int from = m_c.peer.receivedCount();
    bool picked = false;
    // sendEditorContent() does not return while the popup is open, so the pick is queued first and
    // runs inside the popup's event loop.
    QTimer::singleShot(0, &win, [&] {
        auto* picker = qobject_cast<CQuickReplyWin*>(QApplication::activePopupWidget());
        // If the toolkit does not report the popup as the active one, look for a visible one among
        // the top-level windows.
        if (!picker) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* p = qobject_cast<CQuickReplyWin*>(top); p && p->isVisible()) {
                    picker = p;
                }
            }
        }
        if (picker) {
            picked = true;
            clickRow(picker->listWidget(), rowWithId(picker->listWidget(), phrase));
        }
    });
    win.sendEditorContent();
    // Fails the test here if no popup opened, instead of letting it wait ten seconds for a message
    // that cannot come.
    QVERIFY(picked);
    CPeerLine request;
    // Matches on the text as well as the type, so another message sent meanwhile is not mistaken
    // for this one.
    QVERIFY(m_c.peer.waitFor(
        [&](const CPeerLine& l) {
            return l.type == QStringLiteral("message") &&
                   lineData(l).value("message").toObject().value("txt").toString() == phrase;
        },
        10000, &request, from));
    QCOMPARE(lineData(request).value("msgType").toInt(), int(MsgTypeText));
    QCOMPARE(lineData(request).value("targetId").toString(), QStringLiteral("u1002"));
}

// The visible forward dialog, once the chat window runs it.
CForwardMsgWin* openForwardDialog() {
    // Visibility is checked too, because a closed dialog can still exist as a top-level widget.
    // Returns null when none is open.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<CForwardMsgWin*>(top); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

void TestQuickReplyForward::chatWindowForwards_data() {
    QTest::addColumn<int>("msgType");
    // Empty means that the message must reach the server; otherwise this is the text of the box
    // that reports the failure.
    QTest::addColumn<QString>("error");
    QTest::newRow("text to a group") << int(MsgTypeText) << QString();
    QTest::newRow("old file whose copy is gone")
        << int(MsgTypeFile) << QStringLiteral("发送失败，源文件不存在！");
}

void TestQuickReplyForward::chatWindowForwards() {
    QFETCH(int, msgType);
    QFETCH(QString, error);
    setSessions(m_c.data, {entry("g-fwd", "转发群", ConversationGroup)});
    CSessionWin win(QStringLiteral("u1002"));
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));

    CMessage message;
    // Both data rows save into the same client, so the message type in the id keeps the two
    // messages apart.
    message.id = toUnicode(QStringLiteral("fwd-%1").arg(msgType));
    message.sourceId = L"u1002";
    message.targetId = toUnicode(QString(SocialFixture::kDemoUser));
    message.belong = ConversationUser;
    message.des = true;
    message.status = MessageSent;
    if (msgType == MsgTypeText) {
        auto* text = new CMsgText;
        text->text = L"请转给群里";
        message.attach = text;
        message.time = QDateTime::currentMSecsSinceEpoch();
    } else {
        // The local path points to a file that is not expected to exist. The age below is computed
        // with 30LL because 30 days are 2,592,000,000 ms, more than a 32-bit int can hold.
        auto* file = new CMsgFile;
        file->text = L"报告.pdf";
        file->attachPath = toUnicode(QDir::temp().filePath(QStringLiteral("gone/报告.pdf")));
        file->length = 1024;
        message.attach = file;
        // Older than the server keeps files, so forwarding needs the local copy.
        message.time = QDateTime::currentMSecsSinceEpoch() - 30LL * 24 * 3600 * 1000;
    }
    QVERIFY(m_c.data->saveMessage(message));
    QVERIFY(win.showMessage()->showMessage(&message, true));
    // Forwarding acts on the view's context item, so it is set by hand here. The message must be
    // shown first, or there would be no item with its id to find.
    win.sessionView()->setContextItem(win.sessionView()->itemById(toQString(message.id)));

    const int from = m_c.peer.receivedCount();
    bool chosen = false;
    // onActionForward() runs the dialog and returns after it closes, so the choice is queued
    // beforehand. The flag shows that a dialog really opened.
    QTimer::singleShot(0, &win, [&] {
        CForwardMsgWin* dialog = openForwardDialog();
        if (dialog) {
            chosen = true;
            clickRow(dialog->targetList(), rowWithId(dialog->targetList(), "g-fwd"));
        }
    });
    win.onActionForward();
    QVERIFY(chosen);
    // The confirmation comes first in both cases; a missing file is reported only after the target
    // has been confirmed.
    QCOMPARE(m_boxes.first().text, QStringLiteral("是否转发给：转发群"));
    if (error.isEmpty()) {
        CPeerLine request;
        QVERIFY(m_c.peer.waitFor(
            [&](const CPeerLine& l) {
                return l.type == QStringLiteral("message") &&
                       lineData(l).value("targetId").toString() == QStringLiteral("g-fwd");
            },
            10000, &request, from));
        QCOMPARE(lineData(request).value("message").toObject().value("txt").toString(),
                 QStringLiteral("请转给群里"));
        QCOMPARE(m_boxes.size(), 1);
    } else {
        // The second box is the failure notice. It offers no cancel button, and no message may
        // have gone to the server.
        QCOMPARE(m_boxes.size(), 2);
        QCOMPARE(m_boxes[1].title, QStringLiteral("转发"));
        QCOMPARE(m_boxes[1].text, error);
        QVERIFY(!m_boxes[1].showCancel);
        QCOMPARE(m_c.sentSince(QStringLiteral("message"), from).size(), 0);
    }
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// generated meta-object code, required because the test class is declared in a source file.
QTEST_MAIN(TestQuickReplyForward)
#include "tst_quickreplyforward.moc"
