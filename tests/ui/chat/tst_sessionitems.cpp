// Bubbles and message rows offscreen: slice sizes and side colours, the side
// layouts and send states, the view signals of a rich row, picture fitting
// and grow-only rows, file progress and eliding, the separator, notice, card
// and see-more rows, rows built late, every picture the rows name, and
// pictures far larger than their files: shown reduced, kept small, never
// decoded on the window's thread.
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "UI/Core/GifControl.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/Label.h"
#include "UI/Core/ProgressBar.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/ShowTextEdit.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/chat/Bubble.h"
#include "UI/chat/SessionFileItem.h"
#include "UI/chat/SessionImageItem.h"
#include "UI/chat/SessionRichLinkItem.h"
#include "UI/chat/SessionSeeMoreItem.h"
#include "UI/chat/SessionTextItem.h"
#include "UI/chat/SessionTimeItem.h"
#include "UI/chat/SessionTipBoxItem.h"
#include "UI/chat/SessionView.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "fixtures/GuiThreadWatchdog.h"
#include "fixtures/HugePictures.h"
#include "fixtures/PeakMemory.h"
#include "fixtures/Sanitized.h"
#include "fixtures/ThreadGate.h"

namespace {

// Whether a style sheet of the widget, its children or the application
// names the file.
bool sheetNames(QWidget* widget, const QString& path) {
    // Only the bare file name is compared, so a sheet matches however it writes the folder or the
    // resource prefix.
    const QString name = QFileInfo(path).fileName();
    // The widget's own sheet is checked here because findChildren() returns descendants at every
    // depth but not the widget itself.
    if (qApp->styleSheet().contains(name) || widget->styleSheet().contains(name)) {
        return true;
    }
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (child->styleSheet().contains(name)) {
            return true;
        }
    }
    return false;
}

// Records the addresses handed to the desktop services.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Grows with each address opened by any test, so a test that counts entries has to clear it
    // first, as richLinkCard does.
    QList<QUrl> opened;
public slots:
    // Has to stay a slot of this name taking a QUrl: initTestCase registers it with the desktop
    // services by the string "open".
    void open(const QUrl& url) { opened.append(url); }
};

// The suffix in the name chooses the file format, so "second.jpg" becomes a JPEG and "first.png" a
// PNG.
QString writePicture(const QString& folder, const QString& name, int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    const QString path = folder + "/" + name;
    image.save(path);
    return path;
}

// Returns an empty path when the file could not be saved, which the caller checks before using it.
// At 300 × 150 the picture has the 2:1 shape of the 256 × 128 limit, so it fills the bubble and
// its middle is plain colour.
QString writeColouredPicture(const QString& folder, const QString& name, Qt::GlobalColor colour) {
    QImage image(300, 150, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = folder + "/" + name;
    return image.save(path) ? path : QString();
}

// Whether the middle of what the row's bubble draws is of the colour.
bool bubbleMiddleIs(CSessionImageItem* row, Qt::GlobalColor colour) {
    // The middle is taken from the grabbed image's own size, which is in device pixels, so it
    // stays the middle on a scaled screen too.
    const QImage drawn = row->bubble()->grab().toImage();
    const QColor middle = drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
    const QColor wanted(colour);
    // Each channel may be off by up to 7, which leaves room for scaling and drawing but keeps red
    // and blue far apart.
    return qAbs(middle.red() - wanted.red()) < 8 && qAbs(middle.green() - wanted.green()) < 8 &&
           qAbs(middle.blue() - wanted.blue()) < 8;
}

// Shared by the test on the window's thread and the loader's worker: the test arms it, waits until
// a decode is held in it, and releases it. It is global because the hook is a free function with
// no other way to reach it.
ThreadGate g_firstDecode;

// The path is ignored: it is the gate, not the hook, that picks which decode is held. The test
// arms it just before asking for the first picture, so that picture is the one stopped, while the
// second goes through.
void holdFirstDecode(const QString&) {
    g_firstDecode.pass();
}

// Reads the colour from the style manager kept in the widget's "StyleManager" property, not from
// the palette. A widget without that property gives a default style manager, not an error.
QColor backgroundOf(QWidget* widget) {
    return widget->property("StyleManager").value<CStyleManager>().backgroundColor();
}

// Shows the view at 600 × 400 and waits until it is on screen.
bool showForPictureRow(CSessionView& view) {
    view.resize(600, 400);
    view.show();
    return QTest::qWaitForWindowExposed(&view);
}

// x of the widget within the row.
int xIn(QWidget* row, QWidget* widget) {
    // mapTo() needs the row to be an ancestor of the widget. The widget may sit in nested
    // containers, so its own x() would not be comparable with that of the others.
    return widget->mapTo(row, QPoint()).x();
}

}  // namespace

// The tests share one skin manager, one temporary folder and one recorder of opened addresses, set
// up before the first test and used in the order the slots are declared. A test that takes the
// skin manager away has to put one back for those after it, and files written to the folder stay
// for later tests, so different tests use different names.
class TestSessionItems : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyPictureLoads();
    void bubbleSides_data();
    void bubbleSides();
    void bubbleWithoutSkinManager();
    void bubbleGrowsWithContent();
    void sideLayouts();
    void sendStates();
    void senderName();
    void viewSignalsOfRichRow();
    void fitAndGrow_data();
    void fitAndGrow();
    void gifPlaysInsteadOfBubble();
    void hugePictureRow_data();
    void hugePictureRow();
    void wideScreenGifRow();
    void undecodablePictureKeepsPlaceholder();
    void earlierPictureAnsweringLastIsIgnored();
    void mapStrip();
    void fileProgress();
    void fileNameElided();
    void textRowFollowsItsText();
    void fixedHeights();
    void richLinkCard();
    void seeMoreStates();
    void lateBuildKeepsValues();
    void facesInATextRow();

