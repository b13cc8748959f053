// The budget of kept pictures: a holder that needs room takes it from the
// others, those not shown first, then the least recently used, only as many
// as it needs; one that cannot get room keeps nothing and nobody is asked
// for nothing; what a window cannot do without, and a picture on its way,
// is never asked for; a claim of free room only asks nobody. Holders
// of another thread are asked on their own thread, through its event loop.
// An animation on its way from the picture loader counts until it reaches
// its requester, and not a moment longer, also when the requester is gone.
#include <QSemaphore>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <map>

#include "Orvel/core/pictures/KeptPictures.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "fixtures/HugePictures.h"
#include "fixtures/PictureFiles.h"

namespace {

// Decodes counted on their way, told by the loader's hook.
QSemaphore g_decoded;
void countDecoded(const QString&) {
    g_decoded.release();
}

}  // namespace

class TestKeptPictures : public QObject {
    Q_OBJECT
private slots:
    void givesBackInOrder_data();
    void givesBackInOrder();
    void removedHolderCountsNothing();
    void askedOnTheirOwnThread();
    void answerOnItsWayCountsUntilHandedOver_data();
    void answerOnItsWayCountsUntilHandedOver();
};

// The budget is 100 bytes. holders: "name:bytes" claimed in order (a "!"
// after the bytes: held, a window cannot do without it; a "~": claimed until
// released, a picture on its way); hidden: not shown;
// touched: used afterwards, in order. Then holder "new" claims its bytes.
void TestKeptPictures::givesBackInOrder_data() {
    QTest::addColumn<QStringList>("holders");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QStringList>("touched");
    QTest::addColumn<qint64>("claim");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<qint64>("kept");

    const QStringList three = {"a:30", "b:30", "c:30"};
    QTest::newRow("room left: nobody asked")
        << QStringList{"a:30", "b:30"} << QStringList() << QStringList() << qint64(40) << true
        << QStringList() << qint64(100);
    QTest::newRow("least recently used first")
        << three << QStringList() << QStringList() << qint64(40) << true << QStringList{"a"}
        << qint64(100);
    QTest::newRow("a holder used since is kept")
        << three << QStringList() << QStringList{"a"} << qint64(40) << true << QStringList{"b"}
        << qint64(100);
    QTest::newRow("not shown before shown")
        << three << QStringList{"c"} << QStringList() << qint64(40) << true << QStringList{"c"}
        << qint64(100);
    QTest::newRow("as many as needed, no more")
        << three << QStringList() << QStringList() << qint64(70) << true << QStringList{"a", "b"}
        << qint64(100);
    QTest::newRow("all of them") << three << QStringList() << QStringList() << qint64(100) << true
                                 << QStringList{"a", "b", "c"} << qint64(100);
    QTest::newRow("beyond the budget: refused, nobody asked")
        << three << QStringList() << QStringList() << qint64(101) << false << QStringList()
        << qint64(90);
    QTest::newRow("held copies are never asked: refused")
        << QStringList{"a:60!", "b:30"} << QStringList() << QStringList() << qint64(50) << false
        << QStringList() << qint64(90);
    QTest::newRow("held copies are never asked: the others are")
        << QStringList{"a:60!", "b:30"} << QStringList() << QStringList() << qint64(40) << true
        << QStringList{"b"} << qint64(100);
    QTest::newRow("pictures on their way are never asked: refused")
        << QStringList{"a:60~", "b:30"} << QStringList() << QStringList() << qint64(50) << false
        << QStringList() << qint64(90);
    QTest::newRow("pictures on their way are never asked: the others are")
        << QStringList{"a:60~", "b:30"} << QStringList() << QStringList() << qint64(40) << true
        << QStringList{"b"} << qint64(100);
    QTest::newRow("nothing to claim") << three << QStringList() << QStringList() << qint64(0)
                                      << true << QStringList() << qint64(90);
}

void TestKeptPictures::givesBackInOrder() {
    QFETCH(QStringList, holders);
    QFETCH(QStringList, hidden);
    QFETCH(QStringList, touched);
    QFETCH(qint64, claim);
    QFETCH(bool, granted);
    QFETCH(QStringList, asked);
    QFETCH(qint64, kept);

    CKeptPictures budget(100);
    QStringList calls;
    std::map<QString, CKeptPictures::Id> ids;
    for (const QString& spec : holders) {
        const QString name = spec.section(':', 0, 0);
        QString bytes = spec.section(':', 1);
        const bool held = bytes.endsWith('!');
        const bool onItsWay = bytes.endsWith('~');
        bytes.remove('!');
        bytes.remove('~');
        const CKeptPictures::Id id = budget.add([&calls, name] { calls << name; });
        ids[name] = id;
        if (held) {
            budget.hold(id, bytes.toLongLong());
        } else if (onItsWay) {
            QVERIFY(budget.claimUntilReleased(id, bytes.toLongLong()));
        } else {
            QVERIFY(budget.claim(id, bytes.toLongLong()));
        }
    }
    for (const QString& name : hidden) {
        budget.setShown(ids[name], false);
    }
    for (const QString& name : touched) {
        budget.touch(ids[name]);
    }
    QVERIFY(calls.isEmpty());

    const CKeptPictures::Id fresh = budget.add([&calls] { calls << "new"; });
    QCOMPARE(budget.claim(fresh, claim), granted);
    QCOMPARE(calls, asked);
    QCOMPARE(budget.keptBytes(), kept);
    QCOMPARE(budget.bytesOf(fresh), granted ? claim : 0);
    for (const QString& name : asked) {
        QCOMPARE(budget.bytesOf(ids[name]), qint64(0));
    }
    QVERIFY(budget.peakBytes() <= budget.budgetBytes());
}

