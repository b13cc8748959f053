// The chat input editor: pictures as document resources, the paste and drop
// rules, @-mention mode, the input-method filter, the context menu and the
// double click that opens a picture.
#include <QRegularExpression>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include <QClipboard>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include "Orvel/core/pictures/PictureLoader.h"
#include "UI/Core/TempPath.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/TextEdit.h"
#include "fixtures/GuiThreadWatchdog.h"
#include "fixtures/PictureFiles.h"
#include "fixtures/TestFiles.h"
#include "fixtures/UrlRecorder.h"

namespace {
// A shown editor with a 400 × 150 viewport and a line edit beside it.
struct Form {
    // A failed check in this constructor returns from the constructor only: the failure is
    // recorded, and the test that built the form still runs on.
    Form() {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        edit = new CTextEdit;
        // With no frame, no margins and no scroll bars the viewport is exactly the fixed 400 ×
        // 150. The sizes expected after fitting are worked out from that viewport, so a change
        // here changes them all.
        edit->setFrameStyle(QFrame::NoFrame);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setFixedSize(400, 150);
        other = new QLineEdit;
        layout->addWidget(edit);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The tests that commit text through the input method need the editor to hold the focus,
        // as it drops such text without it.
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
    }
    // The layout makes both widgets children of this window, so they are deleted with it when the
    // form goes out of scope.
    QWidget window;
    CTextEdit* edit = nullptr;
    QLineEdit* other = nullptr;
};

// Image names of the document's pictures, in document order.
QStringList imageNames(QTextDocument* doc) {
    QStringList names;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isImageFormat()) {
                // Neighbouring characters of the same format share one fragment. Two equal
                // pictures side by side give one fragment of length 2, so the name is added once
                // for each character.
                for (int i = 0; i < it.fragment().length(); ++i) {
                    names << f.toImageFormat().name();
                }
            }
        }
    }
    return names;
}

// The picture the document holds under this name, at the size it is stored there, which may be
// smaller than the file's. If nothing is stored under the name the result is a null image, so a
// size comparison fails.
QImage storedImage(CTextEdit* edit, const QString& name) {
    return qvariant_cast<QImage>(
        edit->document()->resource(QTextDocument::ImageResource, QUrl(name)));
}

void paste(CTextEdit* edit, QMimeData* data) {
    // The clipboard takes ownership of the data, so callers create it with new and must not delete
    // it or put it on the stack.
    QApplication::clipboard()->setMimeData(data);
    edit->paste();
}

// The character that stands for a picture in the document's plain text. It takes one cursor
// position, which the position checks count on.
const QChar kObject(QChar::ObjectReplacementCharacter);
}  // namespace

// Qt Test runs the private slots in the order they are declared: initTestCase once at the start,
// init before each test function and again before each data row, cleanupTestCase at the end. A
// slot ending in _data fills the table for the test of the same name.
class TestTextEdit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void construction();
    void fitImage_data();
    void fitImage();
    void insertImage();
    void insertImageRefusesNonPictures();
    void pastePictureData();
    void pastePictureDataUnwritable();
    void pasteUrls_data();
    void pasteUrls();
    void dropTwoFiles();
    void pasteHtml_data();
    void pasteHtml();
    void pastedReceivedPictureDecodedAwayFromTheWindow();
    void atMentionSequence();
    void atMentionSecondParagraph();
    void atMentionEndsOnLineBreakAndPress();
    void insertAtMember();
    void insertAtMemberWithoutMention();
    void inputMethodNeedsFocus();
    void contextMenuEntries_data();
    void contextMenuEntries();
    void menuActionsWork();
    void doubleClickOpensPictures();
    void resizeWithMaximumWidth();

private:
    QString picture(const QString& name, QSize size);

    // Made before the first test and kept until the last, because pasteHtml looks up a face's file
    // in it.
    CFaceManager* m_faces = nullptr;
    // Source files for the tests. It is not emptied between tests, so a file written by one test
    // is still there for the next unless it is overwritten.
    QTemporaryDir m_dir;
    // Set as the application's temp path, where pasted picture data is saved. init() clears it, so
    // a test can count the files in it.
    QTemporaryDir m_temp;
    // Takes the file URLs that would otherwise go to the desktop, so a double click in a test
    // opens no outside program.
    UrlRecorder m_catcher;
};

void TestTextEdit::initTestCase() {
    m_faces = new CFaceManager;
    QVERIFY(m_dir.isValid() && m_temp.isValid());
    setTempPath(m_temp.path() + "/");
    // The handler is called by the slot name given as text, so renaming that slot would not be
    // caught by the compiler.
    QDesktopServices::setUrlHandler("file", &m_catcher, "open");
}

