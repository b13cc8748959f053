// The chat window's screen-free decisions: what the editor's content sends
// and in which order, the draft on the conversation row, the send keys, the
// tool tips, the see-more row after a page, the message menu per row kind and
// owner, the save-as name and which files are never run.
#include <QFile>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <QTest>

#include "UI/chat/FaceManager.h"
#include "UI/chat/SessionWinRules.h"
#include "UI/Core/WindowHelpers.h"

// Checks the chat window's decision functions against expected values, mostly through tables. Qt
// Test calls each _data() slot to fill rows, then runs the slot of the same name once per row,
// which fetches the columns by name and compares one call's result. The send plan and draft tests
// first build a real QTextEdit document with fill() and pass on what the editor exports, so the
// HTML under test is Qt's own. The face manager, temporary folder and test picture are shared by
// the tests and set up in initTestCase().
Q_DECLARE_METATYPE(QList<OutgoingMessage>)

namespace {

// Content pieces of an editor: "t:<text>" text, "p" the test picture,
// "f:<key>" a face, "n" a new paragraph.
void fill(QTextEdit& edit, const QStringList& pieces, const QString& picture) {
    // The cursor starts at the beginning of the empty document and moves past each insertion, so
    // the pieces end up in list order.
    QTextCursor cursor(edit.document());
    for (const QString& piece : pieces) {
        if (piece.startsWith("t:")) {
            // insertText() takes the string literally, so a piece such as "t:<b>x</b>" stays
            // visible characters and does not become bold text.
            cursor.insertText(piece.mid(2));
        } else if (piece == "p") {
            cursor.insertHtml(QStringLiteral("<img src=\"%1\"/>").arg(picture));
        } else if (piece.startsWith("f:")) {
            QString html = piece.mid(2);
            // textToHtml() rewrites the string in place: the key goes in and the markup to insert
            // comes out.
            CFaceManager::instance()->textToHtml(html, 24, 24, false);
            cursor.insertHtml(html);
        } else if (piece == "n") {
            cursor.insertBlock();
        }
    }
}

// Flattens a plan into one string so that a row can state type, content and order together: a text
// "a" followed by the picture gives "2:a | 3:PIC". An empty plan gives an empty string.
QString describe(const QList<OutgoingMessage>& plan, const QString& picture) {
    QStringList parts;
    for (const OutgoingMessage& m : plan) {
        QString content = m.content;
        // The picture's path lies in a temporary folder and differs on each run, so a fixed word
        // replaces it. The carriage return is spelled out so that it can be written in a row and
        // seen in a failure message.
        content.replace(picture, "PIC").replace("\r", "\\r");
        // The content is filled in last, so a percent sequence inside it is not taken for a
        // placeholder.
        parts << QStringLiteral("%1:%2").arg(m.type).arg(content);
    }
    return parts.join(" | ");
}

}  // namespace

// Qt Test finds the private slots through the meta-object, so their names matter: initTestCase()
// runs before the tests, cleanupTestCase() after them, and a _data() slot is tied to its test only
// by the shared name.
class TestSessionWinRules : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sendPlan_data();
    void sendPlan();
    void draft_data();
    void draft();
    void sendKeys_data();
    void sendKeys();
    void toolTips();
    void seeMoreAfterPage_data();
    void seeMoreAfterPage();
    void menuEntries_data();
    void menuEntries();
    void saveAsName_data();
    void saveAsName();
    void launchableFiles();
    void webUrls_data();
    void webUrls();

private:
    // Owned by this object: created in initTestCase() and deleted in cleanupTestCase().
    CFaceManager* m_faces = nullptr;
    // The folder and its contents are removed when this member is destroyed.
    QTemporaryDir m_dir;
    QString m_picture;
};

void TestSessionWinRules::initTestCase() {
    m_faces = new CFaceManager;
    // A failed check here returns at once, and Qt Test then skips the test functions, so none of
    // them runs with an empty m_picture.
    QVERIFY(m_dir.isValid());
    m_picture = m_dir.filePath("shot.png");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(m_picture));
}

void TestSessionWinRules::cleanupTestCase() {
    delete m_faces;
}

