// Web addresses made links, image and highlight elements, white space removal.
#include <QTest>

#include "UI/Core/MessageHtml.h"

// Each table-driven slot has the name of the function it tests, which is why the calls are written
// with ::; without it the slot would hide the function. The .moc include at the end is needed
// because this Q_OBJECT class is defined in a source file.
class TestMessageHtml : public QObject {
    Q_OBJECT
private slots:
    void findUrls_data();
    void findUrls();
    void linkHtml_data();
    void linkHtml();
    void linkify_data();
    void linkify();
    void textWithoutAddress();
    void imageTag_data();
    void imageTag();
    void backgroundSpan();
    void removeWhitespace_data();
    void removeWhitespace();
};

void TestMessageHtml::findUrls_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("urls");
    QTest::newRow("none") << "no address here" << QStringList();
    QTest::newRow("www, comma ends it")
        << "see www.example.com/a?b=1, then" << QStringList{"www.example.com/a?b=1"};
    QTest::newRow("upper-case scheme")
        << "go HTTP://Example.COM/X now" << QStringList{"HTTP://Example.COM/X"};
    QTest::newRow("https and ftp") << "https://a.cn/x#top ftp://files.b.org/p"
                                   << QStringList{"https://a.cn/x#top", "ftp://files.b.org/p"};
    QTest::newRow("twice, in order")
        << "http://a.com and http://a.com" << QStringList{"http://a.com", "http://a.com"};
    QTest::newRow("Chinese after www. belongs")
        << "去www.中文网.com看" << QStringList{"www.中文网.com"};
    QTest::newRow("Chinese after the host ends it")
        << "http://a.com/x，谢谢" << QStringList{"http://a.com/x"};
    QTest::newRow("parenthesis and angle ends it")
        << "(http://a.com/x) <www.b.com>" << QStringList{"http://a.com/x", "www.b.com"};
    QTest::newRow("a bare domain is no address") << "example.com" << QStringList();
    QTest::newRow("upper-case www") << "看WWW.Example.com/a" << QStringList{"WWW.Example.com/a"};
    QTest::newRow("a scheme without slashes is none") << "http:example.com" << QStringList();
}

void TestMessageHtml::findUrls() {
    QFETCH(QString, text);
    QFETCH(QStringList, urls);
    // Filled beforehand to show that results are appended. The return value tells whether this
    // text had an address, not whether the list is empty: for "example.com" it is false while kept
    // is still there.
    QStringList found{"kept"};
    QCOMPARE(::findUrls(text, found), !urls.isEmpty());
    QCOMPARE(found, QStringList{"kept"} + urls);
}

void TestMessageHtml::linkHtml_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("html");
    QTest::newRow("www") << "www.a.com"
                         << R"(<a href="http://www.a.com">www.a.com</a>)";
    QTest::newRow("http") << "http://a.com"
                          << R"(<a href="http://a.com">http://a.com</a>)";
    QTest::newRow("upper case") << "HTTPS://A.com"
                                << R"(<a href="HTTPS://A.com">HTTPS://A.com</a>)";
    QTest::newRow("ftp gets http") << "ftp://f.org"
                                   << R"(<a href="http://ftp://f.org">ftp://f.org</a>)";
}

void TestMessageHtml::linkHtml() {
    QFETCH(QString, url);
    QFETCH(QString, html);
    QCOMPARE(::linkHtml(url), html);
}

