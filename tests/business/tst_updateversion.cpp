// The update check against the test server: versions compared part by part,
// the installer address with its mirror range and fallback, the worker's
// description call and download (an installer already there, a mirror, the
// fallback, an address that is no web address, a failed download), "data"
// null or missing, a refused answer, a second "newest" during a download, and
// an installer that is never executable.
#include <QTest>

#include <QDir>
#include <QFile>
#include <memory>

#include "ModuleTestSupport.h"
#include "Orvel/business/UpdateVersion.h"
#include "PeerServices.h"

class TestUpdateVersion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_registry = startLoggedIn(m_peer, m_ui, m_probe);
        QVERIFY2(m_registry, qPrintable(m_peer.errorString()));
        m_update = m_registry->updateVersion();
        QVERIFY(m_update);
        // The login asked; the server's own version is older than ours.
        QVERIFY(m_peer.waitForRequest(QStringLiteral("newest"), 5000));
        QCOMPARE(socketLines(m_peer, QStringLiteral("newest"))[0].message.value("data").toObject(),
                 (QJsonObject{{"deviceType", "pc-windows"}}));
    }

    void cleanupTestCase() { m_registry->dispatchCommand(makeCommand(IC_logout)); }

    void init() {
        // The previous test's worker is done and all it posted delivered.
        QTRY_COMPARE_WITH_TIMEOUT(m_update->runningThreads(), 0, 30000);
        QVERIFY(flushUi(*m_ui));
        QDir updates(toQString(CDataManager::instance()->config.paths.updateDir));
        for (const QString& name : updates.entryList(QDir::Files | QDir::Hidden)) {
            QVERIFY(updates.remove(name));
        }
    }

    void cleanup() {
        m_peer.clearScript();
        m_peer.services()->setNewest(QStringLiteral("1.0.0.0"), QString());
    }

    // The installer address rule on its own.
    void mirrorUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<uint>("pick");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first of twelve") << "http://m[01-12].x/a.exe" << 0u << "http://m01.x/a.exe";
        QTest::newRow("last of twelve") << "http://m[01-12].x/a.exe" << 11u << "http://m12.x/a.exe";
        QTest::newRow("pick wraps") << "http://m[01-12].x/a.exe" << 12u << "http://m01.x/a.exe";
        QTest::newRow("single digits get a zero") << "http://m[3-12]/a" << 0u << "http://m03/a";
        QTest::newRow("every occurrence replaced")
            << "http://m[8-10]/[8-10].exe" << 2u << "http://m10/10.exe";
        QTest::newRow("equal numbers fall back") << "http://m[05-05]/a" << 0u << "FALLBACK";
        QTest::newRow("descending numbers fall back") << "http://m[09-02]/a" << 0u << "FALLBACK";
        QTest::newRow("no range: as it stands") << "http://x/a.exe" << 7u << "http://x/a.exe";
        QTest::newRow("empty: fallback") << "" << 0u << "FALLBACK";
        QTest::newRow("] before [: as it stands")
            << "http://x/]a[01-02" << 0u << "http://x/]a[01-02";
    }
    void mirrorUrl() {
        QFETCH(QString, url);
        QFETCH(uint, pick);
        QFETCH(QString, expected);
        QCOMPARE(toQString(CUpdateVersion::mirrorUrl(toUnicode(url), L"FALLBACK", pick)), expected);
    }

    // Which announced versions count as newer than 2.0.2.2.
    void announcedVersion_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("newer");
        QTest::newRow("parts compare as numbers") << "2.0.2.10" << true;
        QTest::newRow("equal") << "2.0.2.2" << false;
        QTest::newRow("older") << "2.0.1.9" << false;
        QTest::newRow("shorter padded with 0") << "2.0.3" << true;
    }
    void announcedVersion() {
        QFETCH(QString, version);
        QFETCH(bool, newer);
        // The installer is there already, so a newer one is told at once.
        if (newer) {
            QVERIFY(writeInstaller(version));
        }
        const std::size_t firstEvent = m_ui->events.size();
        const int from = m_peer.receivedCount();
        pushNewest(QJsonObject{{"newest", version}, {"url", ""}});
        UnicodeString newest, description, path;
        QTRY_COMPARE_WITH_TIMEOUT(toQString(info(newest, description, path)), version, 30000);
        QCOMPARE(m_update->getUpdateInfo(newest, description, path), newer);
        if (newer) {
            QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_NEW_VERSION, firstEvent).size(),
                                      std::size_t(1), 30000);
            // Told right after the description, without fetching it again.
            QCOMPARE(httpLines(m_peer, "client/description.do", from).size(), 1);
            QVERIFY(httpLines(m_peer, "client/download.do", from).isEmpty());
        }
    }

    // The whole road: description, download from the fallback address,
    // event 38 once the file is complete.
    void downloadFromFallback() {
        m_peer.services()->setNewest(QStringLiteral("2.1.0.0"), QString());
        m_peer.services()->setDescription(QStringLiteral("2.1.0.0"), QStringLiteral("新版说明"));
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        m_update->requestNewest();
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_NEW_VERSION, firstEvent).size(), std::size_t(1),
                                  30000);
        const QList<CPeerLine> described = httpLines(m_peer, "client/description.do", from);
        QCOMPARE(described.size(), 1);
        QCOMPARE(described[0].message,
                 (QJsonObject{{"type", "pc-windows"}, {"version", "2.1.0.0"}}));
        const QList<CPeerLine> fetched = httpLines(m_peer, "client/download.do", from);
        QCOMPARE(fetched.size(), 1);
        QCOMPARE(fetched[0].message.value("type").toString(), QStringLiteral("pc-windows"));
        QCOMPARE(fetched[0].message.value("version").toString(), QStringLiteral("2.1.0.0"));
        QCOMPARE(fetched[0].userId, QStringLiteral("u1001"));

        UnicodeString newest, description, path;
        QVERIFY(m_update->getUpdateInfo(newest, description, path));
        QCOMPARE(toQString(description), QStringLiteral("新版说明"));
        QCOMPARE(toQString(path), updateDir() + QStringLiteral("2.1.0.0.exe"));
        QFile installer(toQString(path));
        QVERIFY(installer.open(QIODevice::ReadOnly));
        QCOMPARE(installer.readAll(), CPeerServices::installerBytes(QStringLiteral("2.1.0.0")));
        const QFile::Permissions exec =
            QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
        QCOMPARE(installer.permissions() & exec, QFile::Permissions());
        QVERIFY(!QFile::exists(toQString(path) + QStringLiteral(".qirotemp")));
    }

    // The announced address with a range: one of its mirrors.
    void downloadFromMirror() {
        const QString url =
            QStringLiteral("http://127.0.0.1:%1/mirror/[01-03]/2.2.0.0.exe").arg(m_peer.httpPort());
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        pushNewest(QJsonObject{{"newest", "2.2.0.0"}, {"url", url}});
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_NEW_VERSION, firstEvent).size(), std::size_t(1),
                                  30000);
        const QList<CPeerLine> hits = httpLines(m_peer, QStringLiteral("mirror"), from);
        QCOMPARE(hits.size(), 1);
        QVERIFY((QStringList{"01", "02", "03"}).contains(hits[0].message.value("n").toString()));
        QVERIFY(httpLines(m_peer, "client/download.do", from).isEmpty());
        QVERIFY(QFile::exists(updateDir() + QStringLiteral("2.2.0.0.exe")));
    }

    // No download, no event: an address that is no web address, a failed
    // download.
    void noInstaller_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("not a web address") << "file:///etc/[01-02]passwd";
        QTest::newRow("not found") << "http://127.0.0.1:%1/nothing-here.exe";
    }
    void noInstaller() {
        QFETCH(QString, url);
        const std::size_t firstEvent = m_ui->events.size();
        const int from = m_peer.receivedCount();
        pushNewest(QJsonObject{{"newest", "2.3.0.0"},
                               {"url", url.contains("%1") ? url.arg(m_peer.httpPort()) : url}});
        QVERIFY(
            m_peer.waitForRequest(QStringLiteral("client/description.do"), 5000, nullptr, from));
        QTRY_COMPARE_WITH_TIMEOUT(m_update->runningThreads(), 0, 30000);
        QVERIFY(flushUi(*m_ui));
        QVERIFY(m_ui->ofType(NT_NEW_VERSION, firstEvent).empty());
        QVERIFY(!QFile::exists(updateDir() + QStringLiteral("2.3.0.0.exe")));
    }

    // "data": null changes nothing; a push without "data" clears the version
    // and the flag; a refused answer changes nothing.
    void answersWithoutVersion() {
        QVERIFY(writeInstaller(QStringLiteral("2.4.0.0")));
        pushNewest(QJsonObject{{"newest", "2.4.0.0"}, {"url", ""}});
        UnicodeString newest, description, path;
        QTRY_COMPARE_WITH_TIMEOUT(toQString(info(newest, description, path)),
                                  QStringLiteral("2.4.0.0"), 30000);

        pushNewest(QJsonValue(QJsonValue::Null));
        m_peer.setHandler(QStringLiteral("newest"), [](const QJsonObject& request, const QString&) {
            return answerTo(request, QJsonValue(), QStringLiteral("0401"));
        });
        const int from = m_peer.receivedCount();
        m_update->requestNewest();
        QVERIFY(settleRequest(m_peer, *m_probe, *m_ui, QStringLiteral("newest"), from));
        QVERIFY(m_update->getUpdateInfo(newest, description, path));
        QCOMPARE(toQString(newest), QStringLiteral("2.4.0.0"));

        pushNewest(QJsonValue(QJsonValue::Undefined));
        QVERIFY(!m_update->getUpdateInfo(newest, description, path));
        QCOMPARE(toQString(newest), QString());
    }

    // A version that is no plain file name still names a file in the folder.
    void versionStaysInFolder() {
        pushNewest(QJsonObject{{"newest", "9.0/../../x"}, {"url", ""}});
        UnicodeString newest, description, path;
        QTRY_COMPARE_WITH_TIMEOUT(toQString(info(newest, description, path)),
                                  QStringLiteral("9.0/../../x"), 30000);
        QCOMPARE(QFileInfo(toQString(path)).absolutePath() + "/", updateDir());
        QTRY_COMPARE_WITH_TIMEOUT(m_update->runningThreads(), 0, 30000);
        QCOMPARE(QDir(updateDir()).entryList(QDir::Files).size(), 1);
    }

    // A second "newest" while the installer is downloading starts no second
    // worker: one download, one event 38.
    void secondNewestDuringDownload() {
        m_peer.services()->setNewest(QStringLiteral("2.5.0.0"), QString());
        m_peer.delayHttp(QStringLiteral("client/download.do"), 1500);
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        m_update->requestNewest();
        QVERIFY(
            m_peer.waitForRequest(QStringLiteral("client/description.do"), 5000, nullptr, from));
        QCOMPARE(m_update->runningThreads(), 1);
        pushNewest(QJsonObject{{"newest", "2.5.0.0"}, {"url", ""}});
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_NEW_VERSION, firstEvent).size(), std::size_t(1),
                                  30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_update->runningThreads(), 0, 30000);
        QVERIFY(flushUi(*m_ui));
        QCOMPARE(m_ui->ofType(NT_NEW_VERSION, firstEvent).size(), std::size_t(1));
        QCOMPARE(httpLines(m_peer, "client/download.do", from).size(), 1);
        QCOMPARE(httpLines(m_peer, "client/description.do", from).size(), 1);
    }

