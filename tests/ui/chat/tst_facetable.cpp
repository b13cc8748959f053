// The face table: the built-in package and its pictures, package files of
// other shapes, lookups by id, key and file, package numbers, the target of
// the face picker.
#include <QDir>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>
#include <QTest>

#include "fixtures/TestFiles.h"
#include "UI/chat/FaceManager.h"

// Runs its checks against one CFaceManager, which initTestCase creates and cleanupTestCase
// deletes. The checks from builtInPackage to packageNumbers read package 0 through it, and each
// _data slot supplies the rows for the slot of the same name. packageFiles and
// duplicateKeysFindTheFirstFace bypass the manager: they write small XML files into the temporary
// directory and load them straight into a CFacePackage. laterManagerStaysEmpty needs the shared
// manager to be alive already, and faceTarget is the only check that changes its target.
class TestFaceTable : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void builtInPackage();
    void builtInPictures();
    void findByKey_data();
    void findByKey();
    void findById_data();
    void findById();
    void findByFile_data();
    void findByFile();
    void packageNumbers();
    void packageFiles_data();
    void packageFiles();
    void duplicateKeysFindTheFirstFace();
    void laterManagerStaysEmpty();
    void faceTarget();

private:
    // A raw pointer, because cleanupTestCase has to delete the manager at a fixed moment and then
    // look at instance().
    CFaceManager* m_manager = nullptr;
    QTemporaryDir m_dir;
};

void TestFaceTable::initTestCase() {
    // Has to run before any manager exists: instance() is null at first, and the first manager
    // constructed becomes the instance.
    QVERIFY(!CFaceManager::instance());
    m_manager = new CFaceManager;
    QCOMPARE(CFaceManager::instance(), m_manager);
    QVERIFY(m_dir.isValid());
}

void TestFaceTable::cleanupTestCase() {
    delete m_manager;
    // The destructor must reset the instance, or instance() would go on returning a deleted
    // object.
    QVERIFY(!CFaceManager::instance());
}

void TestFaceTable::builtInPackage() {
    const CFacePackage* package = m_manager->package(0);
    QVERIFY(package);
    const QVector<CFace>& faces = package->faces();
    QCOMPARE(faces.size(), 140);
    // Sets drop duplicates, so a size of 140 after the loop proves that no id and no key occurs
    // twice.
    QSet<int> ids;
    QSet<QString> keys;
    for (int i = 0; i < faces.size(); ++i) {
        const CFace& face = faces.at(i);
        QVERIFY2(!face.isNull(), qPrintable(face.key));
        // The package lists its 90 offered faces first, at indexes 0 to 89, and then 50 hidden
        // ones. A hidden face put among the offered ones fails here.
        QCOMPARE(face.noChoice, i >= 90);
        // The range holds 171 numbers for 140 faces, so 31 ids are unused; findById_data picks 17
        // as one of them.
        QVERIFY(face.id >= 0 && face.id <= 170);
        QVERIFY(face.key.startsWith('[') && face.key.endsWith(']'));
        // The picture's name comes from the id, not from the position: the first face has id 14
        // and the file 14.png in the package folder.
        QCOMPARE(face.file, package->folder() + "/" + QString::number(face.id) + ".png");
        ids.insert(face.id);
        keys.insert(face.key);
    }
    QCOMPARE(ids.size(), 140);
    QCOMPARE(keys.size(), 140);
    // File order: the picker's first and last offered faces, the first and
    // last hidden ones.
    QCOMPARE(faces.first().key, QString("[微笑]"));
    QCOMPARE(faces.first().id, 14);
    QCOMPARE(faces.at(89).key, QString("[OK]"));
    QCOMPARE(faces.at(90).key, QString("[爱情]"));
    QCOMPARE(faces.last().key, QString("[爆筋]"));
    QCOMPARE(faces.last().id, 146);
}

void TestFaceTable::builtInPictures() {
    // Every face has its own 24 x 24 picture, none the same as another.
    QHash<QByteArray, QString> seen;
    for (const CFace& face : m_manager->package(0)->faces()) {
        const QImage picture(face.file);
        QVERIFY2(!picture.isNull(), qPrintable(face.file));
        QCOMPARE(picture.size(), QSize(24, 24));
        // One common format makes the bytes comparable, however each PNG stores its colours. At 4
        // bytes a pixel a row takes 96 bytes and needs no padding, so a picture is exactly 2304
        // bytes of pixels.
        const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
        // This constructor copies the bytes, so the hash key stays valid after argb is gone.
        const QByteArray pixels(reinterpret_cast<const char*>(argb.constBits()),
                                int(argb.sizeInBytes()));
        // The hash value is the key of the earlier face, which lets the message name both faces of
        // a matching pair.
        QVERIFY2(!seen.contains(pixels),
                 qPrintable(face.key + " looks like " + seen.value(pixels)));
        seen.insert(pixels, face.key);
    }
}

