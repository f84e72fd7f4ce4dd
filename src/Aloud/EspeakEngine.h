#pragma once

// The speech engine on libespeak-ng, playing through the machine's sound device, or handing each spoken text's
// sound to the program instead (no sound device needed).

#include "Aloud/SpeechEngine.h"

#include <functional>
#include <mutex>
#include <vector>

// One text as the engine spoke it: the voice espeak-ng itself reported as current, and the sound as 16-bit mono
// samples at the engine's sample rate.
struct SpokenSound {
    QString text;
    QString voice_id;
    std::vector<short> samples;
};
using SpokenSoundSink = std::function<void(SpokenSound sound)>;

class EspeakEngine : public SpeechEngine {
public:
    // Starts espeak-ng and checks that it can open the sound device: espeak-ng lists its voices on a machine without
    // sound too, so only this check tells a working engine from a mute one. The library's own error chatter is kept
    // off the program's output. espeak-ng is one per process: at most one engine lives at a time; a failed
    // start may be tried again.
    static Result<std::unique_ptr<SpeechEngine>> start();
    // Starts espeak-ng synthesising into memory: speak_and_wait hands each text's sound to the sink, on the speaking
    // thread, before it returns, with the engine's lock held (so the sink must not call the engine). The same
    // one-engine-at-a-time rule holds.
    static Result<std::unique_ptr<SpeechEngine>> start_to_memory(SpokenSoundSink sink);
    ~EspeakEngine() override;

    QList<Voice> voices() const override;
    void set_rate(int words_per_minute) override;
    void set_volume(double volume) override;
    Status set_voice(const QString& id) override;
    Status speak_and_wait(const QString& text) override;

private:
    explicit EspeakEngine(SpokenSoundSink sink = {}) : sink_(std::move(sink)) {}
    static Result<std::unique_ptr<SpeechEngine>> start_with(Status (*open_output)(), SpokenSoundSink sink);

    mutable std::mutex mutex_;
    const SpokenSoundSink sink_; // empty when the sound goes to the device
};
