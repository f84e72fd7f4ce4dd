// The speech task on the real espeak-ng engine, synthesising into memory so no sound device is needed: a chapter's
// pieces reach the engine with the saved rate, volume and voice and come back as sound. espeak-ng is one per
// process, so this file is an executable of its own.

#include "Aloud/EspeakEngine.h"
#include "Aloud/ReadAloudThread.h"
#include "com/AppState.h"
#include "com/Settings.h"
#include "support/ThreadTesting.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <utility>

namespace {

const QString CHAPTER = QStringLiteral("第一章 天色已晚 明天再见");

// What the engine spoke, collected from the speaking thread.
class SpokenLog {
public:
    SpokenSoundSink sink() {
        return [this](SpokenSound sound) {
            std::lock_guard lock(mutex_);
            sounds_.push_back(std::move(sound));
        };
    }
    std::vector<SpokenSound> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(sounds_, {});
    }

private:
    std::mutex mutex_;
    std::vector<SpokenSound> sounds_;
};

size_t total_samples(const std::vector<SpokenSound>& sounds) {
    return std::accumulate(sounds.begin(), sounds.end(), size_t{0},
                           [](size_t sum, const SpokenSound& sound) { return sum + sound.samples.size(); });
}

int peak(const std::vector<SpokenSound>& sounds) {
    int loudest = 0;
    for (const SpokenSound& sound : sounds)
        for (short sample : sound.samples)
            loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
    return loudest;
}

class EspeakSpeechTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init_config(folder.filePath(QStringLiteral("norvane_config.ini"))));
        Result<std::unique_ptr<SpeechEngine>> started = EspeakEngine::start_to_memory(log.sink());
        ASSERT_TRUE(started) << started.error().toStdString();
        QStringList names;
        QMap<QString, QString> ids;
        for (const Voice& voice : started.value()->voices()) {
            names.append(voice.name);
            ids.insert(voice.name, voice.id);
        }
        set_voices(names, ids);
        set_engine(std::move(started.value()));
    }
    void TearDown() override {
        set_engine(nullptr);
        set_voices({}, {});
    }

    // The name the engine lists for a voice id, as the settings store it.
    QString voice_named(const QString& id) const {
        const QString name = voice_list().key(id);
        EXPECT_FALSE(name.isEmpty()) << "espeak-ng-data ships " << id.toStdString();
        return name;
    }

    // Saves the settings as the settings window does, then speaks the text through one speech task to its end.
    std::vector<SpokenSound> speak(const QString& text, int rate, double volume, const QString& voice_id) {
        settings().set_value(QStringLiteral("read_windows/rate_aloud"), rate);
        settings().set_value(QStringLiteral("read_windows/volume_aloud"), volume);
        settings().set_value(QStringLiteral("read_windows/voice_aloud"), voice_named(voice_id));
        ReadAloudThread task(text);
        test_support::QueuedRecorder finished(&task, &ReadAloudThread::flag_signal);
        task.start();
        EXPECT_TRUE(finished.wait(1, 60000)) << "the chapter was not spoken to its end";
        EXPECT_TRUE(task.wait(10000));
        return log.take();
    }

    QTemporaryDir folder;
    SpokenLog log;
};

TEST_F(EspeakSpeechTest, EachPieceComesBackAsSoundInTheSavedVoice) {
    for (const QString& voice_id : {QStringLiteral("sit/cmn"), QStringLiteral("gmw/en")}) {
        const std::vector<SpokenSound> sounds = speak(CHAPTER, 200, 1.0, voice_id);
        ASSERT_EQ(sounds.size(), 3u);
        QStringList texts;
        for (const SpokenSound& sound : sounds) {
            texts.append(sound.text);
            EXPECT_EQ(sound.voice_id, voice_id) << "espeak-ng's own current voice";
            EXPECT_FALSE(sound.samples.empty()) << sound.text.toStdString();
            EXPECT_GT(peak({sound}), 0) << sound.text.toStdString() << " is silent";
        }
        EXPECT_EQ(texts, ReadAloudThread::pieces(CHAPTER)) << "title first, in order, none twice";
    }
}

TEST_F(EspeakSpeechTest, TheSavedRateSetsHowLongTheChapterLasts) {
    const size_t slow = total_samples(speak(CHAPTER, 100, 1.0, QStringLiteral("sit/cmn")));
    const size_t fast = total_samples(speak(CHAPTER, 400, 1.0, QStringLiteral("sit/cmn")));
    EXPECT_GT(slow, 2 * fast) << "at a quarter of the rate the chapter lasts far longer";
}

TEST_F(EspeakSpeechTest, TheSavedVolumeSetsHowLoudItIs) {
    const std::vector<SpokenSound> muted = speak(CHAPTER, 200, 0.0, QStringLiteral("sit/cmn"));
    ASSERT_EQ(muted.size(), 3u);
    EXPECT_GT(total_samples(muted), 0u) << "spoken, only without sound";
    EXPECT_EQ(peak(muted), 0);
    const int half = peak(speak(CHAPTER, 200, 0.5, QStringLiteral("sit/cmn")));
    const int full = peak(speak(CHAPTER, 200, 1.0, QStringLiteral("sit/cmn")));
    EXPECT_GT(half, 0);
    EXPECT_LT(half, full);
}

} // namespace
