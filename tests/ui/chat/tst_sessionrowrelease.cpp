// Built rows of the message view are released far from what is shown and in
// a hidden window: an open chat window fed two thousand texts keeps a bounded
// number of built rows and text views, every text stays reachable and comes
// back at its height with the scroll position kept; a released row takes a
// withdrawal, a send-state change and a picture's download end and shows
// them when built again; a hidden window holds no built rows and builds the
// visible ones when shown again; a row holding a selection stays built; rows
// within three screens of what is shown stay built, rows beyond are released;
// rows released before a change of the window's width come back at their
// heights.
#include <QDir>
#include <QImage>
#include <QLoggingCategory>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "Orvel/core/AppPaths.h"
#include "Orvel/core/DataList.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/ShowTextEdit.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/chat/Bubble.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/SessionImageItem.h"
#include "UI/chat/SessionTextItem.h"
#include "UI/chat/SessionTipBoxItem.h"
#include "UI/chat/SessionView.h"
#include "UI/chat/SessionWin.h"
#include "UI/chat/ShowMessage.h"
#include "Orvel/core/pictures/PictureLoader.h"

namespace {

const QString kPeer = QStringLiteral("u-peer");
const QSize kWindowSize(760, 620);
// Rows within the release reach (seven screens of a 620-pixel window) and
// the few that wait for the next placing: well under a hundred text rows.
constexpr int kBuiltBound = 120;

// A received text of 40 characters, one second after the one before.
CMessage* textMessage(int number, const QString& conversation = kPeer) {
    auto* message = new CMessage;
    message->id = toUnicode(QStringLiteral("m%1").arg(number));
    message->sourceId = toUnicode(conversation);
    message->targetId = L"me";
    message->des = true;
    message->belong = ConversationUser;
    message->status = MessageSent;
    message->time = 1700000000000LL + qint64(number) * 1000;
    auto* text = new CMsgText;
    text->text = toUnicode(QStringLiteral("第%1条消息，").arg(number, 5, 10, QLatin1Char('0')) +
                           QString(31, QChar(0x6587)));
    message->attach = text;
    return message;
}

// Text views alive in the widget (deferred deletions done first).
int textViewCount(QWidget* widget) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return widget->findChildren<CShowTextEdit*>().size();
}

// The list heights of the rows from..to, by message id.
QHash<QString, int> rowHeights(CSessionView* view, int from, int to) {
    QHash<QString, int> heights;
    for (int i = qMax(1, from); i <= to && i < view->count(); ++i) {
        heights.insert(view->sessionItemAt(i)->id(), view->item(i)->sizeHint().height());
    }
    return heights;
}

int rowOf(CSessionView* view, CSessionItem* item) {
    for (int i = 0; i < view->count(); ++i) {
        if (view->sessionItemAt(i) == item) {
            return i;
        }
    }
    return -1;
}

// Whether every message row of the rows in view is built.
bool viewBuilt(CSessionView* view) {
    const int top = view->indexAt(QPoint(1, 0)).row();
    int bottom = view->indexAt(QPoint(1, view->viewport()->height() - 1)).row();
    if (top < 0) {
        return false;
    }
    bottom = bottom < 0 ? view->count() - 1 : bottom;
    for (int i = top; i <= bottom; ++i) {
        if (!view->sessionItemAt(i)->isBuilt()) {
            return false;
        }
    }
    return true;
}

}  // namespace

class TestSessionRowRelease : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void arrivingTextsKeepBuiltRowsBounded();
    void releasedRowTakesLaterChanges();
    void releasedPictureRowIgnoresLateDecode();
    void hiddenWindowReleasesRows();
    void selectedRowStaysBuilt_data();
    void selectedRowStaysBuilt();
    void rowsWithinReleaseReachStay_data();
    void rowsWithinReleaseReachStay();
    void releasedRowsKeepTheirHeightAcrossWidths_data();
    void releasedRowsKeepTheirHeightAcrossWidths();

private:
    QTemporaryDir m_dir;
    CAppPaths m_paths;
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CFaceManager> m_faces;
};

void TestSessionRowRelease::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_paths.imgDir = toUnicode(m_dir.path() + "/img/");
    m_paths.imgThumbnailDir = toUnicode(m_dir.path() + "/img_thumbnail/");
    QVERIFY(QDir().mkpath(m_dir.path() + "/img_thumbnail"));
    CMessage::setUserFolders(&m_paths);
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_faces = std::make_unique<CFaceManager>();
    // Nobody is logged in: the facade's lines for each message are not what
    // is tested.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
}

