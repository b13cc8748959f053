"""The two notification sounds, written as uncompressed PCM WAV files.

msg.wav: a short two-note chime, about 0.66 s, mono, 8 bit, 22050 Hz.
shake.wav: a rattling buzz, about 7.7 s, stereo, 16 bit, 11025 Hz; the left
and right channels rattle out of step so the shake feels like it moves.
"""
import math
import os
import struct
import wave


def _write(path, channels, sample_width, rate, frames):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(sample_width)
        w.setframerate(rate)
        w.writeframes(frames)


def message_sound(path):
    rate = 22050
    count = int(0.66 * rate)
    notes = ((0.0, 880.0), (0.16, 1318.5))  # start time, frequency
    out = bytearray()
    for i in range(count):
        t = i / rate
        value = 0.0
        for start, freq in notes:
            if t >= start:
                age = t - start
                value += 0.45 * math.exp(-age * 7.0) * math.sin(2 * math.pi * freq * age)
        # 8-bit WAV samples are unsigned with 128 as silence.
        out.append(max(0, min(255, int(round(128 + 127 * value)))))
    _write(path, 1, 1, rate, bytes(out))


def shake_sound(path):
    rate = 11025
    count = int(7.7 * rate)
    out = bytearray()
    for i in range(count):
        t = i / rate
        fade = min(1.0, t / 0.05, (7.7 - t) / 0.3)
        frame = []
        for phase in (0.0, 0.5):
            # 8 rattles a second, each a decaying low buzz.
            beat = (t * 8.0 + phase) % 1.0
            env = math.exp(-beat * 6.0)
            buzz = math.sin(2 * math.pi * 110 * t) + 0.5 * math.sin(2 * math.pi * 220 * t)
            frame.append(int(max(-1.0, min(1.0, 0.4 * env * buzz * fade)) * 32767))
        out += struct.pack("<hh", *frame)
    _write(path, 2, 2, rate, bytes(out))


def write_sound_resources(out):
    folder = os.path.join(out, "sound")
    message_sound(os.path.join(folder, "msg.wav"))
    shake_sound(os.path.join(folder, "shake.wav"))
