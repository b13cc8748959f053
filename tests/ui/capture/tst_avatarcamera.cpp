// The camera window without a camera (the path this machine has) and its
// state table driven through DisplayImage; the avatar dialog's fit into
// 300 × 300 with its first square, the round previews following a moved
// selection, the saved BMP (square, unmasked, at the fitted size), "保存"
// disabled without a picture, and unreadable files.
#include <QTimer>
#include <QTest>

#include <QCameraViewfinder>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "CaptureTestKit.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "fixtures/PictureFiles.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SessionWinDialogs.h"
#include "UI/Core/TempPath.h"
#include "UI/capture/CameraForm.h"
#include "UI/capture/GrabLabel.h"
#include "UI/capture/SetAvatarEx.h"
#include "ui/LoginWndFixture.h"

Q_DECLARE_METATYPE(QMouseEvent*)

namespace {
// Left half red, right half blue: where a cut-out comes from shows in its colour.
QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < height; ++y) {
        for (int x = width / 2; x < width; ++x) {
            image.setPixel(x, y, qRgb(0, 0, 255));
        }
    }
    return image;
}

// A picture whose every pixel tells its own position.
QImage positions(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + (y / 256)));
        }
    }
    return image;
}

QString writePicture(const QTemporaryDir& dir, const QString& name, const QImage& image) {
    const QString path = dir.filePath(name);
    return image.save(path) ? path : QString();
}

bool isShown(QWidget* w) {
    return w->isVisibleTo(w->window());
}
}  // namespace

class TestAvatarCamera : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void cameraWithoutCamera();
    void cameraPhoto_data();
    void cameraPhoto();
    void cameraSaveAndCancel();

    void avatarLayout();
    void fitAndFirstSquare_data();
    void fitAndFirstSquare();
    void cameraPictureDecodedAtTheBoxSize();
    void previewsFollowTheSelection();
    void savedPictureIsTheSquare();
    void unreadablePictures();
    void cancelCloses();
    void cameraPathOverTheDialog();

private:
    LoginWndFixture m_fixture;
    QTemporaryDir m_dir;
};

void TestAvatarCamera::initTestCase() {
    qRegisterMetaType<QMouseEvent*>();
    m_fixture.setUp();
    QVERIFY(m_dir.isValid());
    setTempPath(m_dir.path() + QStringLiteral("/"));
}

void TestAvatarCamera::cleanupTestCase() {
    m_fixture.tearDown();
}

void TestAvatarCamera::cleanup() {
    SessionWinDialogs::setOpenAnswer({});
    m_fixture.clearRecords();
}

// ---- Camera window ----

void TestAvatarCamera::cameraWithoutCamera() {
    CCameraForm form;
    QCOMPARE(form.size(), QSize(400, 450));
    const QRect place(120, 80, 690, 480);
    form.startCamera(place.width(), place.height(), place);
    form.show();
    QCOMPARE(form.size(), place.size());
    QCOMPARE(form.geometry().topLeft(), place.topLeft());
    // No camera: the message with "拍照" and "取消".
    QVERIFY(form.showsNoCamera());
    QCOMPARE(form.messageLabel()->text(), QString("没有安装摄像头或调用摄像头失败"));
    QVERIFY(!isShown(form.liveView()));
    QVERIFY(isShown(form.photoButton()));
    QVERIFY(isShown(form.cancelButton()));
    QVERIFY(!isShown(form.againButton()));
    QVERIFY(!isShown(form.saveButton()));
    QVERIFY(!form.saveButton()->isEnabled());
    for (CPushButton* b :
         {form.photoButton(), form.againButton(), form.saveButton(), form.cancelButton()}) {
        QCOMPARE(b->size(), QSize(90, 40));
    }
    QCOMPARE(form.photoButton()->text(), QString("拍照"));
    QCOMPARE(form.againButton()->text(), QString("重拍"));
    QCOMPARE(form.saveButton()->text(), QString("保存"));
    QCOMPARE(form.cancelButton()->text(), QString("取消"));

    // "拍照": "重拍" and a disabled "保存"; "拍照" is gone, so it cannot run twice.
    form.photoButton()->click();
    QVERIFY(!isShown(form.photoButton()));
    QVERIFY(isShown(form.againButton()));
    QVERIFY(isShown(form.saveButton()));
    QVERIFY(!form.saveButton()->isEnabled());

    // "重拍": the live picture again, without the message.
    form.againButton()->click();
    QVERIFY(isShown(form.liveView()));
    QVERIFY(!form.showsNoCamera());
    QVERIFY(isShown(form.photoButton()));
    QVERIFY(!isShown(form.againButton()));
    QVERIFY(!isShown(form.saveButton()));
    QVERIFY(!form.saveButton()->isEnabled());
}

