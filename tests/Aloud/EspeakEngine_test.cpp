#include "Aloud/EspeakEngine.h"

#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Collects what the process writes to its standard error while it lives.
class StderrCapture {
public:
    StderrCapture() {
        file_.open();
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    QByteArray text() {
        restore();
        QFile read_back(file_.fileName());
        read_back.open(QIODevice::ReadOnly);
        return read_back.readAll();
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

// On a machine with sound the engine starts and offers voices; on one without (the build machines), it refuses to
// start instead of pretending to speak. Either way the sound libraries' complaints stay off the program's output.
TEST(EspeakEngineTest, StartsWithVoicesOrReportsNoSoundDeviceQuietly) {
    StderrCapture capture;
    Result<std::unique_ptr<SpeechEngine>> engine = EspeakEngine::start();
    const QByteArray chatter = capture.text();
    EXPECT_TRUE(chatter.isEmpty()) << chatter.toStdString();
    if (!engine) {
        EXPECT_FALSE(engine.error().isEmpty());
        return;
    }
    const QList<Voice> voices = engine.value()->voices();
    ASSERT_FALSE(voices.isEmpty());
    EXPECT_FALSE(voices.first().name.isEmpty());
    EXPECT_TRUE(engine.value()->set_voice(voices.first().id));
    // Only one engine at a time: espeak-ng is one per process.
    EXPECT_FALSE(EspeakEngine::start());
}

TEST(EspeakEngineTest, CanStartAgainAfterAFailureOrAnEnd) {
    const bool first = static_cast<bool>(EspeakEngine::start());
    const bool second = static_cast<bool>(EspeakEngine::start());
    EXPECT_EQ(first, second);
}

} // namespace