void TestSessionRowRelease::cleanupTestCase() {
    CMessage::setUserFolders(nullptr);
}

void TestSessionRowRelease::arrivingTextsKeepBuiltRowsBounded() {
    CSessionWin win(kPeer);
    win.resize(kWindowSize);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    CSessionView* view = win.sessionView();

    // Arriving as the bus hands them on: a few between two turns of the
    // event loop, the view following the newest.
    int mostBuilt = 0;
    for (int i = 0; i < 2000; ++i) {
        std::unique_ptr<CMessage> message(textMessage(i));
        win.update(NT_NEW_MESSAGE, NS_SUCCESS, UnicodeString(), UnicodeString(), message.get());
        if (i % 5 == 4) {
            QCoreApplication::processEvents();
            mostBuilt = qMax(mostBuilt, view->builtRowCount());
        }
    }
    QTRY_VERIFY(view->isAtBottom() && viewBuilt(view));
    QVERIFY2(mostBuilt <= kBuiltBound, qPrintable(QString::number(mostBuilt)));
    QVERIFY2(textViewCount(view) <= kBuiltBound, qPrintable(QString::number(textViewCount(view))));
    QVERIFY(view->itemById("m0") && view->itemById("m1999"));

    // The newest rows settle at their heights; the position is the end.
    const int last = view->count() - 1;
    QTRY_VERIFY(qobject_cast<CSessionTextItem*>(view->sessionItemAt(last))
                    ->textView()
                    ->property("HasAdjustSize")
                    .toBool());
    QCoreApplication::processEvents();
    const QHash<QString, int> newest = rowHeights(view, last - 20, last);
    const int maximum = view->verticalScrollBar()->maximum();

    // To the top: the oldest rows build, the newest are released and keep
    // their heights.
    view->verticalScrollBar()->setValue(0);
    QTRY_VERIFY(viewBuilt(view));
    QVERIFY(view->sessionItemAt(2)->isBuilt());
    QVERIFY(!view->sessionItemAt(last)->isBuilt());
    QCOMPARE(rowHeights(view, last - 20, last), newest);
    QCOMPARE(view->verticalScrollBar()->maximum(), maximum);
    QVERIFY2(textViewCount(view) <= kBuiltBound, qPrintable(QString::number(textViewCount(view))));

    // Half way: the rows there build and the reading position holds while
    // they do.
    const int middle = maximum / 2;
    view->verticalScrollBar()->setValue(middle);
    const QModelIndex atTop = view->indexAt(QPoint(1, 0));
    const QString topId = view->sessionItemAt(atTop.row())->id();
    const int topEdge = view->visualRect(atTop).top();
    QTRY_VERIFY(viewBuilt(view));
    QCOMPARE(view->sessionItemAt(view->indexAt(QPoint(1, 0)).row())->id(), topId);
    QCOMPARE(view->visualRect(view->indexAt(QPoint(1, 0))).top(), topEdge);
    QVERIFY(!view->sessionItemAt(2)->isBuilt());

    // Back to the end: built again at the heights they had.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    QTRY_VERIFY(viewBuilt(view));
    QTRY_COMPARE(rowHeights(view, last - 20, last), newest);
    QCOMPARE(view->verticalScrollBar()->maximum(), maximum);
    QVERIFY(view->isAtBottom());
    QVERIFY(!view->sessionItemAt(2)->isBuilt());
    QVERIFY2(view->builtRowCount() <= kBuiltBound,
             qPrintable(QString::number(view->builtRowCount())));
}

