// The head pictures held by file: found at once while their file is as it
// was; once as many are held as the store takes, the one used least
// recently goes to make room for the newest. They count in the budget of
// kept pictures, one entry each: an entry forgotten or pushed out counts no
// more, and a holder that needs room takes the least recently used heads'
// room, a head found since staying.
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "Orvel/business/HeldHeads.h"
#include "Orvel/core/pictures/KeptPictures.h"
#include "fixtures/TestFiles.h"

class TestHeldHeads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void countedInTheBudget();
    void limitAndGiveBack();
    void currentWhileTheFileIsAsItWas();
    void fullStoreDropsTheLeastRecentlyUsed();

private:
    QString headFile(int n);

    QTemporaryDir m_dir;
    QImage m_head;
};

void TestHeldHeads::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_head = QImage(140, 140, QImage::Format_ARGB32);
    m_head.fill(Qt::darkCyan);
}

QString TestHeldHeads::headFile(int n) {
    // The store stamps a file by its size and time: it must exist.
    const QString path = m_dir.filePath(QStringLiteral("u%1.jpg").arg(n));
    if (!QFileInfo::exists(path)) {
        [&] { QVERIFY(writeBytes(path, QByteArray::number(n))); }();
    }
    return path;
}

void TestHeldHeads::countedInTheBudget() {
    CKeptPictures& budget = CKeptPictures::instance();
    CHeldHeads& heads = CHeldHeads::instance();
    const qint64 before = budget.keptBytes();
    const qint64 one = m_head.sizeInBytes();
    heads.keep(headFile(1), m_head);
    heads.keep(headFile(2), m_head);
    QCOMPARE(budget.keptBytes(), before + 2 * one);
    // Kept anew for the same file: counted once.
    heads.keep(headFile(2), m_head);
    QCOMPARE(budget.keptBytes(), before + 2 * one);
    heads.forget(headFile(1));
    heads.forget(headFile(2));
    QCOMPARE(budget.keptBytes(), before);
    QCOMPARE(heads.count(), 0);
}

void TestHeldHeads::limitAndGiveBack() {
    CKeptPictures& budget = CKeptPictures::instance();
    CHeldHeads& heads = CHeldHeads::instance();
    const qint64 one = m_head.sizeInBytes();
    const int limit = int(CHeldHeads::kMaxEntries);
    for (int i = 0; i <= limit; ++i) {
        heads.keep(headFile(i), m_head);
    }
    QCOMPARE(heads.count(), limit);
    QCOMPARE(budget.keptBytes(), limit * one);
    // The first was pushed out; the second is found, so used last.
    QVERIFY(heads.find(headFile(0)).isNull());
    QVERIFY(!heads.find(headFile(1)).isNull());

    // A holder that needs all but three heads' room: the three least
    // recently used heads give theirs back.
    const CKeptPictures::Id animation = budget.add(nullptr);
    QVERIFY(budget.claim(animation, budget.budgetBytes() - (limit - 3) * one));
    QCOMPARE(heads.count(), limit - 3);
    for (int i = 2; i <= 4; ++i) {
        QVERIFY2(heads.find(headFile(i)).isNull(), qPrintable(QString::number(i)));
    }
    QVERIFY(!heads.find(headFile(1)).isNull());
    QVERIFY(!heads.find(headFile(5)).isNull());
    QCOMPARE(budget.keptBytes(), budget.budgetBytes());
    budget.remove(animation);
    for (int i = 0; i <= limit; ++i) {
        heads.forget(headFile(i));
    }
    QCOMPARE(budget.keptBytes(), qint64(0));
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
