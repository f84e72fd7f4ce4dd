#include "Aloud/EspeakEngine.h"

#include <espeak-ng/espeak_ng.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<bool> engine_alive{false};

// Points the process's standard error at /dev/null while it lives: espeak-ng and the sound libraries below it
// print their complaints (no card, no server) there, and they are no business of the program's output.
class SilencedStderr {
public:
    SilencedStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_device >= 0) {
            ::dup2(null_device, STDERR_FILENO);
            ::close(null_device);
        }
    }
    ~SilencedStderr() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    SilencedStderr(const SilencedStderr&) = delete;
    SilencedStderr& operator=(const SilencedStderr&) = delete;

private:
    int saved_ = -1;
};

QString status_text(espeak_ng_STATUS status) {
    char buffer[512] = {};
    espeak_ng_GetStatusCodeMessage(status, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

Failure espeak_failure(const QString& step, espeak_ng_STATUS status) {
    return Failure{QStringLiteral("语音引擎%1失败：%2").arg(step, status_text(status))};
}

espeak_ng_STATUS synthesize(const QByteArray& utf8) {
    // The size counts the terminating zero.
    return espeak_ng_Synthesize(utf8.constData(), static_cast<size_t>(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                espeakCHARS_UTF8, nullptr, nullptr);
}

// espeak-ng is started once per process and never ended: ending it right after a start can hang in the library
// (its worker thread may not be waiting yet), and a hang at exit is worse than leaving it to the process's end.
Status start_library_once() {
    static bool started = false;
    if (started)
        return done();
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    const espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    espeak_ng_ClearErrorContext(&context);
    if (status != ENS_OK)
        return espeak_failure(QStringLiteral("启动"), status);
    started = true;
    return done();
}

// Sets synchronous playback. espeak-ng opens the sound device only when it speaks, so an empty text is spoken once:
// silent where there is sound, ENS_AUDIO_ERROR where there is none.
Status open_sound_device() {
    const auto mode = static_cast<espeak_ng_OUTPUT_MODE>(ENOUTPUT_MODE_SYNCHRONOUS | ENOUTPUT_MODE_SPEAK_AUDIO);
    espeak_ng_STATUS status = espeak_ng_InitializeOutput(mode, 0, nullptr);
    if (status == ENS_OK)
        status = synthesize(QByteArray());
    if (status == ENS_OK)
        status = espeak_ng_Synchronize();
    if (status != ENS_OK)
        return espeak_failure(QStringLiteral("打开声音设备"), status);
    return done();
}

// The samples of the text being synthesised into memory, or nullptr. Synchronous synthesis calls back on the
// speaking thread inside espeak_ng_Synthesize, while the engine's lock is held, so one pointer serves.
std::vector<short>* samples_being_made = nullptr;

int collect_samples(short* samples, int count, espeak_EVENT*) {
    if (samples && count > 0 && samples_being_made)
        samples_being_made->insert(samples_being_made->end(), samples, samples + count);
    return 0; // go on synthesising
}

Status open_memory_output() {
    const espeak_ng_STATUS status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
    if (status != ENS_OK)
        return espeak_failure(QStringLiteral("启动"), status);
    espeak_SetSynthCallback(collect_samples);
    return done();
}

QString current_voice_id() {
    const espeak_VOICE* voice = espeak_GetCurrentVoice();
    return voice && voice->identifier ? QString::fromUtf8(voice->identifier) : QString();
}

} // namespace

Result<std::unique_ptr<SpeechEngine>> EspeakEngine::start() {
    return start_with(open_sound_device, {});
}

Result<std::unique_ptr<SpeechEngine>> EspeakEngine::start_to_memory(SpokenSoundSink sink) {
    return start_with(open_memory_output, std::move(sink));
}

Result<std::unique_ptr<SpeechEngine>> EspeakEngine::start_with(Status (*open_output)(), SpokenSoundSink sink) {
    if (engine_alive.exchange(true))
        return Failure{QStringLiteral("语音引擎已在使用中")};
    Status started = done();
    {
        SilencedStderr silence;
        started = start_library_once();
        if (started)
            started = open_output();
    }
    if (!started) {
        engine_alive = false;
        return Failure{started.error()};
    }
    return std::unique_ptr<SpeechEngine>(new EspeakEngine(std::move(sink)));
}

EspeakEngine::~EspeakEngine() {
    engine_alive = false;
}

QList<Voice> EspeakEngine::voices() const {
    std::lock_guard lock(mutex_);
    QList<Voice> result;
    const espeak_VOICE** listed = espeak_ListVoices(nullptr);
    for (int i = 0; listed && listed[i]; ++i)
        result.append({QString::fromUtf8(listed[i]->name), QString::fromUtf8(listed[i]->identifier)});
    return result;
}

void EspeakEngine::set_rate(int words_per_minute) {
    std::lock_guard lock(mutex_);
    espeak_ng_SetParameter(espeakRATE, std::clamp(words_per_minute, espeakRATE_MINIMUM, espeakRATE_MAXIMUM), 0);
}

void EspeakEngine::set_volume(double volume) {
    // espeak-ng's normal amplitude is 100; the program only ever turns it down from there.
    std::lock_guard lock(mutex_);
    const int amplitude = static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100));
    espeak_ng_SetParameter(espeakVOLUME, amplitude, 0);
}

Status EspeakEngine::set_voice(const QString& id) {
    std::lock_guard lock(mutex_);
    const QByteArray utf8 = id.toUtf8();
    espeak_ng_STATUS status = espeak_ng_SetVoiceByFile(utf8.constData());
    if (status != ENS_OK)
        status = espeak_ng_SetVoiceByName(utf8.constData());
    if (status != ENS_OK)
        return espeak_failure(QStringLiteral("选择声音"), status);
    return done();
}

Status EspeakEngine::speak_and_wait(const QString& text) {
    std::lock_guard lock(mutex_);
    std::vector<short> samples;
    if (sink_)
        samples_being_made = &samples;
    espeak_ng_STATUS status = synthesize(text.toUtf8());
    if (status == ENS_OK)
        status = espeak_ng_Synchronize();
    samples_being_made = nullptr;
    if (status != ENS_OK)
        return espeak_failure(QStringLiteral("朗读"), status);
    if (sink_)
        sink_({text, current_voice_id(), std::move(samples)});
    return done();
}