void TestSessionRowRelease::releasedRowTakesLaterChanges() {
    CSessionView view;
    view.resize(500, 400);
    CShowMessage factory;
    CSession session;
    session.id = toUnicode(kPeer);
    session.belong = ConversationUser;
    factory.attach(&view, session);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // At the top: an own text being sent, a received picture not yet
    // downloaded and a text that will be withdrawn; three hundred texts
    // below them.
    std::unique_ptr<CMessage> own(textMessage(0));
    own->des = false;
    own->status = MessageSending;
    std::unique_ptr<CMessage> picture(textMessage(1));
    delete picture->attach;
    picture->attach = new CMsgImg;
    picture->attach->attachId = L"late";
    picture->attach->attachExt = L"png";
    std::unique_ptr<CMessage> withdrawn(textMessage(2));
    for (CMessage* message : {own.get(), picture.get(), withdrawn.get()}) {
        QVERIFY(factory.showMessage(message, true));
    }
    for (int i = 3; i < 300; ++i) {
        std::unique_ptr<CMessage> message(textMessage(i));
        factory.showMessage(message.get(), true);
    }
    auto* ownRow = qobject_cast<CSessionTextItem*>(view.itemById("m0"));
    auto* pictureRow = qobject_cast<CSessionImageItem*>(view.itemById("m1"));
    QVERIFY(ownRow && pictureRow);
    const int withdrawnRow = rowOf(&view, view.itemById("m2"));

    // Seen once at the top, then left for the end: released.
    view.verticalScrollBar()->setValue(0);
    QTRY_VERIFY(ownRow->isBuilt() && pictureRow->isBuilt());
    QVERIFY(ownRow->loadingAnimation()->isVisibleTo(ownRow));
    const QHash<QString, int> topHeights = rowHeights(&view, 1, 8);
    view.forceToEnd();
    QTRY_VERIFY(!ownRow->isBuilt() && !pictureRow->isBuilt() && !view.itemById("m2")->isBuilt());

    // What arrives for them meanwhile.
    own->status = MessageFailed;
    factory.refreshItem(own.get());
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString thumbnail = m_dir.path() + "/img_thumbnail/late.png";
    QVERIFY(image.save(thumbnail));
    factory.refreshItem(picture.get());
    std::unique_ptr<CMessage> turnback(textMessage(300));
    delete turnback->attach;
    auto* content = new CMsgTurnback;
    content->id = L"m2";
    turnback->attach = content;
    turnback->sourceName = L"李四";
    factory.showMessage(turnback.get(), true);
    QVERIFY(!ownRow->isBuilt() && !pictureRow->isBuilt());

    // Built again at the top, they show it.
    view.verticalScrollBar()->setValue(0);
    QTRY_VERIFY(ownRow->isBuilt() && pictureRow->isBuilt());
    QVERIFY(ownRow->errorButton()->isVisibleTo(ownRow));
    QVERIFY(!ownRow->loadingAnimation()->isVisibleTo(ownRow));
    QCOMPARE(pictureRow->imagePath(), thumbnail);
    QCOMPARE(pictureRow->displaySize(), fitSize(200, 100, 256, 128));
    QTRY_VERIFY(view.item(rowOf(&view, pictureRow))->sizeHint().height() >= 99);
    auto* notice = qobject_cast<CSessionTipBoxItem*>(view.sessionItemAt(withdrawnRow));
    QVERIFY(notice);
    QCOMPARE(notice->label()->text(), QStringLiteral("\"李四\" 已撤回一条消息"));
    QVERIFY(!view.itemById("m2"));
    // The own text's height did not change with its state.
    QCOMPARE(rowHeights(&view, 1, 2).value("m0"), topHeights.value("m0"));
    QFile::remove(thumbnail);
}

