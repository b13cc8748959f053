// Window placement, file tests and copies, opening files and folders, the
// temporary folder, UUID texts and pictures on the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QMimeData>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/AppPaths.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/WindowHelpers.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/TestFiles.h"
#include "fixtures/UrlRecorder.h"

// Checks the free helper functions against real windows, files, the clipboard and the desktop's
// open requests. Placement tests compare pixel positions worked out by hand, mostly against
// screens given as rectangles so that the real display does not matter. Copy tests write old
// contents first and then require that a failed copy leaves them intact with no stray file beside
// them. Requests to open files go to a recorder installed for the whole run, so no outside program
// starts. Slots run in declaration order, which the temporary folder test relies on.
class TestWindowHelpers : public QObject {
    Q_OBJECT
private slots:
    // First, before anything sets the folder.
    void tempPathFallsBackToTheSystemFolder();

    void initTestCase();
    void cleanupTestCase();

    void moveToCenter_data();
    void moveToCenter();
    void moveToCenterOfAChildWidget();
    void moveToCenterWithoutParentUsesTheScreen();
    void isPointInWidget_data();
    void isPointInWidget();
    void fitRectToScreen_data();
    void fitRectToScreen();
    void fitRectToAnAreaAwayFromTheOrigin();
    void keepInside_data();
    void keepInside();
    void moveOnScreenKeepsWindowsOnly();
    void fitSize_data();
    void fitSize();

    void pathExists();
    void hasImageSuffix_data();
    void hasImageSuffix();

    void copyLocalFile_data();
    void copyLocalFileModes();
    void copyLocalFile();
    void copyFailingPartWayKeepsTheTarget_data();
    void copyFailingPartWayKeepsTheTarget();
    void copyIntoAReadOnlyFolderKeepsTheTarget();
    void copyRefusedByTheDiskKeepsTheTarget_data();
    void copyRefusedByTheDiskKeepsTheTarget();

    void opensFilesAndFolders_data();
    void opensFilesAndFolders();

    void removeDirRecursivelyKeepsTheFolder();
    void createUuidString();
    void copyImageToClipboard();
    void styledFontMetrics_data();
    void styledFontMetrics();

private:
    // Only joins the name to the shared folder; nothing is created.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Hidden entries are included, so a temporary file left behind by a copy shows up even if its
    // name starts with a dot.
    QStringList entries(const QString& folder) const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Shared by the tests that use path(), and removed together with this object.
    QTemporaryDir m_dir;
    // Collects the file addresses the helpers ask to open. It must stay alive for as long as it is
    // registered as the handler.
    UrlRecorder m_recorder;
};

// The fallback ends in a slash, but a folder that was set is returned exactly as given, so
// "relative" gains none.
void TestWindowHelpers::tempPathFallsBackToTheSystemFolder() {
    QCOMPARE(tempPath(), QDir::tempPath() + "/");
    setTempPath("/data/temp/");
    QCOMPARE(tempPath(), QString("/data/temp/"));
    setTempPath("relative");
    QCOMPARE(tempPath(), QString("relative"));
    // An empty text brings the fallback back for the tests that follow.
    setTempPath(QString());
}

void TestWindowHelpers::initTestCase() {
    QVERIFY(m_dir.isValid());
    // The handler is called by slot name, so "open" has to match a slot of the recorder.
    QDesktopServices::setUrlHandler("file", &m_recorder, "open");
}

void TestWindowHelpers::cleanupTestCase() {
    // Unregistered before the recorder is destroyed, since Qt would otherwise keep a handler that
    // no longer exists.
    QDesktopServices::unsetUrlHandler("file");
}

void TestWindowHelpers::moveToCenter_data() {
    QTest::addColumn<QRect>("parent");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("expected");
    // The free space is halved and added to the parent's corner: 100 + (1000 - 400) / 2 = 400 and
    // 50 + (700 - 300) / 2 = 250.
    QTest::newRow("window at (100, 50)")
        << QRect(100, 50, 1000, 700) << QSize(400, 300) << QPoint(400, 250);
    // (101 - 50) / 2 is 25.5 and becomes 25.
    QTest::newRow("odd sizes truncate") << QRect(0, 0, 101, 101) << QSize(50, 50) << QPoint(25, 25);
    // Centring would give 10 + (100 - 400) / 2 = -140 and 10 + (80 - 300) / 2 = -100; both become
    // 0.
    QTest::newRow("left and above clamp to 0")
        << QRect(10, 10, 100, 80) << QSize(400, 300) << QPoint(0, 0);
    // The axes clamp separately: x is 300 + 200 = 500, while y would be -100 and becomes 0.
    QTest::newRow("only above clamps")
        << QRect(300, 0, 600, 100) << QSize(200, 300) << QPoint(500, 0);
}

