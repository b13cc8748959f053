// The folder layout under the data root, a user's folder tree, the modes of
// what is made in it and elsewhere, refused user ids, and the built-in
// defaults read from the compiled-in INI file.
#include <QDate>
#include <QDirIterator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

#include "Orvel/core/AppPaths.h"
#include "Orvel/core/AppSettings.h"
#include "Orvel/core/LocalFile.h"
#include "Orvel/core/Logger.h"
#include "Orvel/core/Utility.h"
#include "fixtures/TestFiles.h"

namespace {

QString q(const UnicodeString& s) {
    return toQString(s);
}

// Every file and folder below a folder, relative, sorted.
QStringList treeOf(const QString& folder) {
    // QDirIterator promises no order, so the list is sorted before anyone compares it. The sort
    // goes by character code, which puts "Users" ahead of "log".
    QStringList out;
    // Hidden and system entries are listed too, so a stray dot file or a broken link also shows up
    // in a tree comparison. Links are listed but not entered, because FollowSymlinks is not set.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        out << QDir(folder).relativeFilePath(it.next());
    }
    out.sort();
    return out;
}

// Permission bits of the entry itself. lstat() does not follow a link at the end of the path, and
// a missing path gives -1, which equals no real mode, so a comparison with an expected mode fails.
int modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777)
                                                                      : -1;
}

// A folder (path ending in "/") or a file with this mode.
bool makeWithMode(const QString& path, int mode) {
    const bool folder = path.endsWith('/');
    // The trailing slash alone decides between folder and file; a file gets "{}" as its content.
    if (folder ? !QDir().mkpath(path) : !writeBytes(path, "{}")) {
        return false;
    }
    // The mode is set after creation, because the umask cuts down the mode of a new entry but does
    // not touch chmod().
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

}  // namespace