// In the expected plans the number before the colon is the message type: 2 for text, 3 for a
// picture.
void TestSessionWinRules::sendPlan_data() {
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("plan");
    QTest::newRow("text, picture, text: three messages in order")
        << QStringList{"t:a", "p", "t:b"} << "2:a | 3:PIC | 2:b";
    QTest::newRow("only a picture") << QStringList{"p"} << "3:PIC";
    // The editor holds a face as inserted markup, but it must go out as its key within a text
    // message, not as a picture message.
    QTest::newRow("only a face") << QStringList{"f:[微笑]"} << "2:[微笑]";
    // The leading "n" leaves an empty first paragraph, which survives as a carriage return before
    // the x. The next row adds a face to the same input and expects that break to be gone.
    QTest::newRow("plain text keeps its leading line break") << QStringList{"n", "t:x"} << "2:\\rx";
    QTest::newRow("with a face the leading line break goes")
        << QStringList{"n", "t:x", "f:[微笑]"} << "2:x[微笑]";
    QTest::newRow("blanks and line breaks send nothing")
        << QStringList{"t:  ", "n", "t: \t", "n"} << "";
    // Blank stretches are dropped only as whole messages; the next row shows that blanks around
    // real text are kept.
    QTest::newRow("blank text around a picture is not sent")
        << QStringList{"t: ", "p", "t:  "} << "3:PIC";
    QTest::newRow("text keeps its own blanks")
        << QStringList{"t: a b ", "f:[微笑]"} << "2: a b [微笑]";
    QTest::newRow("two pictures, text between")
        << QStringList{"p", "t:mid", "p"} << "3:PIC | 2:mid | 3:PIC";
    QTest::newRow("markup typed stays text") << QStringList{"t:<b>x</b>"} << "2:<b>x</b>";
}

void TestSessionWinRules::sendPlan() {
    QFETCH(QStringList, pieces);
    QFETCH(QString, plan);
    QTextEdit edit;
    fill(edit, pieces, m_picture);
    // Both exports come from the same unchanged document, so the HTML and the plain text describe
    // the same content.
    QCOMPARE(describe(editorSendPlan(edit.toHtml(), edit.toPlainText()), m_picture), plan);
}

void TestSessionWinRules::draft_data() {
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("draft");
    const QString marker = "<span style=\"color:#ffdd2b2b\">[草稿]</span>";
    // The draft drops blanks even inside text, so "a b" becomes "ab", and a picture is shown as a
    // fixed word instead of its path.
    QTest::newRow("text, blank, text, picture") << QStringList{"t:a b", "p"} << marker + "ab[图片]";
    // Blank content yields no marker either, so the result is fully empty and not a bare draft
    // label.
    QTest::newRow("only blanks") << QStringList{"t:   ", "n", "t: "} << "";
    QTest::newRow("empty") << QStringList{} << "";
    // The draft is itself markup, as the marker's span shows, so typed angle brackets must come
    // out as entities. The blanks inside the typed tag vanish as well.
    QTest::newRow("typed markup is escaped")
        << QStringList{"t:<img src=x onerror=y>"} << marker + "&lt;imgsrc=xonerror=y&gt;";
    // FACE16 is a placeholder that draft() swaps for an image tag with the face's file.
    QTest::newRow("face becomes a small picture") << QStringList{"f:[微笑]"} << marker + "FACE16";
}

void TestSessionWinRules::draft() {
    QFETCH(QStringList, pieces);
    QFETCH(QString, draft);
    CFace face;
    // The lookup must succeed before face.file is used to build the expected tag.
    QVERIFY(m_faces->findFaceByKey("[微笑]", face));
    // Rows without the placeholder pass through unchanged.
    draft.replace("FACE16",
                  QStringLiteral("<img src=\"%1\" width=\"16\" height=\"16\"/>").arg(face.file));
    QTextEdit edit;
    fill(edit, pieces, m_picture);
    QCOMPARE(draftFromEditorHtml(edit.toHtml()), draft);
}

