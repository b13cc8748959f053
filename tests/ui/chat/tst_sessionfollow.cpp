// A group chat window at the end of its messages while pictures come in: the
// rows grow when their thumbnails arrive, the window keeps the end in view,
// the text after them is in view at once (while the pictures still decode
// and after they did) and no new-message tip shows. A reader scrolled up
// keeps his place while rows arrive and grow below or above what he reads,
// and the tip counts the messages.
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "Orvel/core/AppPaths.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/Session.h"
#include "UI/Core/Label.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/SessionImageItem.h"
#include "UI/chat/SessionNewMsgTip.h"
#include "UI/chat/SessionView.h"
#include "UI/chat/SessionWin.h"
#include "UI/chat/ShowMessage.h"
#include "fixtures/PictureFiles.h"

namespace {

const QString kGroup = QStringLiteral("g-follow");
constexpr qint64 kBase = 1767607200000LL;

// Holds every picture decode on the loader's workers until opened: the
// pictures are still decoding, for as long as the test needs.
struct DecodeGate {
    static DecodeGate& instance() {
        static DecodeGate gate;
        return gate;
    }
    static void pass(const QString&) {
        DecodeGate& gate = instance();
        std::unique_lock<std::mutex> hold(gate.lock);
        gate.opened.wait(hold, [&gate] { return !gate.closed; });
    }
    void close() {
        std::lock_guard<std::mutex> guard(lock);
        closed = true;
    }
    void open() {
        {
            std::lock_guard<std::mutex> guard(lock);
            closed = false;
        }
        opened.notify_all();
    }
    std::mutex lock;
    std::condition_variable opened;
    bool closed = false;
};

// Closes the gate for its life; opened again however the test ends, and the
// held decodes are let finish.
struct HeldDecodes {
    explicit HeldDecodes(bool hold) : held(hold) {
        if (held) {
            DecodeGate::instance().close();
            setPictureDecodedHookForTests(&DecodeGate::pass);
        }
    }
    ~HeldDecodes() { release(); }
    void release() {
        if (held) {
            DecodeGate::instance().open();
            setPictureDecodedHookForTests(nullptr);
            held = false;
        }
    }
    bool held;
};

// Pictures of real content, so decoding them takes real time: a camera's
// 4:3 JPEG, a square PNG and an animated GIF.
QImage noisyPicture(const QSize& size, quint32 seed) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = int(random.bounded(64u));
            line[x] = qRgb((x * 255 / size.width() + noise) & 0xff,
                           (y * 255 / size.height() + noise) & 0xff, (x + y + noise) & 0xff);
        }
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

QByteArray animatedGif() {
    QByteArray gif = gifHeader(QSize(480, 360));
    for (int i = 0; i < 12; ++i) {
        gif += gifImage(QRect(i * 30, i * 20, 120, 90), 8);
    }
    return gif + ';';
}

std::unique_ptr<CMessage> groupMessage(const QString& id, int n) {
    auto message = std::make_unique<CMessage>();
    message->id = toUnicode(id);
    message->sourceId = toUnicode(QStringLiteral("u%1").arg(2001 + n % 5));
    message->sourceName = toUnicode(QStringLiteral("成员%1").arg(n % 5));
    message->targetId = toUnicode(kGroup);
    message->targetName = L"跟随测试群";
    message->belong = ConversationGroup;
    message->des = true;
    message->status = MessageSent;
    message->time = kBase + qint64(n) * 1000;
    return message;
}

std::unique_ptr<CMessage> textMessage(const QString& id, int n) {
    std::unique_ptr<CMessage> message = groupMessage(id, n);
    auto* text = new CMsgText;
    text->text = toUnicode(QStringLiteral("第%1条：大家看一下这些照片").arg(n));
    message->attach = text;
    return message;
}

std::unique_ptr<CMessage> pictureMessage(const QString& id, int n, const QString& ext) {
    std::unique_ptr<CMessage> message = groupMessage(id, n);
    auto* picture = new CMsgImg;
    picture->attachId = toUnicode(id);
    picture->attachExt = toUnicode(ext);
    message->attach = picture;
    return message;
}

void wheel(CSessionView* view, int delta) {
    const QPoint at(view->width() / 2, view->height() / 2);
    QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &event);
}

bool tipShows(CSessionView* view) {
    return view->newMsgTip() && view->newMsgTip()->isVisible();
}

// The row is on screen whole: placed in the viewport and inside it.
bool wholeInView(CSessionView* view, const QString& id) {
    CSessionItem* row = view->itemById(id);
    return row && row->isBuilt() && row->isVisible() && row->parentWidget() == view->viewport() &&
           view->viewport()->rect().contains(row->geometry());
}

}  // namespace

