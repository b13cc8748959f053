// The face picker offscreen: its size and grid, the cell borders, choosing
// with either mouse button, the package tab, the GIF cell's still frame and
// hover play.
#include <QMovie>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "fixtures/TestFiles.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/chat/FaceGrid.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/FaceWin.h"

// Drives the shared picker of one CFaceManager with simulated clicks and focus events, and reads
// the outcome from its cells, its selectFace signal and selectedFace(). initTestCase creates the
// managers and writes the GIF that the two GIF tests load. oneSharedPicker must come before
// choosing, because it expects that no face has been selected yet. Each test that shows the shared
// picker leaves it closed again. The GIF tests and shortLastRow build cells or a window of their
// own, and the metatype lets a recorded signal hand back its CFace pointer.
Q_DECLARE_METATYPE(CFace*)

namespace {

// Two 4 x 4 frames: red, then blue.
const char kTwoFrameGif[] =
    "47494638396104000400f00000ff000000000021f904000000000021ff0b4e45545343415045322e300301000000"
    "2c0000000004000400000204848f09050021f90400000000002c0000000004000400800000ff0000000204848f09"
    "05003b";

// The cells in reading order (top to bottom, left to right).
QList<CFaceGrid*> cellsOf(QWidget* picker) {
    // findChildren follows the object tree, which need not match the screen, hence the sort by
    // position. The cells must have been laid out: cellBorders calls this without showing the
    // picker and relies on gridOfOfferedFaces having done so.
    QList<CFaceGrid*> cells = picker->findChildren<CFaceGrid*>();
    std::sort(cells.begin(), cells.end(), [picker](CFaceGrid* a, CFaceGrid* b) {
        // Maps into the picker's coordinates, since pos() is relative to the direct parent and
        // would not compare across nested containers.
        const QPoint pa = a->mapTo(picker, QPoint());
        const QPoint pb = b->mapTo(picker, QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return cells;
}

// The cell carries its style as a dynamic property. If that were missing, value() would return a
// default-constructed CStyleManager instead of failing.
CBorderSize bordersOf(QWidget* cell) {
    return cell->property("StyleManager").value<CStyleManager>().borderSize();
}

}  // namespace

class TestFaceWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void oneSharedPicker();
    void gridOfOfferedFaces();
    void cellBorders();
    void choosing_data();
    void choosing();
    void packageTabChoosesNothing();
    void closesOnFocusOut();
    void gifCell_data();
    void gifCell();
    void gifCellPlaysWhileHovered();
    void shortLastRow();

private:
    CSkinManager* m_skin = nullptr;
    CFaceManager* m_manager = nullptr;
    // Handed out by the manager and never deleted by the tests.
    CFaceWin* m_picker = nullptr;
    QTemporaryDir m_dir;
    QString m_gif;
};

void TestFaceWin::initTestCase() {
    // QSignalSpy can only record the argument of selFace if its type is known at run time.
    qRegisterMetaType<CFace*>();
    // Created before the face manager and deleted after it, so a skin manager exists for the face
    // manager's whole life.
    m_skin = new CSkinManager(QStringLiteral("://Image/skin.ini"));
    m_manager = new CFaceManager;
    m_picker = m_manager->faceWin();
    QVERIFY(m_picker);
    QVERIFY(m_dir.isValid());
    m_gif = m_dir.filePath("wave.gif");
    QVERIFY(writeBytes(m_gif, QByteArray::fromHex(kTwoFrameGif)));
}

void TestFaceWin::cleanupTestCase() {
    delete m_manager;
    delete m_skin;
}

void TestFaceWin::oneSharedPicker() {
    QCOMPARE(m_manager->faceWin(), m_picker);
    QVERIFY(!m_picker->parentWidget());
    QCOMPARE(m_picker->size(), QSize(516, 327));
    QVERIFY(m_picker->windowFlags().testFlag(Qt::Popup));
    QVERIFY(m_picker->windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    QVERIFY(m_picker->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(m_picker->selectedFace().isNull());
}

void TestFaceWin::gridOfOfferedFaces() {
    m_picker->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_picker));
    const QList<CFaceGrid*> cells = cellsOf(m_picker);
    QCOMPARE(cells.size(), 90);
    QStringList tips;
    QMap<int, int> rows;  // y -> cells in that row
    for (CFaceGrid* cell : cells) {
        QCOMPARE(cell->size(), QSize(30, 30));
        QCOMPARE(cell->toolTip(), cell->face().key);
        QVERIFY(!cell->face().noChoice);
        tips << cell->toolTip();
        // Cells with the same y form a row. QMap sorts its keys, so values() lists the rows from
        // top to bottom: 90 cells make six rows of 15.
        rows[cell->mapTo(m_picker, QPoint()).y()] += 1;
    }
    QCOMPARE(rows.values(), (QList<int>{15, 15, 15, 15, 15, 15}));
    QCOMPARE(rows.firstKey(), 43);
    // The offered faces in file order; the hidden ones take no place.
    QStringList offered;
    for (const CFace& face : m_manager->package(0)->faces()) {
        if (!face.noChoice) {
            offered << face.key;
        }
    }
    QCOMPARE(tips, offered);
    QVERIFY(!tips.contains("[爱情]"));
    // Full rows are centred in the window.
    const int left = cells.first()->mapTo(m_picker, QPoint()).x();
    // Cell 14 ends the first row, and its right edge lies 30 pixels from its origin. If the cells
    // touch, a row is 450 wide, which leaves 33 on each side of the 516. One pixel of difference
    // is allowed for an odd remainder.
    const int right = m_picker->width() - cells.at(14)->mapTo(m_picker, QPoint(30, 0)).x();
    QVERIFY2(qAbs(left - right) <= 1, qPrintable(QString("%1 %2").arg(left).arg(right)));
    QVERIFY(!cells.first()->label()->pixmap(Qt::ReturnByValue).isNull());
    m_picker->close();
}

void TestFaceWin::cellBorders() {
    const QList<CFaceGrid*> cells = cellsOf(m_picker);
    QCOMPARE(cells.size(), 90);
    for (int i = 0; i < cells.size(); ++i) {
        const CBorderSize borders = bordersOf(cells.at(i));
        // Each cell has a line at its top and right only, so neighbours never double one. The
        // outer edge stays free: cell 14 has neither line, while cell 15, first in the second row,
        // has both.
        const bool firstRow = i < 15;
        const bool lastColumn = i % 15 == 14;
        QCOMPARE(borders.top(), firstRow ? -1 : 1);
        QCOMPARE(borders.right(), lastColumn ? -1 : 1);
        QCOMPARE(borders.left(), -1);
        QCOMPARE(borders.bottom(), -1);
    }
    // Cell 20 is in the second row, sixth column, and therefore has both lines.
    const QString sheet = cells.at(20)->styleSheet();
    QVERIFY2(sheet.contains("border-color:#f1f1f1;"), qPrintable(sheet));
    QVERIFY2(sheet.contains(":hover {border-image:url(://Image/ExpressionBox/itemfocusbk.png);}"),
             qPrintable(sheet));
}

void TestFaceWin::choosing_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("button");
    QTest::newRow("left button, first face") << 0 << int(Qt::LeftButton);
    QTest::newRow("right button, last face") << 89 << int(Qt::RightButton);
}

void TestFaceWin::choosing() {
    QFETCH(int, index);
    QFETCH(int, button);
    m_picker->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_picker));
    CFaceGrid* cell = cellsOf(m_picker).at(index);
    // A copy taken before the click, so the comparison does not depend on what the cell holds
    // afterwards.
    const CFace expected = cell->face();
    // A receiver reads the choice as soon as it is told.
    CFace seen;
    // The lambda runs inside the emission, so it sees the new face only if the picker stores the
    // choice before it emits selectFace.
    const QMetaObject::Connection c =
        connect(m_picker, &CFaceWin::selectFace, this, [&] { seen = m_picker->selectedFace(); });
    QSignalSpy chosen(m_picker, &CFaceWin::selectFace);
    // Clicks the label, not the cell: the picture is what the user hits, and the cell has to treat
    // that as a click on itself.
    QTest::mouseClick(cell->label(), Qt::MouseButton(button));
    // The lambda refers to the local variable seen, and the picker outlives this function, so the
    // connection must not remain.
    disconnect(c);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(seen.key, expected.key);
    QCOMPARE(seen.id, expected.id);
    // The choice can still be read after the picker has closed.
    QCOMPARE(m_picker->selectedFace().file, expected.file);
    QVERIFY(!m_picker->isVisible());
}

