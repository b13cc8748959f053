// Showing a file in its folder: without a file manager on the session bus
// the folder itself is opened, as a file address (never a command line).
#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "UI/Core/ShowInFolder.h"
#include "UI/Core/WindowHelpers.h"
#include "fixtures/UrlRecorder.h"

class TestShowInFolder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // No session bus for this process: the fallback is what is tested.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qiro-test-bus");
        QDesktopServices::setUrlHandler("file", &m_recorder, "open");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }

    void opensTheFolderWithoutAFileManager() {
        QTemporaryDir dir;
        const QString path = dir.filePath("报告 1.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        m_recorder.opened.clear();
        QVERIFY(!showFileInFolder(path));
        QCOMPARE(m_recorder.opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
        // The chat window's "open folder" goes the same way.
        m_recorder.opened.clear();
        openFileOrFolder(path, true);
        QCOMPARE(m_recorder.opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
    }

    void aMissingFileStillOpensItsFolder() {
        QTemporaryDir dir;
        m_recorder.opened.clear();
        QVERIFY(!showFileInFolder(dir.filePath("gone.bin")));
        QCOMPARE(m_recorder.opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
    }

private:
    UrlRecorder m_recorder;
};

QTEST_MAIN(TestShowInFolder)
#include "tst_showinfolder.moc"
