// Message text to display HTML and editor or clipboard HTML to elements,
// with the face table's entity tables and the image tag readers.
#include <QImage>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QTest>

#include "UI/chat/FaceManager.h"

namespace {

// One line per element: "face [微笑]", "img <path>", "text <text>", "nl", "sp".
QStringList describe(const CMsgElementList& elements) {
    QStringList lines;
    for (const CMsgElement& e : elements) {
        // The kind decides which getter is read. An element of a kind not listed here lands in the
        // default branch and shows as "bad space" unless its text is one blank.
        switch (e.type()) {
            case CMsgElement::FaceKind:
                lines << "face " + e.face().key;
                break;
            case CMsgElement::ImageKind:
                lines << "img " + e.imagePath();
                break;
            case CMsgElement::TextKind:
                lines << "text " + e.text();
                break;
            case CMsgElement::NewlineKind:
                // A newline element carries a carriage return as its text, not a line feed.
                // Another value turns into a line that no expected list contains, so the
                // comparison fails and names it.
                lines << (e.text() == "\r" ? "nl" : "bad newline");
                break;
            default:
                lines << (e.text() == " " ? "sp" : "bad space");
        }
    }
    return lines;
}

}  // namespace

// The tests share one face manager and one temporary folder, both set up in initTestCase. Expected
// values depend on face files and on that folder, so the data rows carry placeholders that
// filled() replaces with real paths when a row runs.
class TestFaceConversion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void textToHtml_data();
    void textToHtml();
    void escapeTables_data();
    void escapeTables();
    void faceIdFromTag_data();
    void faceIdFromTag();
    void imageSourceFromTag_data();
    void imageSourceFromTag();
    void htmlToElements_data();
    void htmlToElements();
    void elementsAreAppended();
    void editorRoundTrip();
    void displayHtmlShowsThePicture();
    void elementList();

private:
    // Replaces %FACE14%, %FACE42% and %PIC% (an existing picture) in text.
    QString filled(QString text) const;

    // Owned here: made in initTestCase, deleted in cleanupTestCase, and null until then.
    CFaceManager* m_manager = nullptr;
    // Deletes its folder together with the test object, so both files below live as long as every
    // test.
    QTemporaryDir m_dir;
    QString m_picture;
    QString m_notPicture;
};

void TestFaceConversion::initTestCase() {
    m_manager = new CFaceManager;
    // The package is checked for null before its faces are counted. A failed QVERIFY leaves the
    // function at once, so the files below are not written then.
    QVERIFY(m_manager->package(0) && m_manager->package(0)->faces().size() == 140);
    QVERIFY(m_dir.isValid());
    // The blank and the ampersand make the plain path differ from its URL form, where the blank is
    // written %20, and put a bare ampersand into an src value.
    m_picture = m_dir.filePath("shot a&b.png");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(m_picture));
    // Has a picture's suffix but text inside, so a check of the name or of mere existence would
    // not be enough to drop it.
    m_notPicture = m_dir.filePath("note.png");
    QFile note(m_notPicture);
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.write("not a picture");
}

void TestFaceConversion::cleanupTestCase() {
    delete m_manager;
}

// Also fills %PICURL% and %NOTPIC%. The face object is reused, so each replacement has to come
// before the next lookup.
QString TestFaceConversion::filled(QString text) const {
    CFace face;
    m_manager->findFaceById(14, face);
    text.replace("%FACE14%", face.file);
    m_manager->findFaceById(42, face);
    text.replace("%FACE42%", face.file);
    // Leaves %PICURL% alone, because the closing percent sign is part of the searched text.
    text.replace("%PIC%", m_picture);
    text.replace("%PICURL%", QUrl::fromLocalFile(m_picture).toString(QUrl::FullyEncoded));
    text.replace("%NOTPIC%", m_notPicture);
    return text;
}