void TestSessionWinRules::sendKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("enterSends");
    QTest::addColumn<bool>("picker");
    QTest::addColumn<int>("action");
    // The actions are stored as int to match the int column and the cast in sendKeys().
    const int none = int(SendKeyAction::NotConsumed);
    const int br = int(SendKeyAction::InsertLineBreak);
    const int send = int(SendKeyAction::Send);
    const int ctrl = int(Qt::ControlModifier);
    const int alt = int(Qt::AltModifier);
    QTest::newRow("Enter sends by default") << int(Qt::Key_Return) << 0 << true << false << send;
    QTest::newRow("keypad Enter too") << int(Qt::Key_Enter) << 0 << true << false << send;
    // Ctrl swaps the meaning of Enter, and the setting swaps it again: with enterSends true
    // Ctrl+Enter breaks the line, with false it sends.
    QTest::newRow("Ctrl+Enter breaks the line")
        << int(Qt::Key_Return) << ctrl << true << false << br;
    QTest::newRow("setting off: Enter breaks") << int(Qt::Key_Return) << 0 << false << false << br;
    QTest::newRow("setting off: Ctrl+Enter sends")
        << int(Qt::Key_Return) << ctrl << false << false << send;
    // Alt+S does not depend on the setting, as this row and the next show.
    QTest::newRow("Alt+S sends") << int(Qt::Key_S) << alt << true << false << send;
    QTest::newRow("Alt+S sends, setting off") << int(Qt::Key_S) << alt << false << false << send;
    QTest::newRow("S alone is typing") << int(Qt::Key_S) << 0 << true << false << none;
    QTest::newRow("other key") << int(Qt::Key_A) << ctrl << true << false << none;
    // An open picker takes precedence: the same keys that send in the rows above are then left
    // unconsumed.
    QTest::newRow("picker open: Enter is the picker's")
        << int(Qt::Key_Return) << 0 << true << true << none;
    QTest::newRow("picker open: Alt+S is the picker's")
        << int(Qt::Key_S) << alt << true << true << none;
}

void TestSessionWinRules::sendKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, enterSends);
    QFETCH(bool, picker);
    QFETCH(int, action);
    QCOMPARE(int(sendKeyAction(key, Qt::KeyboardModifiers(modifiers), enterSends, picker)), action);
}

void TestSessionWinRules::toolTips() {
    // The text has to agree with the key mapping that sendKeys_data() pins for the same setting.
    QCOMPARE(sendButtonToolTip(true), QStringLiteral("按Enter键发送消息，按Ctrl+Enter键换行"));
    QCOMPARE(sendButtonToolTip(false), QStringLiteral("按Ctrl+Enter键发送消息，按Enter键换行"));
    QCOMPARE(catchScreenToolTip(Qt::Key_A, int(Qt::ControlModifier | Qt::ShiftModifier)),
             QStringLiteral("截图 Ctrl + Shift + A"));
    // No modifiers: no hot key text, the blank stays.
    QCOMPARE(catchScreenToolTip(Qt::Key_A, 0), QStringLiteral("截图 "));
}

void TestSessionWinRules::seeMoreAfterPage_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("state");
    QTest::newRow("1 hides") << 1 << 1;
    // 9 and 10 sit on either side of the threshold: up to 9 messages give state 1, from 10 on the
    // state is 0.
    QTest::newRow("9 hides") << 9 << 1;
    QTest::newRow("10 keeps the link") << 10 << 0;
    QTest::newRow("20 keeps the link") << 20 << 0;
}

void TestSessionWinRules::seeMoreAfterPage() {
    QFETCH(int, count);
    QFETCH(int, state);
    QCOMPARE(seeMoreStateAfterPage(count), state);
}

// The lists are compared element by element, so the order of the entries counts too. Own rows
// include MenuWithdraw directly after MenuForward; received rows never have it.
void TestSessionWinRules::menuEntries_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("contentType");
    QTest::addColumn<bool>("fullFile");
    QTest::addColumn<bool>("own");
    QTest::addColumn<QList<int>>("entries");
    QTest::newRow("own text") << 2 << 2 << false << true
                              << QList<int>{MenuCopy, MenuDelete, MenuForward, MenuWithdraw};
    QTest::newRow("received text")
        << 2 << 2 << false << false << QList<int>{MenuCopy, MenuDelete, MenuForward};
    QTest::newRow("received picture, not downloaded")
        << 5 << 3 << false << false << QList<int>{MenuCopy, MenuDelete, MenuForward};
    // For a picture MenuSave depends on fullFile: it is present here and absent in the row above,
    // where the flag is false.
    QTest::newRow("own picture, on disk")
        << 5 << 3 << true << true
        << QList<int>{MenuCopy, MenuSave, MenuDelete, MenuForward, MenuWithdraw};
    // A position shares kind 5 with pictures, so the content type has to tell them apart. It gets
    // neither copy nor save, even with fullFile true.
    QTest::newRow("received position")
        << 5 << 5 << true << false << QList<int>{MenuDelete, MenuForward};
    QTest::newRow("own position") << 5 << 5 << false << true
                                  << QList<int>{MenuDelete, MenuForward, MenuWithdraw};
    // Files offer MenuSave although fullFile is false, unlike pictures.
    QTest::newRow("own file") << 4 << 6 << false << true
                              << QList<int>{MenuSave, MenuDelete, MenuForward, MenuWithdraw,
                                            MenuOpenFolder};
    QTest::newRow("received file") << 4 << 6 << false << false
                                   << QList<int>{MenuSave, MenuDelete, MenuForward, MenuOpenFolder};
    // Kind 9 with content type 9 matches none of the rows above and gets the whole set of entries.
    QTest::newRow("other row, own")
        << 9 << 9 << false << true
        << QList<int>{MenuCopy, MenuSave, MenuDelete, MenuForward, MenuWithdraw, MenuOpenFolder};
}