void TestTextEdit::cleanupTestCase() {
    // The desktop service keeps a pointer to the catcher, so it is taken off before the test
    // object that holds the catcher goes away.
    QDesktopServices::unsetUrlHandler("file");
    setTempPath(QString());
    delete m_faces;
}

void TestTextEdit::init() {
    m_catcher.opened.clear();
    // pastePictureData expects exactly one file after its first paste, and other tests expect
    // none, so leftovers from an earlier test or data row would break them.
    QVERIFY(removeDirRecursively(m_temp.path()));
}

// Writes a picture of one colour into the source folder and returns its path. The same name used
// again overwrites the earlier file.
QString TestTextEdit::picture(const QString& name, QSize size) {
    const QString path = m_dir.filePath(name);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // QVERIFY returns without a value when it fails, which a function returning a QString cannot
    // do, hence the lambda. A failed save is recorded, but the path is still returned and the
    // calling test goes on.
    [&] { QVERIFY(image.save(path, "PNG")); }();
    return path;
}

void TestTextEdit::construction() {
    CTextEdit edit;
    QVERIFY(!edit.isReadOnly());
    // -1 means that no mention is active. The value is read by property name here, so the declared
    // property is tested and not only the getter.
    QCOMPARE(edit.property("atKeyPos").toInt(), -1);
    QCOMPARE(edit.atKey(), QString());
    QVERIFY(!edit.isAtKeyActive());
    // The menu does not exist yet on an editor that was never shown. contextMenuEntries finds it
    // once the window is active.
    QVERIFY(!edit.contextMenu());
}

void TestTextEdit::fitImage_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("fitted");
    // Fitting to the viewport alone would give 300 × 150. The smaller result matches an area of
    // 150 × 150 = 22,500 pixels: the factor is √(22,500 / 2,000,000) ≈ 0.106, which gives 212 ×
    // 106.
    QTest::newRow("both too large, wide: area limit") << QSize(2000, 1000) << QSize(212, 106);
    QTest::newRow("small keeps its size") << QSize(100, 100) << QSize(100, 100);
    // 400 × 150 is 60,000 pixels, far more than the large pictures are left with, yet it stays as
    // it is. The area limit shows only where both sides exceed the viewport.
    QTest::newRow("exactly the viewport") << QSize(400, 150) << QSize(400, 150);
    // One side too large scales by that side alone: 400 / 1000 = 0.4, so the height goes from 100
    // to 40. In the next row 150 / 1000 = 0.15 takes the width from 100 to 15.
    QTest::newRow("only too wide") << QSize(1000, 100) << QSize(400, 40);
    QTest::newRow("only too high") << QSize(100, 1000) << QSize(15, 150);
    QTest::newRow("large square, as too high") << QSize(1000, 1000) << QSize(150, 150);
    // 244 x 91 by the area limit, then kept at the picture's ratio.
    QTest::newRow("wide, area limit") << QSize(800, 300) << QSize(242, 91);
}