void TestFaceTable::findByKey_data() {
    QTest::addColumn<QString>("key");
    // An id of -1 marks a key that must not be found.
    QTest::addColumn<int>("id");
    QTest::newRow("offered") << "[微笑]" << 14;
    QTest::newRow("not offered, still a face") << "[爱情]" << 42;
    QTest::newRow("dots belong to the key") << "[嘘...]" << 33;
    QTest::newRow("latin key") << "[OK]" << 124;
    QTest::newRow("letter case counts") << "[ok]" << -1;
    QTest::newRow("blank inside") << "[微 笑]" << -1;
    QTest::newRow("unknown name") << "[笑哭]" << -1;
    QTest::newRow("without brackets") << "微笑" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestFaceTable::findByKey() {
    QFETCH(QString, key);
    QFETCH(int, id);
    CFace face;
    QCOMPARE(m_manager->findFaceByKey(key, face), id >= 0);
    // Checked for misses too: after a failed lookup the fresh face must have the id -1.
    QCOMPARE(face.id, id);
    if (id >= 0) {
        QCOMPARE(face.key, key);
    }
}

void TestFaceTable::findById_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("key");
    QTest::newRow("0") << 0 << "[惊讶]";
    QTest::newRow("first in the file") << 14 << "[微笑]";
    QTest::newRow("highest") << 170 << "[青蛙]";
    // 17 lies inside the range 0 to 170 but belongs to no face, so a range check alone would not
    // be enough to reject it.
    QTest::newRow("unused number") << 17 << "";
    QTest::newRow("above the table") << 171 << "";
    QTest::newRow("no face") << -1 << "";
}

void TestFaceTable::findById() {
    QFETCH(int, id);
    QFETCH(QString, key);
    CFace face;
    // An empty key column means that no face is expected. It cannot be mistaken for a real face,
    // since every built-in key has its brackets.
    QCOMPARE(m_manager->findFaceById(id, face), !key.isEmpty());
    QCOMPARE(face.key, key);
}

void TestFaceTable::findByFile_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("id");
    // Qt Test calls initTestCase before any data slot, so the manager can be used here.
    const QString folder = m_manager->package(0)->folder();
    QTest::newRow("as stored") << folder + "/14.png" << 14;
    // Upper-cases the whole path, folder and extension included, so the comparison must ignore
    // case throughout and not just in the file name.
    QTest::newRow("other letter case") << (folder + "/42.png").toUpper() << 42;
    QTest::newRow("no face's file") << folder + "/171.png" << -1;
    // The stored value is a full path, and a bare file name must not match it.
    QTest::newRow("name alone") << "14.png" << -1;
}

void TestFaceTable::findByFile() {
    QFETCH(QString, file);
    QFETCH(int, id);
    CFace face;
    QCOMPARE(m_manager->findFaceByFile(file, face), id >= 0);
    QCOMPARE(face.id, id);
}

void TestFaceTable::packageNumbers() {
    CFace face;
    QVERIFY(m_manager->findFaceByKey("[微笑]", face, 0));
    QVERIFY(m_manager->findFaceByKey("[微笑]", face, CFaceManager::kAllPackages));
    QVERIFY(!m_manager->package(1));
    // face still holds the hit from above, so only the returned value tells that the lookup
    // failed.
    QVERIFY(!m_manager->findFaceByKey("[微笑]", face, 1));
    QVERIFY(!m_manager->findFaceById(14, face, 1));
    QVERIFY(!m_manager->findFaceByFile(m_manager->package(0)->folder() + "/14.png", face, 3));
}