// A picture row let go while its picture is being decoded: the answer that
// comes afterwards finds the row without its bubble and shows nothing on
// what is left of it; the row holds no image until it is built again, and
// then shows the newest picture. The answer can only come through the event
// loop, so releasing in the same turn as the request always wins the race.
void TestSessionRowRelease::releasedPictureRowIgnoresLateDecode() {
    const auto picture = [this](const QString& name, const QColor& colour) {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_dir.path() + "/" + name;
        return image.save(path) ? path : QString();
    };
    const QString first = picture("first.png", Qt::darkCyan);
    const QString second = picture("second.png", Qt::darkMagenta);
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    CSessionView view;
    view.resize(500, 400);
    auto* row = new CSessionImageItem(0);
    row->setImage(first);
    view.addSessionItem(row, true);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(row->isBuilt());
    QVERIFY(waitForPictureLoads(30000));
    QVERIFY(row->showsPicture());
    const QPointer<CBubble> bubble = row->bubble();
    const auto middle = [](const QImage& image) {
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    QCOMPARE(middle(bubble->picture()), QColor(Qt::darkCyan));

    row->setImage(second);
    row->release(row->height());
    QVERIFY(!row->isBuilt());
    QVERIFY(pendingPictureLoads() > 0);
    QVERIFY(waitForPictureLoads(30000));
    // The released bubble, if not yet gone, still shows what it showed.
    if (bubble) {
        QCOMPARE(middle(bubble->picture()), QColor(Qt::darkCyan));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!bubble);
    QVERIFY(row->findChildren<CBubble*>().isEmpty());
    QVERIFY(!row->showsPicture());

    row->ensureBuilt();
    QVERIFY(waitForPictureLoads(30000));
    QVERIFY(row->showsPicture());
    QCOMPARE(middle(row->bubble()->picture()), QColor(Qt::darkMagenta));
}

void TestSessionRowRelease::hiddenWindowReleasesRows() {
    CSessionWin win(kPeer);
    win.resize(kWindowSize);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    CSessionView* view = win.sessionView();
    std::unique_ptr<CDataList> page(new CDataList);
    for (int i = 0; i < 200; ++i) {
        page->elements.push_back(textMessage(i));
    }
    win.update(NT_RECENT_MESSAGES, NS_SUCCESS, toUnicode(kPeer), UnicodeString(), page.get());
    // Read from somewhere in the middle.
    QTRY_VERIFY(view->isAtBottom() && viewBuilt(view));
    const int middle = view->verticalScrollBar()->maximum() / 2;
    view->verticalScrollBar()->setValue(middle);
    QTRY_VERIFY(viewBuilt(view));
    const int position = view->verticalScrollBar()->value();
    const int topRow = view->indexAt(QPoint(1, 0)).row();
    QVERIFY(view->builtRowCount() > 0);
    QVERIFY(textViewCount(view) > 0);

    // Another conversation shown in its place (or this one closed).
    win.hide();
    QCOMPARE(view->builtRowCount(), 0);
    QCOMPARE(textViewCount(view), 0);
    for (int i = 1; i < view->count(); ++i) {
        CSessionItem* row = view->sessionItemAt(i);
        QVERIFY(!row->isRich() || !row->isBuilt());
    }

    // Shown again: what is in view builds, where it was.
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QTRY_VERIFY(viewBuilt(view));
    QCOMPARE(view->verticalScrollBar()->value(), position);
    QCOMPARE(view->indexAt(QPoint(1, 0)).row(), topRow);
    QVERIFY(textViewCount(view) > 0);
}

// A view of three hundred texts fed by the factory, shown and settled at its
// end.
struct TextsView {
    CSessionView view;
    CShowMessage factory;

    explicit TextsView(const QSize& size, int texts = 300) {
        view.resize(size);
        CSession session;
        session.id = toUnicode(kPeer);
        session.belong = ConversationUser;
        factory.attach(&view, session);
        view.show();
        for (int i = 0; i < texts; ++i) {
            std::unique_ptr<CMessage> message(textMessage(i));
            factory.showMessage(message.get(), true);
        }
    }
    CSessionTextItem* text(int number) {
        return qobject_cast<CSessionTextItem*>(view.itemById(QStringLiteral("m%1").arg(number)));
    }
};

void TestSessionRowRelease::selectedRowStaysBuilt_data() {
    QTest::addColumn<bool>("hidden");
    QTest::newRow("scrolled far away") << false;
    QTest::newRow("the view hidden") << true;
}

// A selection the reader made stays to be copied when its row is released
// with the others: scrolled far away, or the view hidden and shown again.
void TestSessionRowRelease::selectedRowStaysBuilt() {
    QFETCH(bool, hidden);
    TextsView texts(QSize(500, 400));
    CSessionView& view = texts.view;
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.forceToEnd();
    QTRY_VERIFY(view.isAtBottom() && viewBuilt(&view));
    CSessionTextItem* selected = texts.text(299);
    CSessionTextItem* plain = texts.text(298);
    QVERIFY(selected->isBuilt() && plain->isBuilt());
    selected->selectAll();
    const QString selection = selected->selectedText();
    QVERIFY(selection.startsWith(QStringLiteral("第00299条消息")));

    if (hidden) {
        view.hide();
        QVERIFY(!plain->isBuilt());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    } else {
        view.verticalScrollBar()->setValue(0);
        QTRY_VERIFY(!plain->isBuilt());
    }
    QTRY_VERIFY(viewBuilt(&view));
    QVERIFY(selected->isBuilt());
    QCOMPARE(selected->selectedText(), selection);
}

void TestSessionRowRelease::rowsWithinReleaseReachStay_data() {
    QTest::addColumn<int>("screens");
    QTest::newRow("up a screen and a half: the rows built below stay") << -3;
    QTest::newRow("down a screen and a half: the rows built above stay") << 3;
}

// Built rows stay built within three screens above and below what is shown
// and are released beyond: a short step back and forth builds nothing
// twice, and the built rows stay few.
void TestSessionRowRelease::rowsWithinReleaseReachStay() {
    QFETCH(int, screens);
    TextsView texts(QSize(500, 300), 400);
    CSessionView& view = texts.view;
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar = view.verticalScrollBar();
    view.forceToEnd();
    QTRY_VERIFY(view.isAtBottom() && viewBuilt(&view));
    bar->setValue(bar->maximum() / 2);
    QTRY_VERIFY(viewBuilt(&view));
    QSet<CSessionItem*> builtBefore;
    for (int i = 1; i < view.count(); ++i) {
        if (view.sessionItemAt(i)->isBuilt() && view.sessionItemAt(i)->isRich()) {
            builtBefore.insert(view.sessionItemAt(i));
        }
    }

    const int screen = view.viewport()->height();
    bar->setValue(bar->value() + screens * screen / 2);
    QTRY_VERIFY(viewBuilt(&view));
    // Whole rows within three screens of what is shown, and beyond.
    const int reachTop = -3 * screen;
    const int reachBottom = 4 * screen;
    int keptAtTheEdge = 0;
    for (CSessionItem* row : qAsConst(builtBefore)) {
        const QRect rect = view.visualItemRect(view.item(rowOf(&view, row)));
        if (rect.top() >= reachTop && rect.bottom() <= reachBottom) {
            QVERIFY2(row->isBuilt(),
                     qPrintable(QStringLiteral("%1 at %2 to %3 of a %4-pixel screen")
                                    .arg(row->id())
                                    .arg(rect.top())
                                    .arg(rect.bottom())
                                    .arg(screen)));
            // Beyond two screens: what a reach a screen short would release.
            keptAtTheEdge += rect.top() > 3 * screen || rect.bottom() < -2 * screen ? 1 : 0;
        }
    }
    QVERIFY(keptAtTheEdge > 0);
    for (int i = 1; i < view.count(); ++i) {
        CSessionItem* row = view.sessionItemAt(i);
        const QRect rect = view.visualItemRect(view.item(i));
        if (row->isRich() && (rect.bottom() < reachTop || rect.top() > reachBottom)) {
            QVERIFY2(!row->isBuilt(), qPrintable(row->id()));
        }
    }
}

void TestSessionRowRelease::releasedRowsKeepTheirHeightAcrossWidths_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("narrower than a bubble") << 420;
    QTest::newRow("wider") << 1100;
}