void TestTextEdit::fitImage() {
    QFETCH(QSize, picture);
    QFETCH(QSize, fitted);
    Form form;
    // The expected sizes hold for this viewport only, so a style that changes it fails here and
    // not in a puzzling size comparison.
    QCOMPARE(form.edit->viewport()->size(), QSize(400, 150));
    QImage image(picture, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The image is scaled in place, and the result tells whether there was a picture to fit. A
    // small picture that keeps its size also gives true; a null one gives false and stays null.
    QVERIFY(form.edit->fitImage(image));
    QCOMPARE(image.size(), fitted);

    QImage null;
    QVERIFY(!form.edit->fitImage(null));
    QVERIFY(null.isNull());
}

void TestTextEdit::insertImage() {
    Form form;
    const QString big = picture("big.png", QSize(2000, 1000));
    const QString small = picture("small one.png", QSize(30, 20));
    form.edit->insertImage(big);
    // A space follows the inserted picture. None comes before it, as the paragraph was empty.
    QCOMPARE(form.edit->toPlainText(), QString(kObject) + " ");
    // The document stores the fitted picture under the path exactly as it was given, while the
    // name still leads to the full-size file.
    QCOMPARE(storedImage(form.edit, big).size(), QSize(212, 106));

    form.edit->clear();
    form.edit->insertPlainText("ab");
    form.edit->insertImage(small);
    // A picture in a paragraph that holds text gets a space before it.
    QCOMPARE(form.edit->toPlainText(), QString("ab ") + kObject + " ");
    QCOMPARE(imageNames(form.edit->document()), QStringList{small});
    QCOMPARE(storedImage(form.edit, small).size(), QSize(30, 20));
    // Counted over "ab", the space, the picture and the space after it: 2 + 1 + 1 + 1 = 5. The
    // cursor ends behind the trailing space, so typing goes on after it.
    QCOMPARE(form.edit->textCursor().position(), 5);

    // At the start of a later, empty paragraph: no space before it.
    form.edit->insertPlainText("\n");
    form.edit->insertImage(small);
    QCOMPARE(form.edit->toPlainText(), QString("ab ") + kObject + " \n" + kObject + " ");
}

// Three names that yield no picture: a file with a picture's suffix but other content, a file that
// does not exist, and an empty name. The text must stay "x", so not even the spaces around a
// picture may be left behind.
void TestTextEdit::insertImageRefusesNonPictures() {
    Form form;
    const QString note = m_dir.filePath("note.png");
    QVERIFY(writeBytes(note, "not a picture"));
    form.edit->insertPlainText("x");
    form.edit->insertImage(note);
    form.edit->insertImage(m_dir.filePath("missing.png"));
    form.edit->insertImage(QString());
    QCOMPARE(form.edit->toPlainText(), QString("x"));
}

void TestTextEdit::pastePictureData() {
    Form form;
    QImage shot(900, 600, QImage::Format_RGB32);
    shot.fill(Qt::red);
    // The same picture is pasted twice to show that each paste gets a file of its own. With a
    // shared name the second round would find one file and not two.
    for (int round = 1; round <= 2; ++round) {
        auto* data = new QMimeData;
        data->setImageData(shot);
        paste(form.edit, data);
        const QStringList files = QDir(m_temp.path()).entryList(QDir::Files, QDir::Time);
        QCOMPARE(files.size(), round);
        const QStringList names = imageNames(form.edit->document());
        QCOMPARE(names.size(), round);
        // The cursor stays behind the first picture, so the newest one is last in document order.
        const QFileInfo saved(names.last());
        QCOMPARE(saved.absolutePath(), QFileInfo(m_temp.path()).absoluteFilePath());
        // The file name is a UUID in lower case without braces, groups of 8, 4, 4, 4 and 12 hex
        // digits, followed by ".png".
        QVERIFY2(QRegularExpression("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\.png$")
                     .match(saved.fileName())
                     .hasMatch(),
                 qPrintable(saved.fileName()));
        QImage back;
        QVERIFY(back.load(saved.filePath(), "PNG"));
        // The file keeps the full 900 × 600, and only the copy in the document is reduced. By the
        // area limit the factor is √(22,500 / 540,000) ≈ 0.204, which gives 183 × 122.
        QCOMPARE(back.size(), QSize(900, 600));
        QCOMPARE(storedImage(form.edit, names.last()).size(), QSize(183, 122));
    }
}

void TestTextEdit::pastePictureDataUnwritable() {
    Form form;
    // Saving has to fail because the folder does not exist, and the last check makes sure that the
    // paste did not create it.
    setTempPath(m_temp.filePath("no such folder") + "/");
    QImage shot(50, 50, QImage::Format_RGB32);
    shot.fill(Qt::red);
    auto* data = new QMimeData;
    data->setImageData(shot);
    // The text shows that a failed save does not fall back to the other formats: the document
    // stays empty.
    data->setText("ignored text");
    paste(form.edit, data);
    // Set back before the first check, since a failed check leaves the function at once and later
    // tests would inherit the bad path.
    setTempPath(m_temp.path() + "/");
    QCOMPARE(form.edit->toPlainText(), QString());
    QVERIFY(QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(!QFileInfo::exists(m_temp.filePath("no such folder")));
}

void TestTextEdit::pasteUrls_data() {
    QTest::addColumn<QStringList>("urls");  // %DIR% stands for the picture folder
    QTest::addColumn<bool>("withImage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("images");
    // One local picture that comes with picture data goes into the text under its own path. No
    // insertFile signal is sent, and no copy is written to the temp folder.
    QTest::newRow("local picture with picture data")
        << QStringList{"file://%DIR%/pic.png"} << true << "" << QString(kObject) + " "
        << QStringList{} << QStringList{"%DIR%/pic.png"};
    // Here the picture file is only reported through insertFile, like the text file beside it, and
    // nothing enters the document. The row differs from the one above in both the number of URLs
    // and the lack of picture data.
    QTest::newRow("two local files")
        << QStringList{"file://%DIR%/a.txt", "file://%DIR%/pic.png"} << false << ""
        << "" << QStringList{"%DIR%/a.txt", "%DIR%/pic.png"} << QStringList{};
    QTest::newRow("a folder") << QStringList{"file://%DIR%"} << false << ""
                              << "" << QStringList{"%DIR%"} << QStringList{};
    // The address is cut at the encoded line feed, and the slash before it goes too: ".../a/%0A"
    // becomes ".../a". In the next row everything from "%0A" on is dropped, the "y" included.
    QTest::newRow("web address ending in /%0A")
        << QStringList{"http://example.com/a/%0A"} << false << ""
        << "http://example.com/a" << QStringList{} << QStringList{};
    QTest::newRow("web address with %0A")
        << QStringList{"https://example.com/x%0Ay"} << false << ""
        << "https://example.com/x" << QStringList{} << QStringList{};
    QTest::newRow("plain web address inserted whole")
        << QStringList{"https://example.com/page?q=1"} << false << ""
        << "https://example.com/page?q=1" << QStringList{} << QStringList{};
    // The clipboard's text is used only when the URLs yield nothing. In the next row an address
    // and a file are found, so the text is ignored.
    QTest::newRow("missing file, no web address: the text")
        << QStringList{"file://%DIR%/gone.txt"} << false << "fallback"
        << "fallback" << QStringList{} << QStringList{};
    QTest::newRow("web address and a file")
        << QStringList{"http://example.com/%0A", "file://%DIR%/a.txt"} << false << "ignored"
        << "http://example.com" << QStringList{"%DIR%/a.txt"} << QStringList{};
}

void TestTextEdit::pasteUrls() {
    QFETCH(QStringList, urls);
    QFETCH(bool, withImage);
    QFETCH(QString, text);
    QFETCH(QString, plain);
    QFETCH(QStringList, files);
    QFETCH(QStringList, images);
    picture("pic.png", QSize(20, 20));
    QVERIFY(writeBytes(m_dir.filePath("a.txt"), "text"));
    const QString dir = m_dir.path();
    Form form;
    QSignalSpy fileSpy(form.edit, &CTextEdit::insertFile);
    auto* data = new QMimeData;
    QList<QUrl> list;
    for (const QString& url : urls) {
        list << QUrl(QString(url).replace("%DIR%", dir));
    }
    data->setUrls(list);
    if (withImage) {
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(Qt::green);
        data->setImageData(image);
    }
    if (!text.isEmpty()) {
        data->setText(text);
    }
    paste(form.edit, data);
    QCOMPARE(form.edit->toPlainText(), plain);
    QStringList emitted;
    for (const QList<QVariant>& args : fileSpy) {
        emitted << args.at(0).toString();
    }
    // replaceInStrings changes the fetched list itself and returns it. The comparison is ordered,
    // so the files must be reported in the order of the URLs.
    QCOMPARE(emitted, files.replaceInStrings("%DIR%", dir));
    QCOMPARE(imageNames(form.edit->document()), images.replaceInStrings("%DIR%", dir));
    // No picture data was written for URLs.
    QVERIFY(QDir(m_temp.path()).entryList(QDir::Files).isEmpty());
}

void TestTextEdit::dropTwoFiles() {
    QVERIFY(writeBytes(m_dir.filePath("a.txt"), "text"));
    QVERIFY(writeBytes(m_dir.filePath("b.doc"), "text"));
    Form form;
    QSignalSpy fileSpy(form.edit, &CTextEdit::insertFile);
    // The data may live on the stack here: drag and drop events only point to it, unlike the
    // clipboard, which takes it over.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(m_dir.filePath("a.txt")),
                  QUrl::fromLocalFile(m_dir.filePath("b.doc"))});
    const QPoint at(20, 20);
    // In a real drag a drop follows only after the enter event was accepted, so both are sent, and
    // to the viewport, where a scroll area receives them.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.edit->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.edit->viewport(), &drop);
    // One signal for each file, in the order of the URLs, and no path or link left in the text.
    QCOMPARE(fileSpy.count(), 2);
    QCOMPARE(fileSpy.at(0).at(0).toString(), m_dir.filePath("a.txt"));
    QCOMPARE(fileSpy.at(1).at(0).toString(), m_dir.filePath("b.doc"));
    QCOMPARE(form.edit->toPlainText(), QString());
}

void TestTextEdit::pasteHtml_data() {
    QTest::addColumn<QString>("html");  // %FACE% a face's file, %PIC% a picture
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QStringList>("images");
    // A face goes in without the spaces that a picture gets: "hi" is followed directly by the
    // face, and nothing comes after it.
    QTest::newRow("text and a face")
        << R"(<html><body><!--StartFragment-->hi<img src="%FACE%"><!--EndFragment--></body></html>)"
        << QString("hi") + kObject << QStringList{"%FACE%"};
    // The break is a line separator inside the paragraph, not a new paragraph, so the "a" still
    // counts as text before the picture. Of the two blanks before "b", one is the space that
    // follows an inserted picture and the other comes from the span.
    QTest::newRow("text, break, picture, space")
        << "<!--StartFragment-->a<br><img src=\"file://%PIC%\"><span> </span>b<!--EndFragment-->"
        // The picture follows text in its paragraph, so a space comes first;
        // the plain text shows the no-break space as a blank.
        << QString("a\n ") + kObject + "  b" << QStringList{"%PIC%"};
    // The entities must be decoded only once and after the tags are found. Decoding first would
    // turn the text into an image tag and insert a picture.
    QTest::newRow("decoded markup stays text")
        << "<!--StartFragment-->x<br>&lt;img src=&quot;%PIC%&quot;&gt;<!--EndFragment-->"
        << "x\n<img src=\"%PIC%\">" << QStringList{};
    QTest::newRow("only text: the toolkit's rich text")
        << "<!--StartFragment--><b>bold</b> text<!--EndFragment-->"
        << "bold text" << QStringList{};
}

void TestTextEdit::pasteHtml() {
    QFETCH(QString, html);
    QFETCH(QString, plain);
    QFETCH(QStringList, images);
    CFace smile;
    QVERIFY(m_faces->findFaceByKey("[微笑]", smile));
    const QString pic = picture("pasted.png", QSize(40, 30));
    // The string is taken by value, so the fetched templates stay unchanged and can be filled
    // again for the html, the plain text and the image names.
    auto fill = [&](QString s) { return s.replace("%FACE%", smile.file).replace("%PIC%", pic); };
    Form form;
    auto* data = new QMimeData;
    data->setHtml(fill(html));
    paste(form.edit, data);
    QCOMPARE(form.edit->toPlainText(), fill(plain).replace(QChar(QChar::LineSeparator), "\n"));
    QStringList expected;
    for (const QString& image : images) {
        expected << fill(image);
    }
    QCOMPARE(imageNames(form.edit->document()), expected);
    if (images.contains("%FACE%")) {
        QTextCursor cursor(form.edit->document());
        // A cursor reports the format of the character before it. "hi" takes up 0 and 1 and the
        // face is at 2, so position 3 gives the face's format.
        cursor.setPosition(3);
        const QTextImageFormat face = cursor.charFormat().toImageFormat();
        QCOMPARE(face.width(), 24.0);
        QCOMPARE(face.height(), 24.0);
    }
    if (plain == "bold text") {
        QTextCursor cursor(form.edit->document());
        // Between "bo" and "ld", so the format read is that of a letter inside the bold word.
        cursor.setPosition(2);
        QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
    }
}

// A copied chat selection holding a received picture (a 6,000² JPEG, as a
// sender may send it), pasted: the picture's place is kept at once at its
// fitted size, and the picture is decoded by the loader at that size, never
// on the window's thread.
void TestTextEdit::pastedReceivedPictureDecodedAwayFromTheWindow() {
    const QString path = m_dir.filePath("received.jpg");
    QVERIFY(writeBytes(path, handMadeJpeg(QSize(6000, 6000), HandJpegCoding::Baseline)));
    Form form;
    // Fitted to the 400 × 150 viewport: its height.
    const QSize shown(150, 150);
    // Started before the paste, so that a decode inside the paste itself is noticed as well as one
    // during the wait.
    GuiThreadWatchdog watchdog;
    auto* data = new QMimeData;
    data->setHtml("<!--StartFragment-->a<img src=\"file://" + path + "\"><!--EndFragment-->");
    paste(form.edit, data);
    QCOMPARE(imageNames(form.edit->document()), QStringList{path});
    // No events have been handled since the paste, so this size belongs to the place kept for the
    // picture. The text does not shift when the decoded picture arrives.
    QCOMPARE(storedImage(form.edit, path).size(), shown);
    QVERIFY(waitForPictureLoads(60000));
    // The picture's grey now fills its place.
    const QImage stored = storedImage(form.edit, path);
    QCOMPARE(stored.size(), shown);
    // The size was already right before decoding, so it proves nothing here. An opaque pixel in
    // the middle shows that the place has been filled.
    QCOMPARE(qAlpha(stored.pixel(shown.width() / 2, shown.height() / 2)), 255);
    qInfo("window thread: %s", qPrintable(watchdog.report()));
    QVERIFY2(watchdog.neverHeldUp(), qPrintable(watchdog.report()));
}

void TestTextEdit::atMentionSequence() {
    Form form;
    QSignalSpy status(form.edit, &CTextEdit::atKeyStatusChanged);
    QSignalSpy keys(form.edit, &CTextEdit::atKeyChanged);
    QList<bool> activeWhenTold;
    // Records what the editor says of itself at the moment of the signal. The signal comes before
    // the state changes: false is seen when the mode starts and true when it ends. A slot must
    // therefore go by the signal's argument and not ask isAtKeyActive().
    connect(form.edit, &CTextEdit::atKeyStatusChanged, this,
            [&] { activeWhenTold << form.edit->isAtKeyActive(); });
    QTest::keyClicks(form.edit, "ab @");
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toBool(), true);
    QCOMPARE(activeWhenTold, QList<bool>{false});
    // The position just behind the "@": three characters, "ab" and a space, then the "@" itself.
    // The key is the text from there on.
    QCOMPARE(form.edit->atKeyPos(), 4);
    QCOMPARE(form.edit->property("atKeyPos").toInt(), 4);
    // The key was empty before and is empty now, so there is no change to report.
    QCOMPARE(keys.count(), 0);
    QTest::keyClicks(form.edit, "cd");
    QCOMPARE(keys.count(), 2);
    QCOMPARE(keys.at(0).at(0).toString(), QString("c"));
    QCOMPARE(keys.at(1).at(0).toString(), QString("cd"));
    QCOMPARE(form.edit->property("atKey").toString(), QString("cd"));

    QTest::keyClick(form.edit, Qt::Key_Backspace);
    QCOMPARE(keys.last().at(0).toString(), QString("c"));
    QTest::keyClick(form.edit, Qt::Key_Backspace);
    QCOMPARE(keys.last().at(0).toString(), QString());
    // An empty key does not end the mode while the "@" is still there. The third Backspace removes
    // the "@", and only that ends it.
    QVERIFY(form.edit->isAtKeyActive());
    QCOMPARE(status.count(), 1);
    QTest::keyClick(form.edit, Qt::Key_Backspace);
    QCOMPARE(status.count(), 2);
    QCOMPARE(status.at(1).at(0).toBool(), false);
    QCOMPARE(activeWhenTold, (QList<bool>{false, true}));
    QCOMPARE(form.edit->atKeyPos(), -1);

    // A new "@" with an old key stored announces the empty key.
    const int keyCount = keys.count();
    QTest::keyClicks(form.edit, "@");
    QCOMPARE(status.count(), 3);
    QCOMPARE(keys.count(), keyCount);
    QTest::keyClicks(form.edit, "z@");
    QCOMPARE(keys.at(keys.count() - 2).at(0).toString(), QString("z"));
    QCOMPARE(keys.last().at(0).toString(), QString());
    // A second "@" during a mention moves the start without an end and a new beginning. The text
    // is now "ab @z@", so the new start is 6.
    QCOMPARE(status.count(), 3);
    QCOMPARE(form.edit->atKeyPos(), 6);
}

