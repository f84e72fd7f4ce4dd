/*
 * Keeps the last rate, volume and voice it was given and a list of spoken texts, all behind one
 * mutex so that a test can read them while another thread speaks. The factories hand such an
 * engine, or a failure, to the start-up code, and installed_fake_engine() finds the running one
 * again.
 */
#include "support/FakeSpeechEngine.h"

#include "com/AppState.h"

FakeSpeechEngine::FakeSpeechEngine(QList<Voice> voices) : voices_(std::move(voices)) {}

QList<Voice> FakeSpeechEngine::voices() const {
    std::lock_guard lock(mutex_);
    return voices_;
}

void FakeSpeechEngine::set_rate(int words_per_minute) {
    std::lock_guard lock(mutex_);
    rate_ = words_per_minute;
}

void FakeSpeechEngine::set_volume(double volume) {
    std::lock_guard lock(mutex_);
    volume_ = volume;
}

Status FakeSpeechEngine::set_voice(const QString& id) {
    std::lock_guard lock(mutex_);
    voice_id_ = id;
    return done();
}

Status FakeSpeechEngine::speak_and_wait(const QString& text) {
    std::function<void(const QString&)> hook;
    {
        // The hook is copied under the lock and called without it; a hook that blocks or calls
        // rate() or spoken() would otherwise deadlock, as the mutex is not recursive. The text is
        // added only after the hook returns.
        std::lock_guard lock(mutex_);
        hook = on_speak_;
    }
    if (hook)
        hook(text);
    std::lock_guard lock(mutex_);
    spoken_.append(text);
    return done();
}

int FakeSpeechEngine::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

double FakeSpeechEngine::volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

QString FakeSpeechEngine::voice_id() const {
    std::lock_guard lock(mutex_);
    return voice_id_;
}

QStringList FakeSpeechEngine::spoken() const {
    std::lock_guard lock(mutex_);
    return spoken_;
}

void FakeSpeechEngine::set_on_speak(std::function<void(const QString&)> hook) {
    std::lock_guard lock(mutex_);
    on_speak_ = std::move(hook);
}

SpeechEngineFactory fake_engine_factory(const QList<Voice>& voices) {
    return [voices]() -> Result<std::unique_ptr<SpeechEngine>> {
        return std::unique_ptr<SpeechEngine>(std::make_unique<FakeSpeechEngine>(voices));
    };
}

SpeechEngineFactory missing_engine_factory() {
    return []() -> Result<std::unique_ptr<SpeechEngine>> { return Failure{QStringLiteral("没有语音引擎")}; };
}

FakeSpeechEngine* installed_fake_engine() {
    // The cast gives nullptr both when no engine is installed and when the installed one is of
    // another type.
    return dynamic_cast<FakeSpeechEngine*>(engine());
}
