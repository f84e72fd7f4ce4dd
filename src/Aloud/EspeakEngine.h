#pragma once

// The speech engine on libespeak-ng, playing through the machine's sound device.

#include "Aloud/SpeechEngine.h"

#include <mutex>

class EspeakEngine : public SpeechEngine {
public:
    // Starts espeak-ng and checks that it can open the sound device: espeak-ng lists its voices on a machine without
    // sound too, so only this check tells a working engine from a mute one. The library's own error chatter is kept
    // off the program's output. espeak-ng is one per process: at most one engine lives at a time; a failed
    // start may be tried again.
    static Result<std::unique_ptr<SpeechEngine>> start();
    ~EspeakEngine() override;

    QList<Voice> voices() const override;
    void set_rate(int words_per_minute) override;
    void set_volume(double volume) override;
    Status set_voice(const QString& id) override;
    Status speak_and_wait(const QString& text) override;

private:
    EspeakEngine() = default;

    mutable std::mutex mutex_;
};