void TestWindowHelpers::moveToCenter() {
    QFETCH(QRect, parent);
    QFETCH(QSize, dialog);
    QFETCH(QPoint, expected);
    QWidget window;
    window.setGeometry(parent);
    // For a window setGeometry places the area inside the frame and move places the frame. The
    // last call fixes the frame's corner, which pos() reports.
    window.move(parent.topLeft());
    QWidget box;
    box.resize(dialog);
    ::moveToCenter(&box, &window);
    QCOMPARE(box.pos(), expected);

    // The rectangle form gives the same place.
    QWidget other;
    other.resize(dialog);
    ::moveToCenter(&other, parent);
    QCOMPARE(other.pos(), expected);
    ::moveToCenter(nullptr, &window);
}

void TestWindowHelpers::moveToCenterOfAChildWidget() {
    QWidget window;
    window.move(100, 50);
    window.resize(1000, 700);
    QWidget child(&window);
    // Relative to the window, so its corner on the screen is (300, 150).
    child.setGeometry(200, 100, 600, 400);
    QWidget box;
    box.resize(400, 300);
    ::moveToCenter(&box, &child);
    // Window offset, child offset and half the free space add up to (400, 200); leaving out the
    // window's offset would give (300, 150).
    QCOMPARE(box.pos(), QPoint(100 + 200 + 100, 50 + 100 + 50));
}

void TestWindowHelpers::moveToCenterWithoutParentUsesTheScreen() {
    // The available area leaves out task bars and panels, and its corner need not be (0, 0), so
    // the expected point adds it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget box;
    box.resize(200, 100);
    ::moveToCenter(&box, nullptr);
    QCOMPARE(box.pos(),
             QPoint(area.x() + (area.width() - 200) / 2, area.y() + (area.height() - 100) / 2));
}

void TestWindowHelpers::isPointInWidget_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("inside");
    // The child covers (130, 80) to (229, 129) on the screen.
    QTest::newRow("top-left corner") << QPoint(130, 80) << true;
    // The last pixel still counts: a width of 100 starting at 130 ends at 229, and 230 is already
    // outside.
    QTest::newRow("bottom-right corner") << QPoint(229, 129) << true;
    QTest::newRow("middle") << QPoint(180, 100) << true;
    QTest::newRow("left of it") << QPoint(129, 100) << false;
    QTest::newRow("right of it") << QPoint(230, 100) << false;
    QTest::newRow("below it") << QPoint(180, 130) << false;
}

void TestWindowHelpers::isPointInWidget() {
    QFETCH(QPoint, point);
    QFETCH(bool, inside);
    QWidget window;
    window.move(100, 50);
    window.resize(400, 300);
    QWidget child(&window);
    // The point is given in screen coordinates, while this position is relative to the window:
    // (100, 50) + (30, 30) gives the (130, 80) of the rows.
    child.setGeometry(30, 30, 100, 50);
    QCOMPARE(::isPointInWidget(&child, point), inside);
}

void TestWindowHelpers::fitRectToScreen_data() {
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QPoint>("expected");
    // A rectangle that sticks out moves back by its own full size and is not aligned with the
    // edge: 1800 - 300 = 1500 and 1000 - 200 = 800.
    QTest::newRow("over both edges") << QRect(1800, 1000, 300, 200) << QPoint(1500, 800);
    QTest::newRow("fits") << QRect(100, 100, 300, 200) << QPoint(100, 100);
    // 1620 + 300 is exactly 1920, which still fits.
    QTest::newRow("touches the edges") << QRect(1620, 880, 300, 200) << QPoint(1620, 880);
    // One pixel further is too far, and the whole width is taken off: 1621 - 300 = 1321. The y
    // stays, as the axes are handled separately.
    QTest::newRow("right only") << QRect(1621, 10, 300, 200) << QPoint(1321, 10);
    QTest::newRow("bottom only") << QRect(10, 881, 300, 200) << QPoint(10, 681);
}