void TestAvatarCamera::cameraPhoto_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("square");
    QTest::newRow("landscape") << QSize(640, 480) << QRect(80, 0, 480, 480);
    QTest::newRow("portrait") << QSize(480, 640) << QRect(0, 80, 480, 480);
    QTest::newRow("square") << QSize(300, 300) << QRect(0, 0, 300, 300);
    QTest::newRow("odd margin") << QSize(101, 100) << QRect(0, 0, 100, 100);
}

void TestAvatarCamera::cameraPhoto() {
    QFETCH(QSize, size);
    QFETCH(QRect, square);
    QCOMPARE(CCameraForm::centredSquare(size), square);
    CCameraForm form;
    form.startCamera(700, 700, QRect(0, 0, 700, 700));
    form.show();
    form.photoButton()->click();
    const QImage image = positions(size.width(), size.height());
    form.DisplayImage(1, image);
    // The photo state: the square photo, "重拍", an enabled "保存", "取消".
    QVERIFY(!isShown(form.liveView()));
    QVERIFY(isShown(form.messageLabel()));
    QVERIFY(form.messageLabel()->pixmap() && !form.messageLabel()->pixmap()->isNull());
    QCOMPARE(form.messageLabel()->pixmap()->size(), square.size());
    QVERIFY(isShown(form.againButton()));
    QVERIFY(isShown(form.saveButton()));
    QVERIFY(form.saveButton()->isEnabled());
    QVERIFY(!isShown(form.photoButton()));
    const QImage photo = form.currentPhoto().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(photo, image.copy(square));
}

void TestAvatarCamera::cameraSaveAndCancel() {
    {
        CCameraForm form;
        form.startCamera(500, 500, QRect(0, 0, 500, 500));
        form.show();
        QSignalSpy saved(&form, SIGNAL(signal_save_btn(QPixmap)));
        form.photoButton()->click();
        // Before the photo "保存" is disabled: a click hands nothing over.
        QTest::mouseClick(form.saveButton(), Qt::LeftButton);
        QCOMPARE(saved.count(), 0);
        form.DisplayImage(7, halves(640, 480));
        form.saveButton()->click();
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.at(0).at(0).value<QPixmap>().size(), QSize(480, 480));
        QVERIFY(!form.isVisible());
    }
    {
        CCameraForm form;
        form.startCamera(500, 500, QRect(0, 0, 500, 500));
        form.show();
        QSignalSpy saved(&form, SIGNAL(signal_save_btn(QPixmap)));
        form.photoButton()->click();
        form.DisplayImage(1, halves(640, 480));
        form.cancelButton()->click();
        QCOMPARE(saved.count(), 0);
        QVERIFY(!form.isVisible());
    }
}

// ---- Avatar dialog ----

void TestAvatarCamera::avatarLayout() {
    CSetAvatarEx dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QString("头像设置"));
    // The 10 px margin, the 640 px title and the 40 px close bar; the crop
    // area with its previews and the button row.
    QCOMPARE(dialog.size(), QSize(690, 480));
    QVERIFY(dialog.isFixed());
    QCOMPARE(dialog.chooseButton()->text(), QString("本地图片"));
    QCOMPARE(dialog.chooseButton()->size(), QSize(120, 40));
    QCOMPARE(dialog.saveButton()->text(), QString("保存"));
    QCOMPARE(dialog.cancelButton()->text(), QString("取消"));
    QCOMPARE(dialog.saveButton()->size(), QSize(90, 40));
    // The camera is never offered.
    QCOMPARE(dialog.cameraButton()->text(), QString("视频截图"));
    QVERIFY(!dialog.cameraButton()->isVisible());
    // Nothing to save yet.
    QVERIFY(!dialog.saveButton()->isEnabled());
    QCOMPARE(dialog.cropSurface()->size(), QSize(0, 0));
    const QList<QPair<int, QString>> captions{
        {105, "105px*105px"}, {40, "40px*40px"}, {30, "30px*30px"}};
    for (const auto& c : captions) {
        QCOMPARE(dialog.preview(c.first)->size(), QSize(c.first, c.first));
        QCOMPARE(dialog.caption(c.first)->text(), c.second);
        QVERIFY(dialog.caption(c.first)->isVisible());
    }
    // Everything fits inside the window.
    for (QWidget* w :
         {static_cast<QWidget*>(dialog.cancelButton()), static_cast<QWidget*>(dialog.preview(30)),
          static_cast<QWidget*>(dialog.caption(30))}) {
        const QRect inWindow(w->mapTo(&dialog, QPoint(0, 0)), w->size());
        QVERIFY2(dialog.rect().contains(inWindow), qPrintable(w->objectName()));
    }
}

