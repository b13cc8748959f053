#include "SoundPlayer.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

namespace {

// The sounds are played from memory by a thread of our own, which the
// program's end stops and waits for, a bounded while (endSounds). The
// toolkit's sound effects load their samples on a thread of the toolkit
// that nothing waits for: a quit right after a first play could end the
// process while that thread was still starting, and crash it.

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

// The audio output of one sound, played from memory.
class CWavOutput : public ISoundOutput {
public:
    explicit CWavOutput(const QString& resource) {
        QFile file(resource);
        // The sounds are the program's own resources, far below this.
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxFileBytes) {
            m_decoded = decodeWav(file.readAll(), &m_pcm);
        }
        m_reader.setBuffer(&m_pcm.samples);
        m_reader.open(QIODevice::ReadOnly);
    }
    ~CWavOutput() override {
        // Before the samples it reads: deleting the sound server's output
        // runs an event loop of its own.
        m_output.reset();
    }

    void restart() override {
        if (!m_decoded) {
            return;
        }
        if (!m_output) {
            // No sound server or sound card: no device, and no sound.
            const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
            if (device.isNull() || !device.isFormatSupported(m_pcm.format)) {
                return;
            }
            m_output = std::make_unique<QAudioOutput>(device, m_pcm.format);
        }
        m_output->stop();
        m_reader.seek(0);
        m_output->start(&m_reader);
        if (m_output->error() == QAudio::OpenError) {
            // The device went away: looked up again at the next play.
            m_output.reset();
        }
    }

    void stop() override {
        if (m_output) {
            m_output->stop();
        }
    }

private:
    static constexpr qint64 kMaxFileBytes = 16 << 20;
    bool m_decoded = false;
    CPcmSound m_pcm;
    QBuffer m_reader;
    std::unique_ptr<QAudioOutput> m_output;
};