void TestFaceConversion::textToHtml_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QString>("html");
    QTest::newRow("face between letters")
        << "a[微笑]b" << 24 << true << R"(a<img src="%FACE14%" width="24" height="24"/>b)";
    QTest::newRow("unknown name") << "[abc]" << 24 << true << "[abc]";
    // Only the typed brackets are escaped; the img tag put in for the face has to stay markup.
    QTest::newRow("angle brackets around a face")
        << "<[微笑]>" << 24 << true << R"(&lt;<img src="%FACE14%" width="24" height="24"/>&gt;)";
    QTest::newRow("unclosed, escaped") << "x [微" << 24 << true << "x&nbsp;[微";
    QTest::newRow("unclosed, plain") << "x [微" << 24 << false << "x [微";
    // The name runs from the first opening bracket to the first closing one. Here that is "a[微笑",
    // which no face has, and the face inside is not looked for again.
    QTest::newRow("second [ belongs to the name") << "[a[微笑]" << 24 << true << "[a[微笑]";
    QTest::newRow("hidden face, list size")
        << "[爱情]" << 16 << false << R"(<img src="%FACE42%" width="16" height="16"/>)";
    // A size of 0 leaves out width and height; the two blanks before the slash are part of the
    // expected output.
    QTest::newRow("no size") << "[微笑]" << 0 << false << R"(<img src="%FACE14%"  />)";
    QTest::newRow("markup inside an unknown name escaped")
        << "[<b>]" << 24 << true << "[&lt;b&gt;]";
    QTest::newRow("markup passed through")
        << "<b>[微笑]</b>" << 24 << false
        << R"(<b><img src="%FACE14%" width="24" height="24"/></b>)";
    // Carriage return and line feed each become a break of their own, so one Windows line end
    // gives two.
    QTest::newRow("line breaks, quotes")
        << "it's\r\n\"ok\"" << 24 << true << "it&#39;s<br><br>&quot;ok&quot;";
    QTest::newRow("emoji kept") << "😀[微笑]" << 24 << true
                                << R"(😀<img src="%FACE14%" width="24" height="24"/>)";
    QTest::newRow("lone brackets") << "]][" << 24 << true << "]][";
}

void TestFaceConversion::textToHtml() {
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(bool, escape);
    QFETCH(QString, html);
    // Rewrites text in place; the one size column serves as width and height.
    m_manager->textToHtml(text, size, size, escape);
    QCOMPARE(text, filled(html));
}

void TestFaceConversion::escapeTables_data() {
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("escape, every entry") << true << "a&b<c>d\"e'f g\nh\ri"
                                         << "a&amp;b&lt;c&gt;d&quot;e&#39;f&nbsp;g<br>h<br>i";
    QTest::newRow("escape, entities written out") << true << "&lt;"
                                                  << "&amp;lt;";
    // Not a full mirror of escaping: a break tag stays as it is instead of turning back into a
    // line end.
    QTest::newRow("unescape, every entry") << false << "a&amp;b&lt;c&gt;d&quot;e&#39;f&nbsp;g<br>h"
                                           << "a&b<c>d\"e'f g<br>h";
    // The ampersand entity is decoded first, and the lt entity this forms is then decoded too.
    // Text in which a user typed that entity literally therefore does not survive escaping and
    // unescaping: it ends as a bare angle bracket.
    QTest::newRow("unescape, ampersand undone first") << false << "a&amp;lt;b"
                                                      << "a<b";
    QTest::newRow("unescape, letter case counts") << false << "&LT;&Amp;&NBSP;"
                                                  << "&LT;&Amp;&NBSP;";
}

void TestFaceConversion::escapeTables() {
    QFETCH(bool, escape);
    QFETCH(QString, text);
    QFETCH(QString, result);
    if (escape) {
        CFaceManager::escapeHtml(text);
    } else {
        CFaceManager::unescapeHtml(text);
    }
    QCOMPARE(text, result);
}

// The value has to be a bare number that ends at a blank, at the closing bracket or with the text.
// Quotes, a slash right after the digits or an empty value give -1, the same answer as for a tag
// without sysface.
void TestFaceConversion::faceIdFromTag_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("id");
    QTest::newRow("plain") << "<img sysface=14 src=\"x\">" << 14;
    QTest::newRow("upper case") << "<IMG SYSFACE=42>" << 42;
    QTest::newRow("at the end") << "<img sysface=7" << 7;
    QTest::newRow("quoted") << "<img sysface=\"14\">" << -1;
    QTest::newRow("closing slash") << "<img sysface=14/>" << -1;
    QTest::newRow("empty") << "<img sysface= src=\"x\">" << -1;
    QTest::newRow("none") << "<img src=\"x\">" << -1;
}

void TestFaceConversion::faceIdFromTag() {
    QFETCH(QString, tag);
    QFETCH(int, id);
    QCOMPARE(CFaceManager::faceIdFromTag(tag), id);
}