void TestAvatarCamera::fitAndFirstSquare_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("fitted");
    QTest::newRow("small landscape enlarged") << QSize(100, 50) << QSize(300, 150);
    QTest::newRow("large landscape") << QSize(1200, 900) << QSize(300, 225);
    QTest::newRow("tall") << QSize(200, 800) << QSize(75, 300);
    QTest::newRow("tiny square") << QSize(8, 8) << QSize(300, 300);
    QTest::newRow("exact") << QSize(300, 300) << QSize(300, 300);
}

void TestAvatarCamera::fitAndFirstSquare() {
    QFETCH(QSize, picture);
    QFETCH(QSize, fitted);
    const QString path =
        writePicture(m_dir, QStringLiteral("fit.png"), halves(picture.width(), picture.height()));
    CSetAvatarEx dialog;
    dialog.show();
    QVERIFY(dialog.loadPicture(path));
    QVERIFY(waitForPictureLoads(10000));
    // Decoded no larger than the box it is shown in.
    QCOMPARE(dialog.picked().size(), picture.boundedTo(fitted));
    QCOMPARE(dialog.fitted().size(), fitted);
    QCOMPARE(dialog.cropSurface()->size(), fitted);
    const int side = qMin(fitted.width(), fitted.height());
    QCOMPARE(dialog.cropSurface()->selectionRect(), QRect(0, 0, side, side));
    QCOMPARE(dialog.cropSurface()->dragMode(), -4);
    QVERIFY(dialog.saveButton()->isEnabled());
    for (int size : {105, 40, 30}) {
        const QPixmap* shown = dialog.preview(size)->pixmap();
        QVERIFY(shown && !shown->isNull());
        QCOMPARE(shown->size(), QSize(size, size));
    }
}

// A phone's 6,000 × 4,000 picture is decoded no larger than the box it is
// shown and cut in (about 0.2 MB instead of 96 MB held by the dialog), away
// from the window: loadPicture returns before it arrives.
void TestAvatarCamera::cameraPictureDecodedAtTheBoxSize() {
    const QString path = m_dir.filePath(QStringLiteral("camera.jpg"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(handMadeJpeg(QSize(6000, 4000), HandJpegCoding::Baseline));
    }
    CSetAvatarEx dialog;
    dialog.show();
    QVERIFY(dialog.loadPicture(path));
    QVERIFY(!dialog.hasPicture());
    QVERIFY(waitForPictureLoads(30000));
    QVERIFY(dialog.hasPicture());
    QCOMPARE(dialog.picked().size(), QSize(300, 200));
    QCOMPARE(dialog.fitted().size(), QSize(300, 200));
    QCOMPARE(dialog.cropSurface()->selectionRect(), QRect(0, 0, 200, 200));
}

void TestAvatarCamera::previewsFollowTheSelection() {
    // 100 × 50 becomes 300 × 150: the first square is the red half.
    const QString path = writePicture(m_dir, QStringLiteral("halves.png"), halves(100, 50));
    CSetAvatarEx dialog;
    dialog.show();
    QVERIFY(dialog.loadPicture(path));
    QVERIFY(waitForPictureLoads(10000));
    auto centre = [&] {
        const QImage image = dialog.preview(105)->pixmap()->toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    QCOMPARE(centre().red(), 255);
    // The previews are round: a corner of the 105 px preview is transparent.
    QCOMPARE(qAlpha(dialog.preview(105)->pixmap()->toImage().pixel(1, 1)), 0);
    // Dragging the square to the right end shows the blue half.
    capturekit::drag(dialog.cropSurface(), QPoint(75, 75), {QPoint(150, 75), QPoint(240, 75)});
    QCOMPARE(dialog.cropSurface()->selectionRect(), QRect(150, 0, 150, 150));
    QCOMPARE(centre().blue(), 255);
    QCOMPARE(centre().red(), 0);
}

void TestAvatarCamera::savedPictureIsTheSquare() {
    const QString head = CSetAvatarEx::headPicturePath();
    QCOMPARE(head, m_dir.path() + QStringLiteral("/Qiro_MyHeadPic_Temp.bmp"));
    QFile::remove(head);
    // Saving without a picture writes nothing (the button is disabled too).
    {
        CSetAvatarEx dialog;
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        dialog.show();
        dialog.SavePic_Btn();
        QVERIFY(!QFile::exists(head));
        QVERIFY(dialog.isVisible());
    }
    const QImage source = positions(1200, 900);
    const QString path = writePicture(m_dir, QStringLiteral("big.png"), source);
    // An earlier file is replaced, not appended to.
    {
        QFile old(head);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(1 << 20, 'x'));
    }
    CSetAvatarEx dialog;
    dialog.show();
    SessionWinDialogs::setOpenAnswer([path](const QString& caption, const QString&) {
        return caption == QStringLiteral("选择图像") ? QStringList{path} : QStringList();
    });
    dialog.chooseButton()->click();
    QVERIFY(waitForPictureLoads(10000));
    QCOMPARE(dialog.fitted().size(), QSize(300, 225));
    dialog.saveButton()->click();
    QVERIFY(!dialog.isVisible());
    QFile file(head);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(2), QByteArray("BM"));
    QImage saved;
    QVERIFY(saved.load(head));
    // The square at its size on the 300 px picture, not a preview size.
    QCOMPARE(saved.size(), QSize(225, 225));
    // Not a disc: the corners hold the picture, opaque.
    const QImage fitted = dialog.fitted().toImage();
    for (const QPoint& p : {QPoint(0, 0), QPoint(224, 0), QPoint(0, 224), QPoint(224, 224)}) {
        QCOMPARE(qAlpha(saved.pixel(p)), 255);
        QCOMPARE(saved.pixelColor(p).rgb(), fitted.pixelColor(p).rgb());
    }
    // Nothing but the head file is left in the folder from the save.
    const QStringList left = QDir(m_dir.path()).entryList({"Qiro_MyHeadPic_Temp*"}, QDir::Files);
    QCOMPARE(left, QStringList{"Qiro_MyHeadPic_Temp.bmp"});
}