// What the GUI thread last asked of one channel, taken by the sound thread.
// At most one event of a channel waits in the thread's queue: a burst of
// texts, or a thread that its output holds, piles nothing up.
struct CSoundRequest {
    enum Want { Play, Stop, Release };
    CSoundRequest(QString resource, SoundOutputFactory factory)
        : resource(std::move(resource)), factory(std::move(factory)) {}
    const QString resource;
    const SoundOutputFactory factory;
    std::mutex lock;
    Want want = Stop;
    bool posted = false;
};

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Since when the sound thread has been in a call of an output (steady
// milliseconds; 0: in none). A sound server that stops answering holds such
// a call, and the program's end waits for none for long.
std::atomic<qint64> g_outputCallSince{0};

template <typename Call>
void callOutput(Call&& call) {
    g_outputCallSince.store(std::max<qint64>(1, steadyMs()));
    call();
    g_outputCallSince.store(0);
}

// Lives on the sound thread: the output of each channel, and when its sound
// last started.
class CSoundOutputs : public QObject {
public:
    ~CSoundOutputs() override {
        // Each output goes while this is still whole.
        while (!m_sounds.empty()) {
            release(m_sounds.begin());
        }
    }

    void take(const std::shared_ptr<CSoundRequest>& request) {
        CSoundRequest::Want want;
        {
            std::lock_guard<std::mutex> hold(request->lock);
            want = request->want;
            request->posted = false;
        }
        auto it = m_sounds.find(request.get());
        if (want != CSoundRequest::Play) {
            if (it == m_sounds.end()) {
                return;
            }
            if (want == CSoundRequest::Release) {
                release(it);
                return;
            }
            it->second.later->stop();
            if (ISoundOutput* output = it->second.output.get()) {
                callOutput([output] { output->stop(); });
            }
            return;
        }
        if (it == m_sounds.end()) {
            it = m_sounds.emplace(request.get(), Sound()).first;
            Sound& sound = it->second;
            sound.request = request;
            callOutput([&sound] {
                sound.output = sound.request->factory
                                   ? sound.request->factory(sound.request->resource)
                                   : std::make_unique<CWavOutput>(sound.request->resource);
            });
            sound.later = std::make_unique<QTimer>();
            sound.later->setSingleShot(true);
            // A coarse timer may fire a little early.
            sound.later->setTimerType(Qt::PreciseTimer);
            const CSoundRequest* key = request.get();
            QObject::connect(sound.later.get(), &QTimer::timeout, this, [this, key] {
                const auto found = m_sounds.find(key);
                if (found != m_sounds.end()) {
                    restartWhenDue(found->second);
                }
            });
        }
        if (!it->second.later->isActive()) {
            restartWhenDue(it->second);
        }
    }

private:
    static constexpr qint64 kGapMs = kSoundRestartGap.count();
    struct Sound {
        std::shared_ptr<CSoundRequest> request;
        std::unique_ptr<ISoundOutput> output;
        QElapsedTimer started;
        std::unique_ptr<QTimer> later;
    };
    using Sounds = std::map<const CSoundRequest*, Sound>;

    // Restarts the sound, or once the gap since its last start has passed:
    // the last text of a burst is heard at the end of the gap.
    static void restartWhenDue(Sound& sound) {
        const qint64 since = sound.started.isValid() ? sound.started.elapsed() : kGapMs;
        if (since < kGapMs) {
            sound.later->start(int(kGapMs - since));
            return;
        }
        sound.started.start();
        if (ISoundOutput* output = sound.output.get()) {
            callOutput([output] { output->restart(); });
        }
    }

    void release(Sounds::iterator it) {
        Sound& sound = it->second;
        if (sound.later) {
            sound.later->stop();
        }
        callOutput([&sound] { sound.output.reset(); });
        m_sounds.erase(it);
    }

    Sounds m_sounds;
};

class CSoundThread : public QThread {
public:
    CSoundThread() {
        setObjectName(QStringLiteral("sound"));
        m_outputs = new CSoundOutputs;
        m_outputs->moveToThread(this);
    }

    void post(const std::shared_ptr<CSoundRequest>& request) {
        CSoundOutputs* outputs = m_outputs;
        QMetaObject::invokeMethod(
            outputs, [outputs, request] { outputs->take(request); }, Qt::QueuedConnection);
    }

protected:
    void run() override {
        exec();
        // The audio outputs end on the thread they worked on. What was
        // posted before the quit is dropped first: an output's end runs an
        // event loop, which would deliver it to outputs being deleted.
        QCoreApplication::removePostedEvents(m_outputs);
        delete m_outputs;
    }

private:
    CSoundOutputs* m_outputs;
};

QMutex g_threadLock;
CSoundThread* g_thread = nullptr;
bool g_ended = false;

// Added to the application's end, for programs that did not end their
// sounds themselves.
void endSoundsAsTheApplicationEnds() {
    endSounds();
}

class CAudioChannel : public ISoundChannel {
public:
    CAudioChannel(QString resource, SoundOutputFactory factory)
        : m_request(std::make_shared<CSoundRequest>(std::move(resource), std::move(factory))) {}
    ~CAudioChannel() override { ask(CSoundRequest::Release); }
    void stop() override { ask(CSoundRequest::Stop); }
    void play() override { ask(CSoundRequest::Play); }
    // The output's restart stops the sound first: a stop of its own would
    // reach it apart from the play now and then, and cut the sound.
    void restart() override { ask(CSoundRequest::Play); }

private:
    // The thread starts with the first play; none without an application or
    // once the end of the sounds has begun.
    void ask(CSoundRequest::Want want) {
        QMutexLocker hold(&g_threadLock);
        if (!g_thread && want == CSoundRequest::Play && !g_ended && QCoreApplication::instance()) {
            g_thread = new CSoundThread;
            qAddPostRoutine(endSoundsAsTheApplicationEnds);
            g_thread->start();
        }
        if (!g_thread) {
            return;
        }
        {
            std::lock_guard<std::mutex> request(m_request->lock);
            m_request->want = want;
            if (m_request->posted) {
                return;
            }
            m_request->posted = true;
        }
        g_thread->post(m_request);
    }

    std::shared_ptr<CSoundRequest> m_request;
};

SoundChannelFactory& factory() {
    static SoundChannelFactory f;
    return f;
}

SoundOutputFactory& outputFactory() {
    static SoundOutputFactory f;
    return f;
}

std::unique_ptr<ISoundChannel> makeChannel(const QString& resource) {
    if (factory()) {
        return factory()(resource);
    }
    return std::make_unique<CAudioChannel>(resource, outputFactory());
}

}  // namespace

void setSoundChannelFactory(SoundChannelFactory f) {
    factory() = std::move(f);
}

void setSoundOutputFactory(SoundOutputFactory f) {
    outputFactory() = std::move(f);
}

bool endSounds() {
    CSoundThread* thread;
    {
        QMutexLocker hold(&g_threadLock);
        g_ended = true;
        thread = g_thread;
        g_thread = nullptr;
    }
    if (!thread) {
        return true;
    }
    thread->quit();
    const qint64 bound = kSoundEndBound.count();
    const qint64 asked = steadyMs();
    while (!thread->wait(20)) {
        // A thread only slow to end (a busy machine) is waited for; one in a
        // call of its output is not, past the bound.
        const qint64 since = g_outputCallSince.load();
        const qint64 now = steadyMs();
        if (since != 0 && (now - since >= bound || now - asked >= bound)) {
            // Left behind: its object is never deleted, as the thread runs.
            return false;
        }
    }
    delete thread;
    return true;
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
        m_message->restart();
    }
}

void CSoundPlayer::playShake() {
    if (m_shake) {
        m_shake->restart();
    }
}