void TestSessionWinRules::menuEntries() {
    QFETCH(int, kind);
    QFETCH(int, contentType);
    QFETCH(bool, fullFile);
    QFETCH(bool, own);
    QFETCH(QList<int>, entries);
    QCOMPARE(messageMenuEntries(kind, contentType, fullFile, own), entries);
}

void TestSessionWinRules::saveAsName_data() {
    QTest::addColumn<int>("contentType");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("localPath");
    QTest::addColumn<QString>("name");
    // A picture's name comes from the local path, since the title is empty, and loses its dashes:
    // "0a1b-2c3d.jpg" becomes "0a1b2c3d.jpg".
    QTest::newRow("picture: dashes removed") << 3 << ""
                                             << "/home/u/img/0a1b-2c3d.jpg"
                                             << "0a1b2c3d.jpg";
    QTest::newRow("file: its title") << 6 << "季度报告.docx"
                                     << "/dl/x.docx"
                                     << "季度报告.docx";
    // The title may hold path separators, so only the last part is suggested: "../../etc/passwd"
    // gives "passwd". The next row expects the same for back slashes.
    QTest::newRow("file: a title with folders keeps its last part") << 6 << "../../etc/passwd"
                                                                    << ""
                                                                    << "passwd";
    QTest::newRow("file: back slashes too") << 6 << "C:\\tmp\\a-b.txt"
                                            << ""
                                            << "a-b.txt";
    // Two dots alone would name the parent folder, so the expected "._" is an ordinary file name.
    QTest::newRow("file: a title of dots stays in the folder") << 6 << ".."
                                                               << ""
                                                               << "._";
    QTest::newRow("file: dashes stay") << 6 << "a-b.txt"
                                       << ""
                                       << "a-b.txt";
    QTest::newRow("other: the local file's name") << 5 << ""
                                                  << "/img/m1.png"
                                                  << "m1.png";
}

void TestSessionWinRules::saveAsName() {
    QFETCH(int, contentType);
    QFETCH(QString, title);
    QFETCH(QString, localPath);
    QFETCH(QString, name);
    QCOMPARE(saveAsSuggestedName(contentType, title, localPath), name);
}

void TestSessionWinRules::launchableFiles() {
    // None of these files is created, so the answer rests on the name alone. "d.EXE" shows that a
    // suffix in capitals counts too.
    for (const char* name : {"a.desktop", "b.sh", "c.AppImage", "d.EXE", "e.jar"}) {
        QVERIFY2(isLaunchableFile(m_dir.filePath(name)), name);
    }
    for (const char* name : {"a.txt", "b.pdf", "c.png", "noext"}) {
        QVERIFY2(!isLaunchableFile(m_dir.filePath(name)), name);
    }
    // Any name, once it carries the executable bit.
    const QString script = m_dir.filePath("report.txt");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // This check has to come before the permission change: it shows that the name and the script's
    // first line alone do not make the file launchable, so the later result is due to the
    // executable bit.
    QVERIFY(!isLaunchableFile(script));
    // The new bit is added to the present permissions, so the file's other rights stay as they
    // were.
    QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    QVERIFY(isLaunchableFile(script));
}

void TestSessionWinRules::webUrls_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("web");
    QTest::newRow("http") << "http://map.example/p?x=1" << true;
    // The scheme is matched regardless of case; other schemes and an empty string are refused.
    QTest::newRow("https, capitals") << "HTTPS://map.example/" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSessionWinRules::webUrls() {
    QFETCH(QString, url);
    QFETCH(bool, web);
    QCOMPARE(isWebUrl(url), web);
}

// Supplies main() with the application object that the QTextEdit widgets need. The moc include
// that follows is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestSessionWinRules)
#include "tst_sessionwinrules.moc"
