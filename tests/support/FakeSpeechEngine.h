#pragma once

// A speech engine for tests: offers the voices it was given, records what it is asked to do, speaks nothing.

#include "Aloud/SpeechEngine.h"

#include <QStringList>

#include <functional>
#include <mutex>

class FakeSpeechEngine : public SpeechEngine {
public:
    explicit FakeSpeechEngine(QList<Voice> voices = {});

    QList<Voice> voices() const override;
    void set_rate(int words_per_minute) override;
    void set_volume(double volume) override;
    Status set_voice(const QString& id) override;
    Status speak_and_wait(const QString& text) override;

    int rate() const;
    double volume() const;
    QString voice_id() const;
    // The texts spoken so far, in order.
    QStringList spoken() const;
    // Called (outside the engine's lock) for each text before it counts as spoken; a test may block or stop here.
    void set_on_speak(std::function<void(const QString&)> hook);

private:
    mutable std::mutex mutex_;
    QList<Voice> voices_;
    int rate_ = 200;
    double volume_ = 1.0;
    QString voice_id_;
    QStringList spoken_;
    std::function<void(const QString&)> on_speak_;
};

// Factories for start-up: one that starts a fake offering these voices, one that finds no engine at all.
SpeechEngineFactory fake_engine_factory(const QList<Voice>& voices);
SpeechEngineFactory missing_engine_factory();

// The fake that start-up installed, or nullptr.
FakeSpeechEngine* installed_fake_engine();
