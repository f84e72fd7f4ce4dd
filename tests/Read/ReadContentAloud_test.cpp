// Read-aloud in the reading window, with a speech engine that records every utterance in order and counts the voices
// speaking at once: across automatic moves at chapter ends mixed with moves by hand, no chapter is skipped, none is
// spoken twice unless the reader went back to it, and there is never more than one voice.

#include "Read/ReadContent.h"

#include "Aloud/ReadAloudThread.h"
#include "NorvaneGui/MessageBox.h"
#include "Read/ScriptedBook.h"
#include "Threads/TaskKeeper.h"
#include "com/AppState.h"
#include "com/Settings.h"
#include "support/FakeSpeechEngine.h"
#include "support/Printers.h"
#include "support/ThreadTesting.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using test_support::ScriptedBook;
using test_support::spin_until;

// What the engine was asked to speak, as the speaking threads saw it; one piece may be held until released.
class Voices {
public:
    void install(FakeSpeechEngine& engine) {
        engine.set_on_speak([this](const QString& text) { speak(text); });
    }
    // The next utterance of this text waits until release() is called after it began.
    void hold(const QString& text) {
        std::lock_guard lock(mutex_);
        held_ = text;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    QStringList started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    bool started_with(const QString& text) const { return started().contains(text); }
    int most_at_once() const {
        std::lock_guard lock(mutex_);
        return most_at_once_;
    }

private:
    void speak(const QString& text) {
        std::unique_lock lock(mutex_);
        started_.append(text);
        most_at_once_ = std::max(most_at_once_, ++speaking_);
        if (text == held_) {
            held_.clear();
            released_ = false;
            changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
        }
        // A voice takes a moment, so an overlapping one would be counted.
        lock.unlock();
        QThread::msleep(2);
        lock.lock();
        --speaking_;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QString held_;
    bool released_ = false;
    QStringList started_;
    int speaking_ = 0;
    int most_at_once_ = 0;
};

QStringList spoken_chapter(int n) {
    return {QStringLiteral("第%1章").arg(n), QStringLiteral("%1之甲").arg(n), QStringLiteral("%1之乙").arg(n)};
}

class ReadContentAloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init_config(folder.filePath(QStringLiteral("norvane_config.ini"))));
        auto fake = std::make_unique<FakeSpeechEngine>(QList<Voice>{{"Chinese_(Mandarin)", "sit/cmn"}});
        speech = fake.get();
        voices.install(*speech);
        set_engine(std::move(fake));
        set_voice_flag(true);
        set_message_box_hook([this](QMessageBox& box) { boxes.append(box.text()); });
    }
    void TearDown() override {
        voices.release();
        if (window)
            window->close();
        EXPECT_TRUE(spin_until([this] { return !window; }));
        EXPECT_TRUE(wait_for_kept_tasks(10000));
        set_voice_flag(false);
        set_engine(nullptr);
        set_message_box_hook({});
    }

    ReadContent* open(const ChapterPage& page) {
        window = new ReadContent(QStringLiteral("星河尽头"), page);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(QString::fromUtf8(name)); }
    void click(const char* name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Chapter n is shown and its speech waits for the earlier task, which is held in the middle of a piece.
    bool waits_to_speak(int n) const {
        return spin_until([&] { return window->page().link == ScriptedBook::link(n) && window->speech_waiting(); });
    }

    QTemporaryDir folder;
    FakeSpeechEngine* speech = nullptr;
    Voices voices;
    QStringList boxes;
    QPointer<ReadContent> window;
};

TEST_F(ReadContentAloudTest, ListeningAcrossChapterEndsAndMovesByHandSkipsAndRepeatsNothing) {
    ScriptedBook book(6);
    open(book.page(1));
    ASSERT_NE(button("aloud_settings"), nullptr);
    EXPECT_EQ(button("aloud_toggle")->text(), QStringLiteral("开始朗读"));
    voices.hold(QStringLiteral("2之甲"));
    click("aloud_toggle");
    EXPECT_EQ(button("aloud_toggle")->text(), QStringLiteral("关闭朗读"));

    // Chapter 1 ends by itself; in the middle of chapter 2 the reader moves on by hand.
    ASSERT_TRUE(spin_until([&] { return voices.started_with(QStringLiteral("2之甲")); }));
    voices.hold(QStringLiteral("第4章"));
    click("next_chapter");
    ASSERT_TRUE(waits_to_speak(3));
    voices.release();

    // Chapter 3 ends by itself; at the start of chapter 4 the reader goes back to chapter 3.
    ASSERT_TRUE(spin_until([&] { return voices.started_with(QStringLiteral("第4章")); }));
    click("previous_chapter");
    ASSERT_TRUE(waits_to_speak(3));
    voices.release();

    // Then on by itself to the last chapter, which switches read-aloud off.
    ASSERT_TRUE(spin_until([&] { return !window->aloud_on(); }, 20000));
    ASSERT_TRUE(wait_for_kept_tasks(10000));
    QStringList expected = spoken_chapter(1);
    expected << QStringLiteral("第2章") << QStringLiteral("2之甲");
    expected << spoken_chapter(3) << QStringLiteral("第4章");
    expected << spoken_chapter(3) << spoken_chapter(4) << spoken_chapter(5) << spoken_chapter(6);
    EXPECT_EQ(speech->spoken(), expected);
    EXPECT_EQ(voices.most_at_once(), 1);
    EXPECT_EQ(book.asked_links(),
              (QStringList{ScriptedBook::link(2), ScriptedBook::link(3), ScriptedBook::link(4), ScriptedBook::link(3),
                           ScriptedBook::link(4), ScriptedBook::link(5), ScriptedBook::link(6)}));
    EXPECT_EQ(window->page().link, ScriptedBook::link(6));
    EXPECT_EQ(button("aloud_toggle")->text(), QStringLiteral("开始朗读"));
    EXPECT_TRUE(boxes.isEmpty());
}