void TestFaceWin::packageTabChoosesNothing() {
    m_picker->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_picker));
    const QList<CPushButton*> buttons = m_picker->findChildren<CPushButton*>();
    // There is one button for the single built-in package. Clicking it must neither report a face
    // nor close the picker.
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->size(), QSize(22, 22));
    QSignalSpy chosen(m_picker, &CFaceWin::selectFace);
    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    QCOMPARE(chosen.count(), 0);
    QVERIFY(m_picker->isVisible());
    m_picker->close();
}

void TestFaceWin::closesOnFocusOut() {
    m_picker->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_picker));
    QSignalSpy chosen(m_picker, &CFaceWin::selectFace);
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    // sendEvent delivers at once, so the result can be checked on the next line without waiting.
    QApplication::sendEvent(m_picker, &out);
    QVERIFY(!m_picker->isVisible());
    QCOMPARE(chosen.count(), 0);
    // The next show brings back the same grid.
    m_picker->show();
    // Still 90 cells: showing the picker again neither loses the grid nor adds a second one.
    QCOMPARE(cellsOf(m_picker).size(), 90);
    m_picker->close();
}

void TestFaceWin::gifCell_data() {
    QTest::addColumn<int>("frame");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("first frame") << 1 << QColor(Qt::red);
    QTest::newRow("second frame") << 2 << QColor(Qt::blue);
    // Frames count from 1 and the file has two, so 3 is out of range. The invalid colour tells
    // gifCell to expect no still picture.
    QTest::newRow("no such frame") << 3 << QColor();
}