void TestKeptPictures::removedHolderCountsNothing() {
    CKeptPictures budget(100);
    int asked = 0;
    const CKeptPictures::Id a = budget.add([&asked] { ++asked; });
    QVERIFY(budget.claim(a, 80));
    // Claiming again replaces what it counted, and asks nobody for its own.
    QVERIFY(budget.claim(a, 100));
    QCOMPARE(budget.keptBytes(), qint64(100));
    budget.release(a);
    QCOMPARE(budget.keptBytes(), qint64(0));
    QVERIFY(budget.claim(a, 60));
    budget.remove(a);
    QCOMPARE(budget.keptBytes(), qint64(0));
    QCOMPARE(budget.holderCount(), 0);
    const CKeptPictures::Id b = budget.add(nullptr);
    QVERIFY(budget.claim(b, 100));
    QCOMPARE(asked, 0);
    QCOMPARE(budget.peakBytes(), qint64(100));

    // Room nobody uses, or none: what is out of sight asks nobody.
    budget.release(b);
    const CKeptPictures::Id c = budget.add([&asked] { ++asked; });
    QVERIFY(budget.claim(c, 70));
    QVERIFY(budget.claimFree(b, 30));
    QVERIFY(!budget.claimFree(b, 31));
    QCOMPARE(asked, 0);
    QCOMPARE(budget.bytesOf(b), qint64(0));
    QCOMPARE(budget.keptBytes(), qint64(70));
}

// A claim on a worker thread: the main thread's holder is asked on the main
// thread, at its next turn, and counts nothing from the claim on; a holder
// that any thread may ask is asked at once, on the worker.
void TestKeptPictures::askedOnTheirOwnThread() {
    CKeptPictures budget(100);
    QThread* mainThread = QThread::currentThread();
    std::atomic<QThread*> ownAskedOn{nullptr};
    std::atomic<QThread*> anyAskedOn{nullptr};
    const CKeptPictures::Id own =
        budget.add([&ownAskedOn] { ownAskedOn = QThread::currentThread(); });
    const CKeptPictures::Id any =
        budget.add([&anyAskedOn] { anyAskedOn = QThread::currentThread(); },
                   CKeptPictures::Asked::OnAnyThread);
    QVERIFY(budget.claim(own, 50));
    QVERIFY(budget.claim(any, 50));
    budget.touch(own);  // the other is asked first

    std::atomic<bool> granted{false};
    QThread* worker = QThread::create([&] {
        const CKeptPictures::Id mine = budget.add(nullptr, CKeptPictures::Asked::OnAnyThread);
        granted = budget.claim(mine, 100);
    });
    worker->start();
    QVERIFY(worker->wait(30000));
    QVERIFY(granted);
    QCOMPARE(anyAskedOn.load(), worker);
    QCOMPARE(budget.keptBytes(), qint64(100));
    QCOMPARE(budget.bytesOf(own), qint64(0));
    QVERIFY(ownAskedOn.load() == nullptr);
    QTRY_VERIFY(ownAskedOn.load() != nullptr);
    QCOMPARE(ownAskedOn.load(), mainThread);
    delete worker;
}

// A chat row's animation (13 frames of 255 × 127, 1.6 MB) decoded while the
// requester's thread runs no event: it counts on its way; once the answer
// reaches the thread, it counts no more, whether the requester took it or
// was destroyed meanwhile.
void TestKeptPictures::answerOnItsWayCountsUntilHandedOver_data() {
    QTest::addColumn<bool>("requesterGone");
    QTest::newRow("handed to its requester") << false;
    QTest::newRow("its requester gone on its way") << true;
}

void TestKeptPictures::answerOnItsWayCountsUntilHandedOver() {
    QFETCH(bool, requesterGone);
    const QSize screen(255, 127);
    constexpr int kFrames = 13;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("row.gif"));
    QByteArray gif = gifHeader(screen);
    for (int i = 0; i < kFrames; ++i) {
        gif += gifImage(QRect(i * 9, i * 5, 1, 1), 2);
    }
    QVERIFY(writePictureFile(path, gif + ';'));
    CKeptPictures& budget = CKeptPictures::instance();
    QVERIFY(waitForPictureLoads(60000));
    const qint64 keptBefore = budget.keptBytes();
    const int holdersBefore = budget.holderCount();

    auto* requester = new QObject;
    int handed = 0;
    g_decoded.acquire(g_decoded.available());
    setPictureDecodedHookForTests(countDecoded);
    loadPictureAsync(
        CPictureRequest{path, screen, PictureFit::Inside, true}, requester,
        [&handed](const CDecodedPicture& picture) { handed += picture.isAnimated() ? 1 : 0; });
    // No event runs here meanwhile: the answer waits on its way.
    const bool decoded = g_decoded.tryAcquire(1, 120000);
    setPictureDecodedHookForTests(nullptr);
    QVERIFY(decoded);
    const qint64 onItsWay = budget.keptBytes() - keptBefore;
    QCOMPARE(onItsWay, qint64(kFrames) * QImage(screen, QImage::Format_ARGB32).sizeInBytes());
    if (requesterGone) {
        delete requester;
        requester = nullptr;
    }
    QVERIFY(waitForPictureLoads(60000));
    QCOMPARE(handed, requesterGone ? 0 : 1);
    QCOMPARE(budget.keptBytes(), keptBefore);
    QCOMPARE(budget.holderCount(), holdersBefore);
    delete requester;
}

QTEST_MAIN(TestKeptPictures)
#include "tst_keptpictures.moc"
