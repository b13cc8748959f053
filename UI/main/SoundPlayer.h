#pragma once
// The client's two notification sounds: the message sound and the shake
// sound. Each play restarts its own sound from the beginning; the two may
// sound together.
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// One sound that can be stopped and started again: the seam between the
// player and the audio output, so tests can count what is played.
class ISoundChannel {
public:
    virtual ~ISoundChannel() = default;
    virtual void stop() = 0;
    virtual void play() = 0;
    // The sound from its beginning: stopped, then played, as one request.
    virtual void restart() {
        stop();
        play();
    }
};

// Makes the channel for a resource path (":/sound/msg.wav").
using SoundChannelFactory = std::function<std::unique_ptr<ISoundChannel>(const QString& resource)>;
// For tests: how later players make their channels; an empty factory brings
// back the audio output (played from memory on the program's sound thread,
// which the program's end stops and waits for).
void setSoundChannelFactory(SoundChannelFactory factory);

// The audio output of one sound of one player, made, used and deleted on the
// sound thread only: the seam between that thread and the sound server, so
// tests can hold it as a sound server that stops answering holds it.
class ISoundOutput {
public:
    virtual ~ISoundOutput() = default;
    // Plays the sound from its beginning, cutting what still sounds of it.
    virtual void restart() = 0;
    virtual void stop() = 0;
};
using SoundOutputFactory = std::function<std::unique_ptr<ISoundOutput>(const QString& resource)>;
// For tests: the outputs of players made from then on; an empty factory
// brings back the audio output.
void setSoundOutputFactory(SoundOutputFactory factory);

// A sound restarts at most once in this time: a burst of texts plays it a
// few times a second, the last restart after the burst's last text.
constexpr std::chrono::milliseconds kSoundRestartGap{250};
// A call of the audio output that the sound server holds is waited for this
// long at most by the program's end.
constexpr std::chrono::milliseconds kSoundEndBound{1000};

// The program's end, in the GUI thread: no sound plays from here on; the
// sound thread is stopped and waited for, but no longer than kSoundEndBound
// past the call while a call of its output is going (a sound server that
// stops answering holds it for good). False when the thread is left behind
// in such a call: nothing of the program's end may run under it, the caller
// ends the process.
bool endSounds();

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