void TestTextEdit::atMentionSecondParagraph() {
    Form form;
    QSignalSpy status(form.edit, &CTextEdit::atKeyStatusChanged);
    QTest::keyClicks(form.edit, "x");
    QTest::keyClick(form.edit, Qt::Key_Return);
    QTest::keyClicks(form.edit, "@");
    QCOMPARE(status.count(), 1);
    // Positions count through the whole document: "x" is one, the paragraph break two and the "@"
    // three. A count within the paragraph would give 1.
    QCOMPARE(form.edit->atKeyPos(), 3);
}

void TestTextEdit::atMentionEndsOnLineBreakAndPress() {
    Form form;
    QSignalSpy status(form.edit, &CTextEdit::atKeyStatusChanged);
    QSignalSpy keys(form.edit, &CTextEdit::atKeyChanged);
    QTest::keyClicks(form.edit, "@ab");
    QTest::keyClick(form.edit, Qt::Key_Return);
    QCOMPARE(status.count(), 2);
    QVERIFY(!form.edit->isAtKeyActive());
    // Leaving the mode sends the status only. The line break is not added to the key, and no empty
    // key is announced.
    QCOMPARE(keys.last().at(0).toString(), QString("ab"));

    QTest::keyClicks(form.edit, "@c");
    QVERIFY(form.edit->isAtKeyActive());
    QTest::mouseClick(form.edit->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(!form.edit->isAtKeyActive());
    // Two mentions, each with one start and one end. The first ended with Return and the second
    // with the mouse press.
    QCOMPARE(status.count(), 4);
}

void TestTextEdit::insertAtMember() {
    Form form;
    QTest::keyClicks(form.edit, "ab @cd");
    // The spies are made after the typing, so they count only what insertAtMember sends.
    QSignalSpy status(form.edit, &CTextEdit::atKeyStatusChanged);
    QSignalSpy keys(form.edit, &CTextEdit::atKeyChanged);
    form.edit->insertAtMember("张三");
    // The typed key "cd" is replaced, the "@" stays and a space is added. The cursor ends at 4 + 2
    // + 1 = 7.
    QCOMPARE(form.edit->toPlainText(), QString("ab @张三 "));
    QCOMPARE(form.edit->textCursor().position(), 7);
    QVERIFY(!form.edit->isAtKeyActive());
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toBool(), false);
    // Replacing the key changes the text behind the "@", but must not be reported as if the user
    // had typed it.
    QCOMPARE(keys.count(), 0);

    // A name with markup is a name, not markup.
    QTest::keyClicks(form.edit, "@");
    form.edit->insertAtMember("<b>李</b>");
    QCOMPARE(form.edit->toPlainText(), QString("ab @张三 @<b>李</b> "));
}