void TestFaceWin::gifCell() {
    QFETCH(int, frame);
    QFETCH(QColor, colour);
    CFaceGrid cell(m_gif, frame);
    QVERIFY(cell.isGif());
    QVERIFY(cell.gif());
    // Holds for the missing frame as well: the movie loads whichever still frame was asked for.
    QCOMPARE(cell.gif()->movie()->frameCount(), 2);
    const QPixmap still = cell.label()->pixmap(Qt::ReturnByValue);
    if (!colour.isValid()) {
        QVERIFY(still.isNull());
        return;
    }
    QVERIFY(!still.isNull());
    // Each frame has a single colour, so one pixel is enough to tell which frame was taken.
    QCOMPARE(still.toImage().pixelColor(1, 1), colour);
}

void TestFaceWin::gifCellPlaysWhileHovered() {
    CFaceGrid cell(m_gif, 1);
    cell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cell));
    // At rest the label shows the still frame and the movie is hidden. Enter swaps the two and
    // starts the movie; Leave swaps them back and must also stop it, not just hide it.
    QVERIFY(cell.label()->isVisible());
    QVERIFY(!cell.gif()->isVisible());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&cell, &enter);
    QVERIFY(cell.gif()->isVisible());
    QCOMPARE(cell.gif()->movie()->state(), QMovie::Running);
    QVERIFY(!cell.label()->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&cell, &leave);
    QVERIFY(!cell.gif()->isVisible());
    QCOMPARE(cell.gif()->movie()->state(), QMovie::NotRunning);
    QVERIFY(cell.label()->isVisible());
    // A click on the playing picture chooses the face as well.
    cell.face().key = "[挥手]";
    QSignalSpy chosen(&cell, &CFaceGrid::selFace);
    QTest::mouseClick(cell.gif(), Qt::LeftButton);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.first().first().value<CFace*>()->key, QString("[挥手]"));
}

void TestFaceWin::shortLastRow() {
    // The first 18 built-in faces are all offered. Hiding one leaves 17, a full row of 15 and a
    // last row of two.
    QVector<CFace> faces;
    for (int i = 0; i < 18; ++i) {
        faces.append(m_manager->package(0)->faces().at(i));
    }
    // The hidden face must leave no gap: cell 3 shows face 4, and cell 14, the end of the first
    // row, shows face 15.
    faces[3].noChoice = true;
    CFaceWin picker;
    // The test owns the returned page. Being declared after picker, it is destroyed before it.
    std::unique_ptr<QWidget> page(picker.createFacePage(faces));
    // As wide as the picker, and high enough for two rows of 30 pixels.
    page->resize(516, 60);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    const QList<CFaceGrid*> cells = cellsOf(page.get());
    QCOMPARE(cells.size(), 17);
    QCOMPARE(cells.at(3)->toolTip(), faces.at(4).key);
    QCOMPARE(cells.at(14)->toolTip(), faces.at(15).key);
    QCOMPARE(bordersOf(cells.at(15)).top(), 1);
    // Cell 16 is the last one but stands in the second column, not the fifteenth, so it keeps its
    // right line.
    QCOMPARE(bordersOf(cells.at(16)).right(), 1);
    // The short last row sits in the middle too.
    const int left = cells.at(15)->mapTo(page.get(), QPoint()).x();
    // If the two cells touch, they take 60 of the 516 pixels, which leaves 228 on either side.
    const int right = page->width() - cells.at(16)->mapTo(page.get(), QPoint(30, 0)).x();
    QVERIFY2(qAbs(left - right) <= 1, qPrintable(QString("%1 %2").arg(left).arg(right)));
}

QTEST_MAIN(TestFaceWin)
#include "tst_facewin.moc"
