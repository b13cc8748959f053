// The settings files: the global config.txt with its saved accounts and the
// start-with-session entry, the per-user config.txt, and the configuration
// service that loads them together with the device identity.
#include <QJsonArray>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <thread>

#include "Orvel/core/ConfigService.h"
#include "Orvel/core/DeviceInfo.h"
#include "Orvel/core/GlobalConfig.h"
#include "Orvel/core/UserConfig.h"
#include "Orvel/core/Utility.h"
#include "Orvel/core/platform/Autostart.h"
#include "fixtures/TestFiles.h"

namespace {

UnicodeString u(const QString& text) {
    return toUnicode(text);
}

// Returns the permission bits alone, or -1 if stat fails, so that a missing file can never equal
// an expected mode such as 0600. The mask 0777 drops the file type bits that st_mode also carries.
int fileMode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

}  // namespace

// Qt Test runs the private slots in declaration order. initTestCase() runs once, init() before
// each test function and again before each data row, and the functions ending in _data fill the
// table for the test of the same name. Files under m_dir belong to one run of one test. The XDG
// folders under m_root are shared by the whole run, so tests that write there remove what could
// disturb a later one.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // Global config.txt
    void globalSaveFormat();
    void globalPasswordLength_data();
    void globalPasswordLength();
    void globalPasswordAgreesWithOpenssl();
    void globalAccountOrder();
    void globalLoadRules_data();
    void globalLoadRules();
    void globalRemoveAndForget();
    void globalFileReadableByOwnerOnly();
    void unchangedSettingsAreNotWrittenAgain();

    // Start with the desktop session
    void autostartEntryCreatedAndRemoved();
    void autostartFailureKeepsFlag();
    void autostartExecValue_data();
    void autostartExecValue();
    void autostartEntryRuns_data();
    void autostartEntryRuns();

    // Per-user config.txt
    void userFirstLoginFile();
    void userLoadRules_data();
    void userLoadRules();
    void userResetBeforeEachLoad();
    void userUpdatesFromTwoThreads();

    // Configuration service and device identity
    void serviceDefaultsAndGlobalFile();
    void serviceSwitchUser();
    void serviceResetClientConfig();
    void serviceRemovesInterruptedSaves_data();
    void serviceRemovesInterruptedSaves();
    void deviceIdentity();

private:
    QString m_dir;  // a fresh folder for each test function
    // Deleted with its contents when the test object is destroyed, so the case folders and the
    // redirected XDG folders go together.
    QTemporaryDir m_root;
    int m_counter = 0;
};

void TestSettings::initTestCase() {
    // A failure here makes Qt Test skip the test functions, so none of them runs without a valid
    // temporary root.
    QVERIFY(m_root.isValid());
    // Never the user's real folders, also when the binary runs by hand.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.path() + "/config"));
    // QStandardPaths derives AppDataLocation from this variable on Linux. It has to be set before
    // the first CConfigService is made, because the service tests expect its config.txt, sc.db and
    // Users folder below that location.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.path() + "/data"));
}

void TestSettings::init() {
    // The counter is never reset, so the names run case1, case2 and so on, and two data rows of
    // one test do not see each other's files.
    m_dir = m_root.path() + QStringLiteral("/case%1").arg(++m_counter);
    QVERIFY(QDir().mkpath(m_dir));
}

// ---- Global config.txt ----

void TestSettings::globalSaveFormat() {
    // load() is called although the file does not exist yet: it gives the object its path.
    // addAccount() then saves by itself, which is why no save() call appears before the bytes are
    // compared.
    CGlobalConfig config;
    config.load(u(m_dir + "/config.txt"));
    config.addAccount(L"alice", L"secret", false);
    // Keys in order, compact, one CR LF; no password kept without auto-login.
    QCOMPARE(
        readBytes(m_dir + "/config.txt"),
        QByteArray("{\"autoStart\":false,\"host\":\"127.0.0.1\",\"port\":8080,"
                   "\"users\":[{\"auto\":false,\"n\":\"alice\",\"p\":\"\",\"uid\":\"\"}]}\r\n"));
    // The password is dropped from memory as well as from the file, although "secret" was passed
    // in.
    const std::vector<CSavedAccount> accounts = config.accounts();
    QCOMPARE(int(accounts.size()), 1);
    QVERIFY(accounts[0].password.empty());
    QVERIFY(!accounts[0].autoLogin);

    config.addAccount(L"alice", L"secret", true);
    // Adding alice again replaces her entry. The exact bytes were compared above, so here the file
    // is parsed and just the two fields that auto-login changes are looked at.
    const QJsonObject saved =
        parseJsonObject(u(QString::fromUtf8(readBytes(m_dir + "/config.txt"))));
    const QJsonObject user = saved.value("users").toArray().at(0).toObject();
    QCOMPARE(user.value("auto").toBool(), true);
    // "secret" is 6 bytes and CR LF makes 8, exactly one DES block. Padding then adds a whole
    // further block, so 16 bytes are encrypted and base64 gives 24 characters.
    QCOMPARE(user.value("p").toString(), QStringLiteral("070CNbsR7Dhkdjyzftabmw=="));
}

void TestSettings::globalPasswordLength_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("base64Length");
    // The password's UTF-8 bytes plus CR LF, padded to whole DES blocks.
    QTest::newRow("5 bytes") << "abcde" << 12;
    // 6 + 2 = 8 bytes already fill a block, yet padding always adds at least one byte, so the
    // result is 16 bytes or 24 characters. The row above has 5 + 2 = 7, which pads to 8 bytes and
    // 12 characters.
    QTest::newRow("6 bytes") << "abcdef" << 24;
    // 13 + 2 = 15 bytes pad to 16. One byte more, in the next row, makes 16 and pads to 24 bytes,
    // which is 32 characters.
    QTest::newRow("13 bytes") << "abcdefghijklm" << 24;
    QTest::newRow("14 bytes") << "abcdefghijklmn" << 32;
    // Two characters of three UTF-8 bytes each. Counting characters instead of bytes would give 2
    // + 2 = 4, one block and a length of 12.
    QTest::newRow("Chinese, 6 bytes") << QString::fromUtf8("密码") << 24;
}