private:
    static QString updateDir() {
        return toQString(CDataManager::instance()->config.paths.updateDir);
    }

    static bool writeInstaller(const QString& version) {
        QFile file(updateDir() + version + QStringLiteral(".exe"));
        return file.open(QIODevice::WriteOnly) && file.write("MZ") == 2;
    }

    UnicodeString info(UnicodeString& newest, UnicodeString& description, UnicodeString& path) {
        m_update->getUpdateInfo(newest, description, path);
        return newest;
    }

    // A "newest" push; an undefined data leaves "data" out, and waits until it
    // has passed every module.
    void pushNewest(const QJsonValue& data) {
        QJsonObject envelope{{"type", "newest"},
                             {"action", "request"},
                             {"id", QStringLiteral("push-%1").arg(++m_pushes)}};
        if (!data.isUndefined()) {
            envelope.insert("data", data);
        }
        m_peer.pushEnvelope(QStringLiteral("u1001"), envelope);
        QVERIFY(m_probe->waitForId(envelope.value("id").toString()));
    }

    CPeerServer m_peer;
    CBusinessManager* m_registry = nullptr;
    CUpdateVersion* m_update = nullptr;
    std::unique_ptr<UiEventLog> m_ui;
    std::unique_ptr<BusProbe> m_probe;
    int m_pushes = 0;
};

QTEST_MAIN(TestUpdateVersion)
#include "tst_updateversion.moc"