void TestWindowHelpers::fitRectToScreen() {
    QFETCH(QRect, rect);
    QFETCH(QPoint, expected);
    // A fixed screen keeps the expected points independent of the machine's display.
    const QRect screen(0, 0, 1920, 1080);
    QCOMPARE(::fitRectToScreen(rect.x(), rect.y(), rect.width(), rect.height(), screen).topLeft(),
             expected);
    // The screen-reading form uses the primary screen.
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(::fitRectToScreen(rect.x(), rect.y(), rect.width(), rect.height()),
             ::fitRectToScreen(rect.x(), rect.y(), rect.width(), rect.height(), primary));
}

void TestWindowHelpers::fitRectToAnAreaAwayFromTheOrigin() {
    // A second screen right of a 1920 px one: its own right edge counts.
    const QRect screen(1920, 0, 1280, 1024);
    QCOMPARE(::fitRectToScreen(2000, 100, 300, 200, screen).topLeft(), QPoint(2000, 100));
    // The right edge is 1920 + 1280 = 3200. 3100 + 300 passes it, so x becomes 2800; 900 + 200
    // passes 1024, so y becomes 700.
    QCOMPARE(::fitRectToScreen(3100, 900, 300, 200, screen).topLeft(), QPoint(2800, 700));
}

void TestWindowHelpers::keepInside_data() {
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("expected");
    // It ends at x 800 and y 600.
    const QRect area(0, 30, 800, 570);  // a task bar along the top
    QTest::newRow("inside stays") << QRect(100, 100, 300, 200) << area << QPoint(100, 100);
    QTest::newRow("touching the edges stays")
        << QRect(500, 400, 300, 200) << area << QPoint(500, 400);
    // Unlike fitRectToScreen, this shifts only as far as needed: the right edge lands on 800, so x
    // is 500.
    QTest::newRow("past the right") << QRect(600, 100, 300, 200) << area << QPoint(500, 100);
    QTest::newRow("past the bottom") << QRect(100, 500, 300, 200) << area << QPoint(100, 400);
    QTest::newRow("left and above") << QRect(-50, 0, 300, 200) << area << QPoint(0, 30);
    // 720 px cannot fit into 570, so the top edge wins and the bottom sticks out.
    QTest::newRow("taller than the area starts at its top")
        << QRect(100, 300, 300, 720) << area << QPoint(100, 30);
    QTest::newRow("wider than the area starts at its left")
        << QRect(-100, 100, 900, 200) << area << QPoint(0, 100);
    // The same rectangle and screen give (2800, 700) with fitRectToScreen; here it ends flush with
    // the edges, at 3200 - 300 and 1024 - 200.
    QTest::newRow("an area away from the origin")
        << QRect(3100, 900, 300, 200) << QRect(1920, 0, 1280, 1024) << QPoint(2900, 824);
    // An empty area must not pull the rectangle to (0, 0).
    QTest::newRow("no area moves nothing")
        << QRect(900, 700, 300, 200) << QRect() << QPoint(900, 700);
}

void TestWindowHelpers::keepInside() {
    QFETCH(QRect, rect);
    QFETCH(QRect, area);
    QFETCH(QPoint, expected);
    const QRect kept = ::keepInside(rect, area);
    QCOMPARE(kept.topLeft(), expected);
    // The rectangle is moved but never shrunk, even when it is larger than the area.
    QCOMPARE(kept.size(), rect.size());
}

void TestWindowHelpers::moveOnScreenKeepsWindowsOnly() {
    const QRect area = availableAreaAt(QPoint(0, 0));
    QVERIFY(!area.isEmpty());
    // Far off the screen, the nearest screen takes it.
    QCOMPARE(availableAreaAt(QPoint(-5000, 100000)), area);
    QWidget window;
    window.resize(200, 100);
    ::moveOnScreen(&window, area.bottomRight(), area.bottomRight());
    // QRect::bottomRight() is the last pixel inside, one short of the edge, hence the added (1,
    // 1). In an 800 by 600 area at the origin the window would land at (600, 500).
    QCOMPARE(window.pos(), area.bottomRight() + QPoint(1, 1) - QPoint(200, 100));
    // A child is moved inside its window as given.
    QWidget child(&window);
    child.resize(50, 50);
    ::moveOnScreen(&child, QPoint(-20, 500), area.center());
    // Neither the negative x nor the y beyond the window's 100 px height is corrected.
    QCOMPARE(child.pos(), QPoint(-20, 500));
}