class TestSessionFollow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void picturesThenTextAtTheEnd_data();
    void picturesThenTextAtTheEnd();
    void scrolledUpKeepsItsPlace();
    void rowAboveGrowsWhileScrolledUp();

private:
    // A message comes in, as the window gets it from the UI bus.
    void arrive(CMessage* message);
    // The picture's thumbnail is downloaded: the file is put in place and
    // the row refreshed, as a finished transfer does.
    bool thumbnailArrives(CMessage* message, int kind);
    QString extensionOf(int kind) const { return QStringList{"jpg", "png", "gif"}.at(kind); }

    QTemporaryDir m_dir;
    CAppPaths m_paths;
    CSkinManager* m_skin = nullptr;
    CFaceManager* m_faces = nullptr;
    QList<QByteArray> m_pictures;
    std::unique_ptr<CSessionWin> m_win;
    std::vector<std::unique_ptr<CMessage>> m_messages;
    int m_serial = 0;
};

void TestSessionFollow::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_paths.imgDir = toUnicode(m_dir.path() + "/img/");
    m_paths.imgThumbnailDir = toUnicode(m_dir.path() + "/img_thumbnail/");
    QVERIFY(QDir().mkpath(m_dir.path() + "/img_thumbnail"));
    CMessage::setUserFolders(&m_paths);
    m_skin = new CSkinManager(QStringLiteral("://Image/skin.ini"));
    m_faces = new CFaceManager;
    m_pictures = {encoded(noisyPicture(QSize(1600, 1200), 7), "JPG"),
                  encoded(noisyPicture(QSize(1200, 1200), 11), "PNG"), animatedGif()};
    for (const QByteArray& bytes : m_pictures) {
        QVERIFY(bytes.size() > 1000);
    }
}

void TestSessionFollow::cleanupTestCase() {
    delete m_faces;
    delete m_skin;
    CMessage::setUserFolders(nullptr);
}

void TestSessionFollow::init() {
    m_win = std::make_unique<CSessionWin>(kGroup);
    // Nobody is logged in: the window is told its conversation is a group,
    // whose received rows carry the sender's name.
    CSession group;
    group.id = toUnicode(kGroup);
    group.belong = ConversationGroup;
    m_win->showMessage()->attach(m_win->sessionView(), group);
    m_win->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
}

void TestSessionFollow::cleanup() {
    m_win.reset();
    m_messages.clear();
    QVERIFY(waitForPictureLoads(60000));
}

void TestSessionFollow::arrive(CMessage* message) {
    m_win->update(NT_NEW_MESSAGE, NS_SUCCESS, UnicodeString(), UnicodeString(), message);
}

bool TestSessionFollow::thumbnailArrives(CMessage* message, int kind) {
    QFile file(toQString(message->attachLocalPath(true)));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(m_pictures.at(kind)) != m_pictures.at(kind).size()) {
        return false;
    }
    file.close();
    m_win->showMessage()->refreshItem(message);
    return true;
}

void TestSessionFollow::picturesThenTextAtTheEnd_data() {
    QTest::addColumn<bool>("stillDecoding");
    QTest::newRow("while the pictures decode") << true;
    QTest::newRow("after the pictures decoded") << false;
}