void TestSettings::globalPasswordLength() {
    QFETCH(QString, password);
    QFETCH(int, base64Length);
    const std::string& key = CGlobalConfig::builtInPasswordKey();
    // The round trip below would succeed with other keys too, so the length of the built-in key is
    // pinned separately.
    QCOMPARE(int(key.size()), 23);
    const UnicodeString stored = CGlobalConfig::protectPassword(u(password), key);
    QCOMPARE(int(stored.size()), base64Length);
    // revealPassword() has to strip the CR LF again, otherwise the result would be two characters
    // longer than the password.
    QCOMPARE(toQString(CGlobalConfig::revealPassword(stored, key)), password);

    // And through the file.
    CGlobalConfig writer;
    writer.load(u(m_dir + "/config.txt"));
    writer.addAccount(L"bob", u(password), true);
    CGlobalConfig reader;
    // A second object is used so that the password must come from the file and not from the
    // writer's memory.
    reader.load(u(m_dir + "/config.txt"));
    QCOMPARE(toQString(reader.accounts().at(0).password), password);
}

void TestSettings::globalPasswordAgreesWithOpenssl() {
    // Made with: printf '密码abc\r\n' | openssl enc -des-ecb -K 5169726f40536176 -nosalt
    // -base64 -A (the first 8 bytes of the built-in key).
    QVERIFY(writeBytes(m_dir + "/config.txt",
                       QByteArray("{\"users\":[{\"n\":\"a\",\"p\":\"p98vf8t1K+8su4OJmBbnuw==\","
                                  "\"auto\":true,\"uid\":\"u1\"}]}\r\n")));
    // Reads a password that was encrypted outside this program. A round trip alone would also pass
    // if both directions shared the same mistake; a foreign ciphertext fixes the cipher, the key
    // bytes, the CR LF and the text encoding.
    CGlobalConfig config;
    config.load(u(m_dir + "/config.txt"));
    QCOMPARE(toQString(config.accounts().at(0).password), QString::fromUtf8("密码abc"));
    QCOMPARE(
        toQString(CGlobalConfig::protectPassword(L"secret", CGlobalConfig::builtInPasswordKey())),
        QStringLiteral("070CNbsR7Dhkdjyzftabmw=="));

    // The key is a setting: another key cannot read what the built-in one wrote.
    CGlobalConfig other;
    // Set before load(), because the passwords are decrypted while the file is read. This key also
    // has 23 characters, so the difference lies in its content and not in its length.
    other.setPasswordKey("another-key-of-23-chars");
    other.load(u(m_dir + "/config.txt"));
    // Just inequality is checked: what a wrong key yields, empty or unreadable text, is left open.
    QVERIFY(toQString(other.accounts().at(0).password) != QString::fromUtf8("密码abc"));
}

void TestSettings::globalAccountOrder() {
    const QString path = m_dir + "/config.txt";
    CGlobalConfig config;
    config.load(u(path));
    config.addAccount(L"A", L"pa", true);
    config.setAccountUid(L"A", L"uid-a");
    config.addAccount(L"B", L"pb", true);
    // Adding a known name replaces its entry instead of making a second one: after A, B, A the
    // list holds two accounts, with A in front and its new password.
    config.addAccount(L"A", L"pa2", true);

    std::vector<CSavedAccount> accounts = config.accounts();
    QCOMPARE(int(accounts.size()), 2);
    QCOMPARE(toQString(accounts[0].name), QStringLiteral("A"));
    QCOMPARE(toQString(accounts[1].name), QStringLiteral("B"));
    // The re-added account starts without the uid of its earlier entry.
    QVERIFY(accounts[0].uid.empty());
    QCOMPARE(toQString(accounts[0].password), QStringLiteral("pa2"));

    // setAccountUid() saves on its own as well. The reader below finds the uid in the file without
    // a save() in between.
    config.setAccountUid(L"A", L"uid-a");
    CGlobalConfig reader;
    reader.load(u(path));
    accounts = reader.accounts();
    QCOMPARE(int(accounts.size()), 2);
    // The order of the list survives the file, so the account shown first stays first after a
    // restart.
    QCOMPARE(toQString(accounts[0].name), QStringLiteral("A"));
    QCOMPARE(toQString(accounts[0].uid), QStringLiteral("uid-a"));
    QVERIFY(accounts[0].autoLogin);
    QCOMPARE(toQString(accounts[1].name), QStringLiteral("B"));
    QCOMPARE(toQString(accounts[1].password), QStringLiteral("pb"));
    // Names are compared exactly.
    reader.addAccount(L"a", L"", false);
    // "a" and "A" are two accounts, which makes three with B.
    QCOMPARE(int(reader.accounts().size()), 3);
}