void TestWindowHelpers::fitSize_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("expected");
    // Scaled to 200 by 150 with the proportions kept, then one pixel is taken off each side.
    QTest::newRow("larger") << QSize(800, 600) << QSize(200, 200) << QSize(199, 149);
    // A picture that fits is not enlarged, but still loses the pixel.
    QTest::newRow("fits: a pixel less") << QSize(100, 50) << QSize(200, 200) << QSize(99, 49);
    // The height sets the scale: 1200 to 200 is a sixth, giving 50 by 200 before the pixel is
    // taken off.
    QTest::newRow("tall") << QSize(300, 1200) << QSize(200, 200) << QSize(49, 199);
    QTest::newRow("width only too big") << QSize(400, 100) << QSize(200, 200) << QSize(199, 49);
    // Empty input gives an empty size, without a division by zero or a result of -1.
    QTest::newRow("failed picture") << QSize(0, 0) << QSize(200, 200) << QSize(0, 0);
    QTest::newRow("empty box") << QSize(100, 100) << QSize(0, 200) << QSize(0, 0);
}

void TestWindowHelpers::fitSize() {
    QFETCH(QSize, size);
    QFETCH(QSize, box);
    QFETCH(QSize, expected);
    QCOMPARE(::fitSize(size.width(), size.height(), box.width(), box.height()), expected);
}

void TestWindowHelpers::pathExists() {
    // The space and the Chinese letters check that both the QString and the wide string form reach
    // the same file name.
    const QString file = path("存在 的.txt");
    QVERIFY(writeBytes(file, "x"));
    QVERIFY(::pathExists(file));
    QVERIFY(::pathExists(file.toStdWString()));
    QVERIFY(::pathExists(m_dir.path()));
    QVERIFY(!::pathExists(path("missing")));
    QVERIFY(!::pathExists(QString()));
}

// Only the text after the last dot of the file name counts, in any letter case. None of these
// files exist, so the answer cannot come from their content.
void TestWindowHelpers::hasImageSuffix_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("image");
    QTest::newRow("JPG") << "photo.JPG" << true;
    QTest::newRow("jpeg") << "dir/a.b.jpeg" << true;
    QTest::newRow("gif") << "x.gif" << true;
    QTest::newRow("bmp, png") << "x.Png" << true;
    QTest::newRow("webp") << "photo.webp" << false;
    QTest::newRow("no dot") << "jpg" << false;
    QTest::newRow("dot in the folder only") << "pictures.png/readme" << false;
    QTest::newRow("ends with a dot") << "photo." << false;
}

void TestWindowHelpers::hasImageSuffix() {
    QFETCH(QString, path);
    QFETCH(bool, image);
    QCOMPARE(::hasImageSuffix(path), image);
}

// A saved copy (the "另存为" of a picture the client keeps 0600) gets the
// umask's usual mode in the user's folder, and stays the owner's alone when
// saved into the data root; a target that exists keeps its mode.
void TestWindowHelpers::copyLocalFileModes() {
    // The umask belongs to the whole process. With 022 a new file's 0666 becomes 0644, which is
    // what the first target expects.
    const mode_t mask = ::umask(022);
    // Restores the mask on every way out, including the early return of a failed check.
    const auto restore = qScopeGuard([mask] { ::umask(mask); });
    const CAppPaths paths;
    QTemporaryDir shared;
    QVERIFY(shared.isValid());
    const QString source = toQString(paths.tempDir) + "kept.png";
    QVERIFY(writeBytes(source, "picture"));
    QVERIFY(QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner));
    const QString existing = shared.filePath("existing.png");
    QVERIFY(writeBytes(existing, "old"));
    // 0660 differs from both the source's 0600 and the usual 0644, so a kept mode cannot be
    // mistaken for either.
    QVERIFY(QFile::setPermissions(
        existing, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup));
    // In the order of the expected modes: a new file in a user's folder, an existing file, and a
    // new file inside the data root.
    const QStringList targets{shared.filePath("saved.png"), existing,
                              toQString(paths.tempDir) + "saved.png"};
    // A copy left by an earlier run would count as an existing target and keep its mode.
    QFile::remove(targets.last());
    QStringList modes;
    for (const QString& target : targets) {
        QVERIFY(::copyLocalFile(source, target, true));
        QCOMPARE(readBytes(target), QByteArray("picture"));
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &status), 0);
        // The mask drops the file type bits, and base 8 makes the text read like a chmod mode.
        modes << QString::number(status.st_mode & 0777, 8);
    }
    QCOMPARE(modes, (QStringList{"644", "660", "600"}));
}