private:
    // Replaced during the run: bubbleWithoutSkinManager deletes it and makes a new one, so no test
    // may keep a copy of the pointer.
    CSkinManager* m_skin = nullptr;
    // Removed with all its files when the test object is destroyed, after the last test.
    QTemporaryDir m_dir;
    UrlRecorder m_urls;
};

void TestSessionItems::initTestCase() {
    m_skin = new CSkinManager(QStringLiteral("://Image/skin.ini"));
    QVERIFY(m_dir.isValid());
    // With handlers in place, an address opened by a row is recorded instead of starting a browser
    // or a file manager. "file" is among them so that richLinkCard would see a local file being
    // opened, which it checks does not happen.
    for (const char* scheme : {"http", "https", "file", "ftp"}) {
        QDesktopServices::setUrlHandler(scheme, &m_urls, "open");
    }
}

void TestSessionItems::cleanupTestCase() {
    delete m_skin;
}

// Decodes each picture named by the rows: 2 sides × 8 slices, 10 pictures of the session view and
// the map strip's background, 27 paths in all. A picture missing from the resources fails here by
// its path, not later as an empty widget.
void TestSessionItems::everyPictureLoads() {
    QStringList paths;
    for (const char* side : {"left", "right"}) {
        for (const char* slice : {"left_top", "left_center", "left_bottom", "center_top",
                                  "center_bottom", "right_top", "right_center", "right_bottom"}) {
            paths << QString("://Image/SessionView/bubble/%1/%2.png").arg(side, slice);
        }
    }
    // "defualt" is how the resources spell these names; correcting it here alone would make the
    // paths fail.
    for (const char* name : {"loading.gif", "error.png", "defualt_img.png", "defualt_map.png",
                             "tip_close_n.png", "tip_close_h.png", "tip_close_p.png",
                             "new_msg_close.png", "arrow_right.png", "new_richLink.png"}) {
        paths << QString("://Image/SessionView/") + name;
    }
    paths << "://Image/public/map_text_bg.png";
    // Sizes are checked just for the pictures listed here. Other tests build on some of them: the
    // 71 × 100 placeholder is shown at 70 × 99, and the 16 × 16 animation at 15 × 15.
    const QMap<QString, QSize> sizes = {
        {"://Image/SessionView/bubble/left/left_top.png", {17, 18}},
        {"://Image/SessionView/bubble/right/right_top.png", {17, 18}},
        {"://Image/SessionView/bubble/right/right_bottom.png", {17, 9}},
        {"://Image/SessionView/bubble/left/left_bottom.png", {17, 8}},
        {"://Image/SessionView/loading.gif", {16, 16}},
        {"://Image/SessionView/error.png", {20, 19}},
        {"://Image/SessionView/defualt_img.png", {71, 100}},
        {"://Image/SessionView/defualt_map.png", {257, 129}},
        {"://Image/SessionView/tip_close_n.png", {8, 8}},
        {"://Image/SessionView/new_msg_close.png", {12, 12}},
        {"://Image/SessionView/arrow_right.png", {8, 13}},
        {"://Image/SessionView/new_richLink.png", {30, 30}},
        {"://Image/public/map_text_bg.png", {110, 30}}};
    for (const QString& path : paths) {
        // The picture is fully read, not just its header, so damaged data fails as well. A GIF
        // gives only its first frame here, which is why its frame count is checked apart.
        QImageReader reader(path);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(path));
        if (sizes.contains(path)) {
            QCOMPARE(image.size(), sizes.value(path));
        }
    }
    QMovie loading("://Image/SessionView/loading.gif");
    // QMovie answers 0 when it cannot tell the number of frames, so more than 1 rules out both an
    // unreadable file and a still one.
    QVERIFY(loading.frameCount() > 1);
    m_skin->beginGroup("public");
    // The skin writes colours with the alpha first. QColor::name() leaves the alpha out, so the
    // same colour reads #e0e0e0 in bubbleSides.
    QCOMPARE(m_skin->stringValue("SessionBubbleColor_left"), QString("#ffe0e0e0"));
    QCOMPARE(m_skin->stringValue("SessionBubbleColor_right"), QString("#ff87deff"));
    QCOMPARE(m_skin->stringValue("SubWindowBorderColor"), QString("#ffc0c1c2"));
}

void TestSessionItems::bubbleSides_data() {
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("wideSlice");
    QTest::addColumn<QString>("colour");
    // The 17 × 18 top corner lies on the bubble's own side: left_top for side 0, right_top for
    // side 1.
    QTest::newRow("left") << 0 << "left_top"
                          << "#e0e0e0";
    QTest::newRow("right") << 1 << "right_top"
                           << "#87deff";
}

void TestSessionItems::bubbleSides() {
    QFETCH(int, side);
    QFETCH(QString, wideSlice);
    QFETCH(QString, colour);
    CBubble bubble(side);
    QCOMPARE(bubble.objectName(), QString("bubble"));
    QCOMPARE(bubbleSideName(side), side == 0 ? QString("left") : QString("right"));
    auto* wide = bubble.findChild<QWidget*>(wideSlice);
    // findChild() gives null when no slice has that name, so the test has to stop here before the
    // sizes are read.
    QVERIFY(wide);
    QCOMPARE(wide->width(), 17);
    QCOMPARE(wide->height(), 18);
    QCOMPARE(bubble.findChild<QWidget*>("center_top")->height(), 5);
    QCOMPARE(backgroundOf(&bubble).name(), colour);
    // 7 is neither side: the name comes back empty instead of falling back to left or right.
    QCOMPARE(bubbleSideName(7), QString());
}

