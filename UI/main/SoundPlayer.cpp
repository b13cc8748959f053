#include "SoundPlayer.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>

#include <utility>

namespace {

// The sounds are played from memory by a thread of our own, which the
// application's end stops and waits for. The toolkit's sound effects load
// their samples on a thread of the toolkit that nothing waits for: a quit
// right after a first play could end the process while that thread was still
// starting, and crash it.

// What a WAV file holds: uncompressed PCM, 8 or 16 bit, one or two channels.
struct CPcmSound {
    QAudioFormat format;
    QByteArray samples;
};

quint32 le32(const QByteArray& b, int at) {
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 |
           quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}
quint16 le16(const QByteArray& b, int at) {
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

// Walks the RIFF chunks for "fmt " and "data"; false for anything else than
// the PCM the sounds are made of (the data chunk is cut to what the file has).
bool decodeWav(const QByteArray& wav, CPcmSound* sound) {
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") {
        return false;
    }
    bool haveFormat = false;
    qint64 at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(int(at), 4);
        const qint64 size = le32(wav, int(at) + 4);
        const qint64 body = at + 8;
        const qint64 available = qMin<qint64>(size, wav.size() - body);
        if (id == "fmt " && available >= 16) {
            const int tag = le16(wav, int(body));
            const int channels = le16(wav, int(body) + 2);
            const int rate = int(le32(wav, int(body) + 4));
            const int bits = le16(wav, int(body) + 14);
            if (tag != 1 || channels < 1 || channels > 2 || rate < 1000 || rate > 192000 ||
                (bits != 8 && bits != 16)) {
                return false;
            }
            sound->format.setCodec(QStringLiteral("audio/pcm"));
            sound->format.setSampleRate(rate);
            sound->format.setChannelCount(channels);
            sound->format.setSampleSize(bits);
            sound->format.setByteOrder(QAudioFormat::LittleEndian);
            sound->format.setSampleType(bits == 8 ? QAudioFormat::UnSignedInt
                                                  : QAudioFormat::SignedInt);
            haveFormat = true;
        } else if (id == "data" && haveFormat) {
            const int frame = sound->format.bytesPerFrame();
            sound->samples = wav.mid(int(body), int(available - available % frame));
            return !sound->samples.isEmpty();
        }
        // Chunks are padded to an even size.
        at = body + size + (size & 1);
    }
    return false;
}

// Lives on the sound thread: each sound's samples and its audio output.
class CSoundOutputs : public QObject {
public:
    ~CSoundOutputs() override {
        // Each output goes while this is still whole: deleting the sound
        // server's output runs an event loop of its own.
        for (Sound& sound : m_sounds) {
            delete sound.output;
            sound.output = nullptr;
        }
    }

    void play(const QString& resource) {
        Sound& sound = m_sounds[resource];
        if (!sound.loaded) {
            sound.loaded = true;
            QFile file(resource);
            // The sounds are the program's own resources, far below this.
            if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxFileBytes) {
                sound.decoded = decodeWav(file.readAll(), &sound.pcm);
            }
        }
        if (!sound.decoded) {
            return;
        }
        if (!sound.output) {
            // No sound server or sound card: no device, and no sound.
            const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
            if (device.isNull() || !device.isFormatSupported(sound.pcm.format)) {
                return;
            }
            sound.output = new QAudioOutput(device, sound.pcm.format, this);
            sound.reader = new QBuffer(&sound.pcm.samples, this);
            sound.reader->open(QIODevice::ReadOnly);
        }
        sound.output->stop();
        sound.reader->seek(0);
        sound.output->start(sound.reader);
        if (sound.output->error() == QAudio::OpenError) {
            // The device went away: looked up again at the next play.
            delete sound.output;
            sound.output = nullptr;
        }
    }

    void stop(const QString& resource) {
        const auto it = m_sounds.find(resource);
        if (it != m_sounds.end() && it->output) {
            it->output->stop();
        }
    }

private:
    static constexpr qint64 kMaxFileBytes = 16 << 20;
    struct Sound {
        bool loaded = false;
        bool decoded = false;
        CPcmSound pcm;
        QAudioOutput* output = nullptr;
        QBuffer* reader = nullptr;
    };
    QHash<QString, Sound> m_sounds;
};

class CSoundThread : public QThread {
public:
    CSoundThread() {
        setObjectName(QStringLiteral("sound"));
        m_outputs = new CSoundOutputs;
        m_outputs->moveToThread(this);
    }

    void post(const QString& resource, bool play) {
        CSoundOutputs* outputs = m_outputs;
        QMetaObject::invokeMethod(
            outputs,
            [outputs, resource, play] { play ? outputs->play(resource) : outputs->stop(resource); },
            Qt::QueuedConnection);
    }

protected:
    void run() override {
        exec();
        // The audio outputs end on the thread they worked on. Plays and stops
        // posted before the quit are dropped first: an output's end runs an
        // event loop, which would deliver them to outputs being deleted.
        QCoreApplication::removePostedEvents(m_outputs);
        delete m_outputs;
    }

private:
    CSoundOutputs* m_outputs;
};

QMutex g_threadLock;
CSoundThread* g_thread = nullptr;
bool g_ended = false;

// Added to the application's end: nothing of the sounds runs past it.
void endSoundThread() {
    CSoundThread* thread;
    {
        QMutexLocker hold(&g_threadLock);
        g_ended = true;
        thread = g_thread;
        g_thread = nullptr;
    }
    if (thread) {
        thread->quit();
        thread->wait();
        delete thread;
    }
}

class CAudioChannel : public ISoundChannel {
public:
    explicit CAudioChannel(QString resource) : m_resource(std::move(resource)) {}
    ~CAudioChannel() override { stop(); }
    void stop() override {
        QMutexLocker hold(&g_threadLock);
        if (g_thread) {
            g_thread->post(m_resource, false);
        }
    }
    // The thread starts with the first play; none without an application or
    // once its end has begun.
    void play() override {
        QMutexLocker hold(&g_threadLock);
        if (!g_thread && !g_ended && QCoreApplication::instance()) {
            g_thread = new CSoundThread;
            qAddPostRoutine(endSoundThread);
            g_thread->start();
        }
        if (g_thread) {
            g_thread->post(m_resource, true);
        }
    }

private:
    QString m_resource;
};

SoundChannelFactory& factory() {
    static SoundChannelFactory f;
    return f;
}

std::unique_ptr<ISoundChannel> makeChannel(const QString& resource) {
    if (factory()) {
        return factory()(resource);
    }
    return std::make_unique<CAudioChannel>(resource);
}

}  // namespace

void setSoundChannelFactory(SoundChannelFactory f) {
    factory() = std::move(f);
}

CSoundPlayer::CSoundPlayer()
    : m_message(makeChannel(QStringLiteral(":/sound/msg.wav"))),
      m_shake(makeChannel(QStringLiteral(":/sound/shake.wav"))) {}

CSoundPlayer::~CSoundPlayer() {
    m_message.reset();
    m_shake.reset();
}

void CSoundPlayer::playMessage() {
    if (m_message) {
        m_message->stop();
        m_message->play();
    }
}

void CSoundPlayer::playShake() {
    if (m_shake) {
        m_shake->stop();
        m_shake->play();
    }
}
