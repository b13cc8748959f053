// Head images: single versus double clicks, gray and masked pictures, and the
// registry that hands event 37's pictures to the widgets of that id only.
#include <QSignalSpy>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QHBoxLayout>
#include <QPointer>

#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/Session.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/PushButton.h"

namespace {

// Ids without a branch of their own share the green, so a test that must tell two people apart by
// colour needs u1 and u2.
QColor colourOf(const QString& id) {
    if (id == "u1") {
        return QColor(220, 40, 40);
    }
    if (id == "u2") {
        return QColor(40, 40, 220);
    }
    return QColor(40, 200, 40);
}

// The default of 40 equals the head size most tests set, so such a picture needs no scaling to
// fill its head.
QImage solid(const QColor& colour, int size = 40) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// What the widget shows: the icon's picture at the widget's size.
QImage shown(CHeadButton* head) {
    // An icon without a picture gives a null image here, which is how a test sees an empty head.
    return head->button()->icon().pixmap(head->size()).toImage();
}
// A head without a picture gives 0, which is transparent black, instead of reading a pixel from a
// null image.
QRgb centre(CHeadButton* head) {
    const QImage image = shown(head);
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
}
// Alpha plays no part: a pixel counts as gray when its three colour components are equal.
bool isGrayPixel(QRgb p) {
    return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
}

}  // namespace

class TestHeads : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void singleClickReportsLater();
    void doubleClickSuppressesSingle_data();
    void doubleClickSuppressesSingle();
    void grayReloads();
    void grayReadsNoFile_data();
    void grayReadsNoFile();
    void emptyPictureKeepsHead();
    void event37ReachesOnlyThatId();
    void registeredOnce();
    void destroyedWidgetLeaves();
    void idChangeDropsOldPicture();
    void systemConversationHead();
    void maskedHeadIsRound();

private:
    void post37(const QString& id, NOTIFY_STATUS status, bool withPhoto);

    // The tests post on this bus and expect the registry to answer, though it is never handed the
    // bus. So init() creates the bus first and cleanup() drops it last.
    std::unique_ptr<CUIObserverManager> m_bus;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    QStringList m_asked;
};

void TestHeads::init() {
    m_bus = std::make_unique<CUIObserverManager>();
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_asked.clear();
    // The source stands in for real photo data. It notes each request as "id/kind" in m_asked, so
    // a test can check who was asked for, and in which order. Kinds 0, 1 and 3 get a picture and a
    // path; for another kind the photo stays as it was passed in, which is how a test gets a head
    // with no picture.
    m_heads->setHeadSource([this](const QString& id, int kind, CPhoto* photo) {
        m_asked << QString("%1/%2").arg(id).arg(kind);
        if (kind == 0 || kind == 1 || kind == 3) {
            photo->id = toUnicode(id);
            photo->path = toUnicode("/heads/" + id + ".png");
            photo->image = solid(colourOf(id));
        }
    });
}

void TestHeads::cleanup() {
    m_heads.reset();
    m_bus.reset();
}

// Posts event 37 for one id and dispatches it at once, so a test can check its heads as soon as
// this returns. The photo is a local, and dispatching before it goes out of scope keeps the posted
// pointer valid while the event is delivered.
void TestHeads::post37(const QString& id, NOTIFY_STATUS status, bool withPhoto) {
    CPhoto photo;
    photo.id = toUnicode(id);
    // This yellow is none of the colours of colourOf(), so a head that shows it must have taken it
    // from the event. The 60 px side differs from the 40 px heads, which lets a test see whether
    // the widget kept its own size.
    photo.image = solid(QColor(250, 200, 0), 60);
    m_bus->post(NT_HEAD_IMAGE_READY, status, toUnicode(id), UnicodeString(),
                withPhoto ? &photo : nullptr);
    m_bus->dispatch();
}

