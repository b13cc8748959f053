// `cmake --install` into a temporary prefix: exactly the program, its
// launcher entry and its icons land there, the entry passes the desktop's
// validator and starts the installed program, and that program runs up to its
// login window without touching the source or build tree.
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "Orvel/core/platform/Autostart.h"

namespace {

const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QString binDir() {
    return QStringLiteral(QIRO_INSTALL_BINDIR);
}
QString dataDir() {
    return QStringLiteral(QIRO_INSTALL_DATAROOTDIR);
}

QString entryFile() {
    return dataDir() + "/applications/qiro.desktop";
}

QSet<QString> expectedFiles() {
    QSet<QString> files = {binDir() + "/Qiro", entryFile()};
    for (int size : kIconSizes) {
        files.insert(
            QStringLiteral("%1/icons/hicolor/%2x%2/apps/qiro.png").arg(dataDir()).arg(size));
    }
    return files;
}

// Every file and link below the folder, relative to it.
QSet<QString> filesBelow(const QString& folder) {
    QSet<QString> files;
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.insert(QDir(folder).relativeFilePath(it.next()));
    }
    return files;
}

// The value of a key of the entry's main group, as written.
QString entryValue(const QString& text, const QString& key) {
    for (const QString& line : text.split('\n')) {
        if (line.startsWith(key + "=")) {
            return line.mid(key.size() + 1);
        }
    }
    return {};
}

bool isBelow(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + "/");
}

// The paths a strace log (strings written in hex, -xx) shows the program
// looking up or opening.
QStringList tracedPaths(const QByteArray& log) {
    QStringList paths;
    static const QRegularExpression call(
        QStringLiteral("^(?:\\d+\\s+)?\\w+\\([^\"]*\"((?:\\\\x[0-9a-f]{2})*)\""));
    for (const QByteArray& line : log.split('\n')) {
        const QRegularExpressionMatch m = call.match(QString::fromLatin1(line));
        if (m.hasMatch()) {
            paths << QString::fromUtf8(QByteArray::fromHex(m.captured(1).remove("\\x").toLatin1()));
        }
    }
    return paths;
}

}  // namespace

class TestInstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installedFiles();
    void entryPassesValidator();
    void entryNamesInstalledProgram();
    void iconsHaveTheirSizes();
    void installedProgramShowsLogin_data();
    void installedProgramShowsLogin();

private:
    QTemporaryDir m_root;
    QString m_prefix;
};

void TestInstall::initTestCase() {
    QVERIFY(m_root.isValid());
    // A blank and non-ASCII letters in the prefix: the entry's Exec quoting
    // and the program's own path lookup both meet them.
    m_prefix = m_root.path() + "/安装 目录";
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(QIRO_CMAKE_COMMAND),
                  {"--install", QStringLiteral(QIRO_BINARY_DIR), "--prefix", m_prefix});
    QVERIFY(install.waitForFinished(120000));
    const QByteArray out = install.readAll();
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             out.constData());
}

void TestInstall::installedFiles() {
    // Nothing more: no static libraries, headers, test programs or servers.
    QCOMPARE(filesBelow(m_prefix), expectedFiles());
    QVERIFY(QFileInfo(m_prefix + "/" + binDir() + "/Qiro").isExecutable());
}

void TestInstall::entryPassesValidator() {
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing: run scripts/setup.sh");
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {m_prefix + "/" + entryFile()});
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray out = validate.readAll();
    QVERIFY2(validate.exitCode() == 0, out.constData());
    // Not even a hint.
    QVERIFY2(out.trimmed().isEmpty(), out.constData());
}

void TestInstall::entryNamesInstalledProgram() {
    QFile file(m_prefix + "/" + entryFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The same quoting the settings' autostart entry uses, for the same
    // program when it runs from the prefix.
    QCOMPARE(entryValue(text, "Exec"), autostart::execValue(m_prefix + "/" + binDir() + "/Qiro"));
    QCOMPARE(entryValue(text, "Icon"), QStringLiteral("qiro"));
    QCOMPARE(entryValue(text, "Name"), QStringLiteral("启络"));
    QVERIFY(entryValue(text, "Comment").contains(QStringLiteral("即时通讯")));
    const QStringList categories = entryValue(text, "Categories").split(';', Qt::SkipEmptyParts);
    for (const char* category : {"Network", "InstantMessaging", "Chat"}) {
        QVERIFY2(categories.contains(category), category);
    }
}

void TestInstall::iconsHaveTheirSizes() {
    for (int size : kIconSizes) {
        const QString path = QStringLiteral("%1/%2/icons/hicolor/%3x%3/apps/qiro.png")
                                 .arg(m_prefix, dataDir())
                                 .arg(size);
        const QImage icon(path);
        QVERIFY2(!icon.isNull(), qPrintable(path));
        QCOMPARE(icon.size(), QSize(size, size));
        // The mark fills the middle; the corners of its rounded square are
        // clear.
        QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)) > 0, true);
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    }
}

