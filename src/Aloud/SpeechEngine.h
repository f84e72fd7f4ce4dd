#pragma once

// The platform's text-to-speech engine as the program uses it: its voices, rate, volume and voice choice, and
// speaking a text while the caller waits.

#include "Util/Result.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct Voice {
    QString name; // shown to the user and stored in the settings
    QString id;   // what set_voice takes

    bool operator==(const Voice& other) const { return name == other.name && id == other.id; }
};

class SpeechEngine {
public:
    SpeechEngine() = default;
    virtual ~SpeechEngine() = default;
    SpeechEngine(const SpeechEngine&) = delete;
    SpeechEngine& operator=(const SpeechEngine&) = delete;

    // The engine's voices in its own order.
    virtual QList<Voice> voices() const = 0;
    // Words per minute; 200 is the normal rate.
    virtual void set_rate(int words_per_minute) = 0;
    // 0 is silent, 1 the normal (loudest) volume.
    virtual void set_volume(double volume) = 0;
    // Selects a voice by its id; a failure leaves the voice as it was.
    virtual Status set_voice(const QString& id) = 0;
    // Speaks the text and returns when it has been spoken.
    virtual Status speak_and_wait(const QString& text) = 0;
};

// Starts an engine, or tells why none could be started (no engine, no sound device).
using SpeechEngineFactory = std::function<Result<std::unique_ptr<SpeechEngine>>()>;