void TestHeads::singleClickReportsLater() {
    CHeadButton head;
    head.setHeadId("u1");
    head.setHeadSize(40, 40);
    head.show();
    QVERIFY(QTest::qWaitForWindowExposed(&head));
    // headClicked and headDbClicked each exist with an id and with a widget argument. The written
    // signature picks the overload, so the parameter type must match exactly.
    QSignalSpy byId(&head, SIGNAL(headClicked(QString)));
    QSignalSpy byWidget(&head, SIGNAL(headClicked(QObject*)));
    QSignalSpy doubles(&head, SIGNAL(headDbClicked(QString)));
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(head.button(), Qt::LeftButton);
    // Right after the click nothing may be reported, because a second click could still turn it
    // into a double click.
    QCOMPARE(byId.count(), 0);
    QVERIFY(byId.wait(2000));
    // The lower bound is half the system's double-click interval, less 20 ms for timer inaccuracy.
    // With an interval of 400 ms the signal may come no earlier than 180 ms after the click.
    QVERIFY(clock.elapsed() >= QApplication::doubleClickInterval() / 2 - 20);
    QCOMPARE(byId.at(0).at(0).toString(), QString("u1"));
    QCOMPARE(byWidget.count(), 1);
    QCOMPARE(byWidget.at(0).at(0).value<QObject*>(), static_cast<QObject*>(&head));
    QCOMPARE(doubles.count(), 0);
}

// The id decides which double-click signal fires: a head with an id reports the id, and a head
// without one reports itself as the widget. Just one of the two is expected in each row.
void TestHeads::doubleClickSuppressesSingle_data() {
    QTest::addColumn<QString>("id");
    QTest::newRow("with id") << "u1";
    QTest::newRow("without id") << "";
}

void TestHeads::doubleClickSuppressesSingle() {
    QFETCH(QString, id);
    CHeadButton head;
    head.setHeadId(id);
    head.setHeadSize(40, 40);
    head.show();
    QVERIFY(QTest::qWaitForWindowExposed(&head));
    QSignalSpy clicks(&head, SIGNAL(headClicked(QObject*)));
    QSignalSpy doublesById(&head, SIGNAL(headDbClicked(QString)));
    QSignalSpy doublesByWidget(&head, SIGNAL(headDbClicked(QObject*)));
    QTest::mouseClick(head.button(), Qt::LeftButton);
    QTest::mouseDClick(head.button(), Qt::LeftButton);
    QTest::mouseRelease(head.button(), Qt::LeftButton);
    QCOMPARE(doublesById.count(), id.isEmpty() ? 0 : 1);
    QCOMPARE(doublesByWidget.count(), id.isEmpty() ? 1 : 0);
    // Longer than the single-click delay: still no single click.
    QVERIFY(!clicks.wait(QApplication::doubleClickInterval()));
}

void TestHeads::grayReloads() {
    QTemporaryDir dir;
    const QString path = dir.filePath("head.png");
    QVERIFY(solid(QColor(220, 40, 40), 140).save(path));
    CHeadButton head;
    head.setHeadSize(40, 40);
    head.setMaskPath(CHeadWidgetManager::maskPath());
    head.setImage(path);
    QVERIFY(waitForPictureLoads(10000));
    // Checking for colour first proves that the gray seen below comes from setGray() and not from
    // the picture.
    QVERIFY(!isGrayPixel(centre(&head)));
    head.setGray(true);
    QVERIFY(head.isGray());
    QVERIFY(isGrayPixel(centre(&head)));
    QCOMPARE(head.imagePath(), path);
    // The cache key changes when the icon is replaced, so an equal key after the second
    // setGray(true) shows that asking for the current state does no new work.
    const qint64 key = head.button()->icon().cacheKey();
    head.setGray(true);
    QCOMPARE(head.button()->icon().cacheKey(), key);
}

// A received head file is decoded away from the window: the head shows what
// it showed until the picture comes. A switch between gray and colour then
// cuts the small picture it keeps again and reads no file (the file gone
// meanwhile changes nothing), whether the picture came from its file or
// from the registry.
void TestHeads::grayReadsNoFile_data() {
    QTest::addColumn<bool>("fromRegistry");
    QTest::newRow("from its file") << false;
    QTest::newRow("from the registry") << true;
}