void TestTextEdit::insertAtMemberWithoutMention() {
    Form form;
    QTest::keyClicks(form.edit, "hello");
    QTextCursor cursor = form.edit->textCursor();
    cursor.setPosition(2);
    form.edit->setTextCursor(cursor);
    QSignalSpy status(form.edit, &CTextEdit::atKeyStatusChanged);
    form.edit->insertAtMember("王五");
    // With no mention active the name goes in at the cursor, with the space after it but no "@",
    // and none of the text is replaced.
    QCOMPARE(form.edit->toPlainText(), QString("he王五 llo"));
    QCOMPARE(status.count(), 0);
}

void TestTextEdit::inputMethodNeedsFocus() {
    Form form;
    QInputMethodEvent composed;
    composed.setCommitString("中文");
    QApplication::sendEvent(form.edit, &composed);
    QCOMPARE(form.edit->toPlainText(), QString("中文"));

    // Text committed by the input method drives @-mention mode like typing.
    QSignalSpy keys(form.edit, &CTextEdit::atKeyChanged);
    QInputMethodEvent at;
    at.setCommitString("@");
    QApplication::sendEvent(form.edit, &at);
    QVERIFY(form.edit->isAtKeyActive());
    QCOMPARE(form.edit->atKeyPos(), 3);
    QInputMethodEvent name;
    name.setCommitString("张");
    QApplication::sendEvent(form.edit, &name);
    // Only the name counts: the "@" alone left the key empty, as it was.
    QCOMPARE(keys.count(), 1);
    QCOMPARE(form.edit->atKey(), QString("张"));
    form.edit->insertAtMember("张三");
    QCOMPARE(form.edit->toPlainText(), QString("中文@张三 "));

    form.other->setFocus();
    QTRY_VERIFY(!form.edit->hasFocus());
    QInputMethodEvent stray;
    stray.setCommitString("丢");
    // sendEvent delivers the event whatever has the focus, so it is the editor itself that must
    // drop the text.
    QApplication::sendEvent(form.edit, &stray);
    QCOMPARE(form.edit->toPlainText(), QString("中文@张三 "));
}