void TestSettings::globalLoadRules_data() {
    QTest::addColumn<QByteArray>("file");  // empty: no file
    // When true, the object first loads a file with autoStart on and one account named "old". The
    // row then shows what a second load() keeps and what it resets.
    QTest::addColumn<bool>("autoStartBefore");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("autoStart");
    // Where this is 0, the four "first" columns are placeholders that the test does not look at.
    QTest::addColumn<int>("accounts");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("firstPassword");
    QTest::addColumn<bool>("firstAuto");
    QTest::addColumn<QString>("firstUid");

    const QString builtIn = QStringLiteral("builtin.host");
    // Host and port come from setServerDefaults(), which the test calls before loading.
    QTest::newRow("no file") << QByteArray() << false << builtIn << 8080 << false << 0 << ""
                             << "" << false << "";
    // Unreadable contents count as an empty configuration: the flag and the account from the
    // earlier load are both gone.
    QTest::newRow("not JSON") << QByteArray("garbage") << true << builtIn << 8080 << false << 0
                              << ""
                              << "" << false << "";
    QTest::newRow("host and port") << QByteArray("{\"host\":\"h.test\",\"port\":9001}") << false
                                   << "h.test" << 9001 << false << 0 << ""
                                   << "" << false << "";
    // An empty host and port 0 are treated as not set and do not override the defaults.
    QTest::newRow("empty host, port 0")
        << QByteArray("{\"host\":\"\",\"port\":0}") << false << builtIn << 8080 << false << 0 << ""
        << "" << false << "";
    // The text "9000" is not converted; a port must be a JSON number.
    QTest::newRow("port as text") << QByteArray("{\"port\":\"9000\"}") << false << builtIn << 8080
                                  << false << 0 << ""
                                  << "" << false << "";
    // A fraction is neither rounded nor cut to 9000; the whole value is rejected and 8080 stays.
    QTest::newRow("port as fraction")
        << QByteArray("{\"port\":9000.5}") << false << builtIn << 8080 << false << 0 << ""
        << "" << false << "";
    // An explicit null leaves the flag as it was before the load, while a missing key clears it,
    // as the next row shows. The accounts are reset either way: "old" is gone here too.
    QTest::newRow("autoStart null keeps")
        << QByteArray("{\"autoStart\":null}") << true << builtIn << 8080 << true << 0 << ""
        << "" << false << "";
    QTest::newRow("autoStart missing clears")
        << QByteArray("{\"port\":8080}") << true << builtIn << 8080 << false << 0 << ""
        << "" << false << "";
    // A number is not a flag, so 1 reads as false even though the flag was on before.
    QTest::newRow("autoStart not a flag")
        << QByteArray("{\"autoStart\":1}") << true << builtIn << 8080 << false << 0 << ""
        << "" << false << "";
    // An element that is no object still yields an account, with all its fields empty, so the
    // count is 1 and not 0.
    QTest::newRow("user is a number")
        << QByteArray("{\"users\":[5]}") << false << builtIn << 8080 << false << 1 << ""
        << "" << false << "";
    QTest::newRow("users not an array")
        << QByteArray("{\"users\":{\"n\":\"a\"}}") << false << builtIn << 8080 << false << 0 << ""
        << "" << false << "";
    // A password that cannot be decrypted empties that one field. The account keeps its name, its
    // uid and even its auto-login flag.
    QTest::newRow("p not decryptable")
        << QByteArray("{\"users\":[{\"n\":\"a\",\"p\":\"abc\",\"auto\":true,\"uid\":\"u1\"}]}")
        << false << builtIn << 8080 << false << 1 << "a"
        << "" << true << "u1";
    // Every field is checked for its own type and falls back alone. The text "true" does not
    // switch auto-login on.
    QTest::newRow("fields of other types")
        << QByteArray("{\"users\":[{\"n\":7,\"p\":5,\"auto\":\"true\",\"uid\":false}]}") << false
        << builtIn << 8080 << false << 1 << ""
        << "" << false << "";
    // Whatever follows the closing brace is ignored, so the object before it is still read in
    // full.
    QTest::newRow("trailing bytes after the object")
        << QByteArray("{\"host\":\"h2\",\"users\":[{\"n\":\"x\"}]}\r\n\x01\x02") << false << "h2"
        << 8080 << false << 1 << "x"
        << "" << false << "";
}

void TestSettings::globalLoadRules() {
    QFETCH(QByteArray, file);
    QFETCH(bool, autoStartBefore);
    const QString path = m_dir + "/config.txt";
    CGlobalConfig config;
    config.setServerDefaults(L"builtin.host", 8080);
    // Brings the object into a loaded state and then deletes the file, so that the second load()
    // sees the row's file or none at all.
    if (autoStartBefore) {
        QVERIFY(writeBytes(path, "{\"autoStart\":true,\"users\":[{\"n\":\"old\"}]}"));
        config.load(u(path));
        QVERIFY(config.autoStart());
        QFile::remove(path);
    }
    if (!file.isEmpty())
        QVERIFY(writeBytes(path, file));
    // For the rows with autoStartBefore this is the second load on the same object, which is what
    // separates "keeps" from "clears".
    config.load(u(path));

    QTEST(toQString(config.host()), "host");
    QTEST(config.port(), "port");
    QTEST(config.autoStart(), "autoStart");
    const std::vector<CSavedAccount> accounts = config.accounts();
    QTEST(int(accounts.size()), "accounts");
    QCOMPARE(toQString(config.filePath()), path);
    // Guards the index: rows that expect no account have nothing at position 0.
    if (!accounts.empty()) {
        QTEST(toQString(accounts[0].name), "firstName");
        QTEST(toQString(accounts[0].password), "firstPassword");
        QTEST(accounts[0].autoLogin, "firstAuto");
        QTEST(toQString(accounts[0].uid), "firstUid");
    }
}

void TestSettings::globalRemoveAndForget() {
    const QString path = m_dir + "/config.txt";
    // Two entries of one name only come from a hand-edited file.
    const UnicodeString p =
        CGlobalConfig::protectPassword(L"pw", CGlobalConfig::builtInPasswordKey());
    // One arg() call replaces all three %1 marks, so the three entries carry the same encrypted
    // password.
    QVERIFY(writeBytes(path, QStringLiteral("{\"users\":[{\"n\":\"a\",\"p\":\"%1\",\"auto\":true},"
                                            "{\"n\":\"b\",\"p\":\"%1\",\"auto\":true},"
                                            "{\"n\":\"a\",\"p\":\"%1\",\"auto\":true}]}")
                                 .arg(toQString(p))
                                 .toUtf8()));
    CGlobalConfig config;
    config.load(u(path));
    // Works on every entry of the name, at index 0 and 2, and switches auto-login off together
    // with the password. The entry of b between them is untouched.
    config.forgetPassword(L"a", L"");
    std::vector<CSavedAccount> accounts = config.accounts();
    QCOMPARE(int(accounts.size()), 3);
    for (int i : {0, 2}) {
        QVERIFY(accounts[size_t(i)].password.empty());
        QVERIFY(!accounts[size_t(i)].autoLogin);
    }
    QCOMPARE(toQString(accounts[1].password), QStringLiteral("pw"));
    QVERIFY(accounts[1].autoLogin);
    // This also updates both entries of the name, and it saves, so the file now holds three
    // accounts for the check further down.
    config.setAccountUid(L"a", L"U");
    QCOMPARE(toQString(config.accounts()[0].uid), QStringLiteral("U"));
    QCOMPARE(toQString(config.accounts()[2].uid), QStringLiteral("U"));

    // A deletion from the drop-down reaches the file with the next save only.
    config.removeAccount(L"a");
    // Unlike the two calls above, removeAccount() takes out one entry, the first match: a, b, a
    // becomes b, a. That is why b is in front after the reload.
    QCOMPARE(int(config.accounts().size()), 2);
    CGlobalConfig before;
    // The file still has the three accounts that setAccountUid() saved, since removeAccount()
    // changes the memory alone.
    before.load(u(path));
    QCOMPARE(int(before.accounts().size()), 3);
    config.save();
    CGlobalConfig after;
    after.load(u(path));
    QCOMPARE(int(after.accounts().size()), 2);
    QCOMPARE(toQString(after.accounts()[0].name), QStringLiteral("b"));

    config.clearAccounts();
    QVERIFY(config.accounts().empty());
}