void TestFaceConversion::imageSourceFromTag_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("source");
    // The slash before the drive letter goes and backslashes become forward ones; the Linux row
    // below keeps its leading slash, which belongs to the path.
    QTest::newRow("Windows file URL") << R"(<img src="file:///D:\pics\a.png">)"
                                      << "D:/pics/a.png";
    QTest::newRow("Windows file URL, upper case") << R"(<IMG SRC="FILE:///D:/a.PNG">)"
                                                  << "D:/a.PNG";
    QTest::newRow("Linux file URL") << R"(<img src="file:///home/u/my%20pic.png" />)"
                                    << "/home/u/my pic.png";
    QTest::newRow("plain path") << R"(<img src="/tmp/a.png" width="24"/>)"
                                << "/tmp/a.png";
    QTest::newRow("entity in the path") << R"(<img src="/tmp/a&amp;b.png"/>)"
                                        << "/tmp/a&b.png";
    // Returned unchanged: this reader does not judge the source. Remote pictures are dropped
    // later, in htmlToElements.
    QTest::newRow("remote") << R"(<img src="https://example.com/a.png">)"
                            << "https://example.com/a.png";
    // Only double quotes delimit a value, so this reads like a missing src: an empty string.
    QTest::newRow("single quotes") << "<img src='/tmp/a.png'>"
                                   << "";
    QTest::newRow("no end quote") << "<img src=\"/tmp/a.png"
                                  << "/tmp/a.png";
    QTest::newRow("no src") << "<img sysface=14>"
                            << "";
}

void TestFaceConversion::imageSourceFromTag() {
    QFETCH(QString, tag);
    QFETCH(QString, source);
    QCOMPARE(CFaceManager::imageSourceFromTag(tag), source);
}

void TestFaceConversion::htmlToElements_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("elements");
    // The newline comes from the line feed between body and paragraph, not from the paragraph tag;
    // rows below that open a paragraph directly after body have none.
    QTest::newRow("editor paragraph")
        << "<html><head><meta name=\"qrichtext\" content=\"1\" /></head><body>\n<p>hi</p></body>"
           "</html>"
        << QStringList{"nl", "text hi"};
    QTest::newRow("nothing before the body")
        << "<html><head><title>t</title></head>x<body>y</body></html>" << QStringList{"text y"};
    // The body tag has to be in lower case, unlike img and br, which other rows give in upper
    // case.
    QTest::newRow("body written BODY") << "<HTML><BODY>hi</BODY></HTML>" << QStringList();
    QTest::newRow("a text node reading body is no marker")
        << "<html><head><title>body</title></head></html>" << QStringList();
    QTest::newRow("clipboard fragment")
        << "<html><body><!--StartFragment-->x<!--EndFragment-->y</body></html>"
        << QStringList{"text x"};
    // Text between two fragments is skipped, and a fragment without an end marker runs on to the
    // end of the body.
    QTest::newRow("second fragment enters again")
        << "<body><!--StartFragment-->a<!--EndFragment-->b<!--StartFragment-->c</body>"
        << QStringList{"text a", "text c"};
    QTest::newRow("typed StartFragment stays text")
        << "<body><p>StartFragment &lt;!--StartFragment--&gt;</p></body>"
        << QStringList{"text StartFragment <!--StartFragment-->"};
    QTest::newRow("escaped text") << "<body>a&amp;lt;b</body>" << QStringList{"text a<b"};
    QTest::newRow("space between faces")
        << R"(<body><img src="%FACE14%" /> <img src="%FACE14%" /></body>)"
        << QStringList{"face [微笑]", "sp", "face [微笑]"};
    // The sysface number decides alone; x.png is neither a face file nor an existing picture.
    QTest::newRow("face by sysface")
        << "<body><img sysface=42 src=\"x.png\"></body>" << QStringList{"face [爱情]"};
    QTest::newRow("face file in other letter case")
        << R"(<body><IMG SRC="%FACE14%"></body>)" << QStringList{"face [微笑]"};
    // The last two newlines are the second break tag and the line feed after it.
    QTest::newRow("breaks") << "<body>a<br>b<BR/>\n</body>"
                            << QStringList{"text a", "nl", "text b", "nl", "nl"};
    // White space between tags counts only as exactly one blank or one line feed. Tab, blank and
    // line feed together give nothing, nor do two line feeds, so just the paragraph's blank is
    // left.
    QTest::newRow("white space only") << "<body>\t \n<p> </p>\n\n</body>" << QStringList{"sp"};
    QTest::newRow("emoji and a character outside GBK")
        << "<body><p>笑😀 \xf0\xa0\x80\x80&nbsp;€</p></body>" << QStringList{"text 笑😀 𠀀 €"};
    QTest::newRow("local picture")
        << R"(<body><img src="%PIC%" /></body>)" << QStringList{"img %PIC%"};
    QTest::newRow("local picture by file URL")
        << R"(<body><img src="%PICURL%" /></body>)" << QStringList{"img %PIC%"};
    // The URL contains the path of a picture that does exist, yet it must not be taken for the
    // local file. The text on both sides stays two elements.
    QTest::newRow("remote picture dropped")
        << R"(<body>a<img src="https://example.com/%PIC%" />b</body>)"
        << QStringList{"text a", "text b"};
    QTest::newRow("inline data dropped")
        << R"(<body><img src="data:image/png;base64,iVBORw0KGgo=" /></body>)" << QStringList();
    QTest::newRow("missing Windows file dropped")
        << R"(<body><img src="file:///D:/a.PNG" /></body>)" << QStringList();
    QTest::newRow("file that is no picture dropped")
        << R"(<body><img src="%NOTPIC%" /></body>)" << QStringList();
    QTest::newRow("no src dropped") << "<body><img width=3></body>" << QStringList();
    QTest::newRow("resource that is no face dropped")
        << R"(<body><img src="://Image/heads/user_blue.png" /></body>)" << QStringList();
}