void TestWindowHelpers::copyLocalFile_data() {
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("targetAfter");
    QTest::newRow("new target") << false << false << true << QByteArray("new");
    QTest::newRow("new target, overwrite") << false << true << true << QByteArray("new");
    QTest::newRow("existing, no overwrite") << true << false << false << QByteArray("old");
    QTest::newRow("existing, overwrite") << true << true << true << QByteArray("new");
}

// Each row starts with a fresh folder, tries the copy, and checks the result, both files, and that
// the target is alone in its folder.
void TestWindowHelpers::copyLocalFile() {
    QFETCH(bool, targetExists);
    QFETCH(bool, overwrite);
    QFETCH(bool, result);
    QFETCH(QByteArray, targetAfter);
    QTemporaryDir dir;
    const QString source = dir.filePath("source.bin");
    const QString target = dir.filePath("out/target.bin");
    QVERIFY(writeBytes(source, "new"));
    // The copy does not create a missing target folder; a failure row further down relies on that.
    QVERIFY(QDir().mkpath(dir.filePath("out")));
    if (targetExists) {
        QVERIFY(writeBytes(target, "old"));
    }
    QCOMPARE(::copyLocalFile(source, target, overwrite), result);
    QCOMPARE(readBytes(target), targetAfter);
    QCOMPARE(readBytes(source), QByteArray("new"));
    // The temporary file must be gone after success and refusal alike.
    QCOMPARE(entries(dir.filePath("out")), QStringList{"target.bin"});

    // The same path on both sides is done at once; a missing source is not.
    QVERIFY(::copyLocalFile(target, target, overwrite));
    QCOMPARE(readBytes(target), targetAfter);
    QVERIFY(!::copyLocalFile(dir.filePath("missing"), target, true));
    QCOMPARE(readBytes(target), targetAfter);
}

void TestWindowHelpers::copyFailingPartWayKeepsTheTarget_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("targetFolder");
    // The kernel opens its own memory file but refuses to read it from 0:
    // the copy fails after the temporary file exists.
    QTest::newRow("read error after opening") << "/proc/self/mem"
                                              << "out";
    // Capital words stand for paths that are known only once the test has made its folder.
    QTest::newRow("source is a folder") << "FOLDER"
                                        << "out";
    QTest::newRow("target folder missing") << "FILE"
                                           << "no-such-folder";
}

// Every row must fail and leave the old file as it was. Where the target folder is missing, the
// old file is not the target itself, and the checks show that nothing else was touched.
void TestWindowHelpers::copyFailingPartWayKeepsTheTarget() {
    QFETCH(QString, source);
    QFETCH(QString, targetFolder);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("out")));
    QVERIFY(QDir().mkpath(dir.filePath("folder")));
    QVERIFY(writeBytes(dir.filePath("file"), "new"));
    // Replaces the words from the table with real paths; any other source, such as the /proc one,
    // is used as it stands.
    if (source == "FOLDER") {
        source = dir.filePath("folder");
    } else if (source == "FILE") {
        source = dir.filePath("file");
    }
    const QString target = dir.filePath(targetFolder + "/target.bin");
    const QString old = dir.filePath("out/target.bin");
    QVERIFY(writeBytes(old, "old contents"));

    QVERIFY(!::copyLocalFile(source, target, true));
    QCOMPARE(readBytes(old), QByteArray("old contents"));
    QCOMPARE(entries(dir.filePath("out")), QStringList{"target.bin"});
}