// Each test builds its own CAppPaths or CAppSettings and compares the result with the disk or with
// literal values. The path tests share only m_root, which init() wipes, so they can run alone or
// in any order.
class TestPaths : public QObject {
    Q_OBJECT

private:
    // Held without a trailing slash, while CAppPaths gives its folders with one; the tests add the
    // "/" themselves.
    QString m_root;

private slots:
    // QTest runs no test when this slot fails. That matters here because init() deletes m_root
    // with everything in it.
    void initTestCase() {
        m_root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Never the user's real data.
        QVERIFY2(!qEnvironmentVariableIsEmpty("QIRO_TEST_ROOT"), "run through ctest");
        QVERIFY(m_root.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    }

    // Runs before every test and every data row, so a CAppPaths built in a test starts with no
    // root folder unless the test lays one out first.
    void init() { QDir(m_root).removeRecursively(); }

    void firstStartCreatesTheRootFolders() {
        // Construction alone has to create the folders; nothing else is called before the tree is
        // read.
        CAppPaths paths;
        QCOMPARE(q(paths.root), m_root + "/");
        // This is the whole tree, so it also shows that "sc.db" is named by clientConfigFile but
        // not created.
        QCOMPARE(treeOf(m_root), (QStringList{"Users", "log", "temp"}));
        QCOMPARE(q(paths.usersDir), m_root + "/Users/");
        QCOMPARE(q(paths.tempDir), m_root + "/temp/");
        QCOMPARE(q(paths.logDir), m_root + "/log/");
        QCOMPARE(q(paths.clientConfigFile), m_root + "/sc.db");
        // Everything that belongs to a user stays empty until setUser() succeeds, so no path can
        // point into a folder of nobody.
        for (const UnicodeString* userPart :
             {&paths.userDir, &paths.audioDir, &paths.videoDir, &paths.imgDir,
              &paths.imgThumbnailDir, &paths.filesDir, &paths.photoDir, &paths.dbDir,
              &paths.updateDir, &paths.dbFile}) {
            QVERIFY(userPart->empty());
        }
        QVERIFY(QDir::isAbsolutePath(q(paths.root)));
    }

    void setUserCreatesTheUserTree() {
        CAppPaths paths;
        QVERIFY(paths.setUser(L"u1001"));
        const QString user = m_root + "/Users/u1001/";
        QCOMPARE(q(paths.userDir), user);
        QCOMPARE(q(paths.audioDir), user + "audio/");
        QCOMPARE(q(paths.videoDir), user + "video/");
        QCOMPARE(q(paths.imgDir), user + "img/");
        QCOMPARE(q(paths.imgThumbnailDir), user + "img_thumbnail/");
        QCOMPARE(q(paths.filesDir), user + "files/");
        QCOMPARE(q(paths.photoDir), user + "photo/");
        QCOMPARE(q(paths.dbDir), user + "db/");
        QCOMPARE(q(paths.updateDir), user + "update/");
        QCOMPARE(q(paths.dbFile), user + "db/Qiro.db");
        // The complete tree again: "db" is there but "db/Qiro.db" is not, so setUser() names the
        // database file without making it.
        const QStringList expected{"audio",         "db",    "files",  "img",
                                   "img_thumbnail", "photo", "update", "video"};
        QCOMPARE(treeOf(user), expected);

        // The same id again changes nothing.
        const QStringList before = treeOf(m_root);
        QVERIFY(paths.setUser(L"u1001"));
        QCOMPARE(treeOf(m_root), before);
        QCOMPARE(q(paths.dbFile), user + "db/Qiro.db");

        // A second login in the same process names the new user's tree.
        QVERIFY(paths.setUser(L"张三.li"));
        QCOMPARE(q(paths.dbFile), m_root + "/Users/张三.li/db/Qiro.db");
        QVERIFY(QFileInfo(m_root + "/Users/张三.li/update").isDir());
    }

    // Whatever the umask, what is made is the owner's alone; a tree an older
    // version left readable by all is narrowed: its folders, every user
    // folder, the files directly in the root, and at a login the user's files
    // directly in the folder and in "db/". Files deeper down (hidden by their
    // folder) and what a link in it points to keep their mode.
    void foldersAndFilesAreTheOwners() {
        // With 022 a plain mkdir gives 0755 and a plain new file 0644, so owner-only modes below
        // can come only from CAppPaths.
        const mode_t mask = ::umask(022);
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString target = outside.filePath("elsewhere.txt");
        QVERIFY(makeWithMode(target, 0644));
        const QString root = m_root + "/";
        // Parents stand before what they hold, so each folder exists and has its wide mode by the
        // time a file is written into it. The empty name is the root itself.
        const QStringList older{"",
                                "config.txt",
                                "Users/",
                                "Users/u9/",
                                "Users/u9/sessions.db",
                                "Users/u9/db/",
                                "Users/u9/db/Qiro.db",
                                "Users/u9/db/Qiro.db-wal",
                                "Users/u9/img/",
                                "Users/u9/img/a.png",
                                "Users/other/",
                                "Users/other/config.txt"};
        for (const QString& name : older) {
            QVERIFY(makeWithMode(root + name, name.isEmpty() || name.endsWith('/') ? 0755 : 0644));
        }
        // A link lying directly in the user's folder, where the login narrows files. chmod()
        // follows links, so a careless pass would change the target outside the root.
        QVERIFY(QFile::link(target, root + "Users/u9/link.txt"));
        // Received files kept in a shared folder through a link.
        QVERIFY(::chmod(QFile::encodeName(outside.path()).constData(), 0755) == 0);
        // "files" is one of the folders setUser() wants to have, so here it meets a link to a
        // folder instead of a real one.
        QVERIFY(QFile::link(outside.path(), root + "Users/u9/files"));

        // Built only after the old tree is in place, because the constructor does the first part
        // of the narrowing.
        CAppPaths paths;
        // "temp" and "log" are missing from the old tree and are created here; the others existed
        // with 0755. "Users/other" is narrowed although that user never logs in.
        for (const QString& name : QStringList{"", "Users", "temp", "log", "Users/u9", "Users/other"}) {
            QCOMPARE(modeOf(root + name), 0700);
        }
        QCOMPARE(modeOf(root + "config.txt"), 0600);
        // A user's own files are left alone until that user logs in; until then the 0700 folder
        // above keeps others out.
        QCOMPARE(modeOf(root + "Users/u9/sessions.db"), 0644);

        QVERIFY(paths.setUser(L"u9"));
        for (const QString& name :
             QStringList{"Users/u9/sessions.db", "Users/u9/db/Qiro.db", "Users/u9/db/Qiro.db-wal"}) {
            QCOMPARE(modeOf(root + name), 0600);
        }
        // "db" and "img" were narrowed from 0755, while "audio" is new, made by this login.
        for (const QString& name : QStringList{"Users/u9/db", "Users/u9/img", "Users/u9/audio"}) {
            QCOMPARE(modeOf(root + name), 0700);
        }
        QCOMPARE(modeOf(root + "Users/u9/img/a.png"), 0644);
        // The login of "u9" does not reach into another user's files.
        QCOMPARE(modeOf(root + "Users/other/config.txt"), 0644);
        // Both link targets keep the modes they were given above, which shows that neither pass
        // followed the links.
        QCOMPARE(modeOf(target), 0644);
        QCOMPARE(modeOf(outside.path()), 0755);
        ::umask(mask);
    }

    // Privacy comes from the data root, not from the umask: under the usual
    // umask 022 what the client makes below its root is the owner's alone
    // (files 0600, folders 0700), and what it makes elsewhere (a picture the
    // user saves, a file downloaded into a folder the user picked) gets the
    // umask's usual mode.
    void keptFilesAreTheOwnersWhateverTheUmask_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("kept");
        // Five ways of making something, each inside and outside the root, give ten rows.
        for (const char* way : {"written whole", "copied", "downloaded", "logged", "folders"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, in the data root").arg(way)))
                << QString(way) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, elsewhere").arg(way)))
                << QString(way) << false;
        }
    }

    void keptFilesAreTheOwnersWhateverTheUmask() {
        QFETCH(QString, way);
        QFETCH(bool, kept);
        const mode_t mask = ::umask(022);
        // A failing QVERIFY or QCOMPARE returns from the test at once; the guard still puts the
        // old umask back for the tests that follow.
        const auto restore = qScopeGuard([mask] { ::umask(mask); });
        CAppPaths paths;
        QVERIFY(paths.setUser(L"u9"));
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        // QTemporaryDir makes its folder for the owner alone; 0755 turns it into an ordinary
        // folder such as a user would pick.
        QVERIFY(::chmod(QFile::encodeName(outside.path()).constData(), 0755) == 0);
        const QString folder = kept ? q(paths.filesDir) : outside.path() + "/";
        // The rule itself is checked before the modes that depend on it. Nothing named "a" exists
        // yet, so the answer comes from the path and not from a file on disk.
        QCOMPARE(CAppPaths::isKeptPath(folder + "a"), kept);
        // Outside the root the umask decides: 0666 without 022 is 0644 for files, and 0777 without
        // 022 is 0755 for folders.
        const int fileMode = kept ? 0600 : 0644;
        const int folderMode = kept ? 0700 : 0755;

        if (way == "written whole") {
            QVERIFY(writeTextFile(toUnicode(folder + "config.txt"), L"{}"));
            QCOMPARE(modeOf(folder + "config.txt"), fileMode);
        } else if (way == "copied") {
            // A copy takes its source's mode: a picture the user chose, readable by all.
            QTemporaryDir chosen;
            QVERIFY(makeWithMode(chosen.filePath("chosen.png"), 0644));
            QVERIFY(
                copyFile(toUnicode(chosen.filePath("chosen.png")), toUnicode(folder + "sent.png")));
            QCOMPARE(modeOf(folder + "sent.png"), fileMode);
        } else if (way == "downloaded") {
            // Appending and truncating can both create the file. The mode is part of the name, so
            // the second round creates a new file instead of opening the first one.
            for (const char* mode : {"a+b", "w+b"}) {
                const QString path = folder + "report.bin.qirotemp" + mode;
                CLocalFile file;
                QVERIFY(file.open(toUtf8(toUnicode(path)), mode));
                // Like fwrite(), write() returns the number of items, here five of one byte each.
                QCOMPARE(file.write("bytes", 1, 5), size_t(5));
                QVERIFY(file.close());
                QCOMPARE(modeOf(path), fileMode);
            }
        } else if (way == "logged") {
            CLogger logger;
            // This folder does not exist yet; the logger has to make it, the folder of the day and
            // the log file, and all three modes are checked.
            logger.setRoot(toUnicode(folder + "log/"));
            logger.info(L"entry");
            const QString day = folder + "log/" + QDate::currentDate().toString("yyyy-MM-dd");
            QCOMPARE(modeOf(folder + "log"), folderMode);
            QCOMPARE(modeOf(day), folderMode);
            QCOMPARE(modeOf(day + "/info.log"), fileMode);
        } else {
            // Two missing levels in one call: the folder made on the way, "a", must get the same
            // mode as the last one.
            QVERIFY(CAppPaths::makeFolderPath(folder + "a/b"));
            QCOMPARE(modeOf(folder + "a"), folderMode);
            QCOMPARE(modeOf(folder + "a/b"), folderMode);
        }
    }

    void unusableUserIdsAreRefused_data() {
        QTest::addColumn<QString>("userId");
        QTest::newRow("empty") << QString();
        QTest::newRow("slash") << "/";
        QTest::newRow("inner slash") << "a/b";
        QTest::newRow("backslash") << "\\";
        QTest::newRow("inner backslash") << "a\\b";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("climbing out") << "../outside";
        // Refused although it could not climb anywhere: two dots in a row are enough, wherever
        // they stand.
        QTest::newRow("inner dot dot") << "a..b";
        // The length 3 is given explicitly, since without it the string would end at the NUL and
        // the row would test just "a".
        QTest::newRow("nul") << QString::fromUtf16(u"a\u0000b", 3);
        QTest::newRow("leading dot") << ".hidden";
        QTest::newRow("single dot") << ".";
        QTest::newRow("line feed") << "a\nb";
        QTest::newRow("escape") << "a\x1b[2Jb";
        QTest::newRow("delete") << "a\x7f";
    }

    void unusableUserIdsAreRefused() {
        QFETCH(QString, userId);
        CAppPaths paths;
        // An accepted login first, so that the user paths are filled and the refusal has something
        // to clear.
        QVERIFY(paths.setUser(L"earlier"));
        const QStringList before = treeOf(m_root);

        QVERIFY(!paths.setUser(toUnicode(userId)));
        // No folder was made for the refused id. Joined to "Users/", the id "../outside" would
        // land directly in the root, where treeOf() would find it.
        QCOMPARE(treeOf(m_root), before);
        // The earlier user's folders are not handed to this login.
        QVERIFY(paths.userDir.empty());
        QVERIFY(paths.dbFile.empty());
        QVERIFY(paths.photoDir.empty());
        // Only the user's part is emptied; the paths that belong to the root remain usable for the
        // next login.
        QCOMPARE(q(paths.usersDir), m_root + "/Users/");
    }

    void builtInIniIsReadAsUtf8() {
        // No load() is called here: the constructor alone fills in the defaults.
        CAppSettings settings;
        QCOMPARE(q(settings.host), QString("127.0.0.1"));
        QCOMPARE(settings.port, 8080);
        // The Chinese names come out right only if the INI bytes are decoded as UTF-8; read as
        // Latin-1, each character would become three.
        QCOMPARE(q(settings.appName), QString("启络"));
        QCOMPARE(q(settings.corpName), QString("示例科技有限公司"));
        QVERIFY(q(settings.copyright).startsWith("Copyright"));
        QVERIFY(!settings.registerUrl.empty());
        // More than one character means a real path, not just "/".
        QVERIFY(QUrl(q(settings.forgetPasswordUrl)).path().size() > 1);
        QVERIFY(!settings.webUrl.empty());
    }

    void iniOverridesOnlyNonEmptyEntries_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("registerUrl");
        // A non-empty entry counts as given even when it is no number: "80a" yields 0, neither 80
        // nor the default 8080.
        QTest::newRow("port not a number")
            << QByteArray("[setting]\nport=80a\n") << 0 << "127.0.0.1"
            << "http://www.example.com/";
        // A key with nothing after "=" is treated as absent, so all three defaults survive.
        QTest::newRow("port empty")
            << QByteArray("[setting]\nport=\nhost=\nregisterUrl=\n") << 8080 << "127.0.0.1"
            << "http://www.example.com/";
        QTest::newRow("port given")
            << QByteArray("[setting]\nport=9090\nhost=peer.local\n") << 9090 << "peer.local"
            << "http://www.example.com/";
        // The three bytes EF BB BF stand before "[" and must be skipped, or the section header
        // would not be recognised.
        QTest::newRow("bom and chinese")
            << QByteArray("\xEF\xBB\xBF[setting]\nregisterUrl=http://例子.test/注册\n") << 8080
            << "127.0.0.1"
            << "http://例子.test/注册";
    }

    void iniOverridesOnlyNonEmptyEntries() {
        QFETCH(QByteArray, ini);
        QFETCH(int, port);
        QFETCH(QString, host);
        QFETCH(QString, registerUrl);
        QTemporaryDir dir;
        const QString file = dir.filePath("config.ini");
        QVERIFY(writeBytes(file, ini));

        CAppSettings settings;
        // Loads over the defaults that the constructor has already set.
        settings.load(file);
        QCOMPARE(settings.port, port);
        QCOMPARE(q(settings.host), host);
        QCOMPARE(q(settings.registerUrl), registerUrl);
        // No row mentions this key, so it must keep its default after every load.
        QCOMPARE(q(settings.corpName), QString("示例科技有限公司"));
    }

    void missingIniKeepsEverything() {
        CAppSettings settings;
        const UnicodeString corp = settings.corpName;
        // An unreadable path is no error for the caller: load() leaves the settings as they were.
        settings.load(QStringLiteral("/nonexistent/config.ini"));
        QCOMPARE(settings.port, 8080);
        QVERIFY(settings.corpName == corp);
    }
};

// A QCoreApplication is enough here, so no display is needed. The moc output is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