// Sixty pictures (camera JPEGs, square PNGs, GIFs) come in, one every
// 25 ms; each row shows the placeholder first and grows when its thumbnail
// arrives three messages later. Then a text.
void TestSessionFollow::picturesThenTextAtTheEnd() {
    QFETCH(bool, stillDecoding);
    CSessionView* view = m_win->sessionView();
    for (int i = 0; i < 15; ++i) {
        const int n = ++m_serial;
        m_messages.push_back(textMessage(QStringLiteral("t%1").arg(n), n));
        arrive(m_messages.back().get());
    }
    const QString lastText = toQString(m_messages.back()->id);
    QTRY_VERIFY(wholeInView(view, lastText));
    QVERIFY(view->verticalScrollBar()->maximum() > 0);

    HeldDecodes held(stillDecoding);
    const int first = int(m_messages.size());
    constexpr int kPictures = 60;
    constexpr int kLate = 3;
    int tick = 0;
    bool written = true;
    QTimer feeder;
    feeder.setInterval(25);
    connect(&feeder, &QTimer::timeout, this, [&] {
        if (tick < kPictures) {
            const int n = ++m_serial;
            m_messages.push_back(
                pictureMessage(QStringLiteral("p%1").arg(n), n, extensionOf(tick % 3)));
            arrive(m_messages.back().get());
        }
        const int late = tick - kLate;
        if (late >= 0 && late < kPictures) {
            written = thumbnailArrives(m_messages.at(std::size_t(first + late)).get(), late % 3) &&
                      written;
        }
        if (++tick >= kPictures + kLate) {
            feeder.stop();
        }
    });
    feeder.start();
    QTRY_VERIFY_WITH_TIMEOUT(!feeder.isActive(), 60000);
    QVERIFY(written);
    // Every row grew from the placeholder's height to its picture's.
    for (int i = first; i < first + kPictures; ++i) {
        auto* row = qobject_cast<CSessionImageItem*>(
            view->itemById(toQString(m_messages.at(std::size_t(i))->id)));
        QVERIFY(row);
        QCOMPARE(row->displaySize().height(), 127);
    }
    if (stillDecoding) {
        QVERIFY(pendingPictureLoads() > 0);
    } else {
        QVERIFY(waitForPictureLoads(120000));
    }

    // The user never scrolled: the newest picture is in view, and no tip.
    const bool pictureInView =
        QTest::qWaitFor([&] { return wholeInView(view, toQString(m_messages.back()->id)); }, 5000);
    const bool tipBefore = tipShows(view);

    const int n = ++m_serial;
    m_messages.push_back(textMessage(QStringLiteral("t%1").arg(n), n));
    const QString text = toQString(m_messages.back()->id);
    QElapsedTimer clock;
    clock.start();
    arrive(m_messages.back().get());
    const bool shown = QTest::qWaitFor([&] { return wholeInView(view, text); }, 5000);
    const qint64 ms = clock.elapsed();
    qInfo("the text is in view after %lld ms (%s)", shown ? ms : -1LL,
          stillDecoding ? "pictures still decoding" : "pictures decoded");
    QVERIFY2(shown, "the text never came into view");
    QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
    QVERIFY(pictureInView);
    QVERIFY(!tipBefore);
    QVERIFY(!tipShows(view));
    QVERIFY(view->isAtBottom());

    // The pictures come back: the text stays in view.
    held.release();
    QVERIFY(waitForPictureLoads(120000));
    QTRY_VERIFY(qobject_cast<CSessionImageItem*>(
                    view->itemById(toQString(m_messages.at(m_messages.size() - 2)->id)))
                    ->showsPicture());
    QTRY_VERIFY(wholeInView(view, text));
    QVERIFY(!tipShows(view));
}

// The reader scrolls up with the wheel: pictures come in below and grow
// when their thumbnails arrive; what he reads stays where it is and the tip
// counts the messages. Scrolling back to the end hides the tip, and the
// view follows again until he scrolls up, even within a layout.
void TestSessionFollow::scrolledUpKeepsItsPlace() {
    CSessionView* view = m_win->sessionView();
    for (int i = 0; i < 40; ++i) {
        const int n = ++m_serial;
        m_messages.push_back(textMessage(QStringLiteral("t%1").arg(n), n));
        arrive(m_messages.back().get());
    }
    QTRY_VERIFY(wholeInView(view, toQString(m_messages.back()->id)));
    QScrollBar* bar = view->verticalScrollBar();
    for (int i = 0; i < 4; ++i) {
        wheel(view, 120);
    }
    QTRY_VERIFY(bar->value() < bar->maximum());
    QVERIFY(bar->value() > 0);
    QVERIFY(!view->isAtBottom());
    // What is near the view is built before the place is taken.
    view->buildRowsNearView();
    QCoreApplication::processEvents();
    const QModelIndex top = view->indexAt(QPoint(1, 1));
    QVERIFY(top.isValid());
    const QString topId = view->sessionItemAt(top.row())->id();
    const int topY = view->visualRect(top).top();

    const int first = int(m_messages.size());
    for (int i = 0; i < 3; ++i) {
        const int n = ++m_serial;
        m_messages.push_back(pictureMessage(QStringLiteral("p%1").arg(n), n, extensionOf(i)));
        arrive(m_messages.back().get());
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < 3; ++i) {
        QVERIFY(thumbnailArrives(m_messages.at(std::size_t(first + i)).get(), i));
        QCoreApplication::processEvents();
    }
    // Those built near the view show their pictures.
    QVERIFY(waitForPictureLoads(120000));
    QCoreApplication::processEvents();
    QVERIFY(tipShows(view));
    QCOMPARE(view->newMsgTip()->count(), 3);
    QCOMPARE(view->newMsgTip()->label()->text(), QStringLiteral("有3条新消息"));
    const QModelIndex stillTop = view->indexAt(QPoint(1, 1));
    QCOMPARE(view->sessionItemAt(stillTop.row())->id(), topId);
    QCOMPARE(view->visualRect(stillTop).top(), topY);
    QVERIFY(!view->isAtBottom());

    // Back to the end with the wheel: the tip goes, and new rows are followed.
    for (int i = 0; i < 40 && bar->value() < bar->maximum(); ++i) {
        wheel(view, -120);
    }
    QTRY_VERIFY(view->isAtBottom());
    QVERIFY(!tipShows(view));
    const int n = ++m_serial;
    m_messages.push_back(pictureMessage(QStringLiteral("p%1").arg(n), n, extensionOf(0)));
    arrive(m_messages.back().get());
    QVERIFY(thumbnailArrives(m_messages.back().get(), 0));
    QTRY_VERIFY(wholeInView(view, toQString(m_messages.back()->id)));
    QVERIFY(!tipShows(view));

    // The last row grows and the reader turns the wheel before the list is
    // laid out again: the layout runs within his scroll, and he stays where
    // he scrolled to; the next message is counted.
    const int m = ++m_serial;
    m_messages.push_back(pictureMessage(QStringLiteral("p%1").arg(m), m, extensionOf(1)));
    arrive(m_messages.back().get());
    QTRY_VERIFY(wholeInView(view, toQString(m_messages.back()->id)));
    QVERIFY(view->isAtBottom());
    QVERIFY(thumbnailArrives(m_messages.back().get(), 1));
    wheel(view, 120);
    QVERIFY(!view->isAtBottom());
    QCoreApplication::processEvents();
    QVERIFY(bar->value() < bar->maximum());
    QVERIFY(!view->isAtBottom());
    const int t = ++m_serial;
    m_messages.push_back(textMessage(QStringLiteral("t%1").arg(t), t));
    arrive(m_messages.back().get());
    QVERIFY(tipShows(view));
    QCOMPARE(view->newMsgTip()->count(), 1);
    QCoreApplication::processEvents();
    QVERIFY(bar->value() < bar->maximum());
}