void TestHeads::grayReadsNoFile() {
    QFETCH(bool, fromRegistry);
    QTemporaryDir dir;
    const QString path = dir.filePath("head.jpg");
    // The bytes are PNG although the name says jpg, so the load has to go by content. PNG is also
    // lossless, which lets the red be compared exactly with 220 below.
    QVERIFY(solid(QColor(220, 40, 40), 300).save(path, "PNG"));
    CHeadWidget head;
    head.setHeadSize(40, 40);
    head.setMaskPath(CHeadWidgetManager::maskPath());
    if (fromRegistry) {
        // This replaces the source from init(), so the head gets its picture from memory, together
        // with the path of a file that really exists until it is removed below.
        m_heads->setHeadSource([path](const QString& id, int, CPhoto* photo) {
            photo->id = toUnicode(id);
            photo->path = toUnicode(path);
            photo->image = solid(QColor(220, 40, 40), 140);
        });
        m_heads->setHead(&head, "u1", 0);
    } else {
        // A green picture goes in first so that the check right after setImage() can tell "still
        // the old picture" from "already loaded".
        head.setHeadImage(solid(QColor(40, 200, 40)), QString());
        const QRgb before = centre(&head);
        head.setImage(path);
        QCOMPARE(centre(&head), before);
        QVERIFY(waitForPictureLoads(10000));
    }
    QCOMPARE(QColor(centre(&head)).red(), 220);
    // From here on, an attempt to read the file again would fail, so the switches below can only
    // work from what the head kept.
    QVERIFY(QFile::remove(path));
    // Going back to colour in the middle shows that the kept picture is the coloured one, since
    // red could not be recovered from a gray copy.
    for (const bool gray : {true, false, true}) {
        head.setGray(gray);
        QCOMPARE(isGrayPixel(centre(&head)), gray);
        QVERIFY(qAlpha(shown(&head).pixel(0, 0)) < 40);  // still round
    }
    QCOMPARE(head.imagePath(), path);
}

void TestHeads::emptyPictureKeepsHead() {
    // A head whose picture is not there yet (an unknown user, a photo still
    // downloading) stays at its size with what it showed, in a layout too.
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    // The layout makes the head a child of row. Being declared after row, the head is destroyed
    // first and leaves its parent; the other order would have row delete an object on the stack.
    CHeadButton head;
    layout->addWidget(&head);
    head.setHeadSize(40, 40);
    head.setHeadImage(solid(QColor(40, 200, 40)), "/heads/known.png");
    const QRgb before = centre(&head);
    // Both forms of "no picture" are tried, without a path and with one. Neither may replace the
    // known path, which is checked below along with the picture.
    head.setHeadImage(QImage(), QString());
    head.setHeadImage(QImage(), "/heads/missing.png");
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QCOMPARE(head.size(), QSize(40, 40));
    QCOMPARE(head.button()->size(), QSize(40, 40));
    QCOMPARE(head.button()->iconSize(), QSize(40, 40));
    QCOMPARE(centre(&head), before);
    QCOMPARE(head.imagePath(), QString("/heads/known.png"));
    // A fresh head given nothing keeps its first size.
    CHeadButton fresh;
    const QSize first = fresh.size();
    fresh.setHeadImage(QImage(), QString());
    QCOMPARE(fresh.size(), first);
    // Without this check, two equal but empty sizes would pass the comparison above.
    QVERIFY(!first.isEmpty());
}

void TestHeads::event37ReachesOnlyThatId() {
    CHeadWidget a, b, other;
    for (CHeadWidget* w : {&a, &b, &other}) {
        w->setHeadSize(40, 40);
    }
    // Two heads share u1, one in colour and one gray, so a single event has to be drawn in two
    // ways.
    b.setGray(true);
    m_heads->setHead(&a, "u1", 0);
    m_heads->setHead(&b, "u1", 0);
    m_heads->setHead(&other, "u2", 0);
    // The source is asked once per setHead() call, even when another widget already has the same
    // id.
    QCOMPARE(m_asked, (QStringList{"u1/0", "u1/0", "u2/0"}));
    QCOMPARE(a.headId(), QString("u1"));
    QCOMPARE(a.imagePath(), QString("/heads/u1.png"));
    const QRgb before = centre(&a);
    const QRgb otherBefore = centre(&other);

    // A failed event that carries a photo and a successful one without a photo are both ignored;
    // only success together with a photo changes a head.
    post37("u1", NS_FAILURE, true);
    post37("u1", NS_SUCCESS, false);
    QCOMPARE(centre(&a), before);

    post37("u1", NS_SUCCESS, true);
    QCOMPARE(QColor(centre(&a)), QColor(250, 200, 0));
    QVERIFY(isGrayPixel(centre(&b)));
    QCOMPARE(centre(&other), otherBefore);
    // The widget keeps its own size (the picture is 60 px) and its path.
    QCOMPARE(a.size(), QSize(40, 40));
    QCOMPARE(a.button()->iconSize(), QSize(40, 40));
    QCOMPARE(shown(&a).size(), QSize(40, 40));
    QCOMPARE(a.imagePath(), QString("/heads/u1.png"));
}

