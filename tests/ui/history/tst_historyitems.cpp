// The history rows offscreen: text that re-wraps with the list's width,
// kinds with a header only, pictures fitted into 256 x 128 or the
// placeholder's size, GIFs by suffix in any case, captions, file cards that
// elide, the file tab's header row, picture tiles and their hover frame, and
// every row the same before and after it builds its widgets.
#include <QImageReader>
#include <QMovie>
#include <QListWidgetItem>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "UI/Core/GifControl.h"
#include "UI/Core/HistoryTextEdit.h"
#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/history/HistoryFileItem.h"
#include "UI/history/HistoryImageItem.h"
#include "UI/history/HistoryMsgItem.h"
#include "UI/history/HistoryTimeItem.h"
#include "UI/history/HistoryView.h"
#include "UI/history/ListBkImgWg.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "fixtures/GuiThreadWatchdog.h"
#include "fixtures/HugePictures.h"

namespace {

// Reads the style from the widget's dynamic property and returns it by value, so a check made
// after a style change has to call this again. A widget without the property gives a
// default-constructed manager, not an error.
CStyleManager styleOf(QWidget* widget) {
    return widget->property("StyleManager").value<CStyleManager>();
}

// Fonts that come from a style sheet are applied when a widget is polished, which Qt normally does
// just before the first show. Most rows here are never shown, so without ensurePolished() the size
// read would be that of the unstyled font.
int pixelSizeOf(QWidget* widget) {
    widget->ensurePolished();
    return widget->font().pixelSize();
}

const QString kLongText = QStringLiteral(
    "这是一段很长的聊天记录，用来检查换行：明天下午三点在三楼会议室讨论项目进度，"
    "请大家带上各自的材料，并提前看一下附件里的方案 www.example.com 谢谢。");

}  // namespace