// The old file itself stays writable and only its folder is locked. The expected failure shows
// that the copy needs a new file beside the target and does not fall back to writing into the old
// one.
void TestWindowHelpers::copyIntoAReadOnlyFolderKeepsTheTarget() {
    if (geteuid() == 0) {
        QSKIP("permissions do not bind root; the other failure rows cover the rest");
    }
    QTemporaryDir dir;
    const QString folder = dir.filePath("locked");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeBytes(folder + "/target.bin", "old"));
    QVERIFY(writeBytes(dir.filePath("source"), "new"));
    // Read and execute still allow listing and opening, but no entry can be created, renamed or
    // removed.
    QFile(folder).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    QVERIFY(!::copyLocalFile(dir.filePath("source"), folder + "/target.bin", true));
    // Write permission has to return, or the temporary folder could not be deleted at the end.
    QFile(folder).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(readBytes(folder + "/target.bin"), QByteArray("old"));
    QCOMPARE(entries(folder), QStringList{"target.bin"});
}

// The kernel refuses the copy's bytes past a size, as a full disk does (in a
// child): a copy small enough to wait in the write buffer until its last
// flush is refused there, which the toolkit's commit took for success.
void TestWindowHelpers::copyRefusedByTheDiskKeepsTheTarget_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("limit");
    // 300 bytes wait in the buffer, so the limit is only hit when they are flushed at the end.
    QTest::newRow("buffered, cut part way") << 300 << 100;
    QTest::newRow("buffered, nothing fits") << 300 << 0;
    // Too much for the buffer, so the refusal comes while the copy is still running.
    QTest::newRow("large, cut part way") << 200000 << 70000;
}

void TestWindowHelpers::copyRefusedByTheDiskKeepsTheTarget() {
    QFETCH(int, size);
    QFETCH(int, limit);
    QTemporaryDir dir;
    const QString source = dir.filePath("source.bin");
    const QString target = dir.filePath("out/target.bin");
    QVERIFY(writeBytes(source, QByteArray(size, 'n')));
    QVERIFY(writeBytes(target, "old contents"));
    // The limit applies in the child only, so this process can still write files. The expected 0
    // is the false that copyLocalFile returns there.
    QCOMPARE(
        runWithFileSizeLimit(rlim_t(limit), [&] { return ::copyLocalFile(source, target, true); }),
        0);
    QCOMPARE(readBytes(target), QByteArray("old contents"));
    QCOMPARE(entries(dir.filePath("out")), QStringList{"target.bin"});
}

void TestWindowHelpers::opensFilesAndFolders_data() {
    // Numbers the cases of the switch in the test, because the helpers differ in name and
    // arguments.
    QTest::addColumn<int>("call");
    QTest::addColumn<bool>("expectFolder");
    QTest::newRow("openFile") << 0 << false;
    QTest::newRow("openFile, folder") << 1 << true;
    QTest::newRow("showInExplorer") << 2 << true;
    QTest::newRow("openFileOrFolder, select") << 3 << true;
    QTest::newRow("openFileOrFolder") << 4 << false;
}

// Whichever helper is called, exactly one address must be opened: the file itself, or the folder
// that holds it.
void TestWindowHelpers::opensFilesAndFolders() {
    QFETCH(int, call);
    QFETCH(bool, expectFolder);
    // A name a command line would split or run: only a file address leaves.
    const QString folder = path("报告 & \"x\"; $(rm)");
    const QString file = folder + "/年度 总结;.pdf";
    QVERIFY(writeBytes(file, "%PDF"));
    // The recorder is shared by all rows and would still hold the previous row's address.
    m_recorder.opened.clear();
    switch (call) {
        case 0:
            openFile(file, false);
            break;
        case 1:
            openFile(file, true);
            break;
        case 2:
            showInExplorer(file);
            break;
        case 3:
            openFileOrFolder(file, true);
            break;
        default:
            openFileOrFolder(file, false);
            break;
    }
    QCOMPARE(m_recorder.opened.size(), 1);
    QVERIFY(m_recorder.opened[0].isLocalFile());
    // Compared as a local path, so spaces, quotes and Chinese letters must survive the way into
    // the URL and back.
    QCOMPARE(m_recorder.opened[0].toLocalFile(), expectFolder ? folder : file);
}

// Empties the folder, including hidden files and nested or empty subfolders, but leaves the folder
// itself in place. A folder that does not exist is reported as a failure.
void TestWindowHelpers::removeDirRecursivelyKeepsTheFolder() {
    QTemporaryDir dir;
    const QString root = dir.filePath("temp");
    QVERIFY(writeBytes(root + "/a.txt", "a"));
    QVERIFY(writeBytes(root + "/.hidden", "h"));
    QVERIFY(writeBytes(root + "/sub/b.txt", "b"));
    QVERIFY(writeBytes(root + "/sub/deeper/c.txt", "c"));
    QVERIFY(QDir().mkpath(root + "/empty"));
    QVERIFY(removeDirRecursively(root));
    QVERIFY(QFileInfo(root).isDir());
    QCOMPARE(entries(root), QStringList());
    QVERIFY(!removeDirRecursively(dir.filePath("missing")));
}