void TestMessageHtml::linkify_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    QTest::newRow("www then comma")
        << "see www.example.com, and more"
        << R"(see <a href="http://www.example.com">www.example.com</a>, and more)";
    QTest::newRow("mixed-case scheme")
        << "HtTp://Host.CN/Path ok"
        << R"(<a href="HtTp://Host.CN/Path">HtTp://Host.CN/Path</a> ok)";
    // Replacing by value could hit the first address again, inside its own link; both have to be
    // wrapped once.
    QTest::newRow("twice, two links")
        << "http://a.com x http://a.com"
        << R"(<a href="http://a.com">http://a.com</a> x <a href="http://a.com">http://a.com</a>)";
    // The entity ends the address, although an ampersand can also be part of a query string, and
    // it is kept in the output.
    QTest::newRow("&nbsp; after the address stays")
        << "www.a.com&nbsp;&nbsp;next"
        << R"(<a href="http://www.a.com">www.a.com</a>&nbsp;&nbsp;next)";
    QTest::newRow("&nbsp; before the address")
        << "a&nbsp;http://b.com/c"
        << R"(a&nbsp;<a href="http://b.com/c">http://b.com/c</a>)";
    // An address that starts another one is not written into its link.
    QTest::newRow("longer first, its prefix later")
        << "www.a.com/x www.a.com"
        << R"(<a href="http://www.a.com/x">www.a.com/x</a> <a href="http://www.a.com">www.a.com</a>)";
    // The shorter address also occurs at the start of the longer one, which still has to become
    // one link of its own.
    QTest::newRow("prefix first, longer later")
        << "www.a.com www.a.com/x"
        << R"(<a href="http://www.a.com">www.a.com</a> <a href="http://www.a.com/x">www.a.com/x</a>)";
}

void TestMessageHtml::linkify() {
    QFETCH(QString, text);
    QFETCH(QString, html);
    QString out;
    QVERIFY(::linkify(text, out));
    QCOMPARE(out, html);
}

void TestMessageHtml::textWithoutAddress() {
    QString out = "untouched";
    // No address gives false, but out is written all the same: its old text is replaced by the
    // input with the entity turned into a space.
    QVERIFY(!::linkify("hello&nbsp;world", out));
    QCOMPARE(out, QString("hello world"));
}

void TestMessageHtml::imageTag_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("html");
    QTest::newRow("both") << "a.png" << 24 << 24 << R"(<img src="a.png" width="24" height="24"/>)";
    // Sizes of 0 leave their attributes out while the spaces around them stay; the compare is
    // exact, so they count.
    QTest::newRow("none") << "a.png" << 0 << 0 << R"(<img src="a.png"  />)";
    QTest::newRow("no width") << "a.png" << 0 << 16 << R"(<img src="a.png"  height="16"/>)";
    // A negative size counts as missing, like 0.
    QTest::newRow("no height") << "a.png" << 16 << -1 << R"(<img src="a.png" width="16" />)";
    // A path holding place markers must not be filled in by later arg() calls, which would put 1
    // and 2 into it.
    QTest::newRow("percent in path")
        << "%2%3.png" << 1 << 2 << R"(<img src="%2%3.png" width="1" height="2"/>)";
}

void TestMessageHtml::imageTag() {
    QFETCH(QString, path);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, html);
    ::imageTag(path, width, height);
    // imageTag works in place: the path goes in and the finished element comes out of the same
    // string.
    QCOMPARE(path, html);
}

void TestMessageHtml::backgroundSpan() {
    QString text = "关键词";
    ::backgroundSpan(text, QColor("#ffffff00"));
    // Eight digits are read as alpha, red, green, blue, so #ffffff00 is opaque yellow, written as
    // #ffff00.
    QCOMPARE(text, QString(R"(<span  style=" background:#ffff00;">关键词</span>)"));
    QString other = "%1";
    ::backgroundSpan(other, QColor(1, 2, 3, 4));
    // The alpha of 4 is dropped, and a place marker in the text stays as it is.
    QCOMPARE(other, QString(R"(<span  style=" background:#010203;">%1</span>)"));
}

void TestMessageHtml::removeWhitespace_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("only white space") << " \t\r\n \n"
                                      << "";
    QTest::newRow("mixed") << " Ctrl + Alt\t+ A\r\n"
                           << "Ctrl+Alt+A";
    // White space beyond ASCII goes too: U+00A0 and U+3000.
    QTest::newRow("no-break and ideographic space")
        << QString("a") + QChar(0x00a0) + "b" + QChar(0x3000) + "c"
        << "abc";
    QTest::newRow("nothing to remove") << "中文"
                                       << "中文";
}

void TestMessageHtml::removeWhitespace() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::removeWhitespace(text), expected);
}

QTEST_MAIN(TestMessageHtml)
#include "tst_messagehtml.moc"