void TestHeads::registeredOnce() {
    CHeadWidget head;
    m_heads->setHead(&head, "u1", 0);
    m_heads->setHead(&head, "u1", 0);
    // A second registration under the same id would show up here as a list holding u1 twice.
    QCOMPARE(m_heads->idsOf(&head), QStringList{"u1"});
    QVERIFY(m_heads->hasHead("u1", &head));
    QVERIFY(!m_heads->hasHead("u2", &head));
    // A null widget must simply be tolerated: nothing is checked afterwards, and returning is
    // enough.
    m_heads->setHead(nullptr, "u1", 0);
}

void TestHeads::destroyedWidgetLeaves() {
    CHeadWidget stays;
    auto* gone = new CHeadWidget;
    m_heads->setHead(&stays, "u1", 0);
    m_heads->setHead(gone, "u1", 0);
    delete gone;
    // The test uses the deleted pointer only as an address to look up.
    QVERIFY(!m_heads->hasHead("u1", gone));
    // If the registry still held the destroyed widget, this event would be delivered to freed
    // memory. The remaining head must get its picture as usual.
    post37("u1", NS_SUCCESS, true);
    QCOMPARE(QColor(centre(&stays)), QColor(250, 200, 0));
}

void TestHeads::idChangeDropsOldPicture() {
    CHeadWidget head;
    m_heads->setHead(&head, "u1", 0);
    m_heads->setHead(&head, "u2", 0);
    QCOMPARE(m_heads->idsOf(&head), QStringList{"u2"});
    QCOMPARE(head.headId(), QString("u2"));
    const QRgb now = centre(&head);
    QCOMPARE(QColor(now), colourOf("u2"));
    // A late picture for the former id must not land on a widget that now shows somebody else.
    post37("u1", NS_SUCCESS, true);
    QCOMPARE(centre(&head), now);
    // An id the caller gave stays.
    CHeadWidget named;
    // This id is set before the widget is registered, so the registry leaves it alone, whereas the
    // id it gave the first head itself followed the change from u1 to u2.
    named.setHeadId("card");
    m_heads->setHead(&named, "u1", 0);
    m_heads->setHead(&named, "u2", 0);
    QCOMPARE(named.headId(), QString("card"));
}

void TestHeads::systemConversationHead() {
    CHeadWidget head;
    CSession session;
    session.id = toUnicode("sys");
    // The session's belong value reaches the source as the kind, hence "sys/2". The source fills
    // nothing for kind 2, so the head stays empty, yet it is registered under the session's id.
    session.belong = 2;
    m_heads->setSessionHead(&head, &session);
    QCOMPARE(m_asked, QStringList{"sys/2"});
    QVERIFY(shown(&head).isNull());
    QVERIFY(m_heads->hasHead("sys", &head));
}

void TestHeads::maskedHeadIsRound() {
    QImage image = solid(QColor(220, 40, 40), 80);
    // The picture is changed in place and keeps its 80 px size; the corner becomes fully
    // transparent while the middle stays opaque.
    m_heads->maskedHead(image, false);
    QCOMPARE(image.size(), QSize(80, 80));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(40, 40)), 255);
    QImage gray = solid(QColor(220, 40, 40), 80);
    m_heads->maskedHead(gray, true);
    QVERIFY(isGrayPixel(gray.pixel(40, 40)));
}

// The macro supplies main() with an application object, which widgets need. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestHeads)
#include "tst_heads.moc"
