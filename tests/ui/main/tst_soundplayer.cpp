// The notification sounds: what each play stops and starts (through a
// counting channel), how often a burst of texts restarts the audio output
// (through outputs that note their calls on the sound thread), the real
// audio output never blocking without a sound card, and the two bundled WAV
// files in the formats the player expects.
#include <QTest>

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTimer>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "UI/main/SoundPlayer.h"

namespace {

// Every channel writes "<file>:<call>" into one shared log.
class CLoggingChannel : public ISoundChannel {
public:
    CLoggingChannel(QString name, QStringList* log) : m_name(std::move(name)), m_log(log) {
        m_log->append(m_name + ":create");
    }
    ~CLoggingChannel() override { m_log->append(m_name + ":delete"); }
    void stop() override { m_log->append(m_name + ":stop"); }
    void play() override { m_log->append(m_name + ":play"); }

private:
    QString m_name;
    QStringList* m_log;
};

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The restarts of the outputs, by file, with when they came (steady ms);
// written on the sound thread.
class CRestarts {
public:
    void add(const QString& file) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_at[file].push_back(steadyMs());
    }
    std::vector<qint64> of(const QString& file) {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_at[file];
    }

private:
    std::mutex m_lock;
    QHash<QString, std::vector<qint64>> m_at;
};

class CNotingOutput : public ISoundOutput {
public:
    CNotingOutput(QString file, std::shared_ptr<CRestarts> restarts)
        : m_file(std::move(file)), m_restarts(std::move(restarts)) {}
    void restart() override { m_restarts->add(m_file); }
    void stop() override {}

private:
    QString m_file;
    // An output outlives its player by a while: the sound thread ends it.
    std::shared_ptr<CRestarts> m_restarts;
};

quint32 le32(const QByteArray& b, int at) {
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 |
           quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}
quint16 le16(const QByteArray& b, int at) {
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

}  // namespace

class TestSoundPlayer : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        setSoundChannelFactory({});
        setSoundOutputFactory({});
    }

    void playsRestartOwnSoundOnly_data();
    void playsRestartOwnSoundOnly();
    void lifecycleOrder();
    void burstRestartsTheOutputAFewTimesASecond_data();
    void burstRestartsTheOutputAFewTimesASecond();
    void realOutputDoesNotBlock();
    void bundledFiles_data();
    void bundledFiles();
};

void TestSoundPlayer::playsRestartOwnSoundOnly_data() {
    QTest::addColumn<QString>("calls");  // m = playMessage, s = playShake
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("message") << "m" << QStringList{"msg.wav:stop", "msg.wav:play"};
    QTest::newRow("shake") << "s" << QStringList{"shake.wav:stop", "shake.wav:play"};
    // Two messages in a row: the second restarts the sound instead of overlapping.
    QTest::newRow("two messages") << "mm"
                                  << QStringList{"msg.wav:stop", "msg.wav:play", "msg.wav:stop",
                                                 "msg.wav:play"};
    // A shake while the message sound plays leaves the message sound alone.
    QTest::newRow("shake during message")
        << "ms" << QStringList{"msg.wav:stop", "msg.wav:play", "shake.wav:stop", "shake.wav:play"};
}

void TestSoundPlayer::playsRestartOwnSoundOnly() {
    QFETCH(QString, calls);
    QFETCH(QStringList, expected);
    QStringList log;
    setSoundChannelFactory([&log](const QString& resource) {
        return std::make_unique<CLoggingChannel>(resource.section('/', -1), &log);
    });
    CSoundPlayer player;
    log.clear();
    for (QChar c : calls) {
        c == 'm' ? player.playMessage() : player.playShake();
    }
    QCOMPARE(log, expected);
}

void TestSoundPlayer::lifecycleOrder() {
    QStringList log;
    QStringList resources;
    setSoundChannelFactory([&](const QString& resource) {
        resources << resource;
        return std::make_unique<CLoggingChannel>(resource.section('/', -1), &log);
    });
    {
        CSoundPlayer player;
        QCOMPARE(resources, (QStringList{":/sound/msg.wav", ":/sound/shake.wav"}));
    }
    QCOMPARE(log, (QStringList{"msg.wav:create", "shake.wav:create", "msg.wav:delete",
                               "shake.wav:delete"}));
}

