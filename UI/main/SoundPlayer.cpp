#include "SoundPlayer.h"

#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace {

// QSoundEffect plays uncompressed WAV without blocking; with no audio
// output it stays silent and reports the failure through its status only.
class CSoundEffectChannel : public ISoundChannel {
public:
    explicit CSoundEffectChannel(const QString& resource) : m_effect(new QSoundEffect) {
        // ":/sound/x.wav" as the resource URL "qrc:/sound/x.wav".
        m_effect->setSource(QUrl(QStringLiteral("qrc") + resource));
    }
    ~CSoundEffectChannel() override {
        if (m_effect) {
            m_effect->stop();
            // A sound may still be finishing in the audio thread.
            m_effect->deleteLater();
        }
    }
    void stop() override {
        if (m_effect) {
            m_effect->stop();
        }
    }
    void play() override {
        if (m_effect) {
            m_effect->play();
        }
    }

private:
    QPointer<QSoundEffect> m_effect;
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