void TestFaceConversion::htmlToElements() {
    QFETCH(QString, html);
    QFETCH(QStringList, elements);
    CMsgElementList out;
    // The call returns true for rows that yield no elements as well, so the result says nothing
    // about whether something was found.
    QVERIFY(m_manager->htmlToElements(filled(html), out));
    QStringList expected;
    for (const QString& e : elements) {
        // The expected lines hold placeholders too, such as the picture's path after "img".
        expected << filled(e);
    }
    QCOMPARE(describe(out), expected);
}

void TestFaceConversion::elementsAreAppended() {
    CMsgElementList out;
    out.appendText("kept");
    QVERIFY(m_manager->htmlToElements("<body>new</body>", out));
    QCOMPARE(describe(out), (QStringList{"text kept", "text new"}));
}

void TestFaceConversion::editorRoundTrip() {
    // A face inserted the way the editor does comes back from the editor's
    // own HTML as the face; the sender joins the keys into the text.
    QTextDocument document;
    QTextCursor cursor(&document);
    QString face = "[微笑]";
    // From here on, face holds the img tag rather than the key.
    m_manager->textToHtml(face, 24, 24, false);
    cursor.insertHtml(face);
    cursor.insertText(" ");
    cursor.insertHtml(face);
    cursor.insertBlock();
    cursor.insertText("a<b> & 😀");
    CMsgElementList out;
    m_manager->htmlToElements(document.toHtml(), out);
    // The editor's HTML has a line feed between body and first paragraph, which would otherwise
    // put a carriage return in front of the message.
    out.trimLeadingNewlines();
    QString sent;
    for (const CMsgElement& e : out) {
        // Blanks and newlines need no case of their own: their text is " " and "\r", so the new
        // block becomes the "\r" in the expected string.
        sent += e.isFace() ? e.face().key : e.text();
    }
    QCOMPARE(sent, QString("[微笑] [微笑]\ra<b> & 😀"));
    QVERIFY(out.hasFace());
    QVERIFY(!out.hasImage());
}

void TestFaceConversion::displayHtmlShowsThePicture() {
    QString html = "[微笑]";
    m_manager->textToHtml(html, 24, 24, true);
    QTextDocument document;
    document.setHtml(html);
    document.setTextWidth(200);
    // A line taller than the 24 pixels asked for shows that the layout gave the picture its room.
    QCOMPARE(document.size().height() > 24, true);
    CFace face;
    m_manager->findFaceById(14, face);
    const QVariant picture = document.resource(QTextDocument::ImageResource, QUrl(face.file));
    QVERIFY2(picture.isValid(), qPrintable(face.file));
    // This is the size of the file's own picture; width and height in the tag only scale the
    // drawing.
    QCOMPARE(picture.value<QImage>().size(), QSize(24, 24));
}

void TestFaceConversion::elementList() {
    CMsgElementList list;
    QVERIFY(!list.hasFace() && !list.hasImage() && !list.hasNewline());
    list.trimLeadingNewlines();
    QVERIFY(list.isEmpty());
    list.appendNewline();
    list.appendNewline();
    list.appendSpace();
    list.appendNewline();
    CFace face;
    m_manager->findFaceById(14, face);
    list.appendFace(face);
    list.appendImage("/tmp/a.png");
    QVERIFY(list.hasFace() && list.hasImage() && list.hasNewline());
    list.trimLeadingNewlines();
    // Trimming stops at the first element that is not a newline: of nl, nl, sp, nl only the first
    // two go, and the newline after the blank stays.
    QCOMPARE(describe(list), (QStringList{"sp", "nl", "face [微笑]", "img /tmp/a.png"}));
    QCOMPARE(list.at(2).face().file, face.file);
    // Asking an element for something its kind does not hold gives a null face or an empty path.
    QVERIFY(list.at(0).face().isNull());
    QVERIFY(list.at(0).imagePath().isEmpty());
    list.clear();
    list.appendNewline();
    // With nothing but newlines, trimming has to stop at the end of the list and leave it empty.
    list.trimLeadingNewlines();
    QVERIFY(list.isEmpty());
}

QTEST_MAIN(TestFaceConversion)
#include "tst_faceconversion.moc"