void TestWindowHelpers::createUuidString() {
    // Lower-case hex in groups of 8, 4, 4, 4 and 12. The anchors also rule out the braces that
    // QUuid::toString() adds by default.
    const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    const QString a = ::createUuidString();
    const QString b = ::createUuidString();
    QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
    QVERIFY2(form.match(b).hasMatch(), qPrintable(b));
    QVERIFY(a != b);
}

void TestWindowHelpers::copyImageToClipboard() {
    QImage picture(6, 4, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30));
    // One pixel of another colour away from the centre, so a flipped or blank picture would not
    // compare equal.
    picture.setPixel(1, 2, qRgb(255, 0, 0));
    const QString file = path("clip.jpg");  // a PNG: read by content
    QVERIFY(picture.save(file, "PNG"));

    QClipboard* clipboard = QApplication::clipboard();
    // Gives the clipboard something to lose, so the later checks show that the picture replaces
    // it.
    clipboard->setText("earlier text");
    ::copyImageToClipboard(file);
    // The picture is loaded in the background; the clipboard may be read only after the load is
    // done, here within 10 seconds.
    QVERIFY(waitForPictureLoads(10000));
    const QMimeData* data = clipboard->mimeData();
    QVERIFY(data);
    QVERIFY(data->hasImage());
    QVERIFY(!data->hasText());
    // Converted first, because QImage can treat equal pixels in different formats as unequal.
    QCOMPARE(clipboard->image().convertToFormat(QImage::Format_ARGB32), picture);

    ::copyImageToClipboard(path("not-there.png"));
    QVERIFY(waitForPictureLoads(10000));
    // A picture that cannot be loaded clears the clipboard as well, so the earlier picture cannot
    // be pasted by mistake.
    QVERIFY(clipboard->image().isNull());
    QVERIFY(!clipboard->mimeData()->hasText());
}

void TestWindowHelpers::styledFontMetrics_data() {
    QTest::addColumn<QString>("styleFamily");
    QTest::addColumn<QString>("expectedFamily");
    QTest::newRow("style gives the family") << "DejaVu Sans Mono"
                                            << "DejaVu Sans Mono";
    QTest::newRow("no family in the style") << ""
                                            << "DejaVu Serif";
}

// The metrics combine two sources: the family comes from the style if it names one, otherwise from
// the widget's font, and the pixel size comes from the widget's font. The weight is normal
// although that font is bold.
void TestWindowHelpers::styledFontMetrics() {
    QFETCH(QString, styleFamily);
    QFETCH(QString, expectedFamily);
    QWidget widget;
    QFont own("DejaVu Serif");
    own.setPixelSize(13);
    own.setBold(true);
    widget.setFont(own);
    {
        // The inner block ends the manager before the measuring, so the family has to be found
        // through what it left on the widget.
        CStyleManager style(&widget);
        style.setFontSize(40);  // never applied to the metrics
        if (!styleFamily.isEmpty()) {
            style.setFontFamily(styleFamily);
        }
    }
    // Takes away the name the first manager gave, so the last check shows that the metrics call
    // itself names the widget again.
    widget.setObjectName(QString());

    QFont expected(expectedFamily);
    expected.setPixelSize(13);
    expected.setWeight(QFont::Normal);
    const QFontMetrics metrics = ::styledFontMetrics(&widget);
    // Wide and narrow letters together give different widths in a fixed-pitch and a proportional
    // family, so a wrong family would show.
    const QString sample = "进度 100% WWWiii";
    QCOMPARE(metrics.horizontalAdvance(sample), QFontMetrics(expected).horizontalAdvance(sample));
    QCOMPARE(metrics.height(), QFontMetrics(expected).height());
    // Binding named the unnamed widget.
    QVERIFY(!widget.objectName().isEmpty());
}

QTEST_MAIN(TestWindowHelpers)
#include "tst_windowhelpers.moc"
