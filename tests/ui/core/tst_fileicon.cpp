// File-type icons: the extension table, its fallback and the icon files.
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include "UI/Core/FileIcon.h"
#include "UI/Core/SkinManager.h"
#include "fixtures/TestFiles.h"

// An icon is found in two steps: iconFileName() maps the ending of a name to an icon file, and
// iconPath() puts the folder of the current skin in front. loadIcon() then fills the caller's
// image from that path.
class TestFileIcon : public QObject {
    Q_OBJECT
private slots:
    void iconFileName_data();
    void iconFileName();
    void iconPathInTheDefaultSkin();
    void everyIconIs32Square_data();
    void everyIconIs32Square();
    void loadIcon();
    void missingIconFallsBackInTheSkinFolder();
};

void TestFileIcon::iconFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    // Several endings share one icon, such as the five picture types and img.png.
    const QList<QPair<QString, QString>> table = {
        {"xls", "xls.png"},  {"xlsx", "xls.png"}, {"exe", "exe.png"},  {"jpg", "img.png"},
        {"jpeg", "img.png"}, {"gif", "img.png"},  {"png", "img.png"},  {"bmp", "img.png"},
        {"pdf", "pdf.png"},  {"ppt", "ppt.png"},  {"pptx", "ppt.png"}, {"rar", "rar.png"},
        {"zip", "zip.png"},  {"txt", "txt.png"},  {"ini", "txt.png"},  {"doc", "doc.png"},
        {"docx", "doc.png"}, {"xml", "xml.png"},  {"html", "htm.png"}, {"htm", "htm.png"},
    };
    for (const auto& row : table) {
        QTest::newRow(qPrintable("file." + row.first)) << "file." + row.first << row.second;
    }
    // Upper and lower case do not matter, neither here nor for a bare ending such as "PDF".
    QTest::newRow("Report.DOCX") << "Report.DOCX"
                                 << "doc.png";
    QTest::newRow("photo.JPeG") << "photo.JPeG"
                                << "img.png";
    QTest::newRow("setup.ini") << "setup.ini"
                               << "txt.png";
    // A name without a dot is looked up whole, so "xls" matches. "Makefile" goes the same way and
    // finds nothing.
    QTest::newRow("bare xls") << "xls"
                              << "xls.png";
    QTest::newRow("bare PDF") << "PDF"
                              << "pdf.png";
    QTest::newRow("Makefile") << "Makefile"
                              << "unknow.png";
    // mp3.png and mp4.png do exist in the skin, but the table has no entry that leads to them.
    QTest::newRow("song.mp3") << "song.mp3"
                              << "unknow.png";
    QTest::newRow("movie.mp4") << "movie.mp4"
                               << "unknow.png";
    QTest::newRow("data.csv") << "data.csv"
                              << "unknow.png";
    QTest::newRow("archive.7z") << "archive.7z"
                                << "unknow.png";
    // Only the part after the last dot counts, here "gz". For the same reason "backup.zip.txt" is
    // a text file.
    QTest::newRow("archive.tar.gz") << "archive.tar.gz"
                                    << "unknow.png";
    QTest::newRow("backup.zip.txt") << "backup.zip.txt"
                                    << "txt.png";
    // The part after the last dot is empty, which no entry matches.
    QTest::newRow("ends with a dot") << "report.doc."
                                     << "unknow.png";
    QTest::newRow("empty") << ""
                           << "unknow.png";
    // The dot belongs to a folder. Neither "pdf/notes" nor "notes" is in the table, so the
    // folder's ending must not lead to pdf.png.
    QTest::newRow("folder with a dot") << "/home/a.pdf/notes"
                                       << "unknow.png";
}

void TestFileIcon::iconFileName() {
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QCOMPARE(CFileIcon().iconFileName(name), icon);
}

// No skin manager is created in this test, and the paths still lead to the built-in resources.
void TestFileIcon::iconPathInTheDefaultSkin() {
    QCOMPARE(CFileIcon().iconPath("a.pdf"), QString("://Image/public/fileext/pdf.png"));
    QCOMPARE(CFileIcon().iconPath("a.csv"), QString("://Image/public/fileext/unknow.png"));
}

void TestFileIcon::everyIconIs32Square_data() {
    QTest::addColumn<QString>("file");
    for (const char* name : {"doc", "exe", "htm", "img", "mp3", "mp4", "pdf", "ppt", "rar", "txt",
                             "unknow", "xls", "xml", "zip"}) {
        QTest::newRow(name) << QString("://Image/public/fileext/%1.png").arg(name);
    }
}

void TestFileIcon::everyIconIs32Square() {
    QFETCH(QString, file);
    QImageReader reader(file);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    // The reader's own error text goes into the failure message, so a missing file can be told
    // from a damaged one.
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(32, 32));
}

void TestFileIcon::loadIcon() {
    // The image starts with another size, so the checks below pass only if loadIcon() replaces it
    // as a whole.
    QImage image(5, 5, QImage::Format_RGB32);
    CFileIcon().loadIcon("slides.PPTX", image);
    QCOMPARE(image.size(), QSize(32, 32));
    QCOMPARE(image, QImage("://Image/public/fileext/ppt.png"));
}

void TestFileIcon::missingIconFallsBackInTheSkinFolder() {
    // A skin folder that holds only the PDF icon.
    QTemporaryDir dir;
    // The skin manager gets this file's path below, and the icons are then looked for next to it.
    QVERIFY(writeBytes(dir.filePath("skin.ini"), "[public]\r\n"));
    QImage pdf(32, 32, QImage::Format_ARGB32);
    pdf.fill(Qt::red);
    // QImage::save() does not create folders, so the path must exist first.
    QVERIFY(QDir().mkpath(dir.filePath("public/fileext")));
    QVERIFY(pdf.save(dir.filePath("public/fileext/pdf.png")));

    // Declared after dir and so destroyed before it: the folder stays on disk for as long as the
    // skin manager lives.
    CSkinManager skin(dir.filePath("skin.ini"));
    QCOMPARE(CFileIcon().iconPath("x.pdf"), dir.filePath("public/fileext/pdf.png"));
    // The fallback is named even where that skin has no such file.
    QCOMPARE(CFileIcon().iconPath("x.doc"), dir.filePath("public/fileext/unknow.png"));
    QImage image(5, 5, QImage::Format_RGB32);
    CFileIcon().loadIcon("x.doc", image);
    // A file that cannot be read leaves a null image, not the 5 by 5 one passed in.
    QVERIFY(image.isNull());
    CFileIcon().loadIcon("x.pdf", image);
    // Red can only come from the file saved above, which proves that the icon was not taken from
    // the resources.
    QCOMPARE(image.pixel(3, 3), qRgb(255, 0, 0));
}

QTEST_MAIN(TestFileIcon)
#include "tst_fileicon.moc"
