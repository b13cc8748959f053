// The held heads count in the budget of kept pictures, one entry each: what
// they keep is counted, an entry forgotten or pushed out by the 512 limit
// counts no more, and a holder that needs room takes the least recently used
// heads' room, a head found since staying.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "Orvel/business/HeldHeads.h"
#include "Orvel/core/KeptPictures.h"

class TestHeldHeads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void countedInTheBudget();
    void limitAndGiveBack();

private:
    QString headFile(int number);

    QTemporaryDir m_dir;
    QImage m_head;
};

void TestHeldHeads::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_head = QImage(140, 140, QImage::Format_ARGB32);
    m_head.fill(Qt::darkCyan);
}

QString TestHeldHeads::headFile(int number) {
    // The store stamps a file by its size and time: it must exist.
    const QString path = m_dir.filePath(QStringLiteral("u%1.jpg").arg(number));
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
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

QTEST_GUILESS_MAIN(TestHeldHeads)
#include "tst_heldheads.moc"