void TestSessionItems::bubbleWithoutSkinManager() {
    delete m_skin;
    // Cleared so that, should a check below end the test early, cleanupTestCase deletes nothing
    // instead of the same object twice.
    m_skin = nullptr;
    {
        // The inner block ends the life of both widgets before a skin manager exists again, so
        // they live wholly without one.
        CBubble bubble(0);
        QCOMPARE(bubble.findChild<QWidget*>("left_top")->width(), 17);
        // The slices keep their size without a skin, but the colour has no source, and an invalid
        // QColor is expected rather than black or white.
        QVERIFY(!backgroundOf(&bubble).isValid());
        CBubbleBottomLy strip(0);
        QVERIFY(strip.styleSheet().isEmpty());
    }
    // The tests that follow need a skin manager again.
    m_skin = new CSkinManager(QStringLiteral("://Image/skin.ini"));
}

void TestSessionItems::bubbleGrowsWithContent() {
    CBubble bubble(1);
    // Made without a parent: setContent() has to place it inside the bubble, as the mapTo() calls
    // below need the bubble as its ancestor. As a child it is then deleted with the bubble.
    auto* content = new QWidget;
    content->setFixedSize(120, 60);
    bubble.setContent(content);
    QCOMPARE(bubble.content(), content);
    bubble.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bubble));
    // These are lower bounds, as the layout may add more: content of 120 × 60 needs a bubble at
    // least 146 wide and 70 high. The 17 is the width of the wide corner slice.
    QVERIFY(bubble.height() >= 60 + 10);
    QVERIFY(bubble.width() >= 120 + 9 + 17);
    // The content sits between the top and bottom centre slices.
    auto* top = bubble.findChild<QWidget*>("center_top");
    auto* bottom = bubble.findChild<QWidget*>("center_bottom");
    // The 5 is the height of center_top and the 60 that of the content, so each line compares one
    // part's lower edge with the next part's upper edge. Mapping into the bubble makes parts with
    // different parents comparable.
    QVERIFY(content->mapTo(&bubble, QPoint()).y() >= top->mapTo(&bubble, QPoint()).y() + 5);
    QVERIFY(bottom->mapTo(&bubble, QPoint()).y() >= content->mapTo(&bubble, QPoint()).y() + 60);
}

void TestSessionItems::sideLayouts() {
    for (int side : {0, 1}) {
        CSessionFileItem row(side);
        row.setFixedWidth(600);
        // State 2 shows the error button, so its place in the layout can be measured; a hidden
        // widget gets none.
        row.setSendState(2);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // Positions are read only after the window is exposed, because the layout has not placed
        // the widgets before that.
        const int head = xIn(&row, row.headWidget());
        const int bubble = xIn(&row, row.bubble());
        const int state = xIn(&row, row.errorButton());
        QCOMPARE(row.headWidget()->size(), QSize(30, 30));
        // The right side mirrors the left: with a row 600 wide, the 30 wide head starts at 565 and
        // ends at 595, 5 short of the edge.
        if (side == 0) {
            QCOMPARE(head, 5);
            QVERIFY(head < bubble && bubble < state);
        } else {
            QCOMPARE(head + 30, 600 - 5);
            QVERIFY(state < bubble && bubble < head);
        }
    }
}

// One row goes through all the steps in turn, since what state 5 shows depends on the step before
// it: after 2 the error button stays, after 1 the loading animation. Each step on a fresh row
// would not test that.
void TestSessionItems::sendStates() {
    CSessionImageItem row(1);
    row.show();
    struct Step {
        int state;
        bool loading;
        bool error;
    };
    // 5 is no state: what showed before stays.
    for (const Step& step : {Step{1, true, false}, Step{2, false, true}, Step{5, false, true},
                             Step{0, false, false}, Step{1, true, false}, Step{5, true, false}}) {
        row.setSendState(step.state);
        // Even the unknown 5 is stored and given back; only the widgets ignore it.
        QCOMPARE(row.sendState(), step.state);
        QCOMPARE(row.loadingAnimation()->isVisibleTo(&row), step.loading);
        QCOMPARE(row.errorButton()->isVisibleTo(&row), step.error);
    }
    // The last step was 5 after 1, so the animation must have gone on running and not merely
    // stayed visible.
    QCOMPARE(row.loadingAnimation()->movie()->state(), QMovie::Running);
}

void TestSessionItems::senderName() {
    CSessionTextItem row(0);
    QCOMPARE(row.text(), QString());
    QVERIFY(!row.nameRow()->isVisibleTo(&row));
    // The name carries markup to show that it is kept and displayed letter by letter: the label is
    // plain text, so a sender cannot format the row through a name. For this row text() gives the
    // sender's name, not the message.
    row.setSenderName("<b>张三</b>");
    QVERIFY(row.nameRow()->isVisibleTo(&row));
    QCOMPARE(row.text(), QString("<b>张三</b>"));
    QCOMPARE(row.nameLabel()->textFormat(), Qt::PlainText);
    // An empty name hides the name row again, so a row can lose its name after having shown one.
    row.setSenderName(QString());
    QVERIFY(!row.nameRow()->isVisibleTo(&row));
    QCOMPARE(row.text(), QString());
}

