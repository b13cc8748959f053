// The head pictures held by file: found at once while their file is as it
// was, and, once as many are held as the store takes, the one used least
// recently goes to make room for the newest.
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "Orvel/business/HeldHeads.h"
#include "fixtures/TestFiles.h"

class TestHeldHeads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void currentWhileTheFileIsAsItWas();
    void fullStoreDropsTheLeastRecentlyUsed();

private:
    QString headFile(int n);
    QTemporaryDir m_dir;
};

void TestHeldHeads::initTestCase() {
    QVERIFY(m_dir.isValid());
}

QString TestHeldHeads::headFile(int n) {
    const QString path = m_dir.filePath(QStringLiteral("u%1.jpg").arg(n));
    if (!QFileInfo::exists(path)) {
        [&] { QVERIFY(writeBytes(path, QByteArray::number(n))); }();
    }
    return path;
}

void TestHeldHeads::currentWhileTheFileIsAsItWas() {
    CHeldHeads& heads = CHeldHeads::instance();
    QImage head(4, 4, QImage::Format_RGB32);
    head.fill(Qt::green);
    const QString path = headFile(-1);
    heads.keep(path, head);
    QVERIFY(heads.isCurrent(path));
    QCOMPARE(heads.find(path).pixelColor(1, 1), QColor(Qt::green));
    // A new download changes the file: what is held is no longer current,
    // though still handed out until the new one is decoded.
    QVERIFY(writeBytes(path, "a longer file than before"));
    QVERIFY(!heads.isCurrent(path));
    QVERIFY(!heads.find(path).isNull());
    heads.forget(path);
    QVERIFY(heads.find(path).isNull());
}

void TestHeldHeads::fullStoreDropsTheLeastRecentlyUsed() {
    CHeldHeads& heads = CHeldHeads::instance();
    const int most = int(CHeldHeads::kMaxEntries);
    QImage head(2, 2, QImage::Format_RGB32);
    head.fill(Qt::red);
    for (int n = 0; n < most; ++n) {
        heads.keep(headFile(n), head);
    }
    for (int n = 0; n < most; ++n) {
        QVERIFY2(heads.isCurrent(headFile(n)), qPrintable(headFile(n)));
    }
    // The first kept is shown again: the second is now the one used least
    // recently.
    QVERIFY(!heads.find(headFile(0)).isNull());
    heads.keep(headFile(most), head);
    QVERIFY(heads.isCurrent(headFile(most)));
    QVERIFY(!heads.find(headFile(most)).isNull());
    QVERIFY(heads.isCurrent(headFile(0)));
    QVERIFY(!heads.isCurrent(headFile(1)));
    QVERIFY(heads.find(headFile(1)).isNull());
    for (int n = 2; n < most; ++n) {
        QVERIFY2(heads.isCurrent(headFile(n)), qPrintable(headFile(n)));
    }
    // And the next newest pushes out the next oldest.
    heads.keep(headFile(most + 1), head);
    QVERIFY(heads.isCurrent(headFile(most + 1)));
    QVERIFY(!heads.isCurrent(headFile(2)));
    QVERIFY(heads.isCurrent(headFile(most)));
}

QTEST_GUILESS_MAIN(TestHeldHeads)
#include "tst_heldheads.moc"
