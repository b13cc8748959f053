// The notification sounds: what each play stops and starts (through a
// counting channel), the real audio output never blocking without a sound
// card, and the two bundled WAV files in the formats the player expects.
#include <QTest>

#include <QElapsedTimer>
#include <QFile>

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
    void cleanup() { setSoundChannelFactory({}); }

    void playsRestartOwnSoundOnly_data();
    void playsRestartOwnSoundOnly();
    void lifecycleOrder();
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