// The chapter's speech has ended and sent its end signal, and before the window took it the reader pressed
// "下一章": one move, not two.
TEST_F(ReadContentAloudTest, AnEndSignalOfAStoppedTaskIsNotAMove) {
    ScriptedBook book(4);
    open(book.page(1));
    click("aloud_toggle");
    ASSERT_TRUE(window->speech_task());
    ASSERT_TRUE(window->speech_task()->wait(10000)); // ended; its end signal waits in the window's queue
    window->next_chapter();
    ASSERT_TRUE(spin_until([&] { return voices.started_with(QStringLiteral("2之乙")); }));
    ASSERT_TRUE(spin_until([&] { return window->page().link == ScriptedBook::link(3) && !window->loading(); }));
    click("aloud_toggle");
    ASSERT_TRUE(wait_for_kept_tasks(10000));
    EXPECT_EQ(book.asked_links(), (QStringList{ScriptedBook::link(2), ScriptedBook::link(3)}));
    EXPECT_EQ(speech->spoken().mid(0, 6), spoken_chapter(1) + spoken_chapter(2));
}

// Switching read-aloud off and on again in the middle of a piece: the new speech waits for the old voice to end.
TEST_F(ReadContentAloudTest, SwitchingOffAndOnAgainWaitsForTheEarlierVoice) {
    ScriptedBook book(1);
    open(book.page(1));
    voices.hold(QStringLiteral("1之甲"));
    click("aloud_toggle");
    ASSERT_TRUE(spin_until([&] { return voices.started_with(QStringLiteral("1之甲")); }));
    click("aloud_toggle");
    EXPECT_EQ(button("aloud_toggle")->text(), QStringLiteral("开始朗读"));
    click("aloud_toggle");
    EXPECT_TRUE(window->speech_waiting());
    voices.release();
    ASSERT_TRUE(spin_until([&] { return !window->aloud_on(); }));
    ASSERT_TRUE(wait_for_kept_tasks(10000));
    QStringList expected{QStringLiteral("第1章"), QStringLiteral("1之甲")};
    expected << spoken_chapter(1);
    EXPECT_EQ(speech->spoken(), expected);
    EXPECT_EQ(voices.most_at_once(), 1);
}

// A chapter that cannot be loaded while listening: read-aloud goes off instead of claiming a voice that is silent.
TEST_F(ReadContentAloudTest, AChapterThatFailsSwitchesReadAloudOff) {
    ScriptedBook book(3);
    book.fail(ScriptedBook::link(2), QStringLiteral("网络超时"));
    open(book.page(1));
    click("aloud_toggle");
    ASSERT_TRUE(spin_until([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("读取下一章异常：网络超时")});
    EXPECT_FALSE(window->aloud_on());
    EXPECT_EQ(button("aloud_toggle")->text(), QStringLiteral("开始朗读"));
    EXPECT_EQ(window->page(), book.page(1));
    ASSERT_TRUE(wait_for_kept_tasks(10000));
    EXPECT_EQ(speech->spoken(), spoken_chapter(1));
}

// Closing the window silences it, and the next window starts with read-aloud off.
TEST_F(ReadContentAloudTest, ClosingStopsTheVoiceAndSavesReadAloudOff) {
    ScriptedBook book(3);
    open(book.page(1));
    voices.hold(QStringLiteral("1之甲"));
    click("aloud_toggle");
    ASSERT_TRUE(spin_until([&] { return voices.started_with(QStringLiteral("1之甲")); }));
    window->close();
    voices.release();
    ASSERT_TRUE(wait_for_kept_tasks(10000));
    EXPECT_EQ(speech->spoken(), (QStringList{QStringLiteral("第1章"), QStringLiteral("1之甲")}));
    EXPECT_TRUE(book.asked().isEmpty());
    EXPECT_EQ(settings().value(QStringLiteral("read_windows/slider_btn")).toString(), QStringLiteral("开始朗读"));
}

} // namespace