// The window's width changes while rows are released: built again, each
// comes back at the height its placeholder held, so nothing above what is
// shown moves.
void TestSessionRowRelease::releasedRowsKeepTheirHeightAcrossWidths() {
    QFETCH(int, width);
    TextsView texts(QSize(760, 400));
    CSessionView& view = texts.view;
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(0);
    QTRY_VERIFY(viewBuilt(&view));
    QTRY_VERIFY(texts.text(5)->textView()->property("HasAdjustSize").toBool());
    view.forceToEnd();
    QTRY_VERIFY(view.isAtBottom() && viewBuilt(&view) && !texts.text(0)->isBuilt());
    const QHash<QString, int> placeholders = rowHeights(&view, 1, 20);

    view.resize(width, 400);
    QTRY_VERIFY(viewBuilt(&view));
    QCOMPARE(rowHeights(&view, 1, 20), placeholders);
    bar->setValue(0);
    QTRY_VERIFY(viewBuilt(&view));
    QTRY_VERIFY(texts.text(5)->textView()->property("HasAdjustSize").toBool());
    QCoreApplication::processEvents();
    QCOMPARE(rowHeights(&view, 1, 20), placeholders);
    QCOMPARE(bar->value(), 0);
}

QTEST_MAIN(TestSessionRowRelease)
#include "tst_sessionrowrelease.moc"