void TestSessionItems::viewSignalsOfRichRow() {
    CSessionView view;
    auto* row = new CSessionFileItem(0);
    row->setId("m1");
    view.addSessionItem(row, true);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy reset(&view, &CSessionView::itemReset);
    QSignalSpy clicked(&view, &CSessionView::itemClicked);
    QSignalSpy menu(&view, &CSessionView::itemContextMenu);
    QSignalSpy headDouble(&view, &CSessionView::headDoubleClicked);
    QSignalSpy head(&view, &CSessionView::headClicked);

    // Brings the error button up so that it can be clicked; the view then reports the id of the
    // row it belongs to.
    row->setSendState(2);
    QTest::mouseClick(row->errorButton(), Qt::LeftButton);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(reset.at(0).at(0).toString(), QString("m1"));

    QTest::mouseClick(row->bubble(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toString(), QString("m1"));
    // A right click must not count as a click on the row, so the count stays at 1.
    QTest::mouseClick(row->bubble(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(clicked.count(), 1);

    // Sent by hand, because QTest's right click delivers mouse events to the widget but no context
    // menu event.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5));
    QVERIFY(QCoreApplication::sendEvent(row->bubble(), &event));
    QCOMPARE(menu.count(), 1);
    // The view remembers the row the menu was asked for, so whoever builds the menu can find it.
    QCOMPARE(view.contextItem(), row);

    row->headWidget()->setHeadId("u7");
    // The head's signals are emitted directly, so this tests how the view passes them on, not how
    // the head recognises clicks.
    emit row->headWidget()->headClicked(QString("u7"));
    emit row->headWidget()->headDbClicked(QString("u7"));
    QCOMPARE(head.count(), 1);
    QCOMPARE(head.at(0).at(0).toString(), QString("u7"));
    QCOMPARE(headDouble.count(), 1);
    // The two signals carry different ids: a single click reports the head's "u7", a double click
    // the row's "m1".
    QCOMPARE(headDouble.at(0).at(0).toString(), QString("m1"));
}

void TestSessionItems::fitAndGrow_data() {
    QTest::addColumn<QSize>("first");
    QTest::addColumn<QSize>("second");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<int>("growth");
    // 1000 × 500 fits 256 × 128 exactly and is shown one pixel less each way. The row goes from
    // the placeholder's 99 to 127, hence a growth of 28.
    QTest::newRow("placeholder to wide picture")
        << QSize(71, 100) << QSize(1000, 500) << QSize(255, 127) << 28;
    // A small picture is not enlarged: 100 × 50 is shown at 99 × 49. That is 50 lower than the
    // placeholder, yet the row keeps its height.
    QTest::newRow("small picture") << QSize(71, 100) << QSize(100, 50) << QSize(99, 49) << 0;
    // Here the height is the limit: 300 × 600 scales to 64 × 128 and is shown at 63 × 127.
    QTest::newRow("tall picture") << QSize(71, 100) << QSize(300, 600) << QSize(63, 127) << 28;
    // The picture's height drops from 127 to 99, but the row stays as high as it was, so the chat
    // below it does not jump.
    QTest::newRow("large to smaller never shrinks")
        << QSize(1000, 500) << QSize(71, 100) << QSize(70, 99) << 0;
}

void TestSessionItems::fitAndGrow() {
    QFETCH(QSize, first);
    QFETCH(QSize, second);
    QFETCH(QSize, shown);
    QFETCH(int, growth);
    CSessionView view;
    view.resize(600, 300);
    auto* row = new CSessionImageItem(0);
    row->setImage(writePicture(m_dir.path(), "first.png", first.width(), first.height()));
    view.addSessionItem(row, true);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The view has to be at its end before the picture changes, otherwise the last check would not
    // show that it follows a growing row.
    view.forceToEnd();
    QTRY_VERIFY(view.isAtBottom());
    const int before = row->height();
    row->setImage(writePicture(m_dir.path(), "second.jpg", second.width(), second.height()));
    // Checked with no wait for the loader: the row takes its new size within setImage(), before
    // the picture is decoded.
    QCOMPARE(row->displaySize(), shown);
    QCOMPARE(row->bubble()->size(), shown);
    QCOMPARE(row->height() - before, growth);
    // The first row added is entry 1, as entry 0 is already there. The entry's height has to
    // follow the row's, or the rows would overlap.
    QCOMPARE(view.visualItemRect(view.item(1)).height(), row->height());
    QTRY_VERIFY(view.isAtBottom());
}

void TestSessionItems::gifPlaysInsteadOfBubble() {
    CSessionImageItem row(1);
    row.show();
    row.setImage("://Image/SessionView/loading.gif");
    // The animation takes the bubble's place as soon as the picture is set, before its frames have
    // come.
    QVERIFY(!row.bubble()->isVisibleTo(&row));
    QVERIFY(row.pictureAnimation()->isVisibleTo(&row));
    QCOMPARE(row.pictureAnimation()->size(), QSize(15, 15));
    // Its frames were decoded by the loader: the file never goes to a movie.
    QVERIFY(waitForPictureLoads(30000));
    QVERIFY(row.showsPicture());
    QVERIFY(row.pictureAnimation()->showsFrames());
    QVERIFY(row.pictureAnimation()->frameCount() > 1);
    QVERIFY(row.pictureAnimation()->isPlayingFrames());
    QVERIFY(row.pictureAnimation()->movie()->fileName().isEmpty());
    // The frame number is noted first and must then change while events run, which shows that the
    // frames really advance and not just that the state says so.
    const int first = row.pictureAnimation()->currentFrame();
    QTRY_VERIFY(row.pictureAnimation()->currentFrame() != first);
    QCOMPARE(row.pictureAnimation()->cursor().shape(), Qt::PointingHandCursor);
}

// A received picture far larger than its file, as the server serves it for
// the chat (a 6,000² thumbnail; a 30,000² baseline JPEG served as its own
// thumbnail): shown reduced at its fitted size, its middle drawn from the
// picture, and nothing of its full size kept once shown: no style sheet
// names it and the process has not grown by a decoded copy (36 MP are 144 MB
// at 32 bits a pixel).
void TestSessionItems::hugePictureRow_data() {
    QTest::addColumn<QSize>("size");
    // Data rows of increasing size: a full decoded copy of the second, 900 MP at 32 bits a pixel,
    // would take 3.6 GB.
    QTest::newRow("6,000² thumbnail") << QSize(6000, 6000);
    QTest::newRow("30,000² baseline served as its own thumbnail") << QSize(30000, 30000);
}

void TestSessionItems::hugePictureRow() {
    QFETCH(QSize, size);
    const QString path = m_dir.filePath(QStringLiteral("huge%1.jpg").arg(size.width()));
    QVERIFY(writePictureFile(
        path, handMadeJpeg(QSize(size.width(), size.height()), HandJpegCoding::Baseline)));
    // For a square picture the height of 128 is the tighter limit.
    const QSize shown = fitSize(size.width(), size.height(), 256, 128);
    // Taken after the file is made and before the view exists, so the difference covers the view,
    // the row and the picture.
    const qint64 before = residentMemoryKb();
    {
        CSessionView view;
        QVERIFY(showForPictureRow(view));
        // Started only once the window is on screen, so that the time it takes to open is not held
        // against the picture.
        GuiThreadWatchdog watchdog;
        auto* row = new CSessionImageItem(0);
        row->setImage(path);
        // The size is known as soon as the picture is set, long before a picture this large could
        // be decoded.
        QCOMPARE(row->displaySize(), shown);
        view.addSessionItem(row, true);
        QTRY_VERIFY(row->isBuilt());
        QVERIFY(waitForPictureLoads(60000));
        qInfo("window thread: %s", qPrintable(watchdog.report()));
        QVERIFY2(watchdog.neverHeldUp(), qPrintable(watchdog.report()));
        QCOMPARE(row->bubble()->size(), shown);
        // The middle of the bubble is the picture's mid-grey, not the placeholder.
        const QImage drawn = row->bubble()->grab().toImage();
        const QColor middle = drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
        QVERIFY2(qAbs(middle.red() - 128) < 8 && qAbs(middle.blue() - 128) < 8,
                 qPrintable(middle.name()));
        QVERIFY(!sheetNames(&view, path));
        // Widgets given to deleteLater() are destroyed now; otherwise what they hold would be
        // counted as kept.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qint64 kept = residentMemoryKb() - before;
        qInfo("kept after the row was shown: %lld kB", kept);
        // The sanitizer's quarantine keeps freed memory: no measure there.
        if (!kSanitized) {
            // Counted in kB, so the limit is 64 MB: well under the 144 MB of one decoded copy of
            // the smaller picture, so a single copy left behind fails.
            QVERIFY2(kept < 64 * 1024, qPrintable(QString::number(kept)));
        }
    }
}

// A GIF of a 6,000² screen whose first frame is 10 × 10 and whose 200 frames
// after it are one pixel each: every frame is drawn at the screen's size, so
// its row is the screen fitted into 256 × 128, and neither its decoding nor
// its playing ever holds the window's thread up.
void TestSessionItems::wideScreenGifRow() {
    const QString path = m_dir.filePath(QStringLiteral("screen.gif"));
    // At 32 bits a pixel one frame of the full screen is 144 MB, so the 201 frames kept at that
    // size would take about 29 GB.
    QVERIFY(writePictureFile(path, wideScreenGif()));
    CSessionView view;
    QVERIFY(showForPictureRow(view));
    GuiThreadWatchdog watchdog;
    auto* row = new CSessionImageItem(0);
    row->setImage(path);
    view.addSessionItem(row, true);
    QTRY_VERIFY(row->isBuilt());
    QVERIFY(waitForPictureLoads(120000));
    QCOMPARE(row->displaySize(), fitSize(6000, 6000, 256, 128));
    QVERIFY(row->pictureAnimation()->isVisibleTo(row));
    QCOMPARE(row->pictureAnimation()->size(), row->displaySize());
    // Shown a while, as it plays (or stands as its first frame).
    const int ticks = watchdog.ticks();
    // Waits for 30 more ticks, so the report below covers a stretch of showing the animation and
    // not just its decoding.
    QTRY_VERIFY(watchdog.ticks() >= ticks + 30);
    qInfo("window thread: %s", qPrintable(watchdog.report()));
    QVERIFY2(watchdog.neverHeldUp(), qPrintable(watchdog.report()));
}

// Setting a file that is no picture leaves path, size and bubble as they were. It is tried twice,
// before and after the row is built, since an unbuilt row only keeps values while a built one has
// widgets to update.
void TestSessionItems::undecodablePictureKeepsPlaceholder() {
    const QString broken = m_dir.path() + "/broken.png";
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    CSessionImageItem row(0);
    row.setImage("://Image/SessionView/defualt_img.png");
    row.setImage(broken);
    QCOMPARE(row.imagePath(), QString("://Image/SessionView/defualt_img.png"));
    QCOMPARE(row.displaySize(), QSize(70, 99));
    row.ensureBuilt();
    row.setImage(broken);
    QCOMPARE(row.bubble()->size(), QSize(70, 99));
}

// A built row given a second picture while its first is still decoded: the
// first answer, held on its worker until the second is shown, comes last and
// changes nothing.
void TestSessionItems::earlierPictureAnsweringLastIsIgnored() {
    const QString first = writeColouredPicture(m_dir.path(), "earlier.png", Qt::red);
    const QString second = writeColouredPicture(m_dir.path(), "later.png", Qt::blue);
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    CSessionView view;
    QVERIFY(showForPictureRow(view));
    auto* row = new CSessionImageItem(0);
    view.addSessionItem(row, true);
    QTRY_VERIFY(row->isBuilt());
    // Whatever the row was still loading has to finish first, otherwise that decode, and not the
    // red picture's, would be caught in the gate.
    QVERIFY(waitForPictureLoads(30000));

    // The hook is set and the gate armed before the picture is asked for; the other way round, the
    // decode could slip past before anything held it.
    setPictureDecodedHookForTests(holdFirstDecode);
    g_firstDecode.arm();
    row->setImage(first);
    // From here the red picture is decoded but its answer has not been delivered, so the order of
    // the two answers is certain and does not depend on timing.
    QVERIFY(g_firstDecode.waitHeld());
    row->setImage(second);
    // The blue picture can arrive only because another worker decodes it while the first one is
    // blocked in the gate.
    QTRY_VERIFY(row->showsPicture());
    QVERIFY(bubbleMiddleIs(row, Qt::blue));

    g_firstDecode.release();
    QVERIFY(waitForPictureLoads(30000));
    // Removed only after all loads have ended, so no worker is still on its way into the hook.
    setPictureDecodedHookForTests(nullptr);
    QCOMPARE(row->imagePath(), second);
    QVERIFY(row->showsPicture());
    // The red answer has been delivered by now: had the row accepted it, the middle would have
    // turned red.
    QVERIFY(bubbleMiddleIs(row, Qt::blue));
}

void TestSessionItems::mapStrip() {
    CSessionImageItem row(0);
    row.setImage("://Image/SessionView/defualt_map.png");
    row.setMapText("<i>深圳市南山区</i>");
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    CBubbleBottomLy* strip = row.bottomBar();
    QVERIFY(strip);
    QCOMPARE(strip->parentWidget(), row.bubble());
    QCOMPARE(strip->height(), 30);
    // The strip lies over the lowest 30 pixels of the bubble and is as wide as it, so it covers
    // part of the picture instead of making the row higher.
    QCOMPARE(strip->geometry(), QRect(0, row.bubble()->height() - 30, row.bubble()->width(), 30));
    QCOMPARE(strip->label()->text(), QString("<i>深圳市南山区</i>"));
    QCOMPARE(strip->label()->textFormat(), Qt::PlainText);
    row.setMapText("福田区");
    // A second text goes into the same strip; a new one each time would pile up over the picture.
    QCOMPARE(row.bottomBar(), strip);
}

void TestSessionItems::fileProgress() {
    CSessionFileItem row(0);
    row.show();
    CProgressBar* bar = row.progressBar();
    QVERIFY(!bar->isVisibleTo(&row));
    row.setProgress(100);  // a hidden bar stays hidden
    QVERIFY(!bar->isVisibleTo(&row));
    // A value below 100 brings the bar up by itself.
    row.setProgress(50);
    QVERIFY(bar->isVisibleTo(&row));
    QCOMPARE(bar->value(), 50);
    // -1 is out of range and ignored: both the value and the visibility stay as they were.
    row.setProgress(-1);
    QCOMPARE(bar->value(), 50);
    QVERIFY(bar->isVisibleTo(&row));
    row.setProgress(100);
    QVERIFY(!bar->isVisibleTo(&row));
    // Reaching 100 hides the bar but still stores the value.
    QCOMPARE(bar->value(), 100);
    // Being finished is not final: a lower value, as when a transfer starts again, shows the bar
    // once more.
    row.setProgress(20);
    QVERIFY(bar->isVisibleTo(&row));
    row.setProgressVisible(false);
    QVERIFY(!bar->isVisibleTo(&row));
}

void TestSessionItems::fileNameElided() {
    CSessionFileItem row(1);
    const QString longName = "一份很长很长的年度工作总结报告最终版本第三稿.docx";
    row.setFile(m_dir.path() + "/" + longName);
    QCOMPARE(row.fileNameLabel()->toolTip(), longName);
    // U+2026 is the ellipsis: the name is cut at its end, and the tooltip keeps it whole.
    QVERIFY(row.fileNameLabel()->text().endsWith(QChar(0x2026)));
    QVERIFY(row.fileNameLabel()->text().size() < longName.size());
    // No file of this name was written to the folder, so the size shown is zero bytes; the row
    // still finds an icon for it.
    QCOMPARE(row.sizeLabel()->text(), QString("0字节"));
    QVERIFY(!row.iconLabel()->pixmap(Qt::ReturnByValue).isNull());

    row.setFile(m_dir.path() + "/a.txt");
    QCOMPARE(row.fileNameLabel()->text(), QString("a.txt"));
    QCOMPARE(row.fileNameLabel()->toolTip(), QString("a.txt"));
    row.setSizeText("1.5K");
    row.setStateText("已下载");
    QCOMPARE(row.sizeLabel()->text(), QString("1.5K"));
    QCOMPARE(row.stateLabel()->text(), QString("已下载"));
    // With this policy Qt leaves the context menu event to the label's parent, so a right click on
    // the state text can still open the row's menu.
    QCOMPARE(row.stateLabel()->contextMenuPolicy(), Qt::NoContextMenu);
}

void TestSessionItems::textRowFollowsItsText() {
    CSessionView view;
    view.resize(600, 400);
    auto* shortRow = new CSessionTextItem(0);
    shortRow->setHtml("你好");
    auto* longRow = new CSessionTextItem(1);
    longRow->setHtml(QString("很长的一段文字，").repeated(40) + " www.example.com");
    view.addSessionItem(shortRow, true);
    view.addSessionItem(longRow, true);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The text view sets this property once it has fitted itself to its text; its width means
    // nothing before that.
    QTRY_VERIFY(longRow->textView()->property("HasAdjustSize").toBool());
    // A long text wraps at a width of 410, while a short one takes only the width it needs.
    QCOMPARE(longRow->textView()->width(), 410);
    QVERIFY(shortRow->textView()->width() < 100);
    QVERIFY(longRow->html().contains("<a href=\"http://www.example.com\""));
    // The row ends up at least as high as its text, and its entry with it.
    QTRY_VERIFY(longRow->height() >= longRow->textView()->height() + 10);
    QTRY_COMPARE(view.visualItemRect(view.item(2)).height(), longRow->height());
    QCOMPARE(longRow->selectedText(), QString());
    longRow->selectAll();
    QVERIFY(longRow->selectedText().startsWith("很长"));
}

void TestSessionItems::fixedHeights() {
    CSessionTimeItem time;
    time.setText("昨天 12:30");
    // The value does not fit in 32 bits, so it has to pass through as a 64-bit number.
    time.setTimestamp(1700000000000LL);
    QCOMPARE(time.kind(), 0);
    QCOMPARE(time.height(), 25);
    QCOMPARE(time.property("timestamp").toLongLong(), 1700000000000LL);
    CSessionTipBoxItem notice;
    // The text is repeated to show that a long notice does not make its row higher than 32.
    notice.setText(QString("<b>李四</b>已撤回一条消息").repeated(3));
    QCOMPARE(notice.kind(), 7);
    QCOMPARE(notice.height(), 32);
    QCOMPARE(notice.label()->textFormat(), Qt::PlainText);
    QVERIFY(!time.isRich() && !notice.isRich());
}

void TestSessionItems::richLinkCard() {
    CSessionView view;
    view.resize(600, 300);
    auto* card = new CSessionRichLinkItem;
    card->setId("n1");
    card->setTitle("通知");
    card->setDescription(QString("<script>x</script> 描述").repeated(30));
    view.addSessionItem(card, true);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(card->kind(), 9);
    QCOMPARE(card->card()->size(), QSize(455, 140));
    // The description label shows rich text, so markup in the message has to be escaped, or it
    // would be interpreted instead of read.
    QVERIFY(card->descriptionLabel()->text().contains("&lt;script&gt;"));
    QCOMPARE(card->arrowButton()->size(), QSize(8, 13));
    // The mark sits in the top right corner: 425 + 30 is the card's width of 455.
    QCOMPARE(card->newMark()->geometry(), QRect(425, 0, 30, 30));

    QSignalSpy clicked(&view, &CSessionView::itemClicked);
    struct Case {
        QString url;
        bool opens;
    };
    // Web addresses open; an empty address and a local file do not, so a message cannot make a
    // click open something on the user's disk.
    for (const Case& c : {Case{"https://example.com/a", true}, Case{"", false},
                          Case{"file:///etc/passwd", false}, Case{"http://example.com/b", true}}) {
        m_urls.opened.clear();
        card->setUrl(c.url);
        for (QWidget* target : QList<QWidget*>{card->titleLabel(), card->descriptionLabel(),
                                               card->detailLabel(), card->arrowButton()}) {
            QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        }
        QCOMPARE(m_urls.opened.size(), c.opens ? 4 : 0);
    }
    // 4 addresses × 4 targets: the view reports each click, whether or not the address was opened.
    QCOMPARE(clicked.count(), 16);
    QCOMPARE(clicked.last().at(0).toString(), QString("n1"));
    // The card's empty area does nothing.
    QTest::mouseClick(card->card(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(card->card()->width() - 3, 60));
    QCOMPARE(clicked.count(), 16);
    card->setNewMarkVisible(false);
    QVERIFY(!card->newMark()->isVisibleTo(card));
}

void TestSessionItems::seeMoreStates() {
    CSessionView view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    CSessionSeeMoreItem* row = view.seeMoreItem();
    // A new view starts in state 1, which shows no link. State 2 shows the running animation and
    // state 0 the link.
    QCOMPARE(view.seeMoreState(), 1);
    QVERIFY(!row->linkLabel()->isVisibleTo(row));
    view.setSeeMoreState(2);
    QVERIFY(row->loadingAnimation()->isVisibleTo(row));
    QVERIFY(!row->linkLabel()->isVisibleTo(row));
    QCOMPARE(row->loadingAnimation()->movie()->state(), QMovie::Running);
    view.setSeeMoreState(0);
    QVERIFY(!row->loadingAnimation()->isVisibleTo(row));
    QVERIFY(row->linkLabel()->isVisibleTo(row));
    QCOMPARE(row->linkLabel()->text(), QString("查看更多消息"));
    QSignalSpy more(&view, &CSessionView::seeMore);
    // The click needs the link really on screen, which can take a few events after the state
    // changes.
    QTRY_VERIFY(row->linkLabel()->isVisible());
    QTest::mouseClick(row->linkLabel(), Qt::LeftButton);
    QCOMPARE(more.count(), 1);
    // An unknown state is stored and given back as it is.
    view.setSeeMoreState(9);
    QCOMPARE(view.seeMoreState(), 9);
}

// Rows keep the values they are given and make their widgets only when needed. For each kind of
// row, values are set first, the height is measured, and the built row must then show the same
// values at that height; otherwise the chat would shift as rows come into sight.
void TestSessionItems::lateBuildKeepsValues() {
    CSessionFileItem file(0);
    file.setFile(m_dir.path() + "/report.pdf");
    file.setSizeText("2.5M");
    file.setStateText("未下载");
    file.setProgress(40);
    file.setSendState(1);
    file.setSenderName("王五");
    QVERIFY(!file.isBuilt());
    const int fileMeasured = file.sizeHint().height();
    // Asking for a widget builds the row, as the next check shows.
    QCOMPARE(file.sizeLabel()->text(), QString("2.5M"));
    QVERIFY(file.isBuilt());
    file.adjustSize();
    QCOMPARE(file.height(), fileMeasured);
    QCOMPARE(file.stateLabel()->text(), QString("未下载"));
    QCOMPARE(file.fileNameLabel()->text(), QString("report.pdf"));
    QVERIFY(file.progressBar()->isVisibleTo(&file));
    QCOMPARE(file.progressBar()->value(), 40);
    QVERIFY(file.loadingAnimation()->isVisibleTo(&file));
    QCOMPARE(file.text(), QString("王五"));

    CSessionImageItem image(1);
    image.setImage(writePicture(m_dir.path(), "late.png", 1000, 500));
    QVERIFY(!image.isBuilt());
    const int measured = image.sizeHint().height();
    image.ensureBuilt();
    // The bubble has its fitted size right after building, without waiting for the picture to be
    // decoded.
    QCOMPARE(image.bubble()->size(), QSize(255, 127));
    image.adjustSize();
    QCOMPARE(image.height(), measured);

    CSessionRichLinkItem link;
    link.setTitle("会议通知");
    link.setDescription("<b>三楼</b>");
    link.setNewMarkVisible(false);
    QVERIFY(!link.isBuilt());
    const int linkMeasured = link.sizeHint().height();
    QCOMPARE(link.titleLabel()->text(), QString("会议通知"));
    QVERIFY(link.isBuilt());
    link.adjustSize();
    QCOMPARE(link.height(), linkMeasured);
    QVERIFY(link.descriptionLabel()->text().contains("&lt;b&gt;三楼"));
    // isHidden() is asked because the row itself was never shown: it tells whether the mark was
    // hidden explicitly.
    QVERIFY(link.newMark()->isHidden());

    CSessionTextItem text(0);
    text.setHtml(QString("一段不太长的文字 ").repeated(30));
    const int estimate = text.sizeHint().height();
    text.show();
    QVERIFY(QTest::qWaitForWindowExposed(&text));
    QTRY_VERIFY(text.textView()->property("HasAdjustSize").toBool());
    text.adjustSize();
    // For wrapped text the height before building is an estimate, so a difference of up to 8
    // pixels is allowed where the other rows have to match exactly.
    QVERIFY2(qAbs(text.height() - estimate) <= 8,
             qPrintable(QString("%1 vs %2").arg(text.height()).arg(estimate)));
}

// Faces among the resources are shown by the built row and counted by the
// measuring of the unbuilt one.
void TestSessionItems::facesInATextRow() {
    const QString face = "://face/default/14.png";
    const QSize faceSize = QImageReader(face).size();
    // A face missing from the resources gives an invalid size and stops the test here, before that
    // size is compared with anything.
    QVERIFY(faceSize.isValid());
    const QString tag = QString("<img src=\"%1\" width=\"24\" height=\"24\"/>").arg(face);
    CSessionTextItem plain(0);
    plain.setHtml("好的");
    CSessionTextItem text(0);
    text.setHtml("好的" + tag + tag);
    // The faces may share the line with the text, so the height need not grow; it must just not
    // come out lower than without them.
    QVERIFY2(text.sizeHint().height() >= plain.sizeHint().height(),
             qPrintable(QString::number(text.sizeHint().height())));
    text.show();
    QVERIFY(QTest::qWaitForWindowExposed(&text));
    QTRY_VERIFY(text.textView()->property("HasAdjustSize").toBool());
    // The document is asked for the picture under its resource path with "qrc" in front, not under
    // the path as the tag wrote it.
    const QVariant picture =
        text.textView()->document()->resource(QTextDocument::ImageResource, QUrl("qrc" + face));
    // The document holds the face at its own size; the 24 × 24 of the tag affects only how it is
    // drawn.
    QCOMPARE(picture.value<QImage>().size(), faceSize);
    // The two faces alone take 48 pixels, so a narrower view would mean that they were not counted
    // in the width.
    QVERIFY2(text.textView()->width() >= 2 * 24,
             qPrintable(QString::number(text.textView()->width())));
}

// Supplies main() with the application object the widgets need. The include after it brings in the
// generated code for the Q_OBJECT classes declared in this source file, without which it would not
// link.
QTEST_MAIN(TestSessionItems)
#include "tst_sessionitems.moc"
