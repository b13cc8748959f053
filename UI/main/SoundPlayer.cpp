#include "SoundPlayer.h"

#include <QHash>
#include <QSoundEffect>
#include <QUrl>

namespace {

// QSoundEffect plays uncompressed WAV without blocking; with no audio
// output it stays silent and reports the failure through its status only.
//
// Qt 5's sample cache can block for good when an effect is deleted while its
// sample is still loading, so an effect is made on the first play of its
// sound and then kept for the rest of the process, shared by the players
// (there is one main window at a time).
QSoundEffect* sharedEffect(const QString& resource) {
    // Never destroyed, so the effects stay reachable to the end.
    static auto* const effects = new QHash<QString, QSoundEffect*>;
    QSoundEffect*& effect = (*effects)[resource];
    if (!effect) {
        effect = new QSoundEffect;
        // ":/sound/x.wav" as the resource URL "qrc:/sound/x.wav".
        effect->setSource(QUrl(QStringLiteral("qrc") + resource));
    }
    return effect;
}

class CSoundEffectChannel : public ISoundChannel {
public:
    explicit CSoundEffectChannel(QString resource) : m_resource(std::move(resource)) {}
    ~CSoundEffectChannel() override { stop(); }
    void stop() override {
        if (m_played) {
            sharedEffect(m_resource)->stop();
        }
    }
    void play() override {
        m_played = true;
        sharedEffect(m_resource)->play();
    }

private:
    QString m_resource;
    bool m_played = false;
};

SoundChannelFactory& factory() {
    static SoundChannelFactory f;
    return f;
}

std::unique_ptr<ISoundChannel> makeChannel(const QString& resource) {
    if (factory()) {
        return factory()(resource);
    }
    return std::make_unique<CSoundEffectChannel>(resource);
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