// A picture row just above what a scrolled-up reader sees grows when its
// thumbnail arrives: what he reads does not move.
void TestSessionFollow::rowAboveGrowsWhileScrolledUp() {
    CSessionView* view = m_win->sessionView();
    auto texts = [this](int count) {
        for (int i = 0; i < count; ++i) {
            const int n = ++m_serial;
            m_messages.push_back(textMessage(QStringLiteral("t%1").arg(n), n));
            arrive(m_messages.back().get());
        }
    };
    texts(30);
    const int n = ++m_serial;
    m_messages.push_back(pictureMessage(QStringLiteral("p%1").arg(n), n, extensionOf(0)));
    CMessage* picture = m_messages.back().get();
    arrive(picture);
    texts(30);
    QTRY_VERIFY(wholeInView(view, toQString(m_messages.back()->id)));
    auto* pictureRow = qobject_cast<CSessionImageItem*>(view->itemById(toQString(picture->id)));
    QVERIFY(pictureRow);
    QListWidgetItem* entry = nullptr;
    for (int row = view->firstItemRow(); row < view->count() && !entry; ++row) {
        entry = view->sessionItemAt(row) == pictureRow ? view->item(row) : nullptr;
    }
    QVERIFY(entry);
    // Up with the wheel until the picture shows, then down until it is just
    // above the view.
    for (int i = 0; i < 200 && view->visualItemRect(entry).bottom() < 0; ++i) {
        wheel(view, 120);
    }
    for (int i = 0; i < 200 && view->visualItemRect(entry).bottom() >= 0; ++i) {
        wheel(view, -120);
    }
    QVERIFY(view->visualItemRect(entry).bottom() < 0);
    QVERIFY(!view->isAtBottom());
    view->buildRowsNearView();
    QCoreApplication::processEvents();
    QTRY_VERIFY(pictureRow->isBuilt());
    const QModelIndex top = view->indexAt(QPoint(1, 1));
    QVERIFY(top.isValid() && top.row() > view->row(entry));
    const QString topId = view->sessionItemAt(top.row())->id();
    const int topY = view->visualRect(top).top();
    const int before = entry->sizeHint().height();

    QVERIFY(thumbnailArrives(picture, 0));
    QTRY_VERIFY(entry->sizeHint().height() > before);
    QCoreApplication::processEvents();
    const QModelIndex stillTop = view->indexAt(QPoint(1, 1));
    QCOMPARE(view->sessionItemAt(stillTop.row())->id(), topId);
    QCOMPARE(view->visualRect(stillTop).top(), topY);
    QVERIFY(!view->isAtBottom());
    QVERIFY(!tipShows(view));
}

QTEST_MAIN(TestSessionFollow)
#include "tst_sessionfollow.moc"
