// Reading pictures by content, round heads cut with a mask, gray shades.
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "UI/Core/ImageLoader.h"
#include "fixtures/TestFiles.h"

namespace {

QImage filled(int width, int height, QColor colour, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

// Red, blue and green vertical thirds of a 200 × 100 picture (50, 100, 50
// wide), so the part that survives the cut shows which square was kept.
QImage stripes(int width, int height) {
    // A new QImage holds undefined pixels, so the three rectangles have to cover all of it. The
    // last one takes whatever remains, which absorbs rounding: a length of 10 gives bands of 2, 6
    // and 2.
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter p(&image);
    const bool wide = width >= height;
    const int length = wide ? width : height;
    const int a = length / 4;
    const int b = length - length / 4;
    if (wide) {
        p.fillRect(0, 0, a, height, Qt::red);
        p.fillRect(a, 0, b - a, height, Qt::blue);
        p.fillRect(b, 0, width - b, height, Qt::green);
    } else {
        p.fillRect(0, 0, width, a, Qt::red);
        p.fillRect(0, a, width, b - a, Qt::blue);
        p.fillRect(0, b, width, height - b, Qt::green);
    }
    return image;
}

// A head mask as the skin draws it: clear in the circle, opaque around it.
QImage roundMask(int size) {
    QImage mask(size, size, QImage::Format_ARGB32);
    mask.fill(Qt::white);
    QPainter p(&mask);
    // Clear mode sets the covered pixels to transparent whatever the brush colour is; a brush is
    // needed only so that the ellipse gets filled at all. Without antialiasing each pixel is
    // either fully clear or fully opaque.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawEllipse(0, 0, size, size);
    return mask;
}

}  // namespace

class TestImageLoader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void readsByContentWhateverTheSuffix();
    void failuresLeaveTheImage();

    void maskImage_data();
    void maskImage();
    void maskKeepsTheMiddleSquare_data();
    void maskKeepsTheMiddleSquare();
    void unreadableMaskGivesThePictureUnscaled();
    void maskOverloadWantsThePictureSize();
    void grayHead();
    void loadHeadOfMissingFileIsNull();
    void theSkinMaskCutsARoundHead();

    void grayLevels_data();
    void grayLevels();
    void grayFactorWrapsTheRamp();
    void grayOfIndexedKeepsIndices();
    void grayOfRgb16StaysRgb16();
    void grayOfOtherFormats();

private:
    // As a member, the directory lasts as long as the test object, so the mask written once in
    // initTestCase() is there for every test.
    QTemporaryDir m_dir;
    QString m_mask;
};

void TestImageLoader::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_mask = m_dir.filePath("mask.png");
    // The 140 px side is the size that the expectations below fall back to when no usable size is
    // asked for.
    QVERIFY(roundMask(140).save(m_mask));
}

void TestImageLoader::readsByContentWhateverTheSuffix() {
    // The suffix contradicts the content on purpose: a reader that picked its decoder by the name
    // alone would fail on this file.
    const QString path = m_dir.filePath("really-a-png.jpg");
    QVERIFY(filled(7, 5, Qt::blue).save(path, "PNG"));

    QImage viaReader;
    QVERIFY(readImageFile(&viaReader, path));
    QCOMPARE(viaReader.size(), QSize(7, 5));
    QImage viaLoader;
    QVERIFY(CImageLoader().load(&viaLoader, path));
    QCOMPARE(viaLoader.size(), QSize(7, 5));
    QCOMPARE(QColor(viaLoader.pixel(3, 2)), QColor(Qt::blue));
}

void TestImageLoader::failuresLeaveTheImage() {
    const QImage before = filled(3, 3, Qt::red);
    // The image starts with known pixels, so the comparisons show that a failed read neither
    // clears nor half fills it.
    QImage image = before;
    QVERIFY(!readImageFile(&image, m_dir.filePath("missing.png")));
    QCOMPARE(image, before);

    const QString junk = m_dir.filePath("junk.png");
    QVERIFY(writeBytes(junk, "not a picture"));
    QVERIFY(!readImageFile(&image, junk));
    QCOMPARE(image, before);
    QVERIFY(!CImageLoader().load(&image, junk));

    // A null target is reported as a failure even though the file itself is readable.
    QVERIFY(!readImageFile(nullptr, m_mask));
    QVERIFY(!CImageLoader().load(nullptr, m_mask));
}