// A text every 10 ms for a second and a half, each playing its sound
// (stopped, then played): each sound's output restarts at most once in
// kSoundRestartGap, and once more after the burst's last text, so that
// text is heard. A shake among the messages is not held back by them.
void TestSoundPlayer::burstRestartsTheOutputAFewTimesASecond_data() {
    QTest::addColumn<QString>("calls");  // at each text: m = playMessage, s = playShake
    QTest::newRow("messages") << "m";
    QTest::newRow("shakes") << "s";
    QTest::newRow("messages and shakes") << "ms";
}

void TestSoundPlayer::burstRestartsTheOutputAFewTimesASecond() {
    QFETCH(QString, calls);
    auto restarts = std::make_shared<CRestarts>();
    setSoundOutputFactory([restarts](const QString& resource) {
        return std::make_unique<CNotingOutput>(resource.section('/', -1), restarts);
    });
    constexpr int kTexts = 150;
    CSoundPlayer player;
    int texts = 0;
    qint64 lastText = 0;
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, [&] {
        lastText = steadyMs();
        for (QChar c : calls) {
            c == 'm' ? player.playMessage() : player.playShake();
        }
        if (++texts == kTexts) {
            tick.stop();
        }
    });
    tick.start();
    QTRY_COMPARE_WITH_TIMEOUT(texts, kTexts, 120000);
    const qint64 gap = kSoundRestartGap.count();
    for (const QString& file : {QStringLiteral("msg.wav"), QStringLiteral("shake.wav")}) {
        if (!calls.contains(file.at(0))) {
            QVERIFY(restarts->of(file).empty());
            continue;
        }
        // The restart after the last text.
        QTRY_VERIFY_WITH_TIMEOUT(
            !restarts->of(file).empty() && restarts->of(file).back() >= lastText, 30000);
        const std::vector<qint64> at = restarts->of(file);
        qInfo("%s: %d restarts for %d texts", qPrintable(file), int(at.size()), kTexts);
        for (size_t i = 1; i < at.size(); ++i) {
            // Both clocks count whole milliseconds.
            QVERIFY2(at[i] - at[i - 1] >= gap - 2,
                     qPrintable(QStringLiteral("%1: restart %2 came %3 ms after the one before")
                                    .arg(file)
                                    .arg(i)
                                    .arg(at[i] - at[i - 1])));
        }
    }
}

// The test machines have no sound card: playing must come back at once and
// leave the player usable.
void TestSoundPlayer::realOutputDoesNotBlock() {
    QElapsedTimer timer;
    timer.start();
    {
        CSoundPlayer player;
        player.playMessage();
        player.playShake();
        player.playMessage();
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
}

void TestSoundPlayer::bundledFiles_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("seconds");
    QTest::newRow("message") << ":/sound/msg.wav" << 1 << 8 << 22050 << 0.66;
    QTest::newRow("shake") << ":/sound/shake.wav" << 2 << 16 << 11025 << 7.7;
}

void TestSoundPlayer::bundledFiles() {
    QFETCH(QString, path);
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(int, rate);
    QFETCH(double, seconds);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray wav = file.readAll();
    QVERIFY(wav.size() > 44);
    QCOMPARE(wav.mid(0, 4), QByteArray("RIFF"));
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(int(le16(wav, 20)), 1);  // uncompressed PCM
    QCOMPARE(int(le16(wav, 22)), channels);
    QCOMPARE(int(le32(wav, 24)), rate);
    QCOMPARE(int(le16(wav, 34)), bits);
    QCOMPARE(wav.mid(36, 4), QByteArray("data"));
    const double length = double(le32(wav, 40)) / (rate * channels * bits / 8);
    QVERIFY2(qAbs(length - seconds) < 0.05, qPrintable(QString::number(length)));
}

QTEST_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
