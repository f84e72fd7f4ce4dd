#include "Aloud/EspeakEngine.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Gives espeak-ng a sound device that plays into nothing: ALSA's null device, with no sound server to prefer over it.
// The engine then starts as on a machine with sound, and the test stays silent on one.
class NullSoundDevice {
public:
    NullSoundDevice() {
        config_.open();
        config_.write("pcm.!default { type null }\n");
        config_.flush();
        qputenv("ALSA_CONFIG_PATH", config_.fileName().toLocal8Bit());
        qputenv("PULSE_SERVER", "unix:/nonexistent/quillora-test");
    }
    ~NullSoundDevice() {
        qunsetenv("ALSA_CONFIG_PATH");
        qunsetenv("PULSE_SERVER");
    }

private:
    QTemporaryFile config_;
};

TEST(EspeakPlaybackTest, WithASoundDeviceTheEngineOffersVoicesAndSpeaks) {
    NullSoundDevice device;
    Result<std::unique_ptr<SpeechEngine>> started = EspeakEngine::start();
    ASSERT_TRUE(started) << started.error().toStdString();
    SpeechEngine& engine = *started.value();

    const QList<Voice> voices = engine.voices();
    ASSERT_FALSE(voices.isEmpty());
    const auto chinese = std::find_if(voices.begin(), voices.end(),
                                      [](const Voice& v) { return v.name.contains(QLatin1String("Chinese")); });
    ASSERT_NE(chinese, voices.end()) << "espeak-ng-data ships Mandarin";
    EXPECT_TRUE(engine.set_voice(chinese->id));
    EXPECT_FALSE(engine.set_voice(QStringLiteral("no/such-voice")));
    engine.set_rate(300);
    engine.set_volume(0.5);
    EXPECT_TRUE(engine.speak_and_wait(QStringLiteral("第一章 你好")));
}

} // namespace