void TestInstall::installedProgramShowsLogin_data() {
    QTest::addColumn<bool>("fromEntry");
    QTest::newRow("started by its path") << false;
    // As a desktop's menu starts it: the desktop's own reader parses the
    // entry's Exec.
    QTest::newRow("started from the launcher entry") << true;
}

void TestInstall::installedProgramShowsLogin() {
    QFETCH(bool, fromEntry);
    const QString program = m_prefix + "/" + binDir() + "/Qiro";
    QStringList command = {program};
    if (fromEntry) {
        const QString gio = QStandardPaths::findExecutable("gio");
        if (gio.isEmpty())
            QSKIP("gio is not installed: the entry cannot be launched by a desktop tool");
        command = QStringList{gio, "launch", m_prefix + "/" + entryFile()};
    }
    const QString home = m_root.path() + "/home-" + QTest::currentDataTag();
    for (const char* folder : {"run", "tmp"}) {
        QVERIFY(QDir().mkpath(home + "/" + folder));
    }
    QVERIFY(QFile::setPermissions(
        home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A desktop session's locale: file names are UTF-8.
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    env.insert("TMPDIR", home + "/tmp");
    env.insert("QT_PLUGIN_PATH", QStringLiteral(QIRO_WATCH_PLUGINS));
    env.insert("QT_QPA_GENERIC_PLUGINS", "qirologinwatch");
    // The leak checker of a sanitizer build cannot run under a tracer.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");

    // Traced, children included, so every path the program looks up is
    // known; the tracer ends when the program does.
    const QString strace = QStandardPaths::findExecutable("strace");
    QVERIFY2(!strace.isEmpty(), "strace is missing: run scripts/setup.sh");
    const QString trace = home + "/trace.log";
    QProcess run;
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(home);
    run.start(
        strace,
        QStringList{"-f", "-qq", "-xx", "-s", "4096", "-e", "trace=%file", "-o", trace} + command);
    QVERIFY(run.waitForFinished(120000));
    const QByteArray out = run.readAllStandardOutput();
    const QByteArray err = run.readAllStandardError();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
             (out + err).constData());
    QVERIFY2(out.contains("login window shown"), (out + err).constData());
    // The settings' autostart entry names the program it runs as: this one.
    QVERIFY2(out.contains("program: " + program.toUtf8() + "\n"), out.constData());

    QFile log(trace);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList paths = tracedPaths(log.readAll());
    QVERIFY2(paths.size() > 20, "the trace shows no file lookups");
    QVERIFY(paths.contains(program));
    // The test's own folders (the prefix, the home, the watcher's plugin)
    // may sit inside the build tree, and resolving a path looks at each of
    // its parents; nothing else there is the installed program's business.
    const QStringList ownFolders = {m_root.path(), QDir(m_root.path()).canonicalPath(),
                                    QStringLiteral(QIRO_WATCH_PLUGINS)};
    const QStringList trees = {QStringLiteral(QIRO_SOURCE_DIR), QStringLiteral(QIRO_BINARY_DIR),
                               QDir(QStringLiteral(QIRO_SOURCE_DIR)).canonicalPath(),
                               QDir(QStringLiteral(QIRO_BINARY_DIR)).canonicalPath()};
    QStringList intoTrees;
    for (const QString& path : paths) {
        const QString absolute = QDir::cleanPath(QDir(home).absoluteFilePath(path));
        const bool own = std::any_of(ownFolders.begin(), ownFolders.end(), [&](const QString& f) {
            return isBelow(absolute, f) || isBelow(f, absolute);
        });
        const bool inTree = std::any_of(trees.begin(), trees.end(),
                                        [&](const QString& t) { return isBelow(absolute, t); });
        if (inTree && !own) {
            intoTrees << path;
        }
    }
    intoTrees.removeDuplicates();
    QVERIFY2(intoTrees.isEmpty(), qPrintable(intoTrees.join('\n')));
    // It laid out its data root in the user's data folder.
    QVERIFY(QFileInfo(home + "/data/Qiro/Users").isDir());
}

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