void TestTextEdit::contextMenuEntries_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("selection");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("visible");  // c copy, x cut, v paste
    // Together the rows show that copying needs only a selection, pasting an editable editor with
    // the focus, and cutting all three.
    QTest::newRow("editable, selection") << false << true << true << "cxv";
    QTest::newRow("editable, nothing selected") << false << false << true << "v";
    QTest::newRow("never focused, selection") << false << true << false << "c";
    QTest::newRow("read-only, nothing selected: empty") << true << false << true << "";
    QTest::newRow("read-only, selection") << true << true << true << "c";
}

void TestTextEdit::contextMenuEntries() {
    QFETCH(bool, readOnly);
    QFETCH(bool, selection);
    QFETCH(bool, focused);
    QFETCH(QString, visible);
    // Form is not used here because it gives the editor the focus, and one row needs an editor
    // that never had it.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit;
    auto* edit = new CTextEdit;
    layout->addWidget(other);
    layout->addWidget(edit);
    QVERIFY(!edit->contextMenu());
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(edit->contextMenu());
    QCOMPARE(edit->contextMenu()->parent(), edit);
    QStringList texts;
    for (QAction* action : edit->contextMenu()->actions()) {
        texts << action->text();
        QVERIFY(!action->isIconVisibleInMenu());
    }
    QCOMPARE(texts, (QStringList{"复制", "剪切", "粘贴"}));
    QVERIFY(edit->contextMenu()->styleSheet().contains("#fff2f2f2"));

    edit->setPlainText("some words");
    if (selection) {
        edit->selectAll();
    }
    if (focused) {
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
    } else {
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
    }
    edit->setReadOnly(readOnly);

    // Stays "?" if the timer did not run before the comparison. Without it, the row that expects
    // no entries would pass even if no menu had been opened.
    QString shown = "?";
    // An open menu handles events of its own while sendEvent waits, which is when this runs. It
    // reads the entries as the user would see them, then closes the menu so that sendEvent can
    // return. It uses locals by reference, so it must run before the test ends.
    QTimer::singleShot(0, edit, [&] {
        shown.clear();
        if (edit->copyAction()->isVisible())
            shown += "c";
        if (edit->cutAction()->isVisible())
            shown += "x";
        if (edit->pasteAction()->isVisible())
            shown += "v";
        edit->contextMenu()->close();
    });
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(10, 10),
                              edit->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(edit->viewport(), &request);
    QCOMPARE(shown, visible);
}