void TestFaceTable::packageFiles_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("faces");  // "id key file noChoice" per face
    // Begins with a UTF-8 byte order mark, so the rows that expect faces also need the loader to
    // accept one. The duplicates file further down has neither the mark nor an XML declaration.
    const QByteArray head = "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<plist>";
    QTest::newRow("tag names count exactly")
        << head +
               "<faces><face id=\"1\" key=\"[a]\" file=\"1.png\"/><Face id=\"2\" key=\"[b]\" "
               "file=\"2.png\"/><other id=\"3\"/><face id=\"4\" key=\"[c]\" file=\"4.gif\" "
               "noChoice=\"1\"/></faces></plist>"
        << QStringList{"1 [a] 1.png 0", "4 [c] 4.gif 1"};
    // A missing id and the unreadable "x" both become 0, and noChoice="true" counts as 0 as well.
    // The two blanks in "0 [a]  0" enclose the empty file name.
    QTest::newRow("absent and unreadable attributes")
        << head +
               "<faces><face key=\"[a]\"/><face id=\"x\" file=\"y.png\" noChoice=\"true\"/>"
               "</faces></plist>"
        << QStringList{"0 [a]  0", "0  y.png 0"};
    QTest::newRow("first faces element only")
        << head +
               "<faces><face id=\"1\" key=\"[a]\" file=\"1.png\"/></faces><faces><face "
               "id=\"2\" key=\"[b]\" file=\"2.png\"/></faces></plist>"
        << QStringList{"1 [a] 1.png 0"};
    QTest::newRow("no faces element")
        << head + "<face id=\"1\" key=\"[a]\"/></plist>" << QStringList();
    // The face tag is never closed. The error must leave the package empty, without the face that
    // was begun before it.
    QTest::newRow("malformed") << head + "<faces><face id=\"1\" key=\"[a]\"></plist>"
                               << QStringList();
    QTest::newRow("empty file") << QByteArray() << QStringList();
}

void TestFaceTable::packageFiles() {
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, faces);
    // The row's tag serves as a folder name, so each row writes its own faces.xml and cannot read
    // that of another.
    const QString path = m_dir.filePath(QTest::currentDataTag() + QString("/faces.xml"));
    QVERIFY(writeBytes(path, xml));
    const CFacePackage package(path);
    QStringList found;
    for (const CFace& face : package.faces()) {
        // Cuts the folder and its slash off the path, leaving "1.png" to compare with the expected
        // text. A path that is empty or ends at the slash gives an empty name.
        found << QString("%1 %2 %3 %4")
                     .arg(face.id)
                     .arg(face.key, face.file.mid(package.folder().size() + 1))
                     .arg(int(face.noChoice));
    }
    QCOMPARE(found, faces);
    CFace face;
    // True only when the first expected face has id 1; the blank keeps an id such as 10 from
    // matching. value(0) of an empty list is an empty string, so empty packages expect a miss.
    QCOMPARE(package.findById(1, face), faces.value(0).startsWith("1 "));
}

void TestFaceTable::duplicateKeysFindTheFirstFace() {
    const QString path = m_dir.filePath("duplicates/faces.xml");
    QVERIFY(writeBytes(path,
                       "<plist><faces><face id=\"1\" key=\"[a]\" file=\"1.png\"/>"
                       "<face id=\"2\" key=\"[a]\" file=\"2.png\"/></faces></plist>"));
    const CFacePackage package(path);
    QCOMPARE(package.folder(), QFileInfo(path).path());
    CFace face;
    QVERIFY(package.findByKey("[a]", face));
    QCOMPARE(face.id, 1);
    QVERIFY(package.findById(2, face));
    // The second face is reached by its key only through the first.
    QVERIFY(!package.findByFile(package.folder() + "/2.png", face));
    QVERIFY(package.findByFile(package.folder() + "/1.PNG", face));
    QCOMPARE(face.id, 1);
    // A package whose file does not exist is simply empty. Id 0 is asked for because unreadable
    // ids turn into 0, and even that must not match here.
    QVERIFY(!CFacePackage(m_dir.filePath("missing/faces.xml")).findById(0, face));
    QVERIFY(CFacePackage().faces().isEmpty());
}

void TestFaceTable::laterManagerStaysEmpty() {
    // Lives beside the shared manager. It must neither take over instance() nor have a package 0
    // of its own.
    CFaceManager later;
    QCOMPARE(CFaceManager::instance(), m_manager);
    QVERIFY(!later.package(0));
    CFace face;
    QVERIFY(!later.findFaceByKey("[微笑]", face));
}

void TestFaceTable::faceTarget() {
    QVERIFY(!m_manager->isFaceTarget(nullptr));
    // On the heap, because the test deletes it while it is the target.
    auto* first = new QWidget;
    QWidget second;
    QVERIFY(!m_manager->isFaceTarget(first));
    m_manager->setFaceTarget(first);
    QVERIFY(m_manager->isFaceTarget(first));
    QVERIFY(!m_manager->isFaceTarget(&second));
    // There is one target at a time, so setting the second widget releases the first.
    m_manager->setFaceTarget(&second);
    QVERIFY(!m_manager->isFaceTarget(first));
    QVERIFY(m_manager->isFaceTarget(&second));
    // Makes the widget about to be deleted the target again. If the stored pointer turns null on
    // deletion, a bare comparison with nullptr would answer true, so null has to be refused
    // separately.
    m_manager->setFaceTarget(first);
    delete first;
    // A closed chat window is no longer anybody's target.
    QVERIFY(!m_manager->isFaceTarget(nullptr));
}

QTEST_MAIN(TestFaceTable)
#include "tst_facetable.moc"
