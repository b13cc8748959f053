// Images kept in pages of their own: each is the picture it copies (its
// format, its colours), however many come beside the number expected; the
// pages go back to the system once the last image kept in them goes, also
// when it goes on another thread than the one that kept it. What the pages
// hold is measured on their own: the rest of the process (the allocator, a
// sanitizer, other threads) may hold what it likes meanwhile.
#include <QTest>
#include <QThread>
#include <QVector>

#include "Orvel/core/pictures/ImagePages.h"

namespace {

// A picture whose every pixel differs from its neighbours'.
QImage patterned(const QSize& size, QImage::Format format, int seed) {
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, qRgba(x + seed, y * 3, (x ^ y) + seed, 255 - x % 200));
        }
    }
    return image.convertToFormat(format);
}

}  // namespace

class TestImagePages : public QObject {
    Q_OBJECT
private slots:
    void keepsThePicture_data();
    void keepsThePicture();
    void pagesGoWithTheLastImage();
};

void TestImagePages::keepsThePicture_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("count");
    QTest::newRow("as many as expected") << QSize(255, 127) << int(QImage::Format_ARGB32) << 8 << 8;
    QTest::newRow("more than expected") << QSize(255, 127) << int(QImage::Format_RGB32) << 2 << 9;
    QTest::newRow("fewer than expected")
        << QSize(31, 7) << int(QImage::Format_ARGB32_Premultiplied) << 50 << 3;
    QTest::newRow("rows of an odd length, with colours")
        << QSize(33, 5) << int(QImage::Format_Indexed8) << 4 << 4;
}

void TestImagePages::keepsThePicture() {
    QFETCH(QSize, size);
    QFETCH(int, format);
    QFETCH(int, expected);
    QFETCH(int, count);
    QVector<QImage> sources;
    QVector<QImage> kept;
    {
        CImagePages pages(patterned(size, QImage::Format(format), 0).sizeInBytes(), expected);
        for (int i = 0; i < count; ++i) {
            sources.append(patterned(size, QImage::Format(format), i * 5));
            kept.append(pages.keep(sources.last()));
        }
    }
    for (int i = 0; i < count; ++i) {
        QCOMPARE(kept[i].format(), sources[i].format());
        QCOMPARE(kept[i].colorTable(), sources[i].colorTable());
        QCOMPARE(kept[i], sources[i]);
        QVERIFY(kept[i].constBits() != sources[i].constBits());
    }
    QVERIFY(CImagePages(1, 1).keep(QImage()).isNull());
}

void TestImagePages::pagesGoWithTheLastImage() {
    // A chat row's frame, just below what the allocator maps on its own.
    const QImage source = patterned(QSize(255, 127), QImage::Format_ARGB32, 1);
    constexpr int kImages = 512;  // 63 MB in all
    const qint64 keptBytes = qint64(kImages) * source.sizeInBytes();
    QCOMPARE(CImagePages::residentBytes(), 0);
    QVector<QImage> kept;
    // What is allocated between the frames and lives on (a decode's other
    // work) holds the heap they would be in.
    QVector<QByteArray> between;
    {
        CImagePages pages(source.sizeInBytes(), kImages / 2);
        for (int i = 0; i < kImages; ++i) {
            kept.append(pages.keep(source));
            between.append(QByteArray(64, char(i)));
        }
    }
    // The frames are in the pages, and take no more room there than in a heap.
    const qint64 holding = CImagePages::residentBytes();
    QVERIFY2(holding >= keptBytes * 9 / 10 && holding <= keptBytes * 11 / 10,
             qPrintable(QString::number(holding)));
    // The last goes on another thread than the one that kept it.
    QImage last = kept.takeLast();
    kept.clear();
    QThread* other = QThread::create([image = std::move(last)]() mutable { image = QImage(); });
    other->start();
    QVERIFY(other->wait(60000));
    delete other;
    QCOMPARE(CImagePages::residentBytes(), 0);
}

QTEST_GUILESS_MAIN(TestImagePages)
#include "tst_imagepages.moc"