void TestAvatarCamera::unreadablePictures() {
    const QString text = m_dir.filePath(QStringLiteral("not-a-picture.png"));
    {
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("no picture here");
    }
    const QString good = writePicture(m_dir, QStringLiteral("good.png"), halves(100, 50));
    CSetAvatarEx dialog;
    dialog.show();
    QVERIFY(!dialog.loadPicture(text));
    QVERIFY(!dialog.loadPicture(m_dir.filePath(QStringLiteral("missing.png"))));
    QVERIFY(!dialog.hasPicture());
    QVERIFY(!dialog.saveButton()->isEnabled());

    QVERIFY(dialog.loadPicture(good));
    QVERIFY(waitForPictureLoads(10000));
    const QRect before = dialog.cropSurface()->selectionRect();
    // A chosen file that does not load, or no choice, leaves the picture.
    for (const QString& answer : {text, QString()}) {
        SessionWinDialogs::setOpenAnswer([answer](const QString&, const QString&) {
            return answer.isEmpty() ? QStringList() : QStringList{answer};
        });
        dialog.chooseButton()->click();
        QVERIFY(waitForPictureLoads(10000));
        QCOMPARE(dialog.fitted().size(), QSize(300, 150));
        QCOMPARE(dialog.cropSurface()->selectionRect(), before);
        QVERIFY(dialog.saveButton()->isEnabled());
    }
    QVERIFY(m_fixture.boxes.isEmpty());
}

void TestAvatarCamera::cancelCloses() {
    auto* dialog = new CSetAvatarEx;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CSetAvatarEx> alive(dialog);
    dialog->show();
    const QString head = CSetAvatarEx::headPicturePath();
    QFile::remove(head);
    dialog->cancelButton()->click();
    QTRY_VERIFY(!alive);
    QVERIFY(!QFile::exists(head));
}

void TestAvatarCamera::cameraPathOverTheDialog() {
    // Unreachable from the window (its button stays hidden), but whole: the
    // camera window lies over the dialog, runs modally and hands its square
    // over as a new picture.
    CSetAvatarEx dialog;
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.move(40, 30);
    dialog.show();
    QRect placed;
    bool modal = false;
    QTimer::singleShot(0, [&] {
        CCameraForm* form = dialog.camera();
        QVERIFY(form);
        placed = form->geometry();
        modal = form->isInModalLoop();
        form->photoButton()->click();
        form->DisplayImage(1, halves(640, 480));
        form->saveButton()->click();
    });
    dialog.Camerapic_Btn();
    QVERIFY(modal);
    QCOMPARE(placed, dialog.geometry());
    QCOMPARE(dialog.picked().size(), QSize(480, 480));
    QCOMPARE(dialog.fitted().size(), QSize(300, 300));
    QVERIFY(dialog.saveButton()->isEnabled());
    // The closed camera window stays with the dialog until the next one.
    QPointer<CCameraForm> first(dialog.camera());
    QVERIFY(first && !first->isVisible());
    QTimer::singleShot(0, [&] { dialog.camera()->cancelButton()->click(); });
    dialog.Camerapic_Btn();
    QVERIFY(!first);
    QCOMPARE(dialog.fitted().size(), QSize(300, 300));
    // Cancelling the dialog deletes the camera window too.
    QPointer<CCameraForm> second(dialog.camera());
    dialog.cancelButton()->click();
    QVERIFY(!second);
}

QTEST_MAIN(TestAvatarCamera)
#include "tst_avatarcamera.moc"