void TestTextEdit::menuActionsWork() {
    Form form;
    form.edit->setPlainText("copy me");
    form.edit->selectAll();
    form.edit->copyAction()->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString("copy me"));
    // Copying leaves the selection in place, so the cut takes the same text and the clipboard
    // still holds it for both pastes.
    form.edit->cutAction()->trigger();
    QCOMPARE(form.edit->toPlainText(), QString());
    form.edit->pasteAction()->trigger();
    form.edit->pasteAction()->trigger();
    QCOMPARE(form.edit->toPlainText(), QString("copy mecopy me"));
}

void TestTextEdit::doubleClickOpensPictures() {
    Form form;
    const QString pic = picture("open me.png", QSize(60, 40));
    form.edit->insertPlainText("word ");
    form.edit->insertImage(pic);
    // A picture name that is no picture file is never opened.
    const QString note = m_dir.filePath("note.txt");
    QVERIFY(writeBytes(note, "text"));
    QTextImageFormat fake;
    fake.setName(note);
    // A real picture is stored under the text file's name, so the document can draw it like any
    // other. Only the file behind the name tells the two apart.
    form.edit->document()->addResource(QTextDocument::ImageResource, QUrl(note), QImage(pic));
    QTextCursor end = form.edit->textCursor();
    end.insertImage(fake);
    form.edit->setTextCursor(end);

    QTextCursor at(form.edit->document());
    at.setPosition(6);  // the picture ("word " then a space before it)
    // The rectangle is at the picture's left edge, in viewport coordinates. The picture keeps its
    // 60 × 40, so 30 to the right is its middle, and 10 above the line's bottom is still inside
    // its height.
    const QRect picRect = form.edit->cursorRect(at);
    QTest::mouseDClick(form.edit->viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(picRect.x() + 30, picRect.bottom() - 10));
    QCOMPARE(m_catcher.opened, QList<QUrl>{QUrl::fromLocalFile(pic)});

    m_catcher.opened.clear();
    at.setPosition(1);
    const QRect wordRect = form.edit->cursorRect(at);
    QTest::mouseDClick(form.edit->viewport(), Qt::LeftButton, Qt::NoModifier, wordRect.center());
    // Away from a picture the double click keeps its usual effect and selects the word.
    QCOMPARE(form.edit->textCursor().selectedText(), QString("word"));
    QVERIFY(m_catcher.opened.isEmpty());

    at.setPosition(9);  // the fake picture after the real one and its space
    const QRect fakeRect = form.edit->cursorRect(at);
    QTest::mouseDClick(form.edit->viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(fakeRect.x() + 30, fakeRect.bottom() - 10));
    QVERIFY(m_catcher.opened.isEmpty());
}

