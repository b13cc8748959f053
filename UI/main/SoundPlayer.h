#pragma once
// The client's two notification sounds: the message sound and the shake
// sound. Each play restarts its own sound from the beginning; the two may
// sound together.
#include <QString>

#include <functional>
#include <memory>

// One sound that can be stopped and started again: the seam between the
// player and the audio output, so tests can count what is played.
class ISoundChannel {
public:
    virtual ~ISoundChannel() = default;
    virtual void stop() = 0;
    virtual void play() = 0;
};

// Makes the channel for a resource path (":/sound/msg.wav").
using SoundChannelFactory = std::function<std::unique_ptr<ISoundChannel>(const QString& resource)>;
// For tests: how later players make their channels; an empty factory brings
// back the audio output (played from memory on the program's sound thread,
// which the application's end stops and waits for).
void setSoundChannelFactory(SoundChannelFactory factory);

class CSoundPlayer {
public:
    CSoundPlayer();
    ~CSoundPlayer();
    CSoundPlayer(const CSoundPlayer&) = delete;
    CSoundPlayer& operator=(const CSoundPlayer&) = delete;

    void playMessage();
    void playShake();

private:
    std::unique_ptr<ISoundChannel> m_message;
    std::unique_ptr<ISoundChannel> m_shake;
};