class TestHistoryItems : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the first test, and a failed check here keeps the tests from
    // running, so they can rely on the skin and on a writable folder.
    void initTestCase() {
        m_skin = std::make_unique<CSkinManager>("://Image/skin.ini");
        QVERIFY(m_dir.isValid());
    }
    void cleanupTestCase() { m_skin.reset(); }

    // Measures one long row at widths 600, 300 and 600 again. Each time the list entry's size hint
    // has to follow the row's height, since the list places its rows by that hint.
    void textRewrapsWithWidth() {
        CHistoryView view;
        view.resize(600, 400);
        auto* row = new CHistoryMsgItem(CHistoryItem::TextKind);
        row->setItemId("t");
        row->setName("张三");
        row->setTime("09:30:00");
        row->setContent(kLongText);
        // The yardstick for the long text: being higher than this row proves that the text wraps
        // even at the full width.
        auto* oneLine = new CHistoryMsgItem(CHistoryItem::TextKind);
        oneLine->setContent("好");
        view.addRow(oneLine);
        view.addRow(row);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The QTRY_ checks keep handling events until they hold or time out. Building and
        // measuring may finish after the window is exposed, so a plain check could come too early.
        QTRY_VERIFY(row->isBuilt());
        QListWidgetItem* entry = view.listItemFor(row);
        QTRY_COMPARE(entry->sizeHint().height(), row->height());
        const int wide = row->height();
        QVERIFY(wide > oneLine->height());
        // The text view is as high as its document, so no line needs scrolling inside the row. The
        // document's height is a floating-point number and is cut to whole pixels for the
        // comparison.
        QCOMPARE(row->textView()->height(), int(row->textView()->document()->size().height()));

        view.resize(300, 400);
        // Half the width needs more lines. Waiting for a height above the old one also makes sure
        // that the next comparisons look at the new layout and not at the one before the resize.
        QTRY_VERIFY(row->height() > wide);
        QTRY_COMPARE(entry->sizeHint().height(), row->height());
        QTRY_COMPARE(row->width(), view.viewport()->width());
        const int narrow = row->height();
        view.resize(600, 400);
        // Back at 600 the height must be exactly the first one. A row that could grow but not
        // shrink would pass the step before and fail here.
        QTRY_COMPARE(row->height(), wide);
        QTRY_COMPARE(entry->sizeHint().height(), wide);
        QVERIFY(narrow > wide);
        // Web addresses in the text became links.
        QVERIFY(row->content().contains("<a href=\"http://www.example.com\""));
    }

    // None of these numbers is one that makeRow uses for text (2), a file card (4) or a picture
    // (5).
    void otherKindsShowHeaderOnly_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("0") << 0;
        QTest::newRow("3") << 3;
        QTest::newRow("9") << 9;
    }
    // Gives such a row a text and a picture on purpose: the setters must accept them, yet no
    // content widget may come of it.
    void otherKindsShowHeaderOnly() {
        QFETCH(int, kind);
        CHistoryMsgItem row(kind);
        row.setName("李四");
        row.setTime("10:00:00");
        row.setContent("<b>不显示</b>");
        row.setPicture(":/nothing.png");
        QVERIFY(!row.textView());
        QVERIFY(!row.pictureView());
        QVERIFY(!row.contentFrame());
        // The content line itself exists, found by its object name, but stays without children.
        QWidget* content = row.findChild<QWidget*>("contentLine");
        QVERIFY(content);
        QVERIFY(content->findChildren<QWidget*>().isEmpty());
        QCOMPARE(row.nameLabel()->text(), QString("李四"));
        QCOMPARE(row.selectedText(), QString());
        // There is no text view to act on, so both calls must simply do nothing. No check follows,
        // because getting past them is the test.
        row.selectAll();
        row.copy();
    }

    // A side that would meet its limit exactly is expected one pixel short: 512 x 256 halves to
    // 256 x 128 and is shown as 255 x 127.
    void pictureFit_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("shown");
        // The size fitting of the kit: scaled down keeping the ratio, the
        // result cut to whole pixels.
        QTest::newRow("wide and high") << QSize(512, 256) << QSize(255, 127);
        // The width decides: 256 / 1000 is 0.256, which makes the height 25.6, cut to 25.
        QTest::newRow("very wide") << QSize(1000, 100) << QSize(255, 25);
        // The height decides: 128 / 400 is 0.32, so the sides come to 32 x 128 and lose a pixel
        // each.
        QTest::newRow("very high") << QSize(100, 400) << QSize(31, 127);
        // Both sides are under the limits, so the scale stays at 1 instead of going up to 2.56.
        // The lost pixel remains, giving 99 x 49.
        QTest::newRow("smaller: not enlarged") << QSize(100, 50) << QSize(99, 49);
    }
    void pictureFit() {
        QFETCH(QSize, picture);
        QFETCH(QSize, shown);
        QImage image(picture, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        // The size is part of the name, so each data row writes and loads a file of its own.
        const QString path =
            m_dir.filePath(QString("p%1x%2.png").arg(picture.width()).arg(picture.height()));
        QVERIFY(image.save(path));
        CHistoryMsgItem row(CHistoryItem::PictureKind);
        row.setPicture(path);
        // Checked before the loader is waited for: the row must know its final size at once, or it
        // would change height when the picture arrives.
        QCOMPARE(row.pictureSize(), shown);
        QCOMPARE(row.pictureView()->size(), shown);
        QVERIFY(waitForPictureLoads(30000));
        // The image held is already of the shown size, so the widget does not keep the full
        // picture in memory.
        QCOMPARE(row.pictureView()->image().size(), shown);
        // The row is never shown, so isVisible() would be false for every child. isVisibleTo()
        // tells whether the child would be seen if the row were shown.
        QVERIFY(!row.gifView()->isVisibleTo(&row));
        // The colour is written as #AARRGGBB: opaque, with red bc, green c0 and blue bf.
        QCOMPARE(styleOf(row.contentFrame()).backgroundColor(), QColor("#ffbcc0bf"));
    }

    // A picture that is missing or does not decode takes the placeholder's
    // size, never no room at all.
    void unreadablePicture_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a picture") << "bad.png" << QByteArray("not a picture at all");
        QTest::newRow("empty file") << "empty.jpg" << QByteArray();
        // An empty name tells the test to write no file, so the path it uses leads nowhere.
        QTest::newRow("missing") << "" << QByteArray();
    }
    void unreadablePicture() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QString path = m_dir.filePath("missing.png");
        if (!name.isEmpty()) {
            path = m_dir.filePath(name);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The bytes reach the disk at the latest when the file object goes out of scope at the
            // end of this block, before the row is given the path.
            file.write(bytes);
        }
        // Takes the expected size from the placeholder in the resources, so exchanging that
        // picture does not break the test. The reader returns an invalid size of -1 x -1 if it
        // cannot read it, which the next check catches.
        const QSize placeholder =
            QImageReader(uiSkinFolderForTest() + "/SessionView/defualt_img.png").size();
        QVERIFY(placeholder.width() > 0);
        const QSize expected = fitSize(placeholder.width(), placeholder.height(), 256, 128);
        CHistoryMsgItem row(CHistoryItem::PictureKind);
        row.setPicture(path);
        QCOMPARE(row.pictureSize(), expected);
        QCOMPARE(row.pictureView()->size(), expected);
        QVERIFY(waitForPictureLoads(30000));
        // The size alone could be right with nothing to draw. The image must be there as well once
        // the loads are done.
        QVERIFY(!row.pictureView()->image().isNull());
        QVERIFY(!row.isGif());
    }

    void gifBySuffix_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("gif") << "a.gif";
        QTest::newRow("GIF") << "b.GIF";
        QTest::newRow("Gif") << "c.Gif";
    }
    void gifBySuffix() {
        QFETCH(QString, name);
        const QString path = m_dir.filePath(name);
        // QFile::copy does not overwrite and returns false if the target exists, so a file of that
        // name has to go first.
        QFile::remove(path);
        QVERIFY(QFile::copy("://Image/SessionView/loading.gif", path));
        CHistoryMsgItem row(CHistoryItem::PictureKind);
        row.setPicture(path);
        row.setCaption("不会显示的说明");
        QVERIFY(row.isGif());
        // The GIF widget takes the place of the picture widget: one of the two is visible, and
        // both have the size the row worked out.
        QVERIFY(row.gifView()->isVisibleTo(&row));
        QVERIFY(!row.pictureView()->isVisibleTo(&row));
        QCOMPARE(row.gifView()->size(), row.pictureSize());
        // Its frames come from the loader: the file never goes to a movie.
        QVERIFY(waitForPictureLoads(30000));
        // After the loads are done the frames must be there and running without the test starting
        // them.
        QVERIFY(row.gifView()->showsFrames());
        QVERIFY(row.gifView()->isPlayingFrames());
        QVERIFY(row.gifView()->movie()->fileName().isEmpty());
        // The caption bar lives in the hidden picture widget.
        QVERIFY(!row.captionBar()->isVisibleTo(&row));
        // Passes with no background as well as with another colour. What counts is that the grey
        // behind still pictures is not behind a GIF.
        QVERIFY(!styleOf(row.contentFrame()).backgroundColor().isValid() ||
                styleOf(row.contentFrame()).backgroundColor() != QColor("#ffbcc0bf"));
    }

    // Pictures far larger than their files, in a message row: shown at the
    // size fitted into 256 x 128, drawn from a picture decoded at that size,
    // and the window's thread never held up more than 100 ms meanwhile (a
    // GIF's screen of 6,000² is what each of its frames is drawn at).
    void hugePictures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("6,000² JPEG") << "huge.jpg" << QSize(6000, 6000);
        QTest::newRow("30,000² baseline JPEG") << "own.jpg" << QSize(30000, 30000);
        // wideScreenGif takes no size, so the size given here has to match the screen it writes:
        // the expected size is worked out from this column.
        QTest::newRow("GIF of a 6,000² screen, 200 frames") << "screen.gif" << QSize(6000, 6000);
    }
    void hugePictures() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        // The suffix chooses both the fixture that writes the file and the widget that is checked.
        // The comparison is case-sensitive, which suits the lower-case names above.
        const bool gif = name.endsWith(".gif");
        const QString path = m_dir.filePath(name);
        QVERIFY(writePictureFile(path, gif ? wideScreenGif()
                                           : handMadeJpeg(QSize(size.width(), size.height()),
                                                          HandJpegCoding::Baseline)));
        CHistoryMsgItem row(CHistoryItem::PictureKind);
        row.setPicture(path);
        const QSize shown = fitSize(size.width(), size.height(), 256, 128);
        QCOMPARE(row.pictureSize(), shown);
        QCOMPARE(row.isGif(), gif);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // Started after the file is written and the window is exposed, so neither counts as time
        // in which the window's thread was held up.
        GuiThreadWatchdog watchdog;
        // Built now: the picture is asked for.
        QVERIFY(row.pictureView());
        // Four times the limit of the other tests, since these pictures take far longer to decode.
        QVERIFY(waitForPictureLoads(120000));
        if (gif) {
            QVERIFY(row.gifView()->isVisibleTo(&row));
            QCOMPARE(row.gifView()->size(), shown);
        } else {
            const QImage picture = row.pictureView()->image();
            QCOMPARE(picture.size(), shown);
            // A size check would pass with an empty image. The middle pixel shows that the picture
            // was decoded: red from 121 to 135 is accepted, as JPEG does not keep exact values.
            const QColor middle = picture.pixelColor(shown.width() / 2, shown.height() / 2);
            QVERIFY2(qAbs(middle.red() - 128) < 8, qPrintable(middle.name()));
        }
        // Waits for 30 more ticks after the loads are done, so that a delay in taking over the
        // picture or in playing the first frames is still seen by the watchdog.
        const int ticks = watchdog.ticks();
        QTRY_VERIFY(watchdog.ticks() >= ticks + 30);
        qInfo("window thread: %s", qPrintable(watchdog.report()));
        QVERIFY2(watchdog.neverHeldUp(), qPrintable(watchdog.report()));
    }

    // The address is wider than the picture, so the bar shows a shortened text while the tooltip
    // and fullText() keep the whole one.
    void caption() {
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(Qt::gray);
        const QString path = m_dir.filePath("map.png");
        QVERIFY(image.save(path));
        CHistoryMsgItem row(CHistoryItem::PictureKind);
        row.setPicture(path);
        const QString address =
            QStringLiteral("北京市海淀区中关村大街一号某某大厦十八层东侧会议室");
        row.setCaption(address);
        QVERIFY(row.captionBar()->isVisibleTo(&row));
        QCOMPARE(row.captionBar()->height(), 30);
        QCOMPARE(row.toolTip(), address);
        // 0x2026 is the single ellipsis character, not three dots.
        QVERIFY(row.captionLabel()->text().endsWith(QChar(0x2026)));
        QCOMPARE(row.captionLabel()->fullText(), address);
        QCOMPARE(pixelSizeOf(row.captionLabel()), 12);
        // An empty caption takes the bar away again, so a row can lose a caption it once had.
        row.setCaption(QString());
        QVERIFY(!row.captionBar()->isVisibleTo(&row));
    }

    // The same long name in both places that show files: the card cuts it to its label's width,
    // the file tab keeps it whole.
    void fileNames() {
        const QString name =
            QStringLiteral("二〇二六年第四季度项目进度汇总与下一年度计划（最终版）.docx");
        CHistoryMsgItem card(CHistoryItem::FileKind);
        card.setFileName(name);
        card.setFileSize("1.5M");
        QCOMPARE(card.contentFrame()->size(), QSize(225, 80));
        // The label's text is the elided one, so code that needs the real name must not read it
        // back from the label. The tooltips of the label and of the card carry it in full.
        QVERIFY(card.fileNameLabel()->text() != name);
        QVERIFY(card.fileNameLabel()->text().endsWith(QChar(0x2026)));
        QCOMPARE(card.fileNameLabel()->width(), 150);
        QCOMPARE(card.fileNameLabel()->toolTip(), name);
        QCOMPARE(card.toolTip(), name);
        QCOMPARE(card.fileSizeLabel()->text(), QString("1.5M"));
        QCOMPARE(card.fileIconLabel()->size(), QSize(32, 32));
        // With this policy Qt leaves the context menu to the parent widget, so a right-click on
        // the name is handled further up.
        QCOMPARE(card.fileNameLabel()->contextMenuPolicy(), Qt::NoContextMenu);

        // The file tab shows the whole name.
        CHistoryFileItem row;
        row.setFileName(name);
        row.setSender("王五");
        row.setTime("12-13");
        row.setSize("20.3K");
        QCOMPARE(row.nameLabel()->text(), name);
        QCOMPARE(row.iconLabel()->size(), QSize(32, 32));
        QCOMPARE(row.height(), 40);
        QCOMPARE(row.senderLabel()->width(), 65);
        // The mark is hidden until it is asked for. Its size is checked after that, when it takes
        // part in the layout.
        QVERIFY(!row.errorMark()->isVisibleTo(&row));
        row.setErrorVisible(true);
        QVERIFY(row.errorMark()->isVisibleTo(&row));
        QCOMPARE(row.errorMark()->size(), QSize(20, 19));
        QCOMPARE(pixelSizeOf(row.nameLabel()), 12);
        // The line between rows is a bottom border in the style, so it is looked for in the
        // style's border text.
        QCOMPARE(styleOf(&row).borderSize().toString().contains("border-bottom-width:1px"), true);
    }

    // One class serves as row and as header of the file tab. Switching ListItemMode off restyles
    // it, and the texts are then set as for any row.
    void fileHeader() {
        CHistoryFileItem header;
        QVERIFY(header.isListItemMode());
        // Also read by name, which fails if the property is renamed or no longer declared.
        QVERIFY(header.property("ListItemMode").toBool());
        header.setListItemMode(false);
        QVERIFY(!header.property("ListItemMode").toBool());
        header.setFileName("文件");
        header.setSender("发送者");
        header.setTime("时间");
        header.setSize("大小");
        // The row sets this text itself when it becomes a header; the test has given it texts for
        // the other four columns only.
        QCOMPARE(header.iconLabel()->text(), QString("图标"));
        for (CLabel* label : {header.iconLabel(), header.nameLabel(), header.senderLabel(),
                              header.timeLabel(), header.sizeLabel()}) {
            // Header labels are larger than those of a row, which fileNames finds at 12 pixels.
            QCOMPARE(pixelSizeOf(label), 14);
            QCOMPARE(styleOf(label).fontFamily(), QString("Microsoft YaHei"));
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor("#676966"));
        }
        QCOMPARE(styleOf(&header).borderWidth(), 0);
        const QMargins margins = header.layout()->contentsMargins();
        QCOMPARE(margins, QMargins(15, 0, 6, 0));
        // Back to true changes only the property.
        header.setListItemMode(true);
        QCOMPARE(pixelSizeOf(header.nameLabel()), 14);
    }

    void tile() {
        // Three times as wide as high, to show that a tile makes its picture square whatever the
        // shape of the file.
        QImage image(300, 100, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString path = m_dir.filePath("wide.png");
        QVERIFY(image.save(path));
        CHistoryView view;
        view.setViewMode(QListView::IconMode);
        view.resize(400, 300);
        auto* tile = new CHistoryImageItem;
        tile->setItemId("img");
        tile->setPicture(path);
        tile->setCaption("wide.png");
        view.addRow(tile);
        // Known as soon as the tile is added, before the view is shown: a picture of 100 with 4
        // pixels of frame on either side makes 108.
        QCOMPARE(view.listItemFor(tile)->sizeHint(), QSize(108, 108));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(tile->isBuilt());
        QCOMPARE(tile->size(), QSize(108, 108));
        QCOMPARE(tile->pictureView()->geometry(), QRect(4, 4, 100, 100));
        QVERIFY(waitForPictureLoads(30000));
        QCOMPARE(tile->pictureView()->image().size(), QSize(100, 100));
        // The strip lies over the foot of the picture: it starts at 82 and is 22 high, so it ends
        // at 104, where the picture ends (4 + 100).
        QCOMPARE(tile->captionStrip()->geometry(), QRect(4, 82, 100, 22));
        QCOMPARE(pixelSizeOf(tile->captionLabel()), 10);
        QCOMPARE(styleOf(tile->frame()).borderWidth(), 0);
        // Sent straight to the picture widget, so the test does not depend on where the real mouse
        // is. No button is held, as in plain hovering.
        QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(tile->pictureView(), &move);
        QCOMPARE(styleOf(tile->frame()).borderWidth(), 2);
        QEvent leave(QEvent::Leave);
        // Leaving must take the frame away again, otherwise every tile the mouse has passed would
        // stay marked.
        QApplication::sendEvent(tile->pictureView(), &leave);
        QCOMPARE(styleOf(tile->frame()).borderWidth(), 0);
    }

    void bkImage() {
        CListBkImgWg widget;
        // Sized before the picture is set. The square of 10 x 10 is then expected to fill the
        // whole 40 x 20, so neither its size nor its ratio is kept.
        widget.resize(40, 20);
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = m_dir.filePath("red.png");
        QVERIFY(image.save(path));
        widget.setImage(path);
        QVERIFY(waitForPictureLoads(30000));
        QCOMPARE(widget.image().size(), QSize(40, 20));
        // A file that cannot be opened keeps the picture...
        widget.setImage(m_dir.filePath("none.png"));
        QVERIFY(waitForPictureLoads(30000));
        QCOMPARE(widget.image().size(), QSize(40, 20));
        // ...one that does not decode empties it.
        const QString bad = m_dir.filePath("bad.bmp");
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("nonsense");
        // Closed by hand because the object lives to the end of the test. The few bytes written
        // could otherwise still be in its buffer when the picture is loaded.
        file.close();
        widget.setImage(bad);
        QVERIFY(waitForPictureLoads(30000));
        QVERIFY(widget.image().isNull());
    }

    // Each row has the same height, hint and texts before its widgets exist,
    // once they are built on screen, and again after they were released.
    void builtOrNot_data() {
        // The names are the ones makeRow branches on. A name it does not know would give a text
        // row without content, so a new kind needs a branch there too.
        QTest::addColumn<QString>("kind");
        QTest::newRow("short text") << "short";
        QTest::newRow("long text") << "long";
        QTest::newRow("text with faces and a link") << "faces";
        QTest::newRow("markup shown as text") << "markup";
        QTest::newRow("file card") << "file";
        QTest::newRow("picture") << "picture";
        QTest::newRow("picture with caption") << "map";
        QTest::newRow("gif") << "gif";
        QTest::newRow("header only") << "other";
        QTest::newRow("name with an address") << "linkname";
        QTest::newRow("date") << "date";
        QTest::newRow("file-tab row") << "fileRow";
    }
    // Takes height, hint and texts in three states: before the row has widgets, with them, and
    // after they were released. A difference would make the list jump while scrolling.
    void builtOrNot() {
        QFETCH(QString, kind);
        CHistoryItem* row = makeRow(kind);
        row->setItemId("row");
        CHistoryView view;
        view.resize(420, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.addRow(row);
        // Pushes the row far above the screen. The list shows its newest row, so the one under
        // test stays without widgets until it is scrolled to.
        for (int i = 0; i < 200; ++i) {
            auto* date = new CHistoryTimeItem;
            date->setDateText(QString::number(i));
            view.addRow(date);
        }
        QScrollBar* bar = view.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        // Brings the measuring to its end first, so that the height taken below is the final one
        // and not an estimate.
        view.finishMeasuring();
        QVERIFY(!row->isBuilt());
        const int before = row->itemHeight();
        const QSize hint = view.listItemFor(row)->sizeHint();
        QCOMPARE(hint.height(), before);
        const QString text = textOf(row);

        view.verticalScrollBar()->setValue(0);
        QTRY_VERIFY(row->isBuilt());
        // Lets layout requests that were posted during building run, so a late change of height is
        // caught by the checks that follow.
        QCoreApplication::processEvents();
        QCOMPARE(row->itemHeight(), before);
        // The layout's own height, within the row's limits (some rows are fixed).
        QCOMPARE(
            qBound(row->minimumHeight(), row->layout()->sizeHint().height(), row->maximumHeight()),
            before);
        QCOMPARE(view.listItemFor(row)->sizeHint(), hint);
        QCOMPARE(textOf(row), text);

        // Scrolls away first, so that the list has no need of the row, and then releases the
        // widgets directly instead of waiting for the list to do it.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        row->releaseChildren();
        QVERIFY(!row->isBuilt());
        QCOMPARE(row->itemHeight(), before);
        QCOMPARE(textOf(row), text);
    }

private:
    static QString uiSkinFolderForTest() { return QStringLiteral("://Image"); }

    // Returns a row without a parent or an id; the caller sets the id and adds it to a view.
    CHistoryItem* makeRow(const QString& kind) {
        if (kind == "date") {
            auto* date = new CHistoryTimeItem;
            date->setDateText("2026年12月13日 星期日");
            return date;
        }
        if (kind == "fileRow") {
            auto* file = new CHistoryFileItem;
            file->setFileName("a.pdf");
            return file;
        }
        const int kinds[] = {2, 4, 5, 7};
        int msgKind = 2;
        // A file card becomes kind 4, the picture kinds 5 and "other" 7. The remaining names stay
        // at 2 and differ only in their text or name.
        if (kind == "file") {
            msgKind = kinds[1];
        } else if (kind == "picture" || kind == "map" || kind == "gif") {
            msgKind = kinds[2];
        } else if (kind == "other") {
            msgKind = kinds[3];
        }
        auto* row = new CHistoryMsgItem(msgKind);
        row->setName(kind == "linkname" ? "www.example.com 的管理员" : "张三");
        row->setTime("2026-12-13 09:30:00");
        if (kind == "short" || kind == "linkname") {
            row->setContent("好的");
        } else if (kind == "long") {
            row->setContent(kLongText.repeated(3));
        } else if (kind == "faces") {
            // Two inline pictures and an address in one text: each changes the width or height of
            // a line, which the height worked out without widgets has to allow for.
            row->setContent(
                "看这里 <img src=\"://Image/public/search.png\" width=\"24\" height=\"24\"/>"
                " 和 https://example.org/path?x=1 还有 <img src=\"://Image/public/search.png\" "
                "width=\"24\" height=\"24\"/>");
        } else if (kind == "markup") {
            // Content is given as HTML, so the escaped tags have to appear as the characters <b>
            // and not as bold type, and &amp;amp; has to appear as &amp;.
            row->setContent("&lt;b&gt;不是粗体&lt;/b&gt; &amp;amp;");
        } else if (kind == "file") {
            row->setFileName("报告.docx");
            row->setFileSize("1.5M");
        } else if (kind == "picture" || kind == "map") {
            // At 256 wide this picture would be 144 high, so the limit of 128 decides its size.
            QImage image(640, 360, QImage::Format_RGB32);
            image.fill(Qt::darkYellow);
            const QString path = m_dir.filePath("built.png");
            image.save(path);
            row->setPicture(path);
            if (kind == "map") {
                row->setCaption("北京市海淀区");
            }
        } else if (kind == "gif") {
            const QString path = m_dir.filePath("built.gif");
            QFile::copy("://Image/SessionView/loading.gif", path);
            row->setPicture(path);
        }
        return row;
    }

    // Reads the values through the row and not from its labels, so the same call works whether or
    // not the row has widgets. A row of another class gives an empty string.
    static QString textOf(CHistoryItem* row) {
        if (auto* msg = qobject_cast<CHistoryMsgItem*>(row)) {
            return msg->name() + "|" + msg->time() + "|" + msg->content() + "|" + msg->fileName() +
                   "|" + msg->caption() + "|" + msg->toolTip();
        }
        if (auto* date = qobject_cast<CHistoryTimeItem*>(row)) {
            return date->dateText();
        }
        if (auto* file = qobject_cast<CHistoryFileItem*>(row)) {
            return file->fileName();
        }
        return QString();
    }

    std::unique_ptr<CSkinManager> m_skin;
    // The folder and every picture written into it are removed when the test object is destroyed.
    QTemporaryDir m_dir;
};

// The test class is defined in this source file, so its moc output has to be included after it;
// without that the build fails at linking.
QTEST_MAIN(TestHistoryItems)
#include "tst_historyitems.moc"