// A save that would write what the file holds already leaves the file alone
// (no write, so no sync); a change is written.
void TestSettings::unchangedSettingsAreNotWrittenAgain() {
    const QString path = m_dir + "/config.txt";
    CGlobalConfig config;
    config.load(u(path));
    config.addAccount(L"alice", L"secret", true);
    const QByteArray written = readBytes(path);
    QVERIFY(!written.isEmpty());
    // File times are compared in whole seconds. With a date three days back, a rewrite shows up
    // even if it happens in the same second as the first save.
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    // ReadWrite opens the file without truncating it, and setFileTime() needs an open file.
    // Write-only mode would empty the file and spoil the comparison of its contents.
    auto setOld = [&] {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    };
    // A new QFileInfo for each call, because one object caches the time it has read.
    auto modified = [&] { return QFileInfo(path).lastModified(); };
    setOld();
    config.save();
    // The uid is already empty, so the JSON comes out the same as what is on disk and the save
    // that follows the setter is skipped as well.
    config.setAccountUid(L"alice", L"");
    QCOMPARE(modified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    QCOMPARE(readBytes(path), written);

    config.setAccountUid(L"alice", L"u1");
    // The time moved forward from the old date, so this save did write.
    QVERIFY(modified().toSecsSinceEpoch() > old.toSecsSinceEpoch());
    QVERIFY(readBytes(path).contains("\"uid\":\"u1\""));

    CUserConfig user;
    const QString userPath = m_dir + "/user.txt";
    user.load(u(userPath), u(m_dir + "/files/"));
    // The file does not exist yet, so the first save writes the defaults. The second save below is
    // the one that has to be skipped.
    user.save();
    const QByteArray userWritten = readBytes(userPath);
    QVERIFY(!userWritten.isEmpty());
    {
        QFile file(userPath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    user.save();
    QCOMPARE(QFileInfo(userPath).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    QCOMPARE(readBytes(userPath), userWritten);
}

void TestSettings::globalFileReadableByOwnerOnly() {
    const QString path = m_dir + "/config.txt";
    CGlobalConfig config;
    config.load(u(path));
    config.addAccount(L"a", L"pw", true);
    QCOMPARE(fileMode(path), 0600);

    // A file left by an older version with wider rights is narrowed.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    // The server values must differ from the stored ones: a save with unchanged contents does not
    // write the file, as the test above shows.
    config.setServer(L"h", 1234);
    QCOMPARE(fileMode(path), 0600);
    CGlobalConfig reader;
    reader.load(u(path));
    // The rewrite that narrowed the rights also carried the new contents.
    QCOMPARE(toQString(reader.host()), QStringLiteral("h"));
    QCOMPARE(reader.port(), 1234);
}

// ---- Start with the desktop session ----

void TestSettings::autostartEntryCreatedAndRemoved() {
    const QString entry = autostart::entryPath(autostart::currentAppName());
    QVERIFY(entry.startsWith(m_root.path() + "/config/autostart/"));
    QVERIFY(entry.endsWith(".desktop"));
    // The autostart folder lies under the shared root and not in m_dir, so an entry from another
    // test could still be there. The result is ignored, because usually there is nothing to
    // remove.
    QFile::remove(entry);

    const QString path = m_dir + "/config.txt";
    CGlobalConfig config;
    config.load(u(path));
    // One call does two things: it writes the desktop entry and saves the flag in config.txt. Both
    // are checked below, the flag through a second object.
    QVERIFY(config.setAutoStart(true));
    QVERIFY(config.autoStart());
    const QString text = QString::fromUtf8(readBytes(entry));
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    // The line feeds on both sides make sure that a whole line matches and not a part of a longer
    // one.
    QVERIFY(text.contains("\nType=Application\n"));
    QVERIFY(text.contains(
        "\nExec=" + autostart::execValue(QCoreApplication::applicationFilePath()) + "\n"));
    // A session starts programs from a folder of its own choice, so a relative path in Exec would
    // not find the binary.
    QVERIFY(QFileInfo(QCoreApplication::applicationFilePath()).isAbsolute());
    CGlobalConfig reader;
    reader.load(u(path));
    QVERIFY(reader.autoStart());

    QVERIFY(config.setAutoStart(false));
    // Switching off deletes the entry instead of marking it as disabled.
    QVERIFY(!QFileInfo::exists(entry));
    QVERIFY(!config.autoStart());
    reader.load(u(path));
    QVERIFY(!reader.autoStart());
    // Turning it off again, with no entry left, is no failure.
    QVERIFY(config.setAutoStart(false));
}

// The flag must describe what the desktop will really do. If the entry cannot be written or
// removed, setAutoStart() returns false and the flag stays as it was, in memory and in the file.
void TestSettings::autostartFailureKeepsFlag() {
    const QString folder = m_root.path() + "/config/autostart";
    const QString entry = autostart::entryPath(autostart::currentAppName());
    const QString path = m_dir + "/config.txt";
    CGlobalConfig config;
    config.load(u(path));

    // The autostart folder cannot be made: a plain file stands in its place.
    QDir(folder).removeRecursively();
    // A file in place of the folder blocks the write for every user. Taking away permissions would
    // not stop a run as root.
    QVERIFY(writeBytes(folder, "not a folder"));
    QVERIFY(!config.setAutoStart(true));
    QVERIFY(!config.autoStart());
    QVERIFY(!QFileInfo::exists(path));  // nothing saved
    QFile::remove(folder);

    // With the obstacle gone the same object succeeds; the earlier failure leaves no lasting state
    // behind.
    QVERIFY(config.setAutoStart(true));
    // The entry cannot be removed: a folder with content sits at its path.
    QFile::remove(entry);
    // A folder that is not empty can be removed neither as a file nor as an empty folder, so the
    // deletion fails for certain.
    QVERIFY(QDir().mkpath(entry + "/inside"));
    QVERIFY(!config.setAutoStart(false));
    // The flag stays on, and the reader below finds it on in the file too.
    QVERIFY(config.autoStart());
    CGlobalConfig reader;
    reader.load(u(path));
    QVERIFY(reader.autoStart());
    // Clears the shared path again, because a folder left there would make later use of this entry
    // fail.
    QDir(entry).removeRecursively();
}

void TestSettings::autostartExecValue_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("value");  // as it stands in the file
    // The value is always put in double quotes, also when the path has no special character.
    QTest::newRow("plain") << "/opt/qiro/Qiro"
                           << "\"/opt/qiro/Qiro\"";
    QTest::newRow("space") << "/opt/my apps/Qiro"
                           << "\"/opt/my apps/Qiro\"";
    // Two layers of escaping apply. Inside the quotes "$" becomes "\$"; then the string rules of
    // the desktop file double the backslash, which leaves "\\$" in the file. The C++ literal
    // doubles each backslash once more.
    QTest::newRow("dollar and backtick") << "/a$b`c"
                                         << "\"/a\\\\$b\\\\`c\"";
    QTest::newRow("double quote") << "/a\"b"
                                  << "\"/a\\\\\"b\"";
    // One backslash becomes two by the quoting rule and four by the string rule, so the file holds
    // four.
    QTest::newRow("backslash") << "/a\\b"
                               << "\"/a\\\\\\\\b\"";
    // A single "%" would start a field code such as %f in an Exec line, so it is written twice.
    QTest::newRow("percent") << "/a%b"
                             << "\"/a%%b\"";
    // A real line feed would end the Exec line early. It is written as backslash and n by the
    // string rule alone, so there is just one backslash.
    QTest::newRow("line break") << "/a\nb"
                                << "\"/a\\nb\"";
}

void TestSettings::autostartExecValue() {
    QFETCH(QString, path);
    QTEST(autostart::execValue(path), "value");
}

void TestSettings::autostartEntryRuns_data() {
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("space") << "dir with space"
                           << "Qiro";
    // If a shell ever expanded the path, $HOME or the backticks would change it and the program
    // would not be found under its real name.
    QTest::newRow("shell characters") << "cost $HOME `id`"
                                      << "run'me";
    // A "%" is written as "%%", which gio's loader does not undo before it
    // looks the program up; the Exec value test covers it.
    QTest::newRow("quote and backslash") << "a \"b\" c\\d"
                                         << "e'f";
}

void TestSettings::autostartEntryRuns() {
    QFETCH(QString, folderName);
    QFETCH(QString, fileName);
    // Looked up on the PATH; without the tool the row is skipped and not counted as failed.
    const QString gio = QStandardPaths::findExecutable("gio");
    if (gio.isEmpty())
        QSKIP("gio is not installed: the entry cannot be launched by a desktop tool");

    // A program that writes where it was started from.
    const QString folder = m_dir + "/" + folderName;
    const QString program = folder + "/" + fileName;
    // Lies in m_dir and not in the row's folder, so an apostrophe in a row's names cannot end the
    // single quotes around it in the script.
    const QString marker = m_dir + "/marker";
    // arg() fills in %1 and leaves the %s for printf alone, since it is no numbered mark. $0 is
    // the path under which the script was started.
    QVERIFY(writeBytes(
        program, QStringLiteral("#!/bin/sh\nprintf '%s' \"$0\" > '%1'\n").arg(marker).toUtf8()));
    // Without the execute right the script could not be started from the entry.
    QFile::setPermissions(program,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Uses an application name of its own, so the entry of the test binary itself is not touched.
    QVERIFY(autostart::enable("QiroRunTest", program));
    const QString entry = autostart::entryPath("QiroRunTest");
    QVERIFY(QFileInfo::exists(entry));

    // The desktop's own reader parses the entry and starts the program.
    QProcess launcher;
    launcher.start(gio, {"launch", entry});
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitCode(), 0);
    // gio can return before the started program has finished, so the marker is polled. Its size is
    // tested and not its existence, because the shell creates the file empty before printf writes
    // to it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 30000);
    QCOMPARE(QString::fromUtf8(readBytes(marker)), program);

    QVERIFY(autostart::disable("QiroRunTest"));
    QVERIFY(!QFileInfo::exists(entry));
}

// ---- Per-user config.txt ----

void TestSettings::userFirstLoginFile() {
    const QString path = m_dir + "/Users/u1/config.txt";
    QDir().mkpath(m_dir + "/Users/u1");
    CUserConfig config;
    QVERIFY(config.filePath().empty());
    config.save();  // no path yet: nothing written
    // The second argument is the folder for received files. It is used because there is no file
    // that names another one.
    config.load(u(path), u(m_dir + "/Users/u1/files/"));
    CUserSettings values = config.values();
    QCOMPARE(toQString(values.fileSavePath), m_dir + "/Users/u1/files/");
    QVERIFY(values.soundReminder);
    QVERIFY(values.sendMsgHotKey);
    QCOMPARE(values.screensHotKey.key, 0x41);
    QCOMPARE(values.openMainPanelHotKey.key, 0x51);
    QCOMPARE(values.screensHotKey.modifierKey, 0x06000000);
    // Loading alone creates no file; the first update() or save() does.
    QVERIFY(!QFileInfo::exists(path));

    // The login stores the client's version and saves.
    config.update([](CUserSettings& s) { s.DBVersion = L"2.0.2.2"; });
    // update() saves by itself. The keys are sorted with capitals before small letters, and
    // numbers are decimal: 0x41 is 65, 0x51 is 81 and 0x06000000 is 100663296.
    const QByteArray expected =
        "{\"DBVersion\":\"2.0.2.2\",\"IgnoreVersion\":\"\",\"InputBoxHeight\":0,"
        "\"ScreensHideWindows\":false,\"defaultFileSaves\":\"\",\"existNewFriend\":false,"
        "\"fileSavePath\":\"" +
        (m_dir + "/Users/u1/files/").toUtf8() +
        "\",\"friendsMd5\":\"\",\"groupsMd5\":\"\","
        "\"openMainPanelHotKey\":{\"key\":81,\"modifierKey\":100663296},"
        "\"screensHotKey\":{\"key\":65,\"modifierKey\":100663296},"
        "\"sendMsgHotKey\":true,\"soundReminder\":true,\"splitScreen\":false}\r\n";
    QCOMPARE(readBytes(path), expected);

    // Without a DBVersion the key is left out, and reads back empty.
    config.update([](CUserSettings& s) { s.DBVersion.clear(); });
    // Other empty texts, such as IgnoreVersion, are written as "". DBVersion is the one that
    // disappears.
    QVERIFY(!readBytes(path).contains("DBVersion"));
    CUserConfig reader;
    reader.load(u(path), L"/x/");
    QVERIFY(reader.values().DBVersion.empty());
}

void TestSettings::userLoadRules_data() {
    QTest::addColumn<QByteArray>("file");
    // Most rows expect false because their file lacks this key: once the file is a JSON object, a
    // missing key means off. The default of true holds just when there is no usable object or the
    // value is null.
    QTest::addColumn<bool>("soundReminder");
    QTest::addColumn<QString>("fileSavePath");
    QTest::addColumn<int>("hotKey");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("inputBoxHeight");
    QTest::addColumn<QString>("dbVersion");
    QTest::addColumn<QString>("friendsMd5");

    const QString files = QStringLiteral("/files/");
    // Without a JSON object nothing is applied, so all the defaults remain, including
    // soundReminder on.
    QTest::newRow("not JSON") << QByteArray("garbage") << true << files << 0x41 << 0x06000000 << 0
                              << ""
                              << "";
    QTest::newRow("soundReminder missing")
        << QByteArray("{\"splitScreen\":true}") << false << files << 0x41 << 0x06000000 << 0 << ""
        << "";
    // null counts as "no statement" and keeps the default, in contrast to the missing key in the
    // row above.
    QTest::newRow("soundReminder null")
        << QByteArray("{\"soundReminder\":null}") << true << files << 0x41 << 0x06000000 << 0 << ""
        << "";
    // An empty path is treated as not set, so the folder passed to load() is used.
    QTest::newRow("fileSavePath empty")
        << QByteArray("{\"fileSavePath\":\"\"}") << false << files << 0x41 << 0x06000000 << 0 << ""
        << "";
    QTest::newRow("fileSavePath set") << QByteArray("{\"fileSavePath\":\"/recv/\"}") << false
                                      << "/recv/" << 0x41 << 0x06000000 << 0 << ""
                                      << "";
    // A hot key that is no object is ignored as a whole, and the default pair of key and modifiers
    // stays.
    QTest::newRow("hot key as text") << QByteArray("{\"screensHotKey\":\"ctrl+a\"}") << false
                                     << files << 0x41 << 0x06000000 << 0 << ""
                                     << "";
    // Once the value is an object it replaces both parts. The missing modifierKey becomes 0 and
    // does not fall back to 0x06000000.
    QTest::newRow("hot key without modifiers")
        << QByteArray("{\"screensHotKey\":{\"key\":66}}") << false << files << 66 << 0 << 0 << ""
        << "";
    QTest::newRow("InputBoxHeight as text") << QByteArray("{\"InputBoxHeight\":\"120\"}") << false
                                            << files << 0x41 << 0x06000000 << 0 << ""
                                            << "";
    QTest::newRow("InputBoxHeight") << QByteArray("{\"InputBoxHeight\":120}") << false << files
                                    << 0x41 << 0x06000000 << 120 << ""
                                    << "";
    QTest::newRow("DBVersion and md5")
        << QByteArray("{\"DBVersion\":\"2.0.1.7\",\"friendsMd5\":\"abc\"}") << false << files
        << 0x41 << 0x06000000 << 0 << "2.0.1.7"
        << "abc";
    // Neither null nor a number is turned into text; both fields come out empty.
    QTest::newRow("DBVersion null, md5 not text")
        << QByteArray("{\"DBVersion\":null,\"friendsMd5\":5}") << false << files << 0x41
        << 0x06000000 << 0 << ""
        << "";
}

void TestSettings::userLoadRules() {
    QFETCH(QByteArray, file);
    const QString path = m_dir + "/config.txt";
    QVERIFY(writeBytes(path, file));
    CUserConfig config;
    config.load(u(path), L"/files/");
    const CUserSettings values = config.values();
    QTEST(values.soundReminder, "soundReminder");
    QTEST(toQString(values.fileSavePath), "fileSavePath");
    QTEST(values.screensHotKey.key, "hotKey");
    QTEST(values.screensHotKey.modifierKey, "modifiers");
    QTEST(values.InputBoxHeight, "inputBoxHeight");
    QTEST(toQString(values.DBVersion), "dbVersion");
    QTEST(toQString(values.friendsMd5), "friendsMd5");
    QCOMPARE(toQString(config.filePath()), path);
}

void TestSettings::userResetBeforeEachLoad() {
    // Each value here differs from its default, so anything the second load() failed to reset
    // would show.
    QVERIFY(writeBytes(m_dir + "/a/config.txt",
                       "{\"friendsMd5\":\"fa\",\"groupsMd5\":\"ga\",\"DBVersion\":\"2.0.2.2\","
                       "\"soundReminder\":false,\"IgnoreVersion\":\"3.0\",\"InputBoxHeight\":90}"));
    CUserConfig config;
    config.load(u(m_dir + "/a/config.txt"), u(m_dir + "/a/files/"));
    QCOMPARE(toQString(config.values().groupsMd5), QStringLiteral("ga"));

    // The next user of the same run has no file: nothing of the first stays.
    config.load(u(m_dir + "/b/config.txt"), u(m_dir + "/b/files/"));
    // No file exists for b, so these values can come from nothing but the defaults and the
    // arguments of the second load().
    const CUserSettings values = config.values();
    QVERIFY(values.friendsMd5.empty());
    QVERIFY(values.groupsMd5.empty());
    QVERIFY(values.DBVersion.empty());
    QVERIFY(values.IgnoreVersion.empty());
    QVERIFY(values.soundReminder);
    QCOMPARE(values.InputBoxHeight, 0);
    QCOMPARE(toQString(values.fileSavePath), m_dir + "/b/files/");
}

void TestSettings::userUpdatesFromTwoThreads() {
    const QString path = m_dir + "/config.txt";
    CUserConfig config;
    config.load(u(path), L"/files/");
    // The dispatcher and the GUI thread change different values at once;
    // neither change may be lost.
    const int rounds = 200;
    // Captures config by reference, so the thread has to be joined before config goes out of
    // scope.
    std::thread dispatcher([&] {
        for (int i = 0; i < rounds; ++i)
            config.update([](CUserSettings& s) { ++s.InputBoxHeight; });
    });
    for (int i = 0; i < rounds; ++i) {
        // update() must change and save as one step. If it worked on a copy taken earlier, writing
        // that copy back would undo an increment made by the other thread in the meantime.
        config.update([i](CUserSettings& s) { s.friendsMd5 = numberToText(i); });
        QVERIFY(config.values().InputBoxHeight <= rounds);
    }
    // The final count is certain only after this; before it the other thread may still have rounds
    // to go.
    dispatcher.join();
    QCOMPARE(config.values().InputBoxHeight, rounds);
    CUserConfig reader;
    reader.load(u(path), L"/files/");
    // The file must match too: the last write has to hold the last state of both values, 200 and
    // "199". Saves that overtook each other could leave an older state on disk although the memory
    // is right.
    QCOMPARE(reader.values().InputBoxHeight, rounds);
    QCOMPARE(toQString(reader.values().friendsMd5), QString::number(rounds - 1));
}

// ---- Configuration service ----

void TestSettings::serviceDefaultsAndGlobalFile() {
    {
        // This service ends with the block, so the second one below starts afresh and has to find
        // the port in the file.
        CConfigService service;
        QCOMPARE(service.globalConfig.host(), service.settings.host);
        QCOMPARE(service.globalConfig.port(), service.settings.port);
        QCOMPARE(service.globalConfig.filePath(), service.paths.root + L"config.txt");
        // No user is chosen at start, so the user paths stay empty until switchUser() is called.
        QVERIFY(service.paths.userDir.empty());
        QVERIFY(service.userConfig.filePath().empty());
        // Starting up only reads; the defaults are not written out.
        QVERIFY(!QFileInfo::exists(toQString(service.paths.root + L"config.txt")));

        // A saved server address replaces the built-in one; a file without
        // "host" keeps the built-in host.
        QVERIFY(writeBytes(toQString(service.paths.root + L"config.txt"), "{\"port\":9100}"));
    }
    CConfigService service;
    QCOMPARE(service.globalConfig.host(), service.settings.host);
    QCOMPARE(service.globalConfig.port(), 9100);
    // The data root is shared by the whole run, so a port left here would be read by every later
    // service.
    QFile::remove(toQString(service.paths.root + L"config.txt"));
}

void TestSettings::serviceSwitchUser() {
    CConfigService service;
    // Written before the switch, because switchUser() loads the file. usersDir ends with a slash,
    // so the id can follow directly.
    QVERIFY(
        writeBytes(toQString(service.paths.usersDir) + "u7/config.txt", "{\"groupsMd5\":\"g7\"}"));
    QVERIFY(service.switchUser(L"u7"));
    // switchUser() also creates the user's folders, so code that runs after it can rely on them.
    QVERIFY(QFileInfo(toQString(service.paths.dbDir)).isDir());
    QVERIFY(QFileInfo(toQString(service.paths.filesDir)).isDir());
    QCOMPARE(service.userConfig.filePath(), service.paths.userDir + L"config.txt");
    QCOMPARE(toQString(service.userConfig.values().groupsMd5), QStringLiteral("g7"));
    // The file has no fileSavePath, so the user's own files folder is filled in.
    QCOMPARE(service.userConfig.values().fileSavePath, service.paths.filesDir);

    // A second user of the same run starts clean.
    QVERIFY(service.switchUser(L"u8"));
    QVERIFY(service.userConfig.values().groupsMd5.empty());
    QCOMPARE(service.userConfig.filePath(), service.paths.usersDir + L"u8/config.txt");

    // An id that cannot name a folder loads nothing.
    QVERIFY(!service.switchUser(L"../u9"));
    QCOMPARE(service.userConfig.filePath(), service.paths.usersDir + L"u8/config.txt");
}

void TestSettings::serviceResetClientConfig() {
    const QString cache =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/sc.db";
    // A cache from another test would replace the built-in layout that is checked first.
    QFile::remove(cache);
    CConfigService service;
    QCOMPARE(toQString(service.paths.clientConfigFile), cache);
    CClientConfigData data;
    service.clientConfig.copyTo(data);
    QVERIFY(data.md5.empty());
    QCOMPARE(data.homeTabs.size(), 4);

    // What the server sent, then the cache on disk.
    CClientConfigData fromServer;
    fromServer.md5 = L"server";
    // This changes the memory alone. The marker "server" shows further down whether the reset
    // really dropped it.
    service.clientConfig.set(fromServer);
    QVERIFY(writeBytes(
        cache,
        "{\"md5\":\"cached\",\"list\":[{\"type\":\"text\",\"key\":\"HomeView_ActivateTabId\","
        "\"value\":\"AppCenter,Recent\"}]}\r\n"));
    // Drops what the server sent and reads the cache again, so the md5 goes from "server" to
    // "cached".
    service.resetClientConfig();
    service.clientConfig.copyTo(data);
    QCOMPARE(toQString(data.md5), QStringLiteral("cached"));
    // The value is split at the comma and keeps its order: "AppCenter,Recent" gives two tabs with
    // AppCenter first. The cache holds ids only, so the display name is added from the program's
    // own list.
    QCOMPARE(data.homeTabs.size(), 2);
    QCOMPARE(toQString(data.homeTabs.at(0).id), QStringLiteral("AppCenter"));
    QCOMPARE(toQString(data.homeTabs.at(0).name), QString::fromUtf8("应用"));
    // The cache says nothing about this menu, and it is still filled: a partial cache replaces
    // just the parts it names.
    QCOMPARE(data.addBookMenu.size(), 5);

    // Without the cache a logout returns to the built-in layout.
    QFile::remove(cache);
    service.resetClientConfig();
    service.clientConfig.copyTo(data);
    QVERIFY(data.md5.empty());
    QCOMPARE(data.homeTabs.size(), 4);

    // The cache is read at start-up too.
    QVERIFY(writeBytes(cache, "{\"md5\":\"boot\"}"));
    CConfigService second;
    second.clientConfig.copyTo(data);
    QCOMPARE(toQString(data.md5), QStringLiteral("boot"));
    QFile::remove(cache);
}

// A process killed while it saved one of our files can leave the new
// contents beside it under a temporary name ("config.txt.AbCdEf"); the next
// start removes such files of ours and nothing else, before reading.
void TestSettings::serviceRemovesInterruptedSaves_data() {
    QTest::addColumn<QString>("file");  // below the data root
    QTest::addColumn<bool>("removed");
    // A leftover is one of our file names, a dot and exactly six letters or digits. It also has to
    // lie where that file belongs, either in the root or directly in a user's folder; the later
    // rows break these conditions one at a time.
    QTest::newRow("global settings") << "config.txt.AbCdEf" << true;
    QTest::newRow("cached layout") << "sc.db.qWeRtY" << true;
    QTest::newRow("digits too") << "config.txt.a1B2c3" << true;
    QTest::newRow("user settings") << "Users/u5/config.txt.ZxCvBn" << true;
    QTest::newRow("conversation list") << "Users/u5/sessions.db.AaBbCc" << true;
    QTest::newRow("quick replies") << "Users/u5/QuickReply.txt.DdEeFf" << true;
    // No user is switched to in this test, so the folders of all users are cleaned at start.
    QTest::newRow("another user") << "Users/u6/sessions.db.GgHhIi" << true;
    QTest::newRow("five letters") << "config.txt.AbCdE" << false;
    QTest::newRow("seven letters") << "config.txt.AbCdEfG" << false;
    QTest::newRow("not a letter") << "config.txt.AbC-Ef" << false;
    QTest::newRow("a backup made by hand") << "config.txt.bak" << false;
    QTest::newRow("not ours") << "notes.txt.AbCdEf" << false;
    QTest::newRow("the database") << "Users/u5/db/Qiro.db.AbCdEf" << false;
    // The name is known, but sessions.db belongs in a user folder, so in the root it is left
    // alone. The next row is the reverse case.
    QTest::newRow("user file in the root") << "sessions.db.AbCdEf" << false;
    QTest::newRow("root file in a user folder") << "Users/u5/sc.db.AbCdEf" << false;
    // One level too deep: the files folder holds what the user received, and a name that merely
    // looks like ours must survive there.
    QTest::newRow("below a user folder") << "Users/u5/files/config.txt.AbCdEf" << false;
}

void TestSettings::serviceRemovesInterruptedSaves() {
    QFETCH(QString, file);
    QFETCH(bool, removed);
    const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString leftover = root + "/" + file;
    // Cuts at the last dot: "config.txt.AbCdEf" becomes "config.txt", the file that the leftover
    // would have replaced.
    const QString original = leftover.left(leftover.lastIndexOf('.'));
    // The file itself, as saved before, and the newer contents beside it.
    QVERIFY(writeBytes(original, "{\"port\":9100}\r\n"));
    // The ports differ, 9100 and 9200, so the value loaded below tells which of the two files was
    // read.
    QVERIFY(writeBytes(leftover, "{\"port\":9200}\r\n"));
    {
        CConfigService service;
        // The cleaning happens in the constructor, so no further call is needed before the check.
        QCOMPARE(QFileInfo::exists(leftover), !removed);
        QVERIFY(QFileInfo::exists(original));
        if (file == QLatin1String("config.txt.AbCdEf")) {
            // The leftover is thrown away and not taken over, even though its contents are newer:
            // it may be incomplete.
            QCOMPARE(service.globalConfig.port(), 9100);
        }
    }
    // Needed for the rows whose file was kept; for the others there is nothing left to remove and
    // the result is ignored.
    QFile::remove(leftover);
    QFile::remove(original);
}

void TestSettings::deviceIdentity() {
    CConfigService service;
    const CDeviceInfo& device = service.deviceInfo;
    QCOMPARE(toQString(device.deviceType), QStringLiteral("pc-windows"));
    QCOMPARE(toQString(device.os), QStringLiteral("windows"));
    QCOMPARE(toQString(device.ip), QStringLiteral("127.0.0.1"));
    QCOMPARE(toQString(device.version), QStringLiteral("2.0.2.2"));
    QCOMPARE(toQString(device.deviceName).size(), 2);
    // Small hex digits in groups of 8-4-4-4-12, anchored at both ends so that braces or extra text
    // fail. The version digit is not checked.
    const QRegularExpression uuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    // Despite its name the field holds a generated id and not the address of a network card.
    QVERIFY(uuid.match(toQString(device.mac)).hasMatch());
    // One identity per process run; a new run gets a new mac.
    QCOMPARE(service.deviceInfo.mac, device.mac);
    // A second object stands in for a new process: the id is made for each object and not stored
    // on disk.
    CDeviceInfo nextRun;
    QVERIFY(nextRun.mac != device.mac);
    QVERIFY(uuid.match(toQString(CDeviceInfo::newDeviceId())).hasMatch());
}

// Creates a QCoreApplication and no GUI, so the tests run without a display. The application
// object is needed for applicationFilePath() and for the name inside AppDataLocation.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