void TestImageLoader::maskImage_data() {
    // Columns: the picture's size, the size asked for, the size of the head that comes back, and
    // what the caller's size variable holds afterwards.
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("result");
    QTest::addColumn<QSize>("sizeAfter");
    // A default QSize is -1 x -1, so it counts as not given and the mask's 140 x 140 is used and
    // written back.
    QTest::newRow("wide, mask size")
        << QSize(200, 100) << QSize() << QSize(140, 140) << QSize(140, 140);
    QTest::newRow("wide, 50 x 50")
        << QSize(200, 100) << QSize(50, 50) << QSize(50, 50) << QSize(50, 50);
    QTest::newRow("tall, 0 x 0") << QSize(100, 200) << QSize(0, 0) << QSize(140, 140)
                                 << QSize(140, 140);
    // A complete size is taken as it is, even when it is not square.
    QTest::newRow("square, 30 x 40")
        << QSize(64, 64) << QSize(30, 40) << QSize(30, 40) << QSize(30, 40);
    // One usable side is not enough: 30 x 0 is treated like no size at all, and the 30 is dropped.
    QTest::newRow("width only") << QSize(64, 64) << QSize(30, 0) << QSize(140, 140)
                                << QSize(140, 140);
}

void TestImageLoader::maskImage() {
    QFETCH(QSize, picture);
    QFETCH(QSize, wanted);
    QFETCH(QSize, result);
    QFETCH(QSize, sizeAfter);
    // The size is both input and output, so the test passes a copy and compares it with sizeAfter.
    QSize size = wanted;
    const QImage head =
        CImageLoader().maskImage(stripes(picture.width(), picture.height()), m_mask, &size, false);
    QCOMPARE(head.size(), result);
    QCOMPARE(size, sizeAfter);
    // Outside the mask's hole nothing of the picture shows.
    QCOMPARE(qAlpha(head.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(head.pixel(head.width() - 1, head.height() - 1)), 0);
    QCOMPARE(qAlpha(head.pixel(head.width() / 2, head.height() / 2)), 255);
}

void TestImageLoader::maskKeepsTheMiddleSquare_data() {
    QTest::addColumn<QSize>("picture");
    // The short side is scaled to the mask's 140, so 200 x 100 becomes 280 x 140. The middle
    // square then starts at (280 - 140) / 2 = 70, and the blue band, 50 to 150 before scaling,
    // runs from 70 to 210.
    QTest::newRow("200 x 100: left 70 of 280") << QSize(200, 100);
    QTest::newRow("100 x 200: top 70 of 280") << QSize(100, 200);
}

void TestImageLoader::maskKeepsTheMiddleSquare() {
    QFETCH(QSize, picture);
    QSize size(0, 0);
    const QImage head =
        CImageLoader().maskImage(stripes(picture.width(), picture.height()), m_mask, &size, false);
    // Scaled to 280 along the long side, the kept square (70 to 210) is the
    // blue middle half: no red or green survives inside the circle.
    QCOMPARE(head.size(), QSize(140, 140));
    // The outer points lie 3 px inside the circle at its widest places. A square taken only a few
    // pixels off centre would bring red or green to one of them.
    for (const QPoint& p :
         {QPoint(3, 70), QPoint(136, 70), QPoint(70, 3), QPoint(70, 136), QPoint(70, 70)}) {
        const QColor c = QColor::fromRgba(head.pixel(p));
        QCOMPARE(c.alpha(), 255);
        QCOMPARE(c, QColor(Qt::blue));
    }
}

void TestImageLoader::unreadableMaskGivesThePictureUnscaled() {
    QSize size(50, 50);
    const QImage head =
        CImageLoader().maskImage(stripes(200, 100), m_dir.filePath("no-mask.png"), &size, false);
    QCOMPARE(head.size(), QSize(200, 100));
    // Without a mask there is no scaling, so the size asked for is neither applied nor changed.
    QCOMPARE(size, QSize(50, 50));
    QCOMPARE(head, stripes(200, 100));

    const QImage grayed =
        CImageLoader().maskImage(stripes(200, 100), m_dir.filePath("no-mask.png"), &size, true);
    QCOMPARE(grayed.format(), QImage::Format_Indexed8);
    // Graying still happens without a mask. The point lies in the blue band (x from 50 to 150),
    // and blue weighs 5 of 32, so the level is 1275 / 32 = 39.
    QCOMPARE(qGray(grayed.pixel(100, 50)), (5 * 255) / 32);
}

void TestImageLoader::maskOverloadWantsThePictureSize() {
    // Without a size argument the head takes the picture's own size, here 200 x 100, instead of
    // the mask's 140 x 140.
    const QImage head = CImageLoader().maskImage(stripes(200, 100), m_mask, false);
    QCOMPARE(head.size(), QSize(200, 100));
    QVERIFY(CImageLoader().maskImage(QImage(), m_mask, false).isNull());
}

void TestImageLoader::grayHead() {
    QSize size(0, 0);
    const QImage head = CImageLoader().maskImage(filled(80, 80, Qt::red), m_mask, &size, true);
    const QColor centre = QColor::fromRgba(head.pixel(70, 70));
    // Red weighs 11 of 32: 11 * 255 / 32 = 2805 / 32, cut down to 87.
    QCOMPARE(centre, QColor(87, 87, 87));
}

void TestImageLoader::loadHeadOfMissingFileIsNull() {
    // The odd values make a change visible: a missing file must leave them alone, and the
    // successful load below then uses the same size for its head.
    QSize size(12, 34);
    QVERIFY(CImageLoader().loadHead(m_dir.filePath("none.png"), m_mask, &size, false).isNull());
    QCOMPARE(size, QSize(12, 34));

    const QString picture = m_dir.filePath("head.bin");
    QVERIFY(stripes(200, 100).save(picture, "PNG"));
    const QImage head = CImageLoader().loadHead(picture, m_mask, &size, false);
    QCOMPARE(head.size(), QSize(12, 34));
}

void TestImageLoader::theSkinMaskCutsARoundHead() {
    QSize size(0, 0);
    const QString picture = m_dir.filePath("face.png");
    QVERIFY(filled(100, 100, Qt::blue).save(picture));
    const QImage round =
        CImageLoader().loadHead(picture, "://Image/heads/140mask.png", &size, false);
    QCOMPARE(round.size(), QSize(140, 140));
    QCOMPARE(qAlpha(round.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(round.pixel(139, 0)), 0);
    QCOMPARE(QColor::fromRgba(round.pixel(70, 70)), QColor(Qt::blue));
    // Five pixels below the top edge the picture must already show in full colour, so the hole in
    // the skin's mask has to reach nearly to the border.
    QCOMPARE(QColor::fromRgba(round.pixel(70, 5)), QColor(Qt::blue));
}

void TestImageLoader::grayLevels_data() {
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("level");
    const QList<QImage::Format> formats = {QImage::Format_RGB32, QImage::Format_ARGB32,
                                           QImage::Format_ARGB32_Premultiplied};
    for (QImage::Format f : formats) {
        const QByteArray tag = QByteArray::number(int(f));
        // The level is (11 * red + 16 * green + 5 * blue) / 32 in whole numbers. Pure green gives
        // 4080 / 32 = 127, and the mixed colour gives 580 / 32 = 18. The weights add up to 32, so
        // white stays 255.
        QTest::newRow("red " + tag) << QColor(255, 0, 0) << int(f) << 87;
        QTest::newRow("green " + tag) << QColor(0, 255, 0) << int(f) << 127;
        QTest::newRow("blue " + tag) << QColor(0, 0, 255) << int(f) << 39;
        QTest::newRow("white " + tag) << QColor(255, 255, 255) << int(f) << 255;
        QTest::newRow("black " + tag) << QColor(0, 0, 0) << int(f) << 0;
        QTest::newRow("mixed " + tag) << QColor(10, 20, 30) << int(f) << (110 + 320 + 150) / 32;
    }
}

void TestImageLoader::grayLevels() {
    QFETCH(QColor, colour);
    QFETCH(int, format);
    QFETCH(int, level);
    const QImage gray = grayImage(filled(4, 3, colour, QImage::Format(format)), 1.0f);
    QCOMPARE(gray.format(), QImage::Format_Indexed8);
    QCOMPARE(gray.size(), QSize(4, 3));
    QCOMPARE(gray.colorCount(), 256);
    // The index itself is the gray level, and with factor 1 the colour table maps each tested
    // level to the same gray. Index and colour are checked apart because the factor affects only
    // the table.
    QCOMPARE(gray.pixelIndex(2, 1), level);
    QCOMPARE(gray.pixel(2, 1), qRgb(level, level, level));
}

void TestImageLoader::grayFactorWrapsTheRamp() {
    // White has index 255, and the table entry becomes 255 * 0.5 = 127.5, cut down to 127.
    const QImage half = grayImage(filled(1, 1, Qt::white), 0.5f);
    QCOMPARE(half.pixel(0, 0), qRgb(127, 127, 127));
    const QImage twice = grayImage(filled(1, 1, QColor(200, 200, 200)), 2.0f);
    QCOMPARE(twice.pixelIndex(0, 0), 200);
    // The index stays 200 while its table entry would be 400. It wraps to 144 rather than stopping
    // at 255, so a factor above 1 can make bright areas darker.
    QCOMPARE(twice.pixel(0, 0), qRgb(400 % 256, 400 % 256, 400 % 256));
    QVERIFY(grayImage(QImage(), 1.0f).isNull());
}

void TestImageLoader::grayOfIndexedKeepsIndices() {
    QImage indexed(2, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    // In an indexed picture setPixel() takes an index into the colour table, not a colour.
    indexed.setPixel(0, 0, 0);
    indexed.setPixel(1, 0, 1);
    const QImage gray = grayImage(indexed, 1.0f);
    QCOMPARE(gray.format(), QImage::Format_Indexed8);
    QCOMPARE(gray.colorCount(), 256);
    QCOMPARE(gray.pixelIndex(1, 0), 1);
    // Only the colour table is replaced, and the old colours are not weighed: the blue at index 1
    // turns into the near black (1, 1, 1), not into level 39.
    QCOMPARE(gray.pixel(1, 0), qRgb(1, 1, 1));
    QCOMPARE(gray.pixel(0, 0), qRgb(0, 0, 0));
}

void TestImageLoader::grayOfRgb16StaysRgb16() {
    const QImage gray = grayImage(filled(3, 2, QColor(255, 255, 255), QImage::Format_RGB16), 0.5f);
    QCOMPARE(gray.format(), QImage::Format_RGB16);
    QCOMPARE(gray.size(), QSize(3, 2));
    // RGB16 keeps 5 or 6 bits per component: compare with the same gray
    // written into an RGB16 picture.
    QImage expected(1, 1, QImage::Format_RGB16);
    // White at factor 0.5 is level 127. RGB16 stores that as 15 of 31 for red and blue and 31 of
    // 63 for green, so reading it back does not give 127 exactly.
    expected.setPixel(0, 0, qRgb(127, 127, 127));
    QCOMPARE(gray.pixel(1, 1), expected.pixel(0, 0));
}

void TestImageLoader::grayOfOtherFormats() {
    // A format with 24 bits per pixel ends up like the 32-bit ones: an indexed picture with red at
    // level 87.
    const QImage gray = grayImage(filled(2, 2, QColor(255, 0, 0), QImage::Format_RGB888), 1.0f);
    QCOMPARE(gray.format(), QImage::Format_Indexed8);
    QCOMPARE(gray.pixelIndex(0, 0), 87);
}

QTEST_MAIN(TestImageLoader)
#include "tst_imageloader.moc"
