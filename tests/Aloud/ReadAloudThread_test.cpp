/*
 * Checks how a text is cut into spoken pieces and how a speech task hands those pieces, with the
 * saved settings, to a fake engine. The fixture points the settings at a temporary folder, then
 * installs the fake and a one-voice list as shared state that the task picks up when it is
 * constructed. Tests therefore save settings before making a task and afterwards read what the
 * fake recorded. The recorder for the end signal has to be connected before the task starts.
 */
#include "Aloud/ReadAloudThread.h"

#include "com/AppState.h"
#include "com/Settings.h"
#include "support/FakeSpeechEngine.h"
#include "support/ThreadTesting.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct PiecesCase {
    const char* name;
    QString text;
    QStringList pieces;
};

// googletest finds this by argument-dependent lookup and prints a failing case by its name instead
// of dumping its bytes.
void PrintTo(const PiecesCase& c, std::ostream* os) {
    *os << c.name;
}

class PiecesTest : public testing::TestWithParam<PiecesCase> {};

TEST_P(PiecesTest, TextIsCutAsTheListenerHearsIt) {
    EXPECT_EQ(ReadAloudThread::pieces(GetParam().text), GetParam().pieces);
}

// A text that has spaces is cut at spaces alone, so "天色\n已晚" stays one piece; line breaks cut only
// a text without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cuts, PiecesTest,
    testing::Values(PiecesCase{"AtSpaces", "第一章 天色 已晚", {"第一章", "天色", "已晚"}},
                    PiecesCase{"EmptyPiecesDropped", "  第一章   天色\n已晚  ", {"第一章", "天色\n已晚"}},
                    PiecesCase{"LinesWhenNoSpace", "\n第一行\n\n第二行\n", {"第一行", "第二行"}},
                    PiecesCase{"OnePiece", "一句话", {"一句话"}}, PiecesCase{"Nothing", " \n ", {}}),
    [](const auto& info) { return std::string(info.param.name); });

class ReadAloudThreadTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init_config(folder.filePath(QStringLiteral("norvane_config.ini"))));
        auto fake = std::make_unique<FakeSpeechEngine>(QList<Voice>{{"Chinese_(Mandarin)", "sit/cmn"}});
        // The raw pointer is taken before ownership moves away; it is valid while the engine stays
        // installed, which TearDown ends.
        speech = fake.get();
        set_engine(std::move(fake));
        set_voices({"Chinese_(Mandarin)"}, {{"Chinese_(Mandarin)", "sit/cmn"}});
    }
    void TearDown() override { set_engine(nullptr); }

    QTemporaryDir folder;
    FakeSpeechEngine* speech = nullptr;
};

TEST_F(ReadAloudThreadTest, SavedSettingsReachTheEngineWhenTheTaskIsMade) {
    settings().set_value("read_windows/rate_aloud", "250");
    settings().set_value("read_windows/volume_aloud", "0.57");
    settings().set_value("read_windows/voice_aloud", "Chinese_(Mandarin)");
    ReadAloudThread task("第一章");
    EXPECT_EQ(speech->rate(), 250);
    EXPECT_DOUBLE_EQ(speech->volume(), 0.57);
    EXPECT_EQ(speech->voice_id(), "sit/cmn");
}

TEST_F(ReadAloudThreadTest, AVoiceNoLongerListedKeepsTheEngineVoice) {
    settings().set_value("read_windows/voice_aloud", "gone");
    ReadAloudThread task("第一章");
    EXPECT_EQ(speech->voice_id(), QString());
}

TEST_F(ReadAloudThreadTest, AWholeChapterEndsWithTheEndSignal) {
    ReadAloudThread task("第一章 天色 已晚");
    test_support::QueuedRecorder finished(&task, &ReadAloudThread::flag_signal);
    task.start();
    ASSERT_TRUE(finished.wait(1, 5000));
    EXPECT_EQ(finished.values(), std::vector<bool>{true});
    EXPECT_EQ(speech->spoken(), (QStringList{"第一章", "天色", "已晚"}));
}

TEST_F(ReadAloudThreadTest, AStopDuringTheLastPieceEndsWithoutTheEndSignal) {
    ReadAloudThread task("第一章 已晚");
    // The stop arrives during the last piece, when no later piece is left to notice it, so the
    // task has to look again before signalling the end.
    speech->set_on_speak([&task](const QString& piece) {
        if (piece == "已晚")
            task.stop();
    });
    test_support::QueuedRecorder finished(&task, &ReadAloudThread::flag_signal);
    task.start();
    ASSERT_TRUE(task.wait(5000));
    // An end signal sent by mistake could still be queued for this thread; delivering it first
    // keeps the empty check meaningful.
    QCoreApplication::processEvents();
    EXPECT_EQ(speech->spoken(), (QStringList{"第一章", "已晚"})) << "the piece being spoken is finished";
    EXPECT_TRUE(finished.values().empty());
}

} // namespace