void TestTextEdit::resizeWithMaximumWidth() {
    QWidget window;
    // The editor is a plain child without a layout, so the sizes set by resize() are not
    // overruled.
    auto* edit = new CTextEdit(&window);
    edit->setFrameStyle(QFrame::NoFrame);
    edit->setMaximumWidth(120);
    edit->setPlainText("some words that need more than one line of the editor");
    edit->resize(100, 200);
    window.resize(300, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(edit->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit->resize(120, 200);
    // The width is read before the toolkit lays the text out again, so the
    // next resize finds the document as wide as the maximum.
    // Shown before its text was laid out, the editor did not collapse.
    QVERIFY(edit->height() > 0);
    // The event is sent by hand because resize() to the size the editor already has would send
    // none.
    QResizeEvent again(edit->size(), edit->size());
    QApplication::sendEvent(edit, &again);
    QCOMPARE(edit->wordWrapMode(), QTextOption::WrapAnywhere);
    QCOMPARE(edit->minimumWidth(), 120);
    // At its maximum width the editor is fixed to it, breaks lines anywhere and may be no higher
    // than its text. The document's height is a fraction, cut to whole pixels here.
    QCOMPARE(edit->maximumHeight(), int(edit->document()->size().height()));
}

// Creates the QApplication that widgets and the clipboard need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTextEdit)
#include "tst_textedit.moc"
