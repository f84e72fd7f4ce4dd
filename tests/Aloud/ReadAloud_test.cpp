// The read-aloud settings window: what it opens with, what a slider move shows, and what reaches the settings
// file on "保存" and on any other close.

#include "Aloud/ReadAloud.h"

#include "NorvaneGui/MessageBox.h"
#include "com/AppState.h"
#include "com/Settings.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString RATE = QStringLiteral("read_windows/rate_aloud");
const QString VOLUME = QStringLiteral("read_windows/volume_aloud");
const QString VOICE = QStringLiteral("read_windows/voice_aloud");
const QStringList VOICES = {QStringLiteral("English_(Great_Britain)"), QStringLiteral("Chinese_(Mandarin)"),
                            QStringLiteral("Chinese_(Cantonese)")};

struct Box {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

class ReadAloudTest : public testing::Test {
protected:
    // The order matters: the window reads settings and voices while it is constructed, so both are
    // in place before it is made. The tests that need other starting values build a second window
    // instead of changing this one.
    void SetUp() override {
        ASSERT_TRUE(init_config(path()));
        settings().set_value(RATE, QStringLiteral("150"));
        settings().set_value(VOLUME, QStringLiteral("0.57"));
        settings().set_value(VOICE, VOICES[1]);
        // Puts the starting values into the file itself, so that a later look at the file can tell
        // a save from no save.
        ASSERT_TRUE(settings().sync());
        set_voices(VOICES, {{VOICES[0], "gmw/en"}, {VOICES[1], "sit/cmn"}, {VOICES[2], "sit/yue"}});
        // Keeps a box's icon, title and text for the checks, since no test here clicks a box away.
        set_message_box_hook([this](QMessageBox& box) { boxes.append({box.icon(), box.windowTitle(), box.text()}); });
        // The parent owns the window, so there is no delete. Members are destroyed in reverse
        // order, which takes the window down before the recorded boxes and the folder.
        window = new ReadAloud(&reading_window);
    }
    void TearDown() override {
        // The hook captures this fixture and would dangle if it outlived the test.
        set_message_box_hook({});
        set_voices({}, {});
    }

    QString path() const { return folder.filePath(QStringLiteral("norvane_config.ini")); }
    // What another program reading the configuration file finds there now.
    QString in_file(const QString& key) const {
        QSettings file(path(), QSettings::IniFormat);
        // Qt 5 reads ini files as Latin-1 unless told otherwise, and the codec has to be set
        // before the first value is read.
        file.setIniCodec("UTF-8");
        return file.value(key).toString();
    }

    // A missing child fails the test but null is still returned, so callers that want to stop
    // there assert on the pointer themselves.
    template <typename T> T* child(const char* name) {
        T* found = window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void open() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    QTemporaryDir folder;
    QList<Box> boxes;
    QWidget reading_window;
    ReadAloud* window = nullptr; // the reading window's child, opened on the settings above
};

TEST_F(ReadAloudTest, IsAFixedApplicationModalWindowOfItsOwn) {
    open();
    EXPECT_TRUE(window->isWindow()) << "not drawn inside the reading window";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("朗读设置"));
    EXPECT_EQ(window->minimumSize(), QSize(500, 200));
    EXPECT_EQ(window->maximumSize(), QSize(500, 200));
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
}

TEST_F(ReadAloudTest, RowsRunFromTheSlidersDownToTheSaveButton) {
    open();
    const char* top_to_bottom[] = {"rate_label",    "rate_slider", "volume_label",
                                   "volume_slider", "voice_combo", "save_button"};
    // Starting at -1 lets the first widget sit at row 0. QRect::bottom() is the last row inside
    // the rectangle: top 10 and height 20 give 29, and a widget directly below begins at 30.
    int previous_bottom = -1;
    for (const char* name : top_to_bottom) {
        const QWidget* widget = child<QWidget>(name);
        ASSERT_NE(widget, nullptr);
        // Positions are converted to window coordinates, because pos() would be relative to
        // whatever parent a widget has.
        const QRect place(widget->mapTo(window, QPoint()), widget->size());
        EXPECT_GE(place.top(), previous_bottom) << name;
        EXPECT_TRUE(window->rect().contains(place)) << name << " lies outside the window";
        previous_bottom = place.bottom();
    }
    EXPECT_EQ(child<QLabel>("rate_label")->alignment(), Qt::AlignCenter);
    EXPECT_EQ(child<QLabel>("volume_label")->alignment(), Qt::AlignCenter);
    EXPECT_EQ(child<QLabel>("voice_label")->text(), QStringLiteral("声音："));
    EXPECT_EQ(child<QPushButton>("save_button")->text(), QStringLiteral("保存"));
}

struct SliderCase {
    const char* name;
    int minimum, maximum;
};

TEST_F(ReadAloudTest, SlidersMoveInTensWithTicksAbove) {
    // The two ranges differ in kind: the rate slider holds the stored number itself, the volume
    // slider holds a percentage of the stored fraction.
    for (const SliderCase& c : {SliderCase{"rate_slider", 100, 400}, SliderCase{"volume_slider", 0, 100}}) {
        const QSlider* slider = child<QSlider>(c.name);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->orientation(), Qt::Horizontal) << c.name;
        EXPECT_EQ(slider->minimum(), c.minimum) << c.name;
        EXPECT_EQ(slider->maximum(), c.maximum) << c.name;
        EXPECT_EQ(slider->singleStep(), 10) << c.name;
        EXPECT_EQ(slider->tickPosition(), QSlider::TicksAbove) << c.name;
        EXPECT_EQ(slider->tickInterval(), 10) << c.name;
    }
}

struct OpeningCase {
    const char* name;
    QVariant rate, volume; // an invalid value: the key is absent (a file of an older version)
    int rate_slider, volume_slider;
};

void PrintTo(const OpeningCase& c, std::ostream* os) {
    *os << c.name;
}

// Separate from the fixture above because each case has to write its settings before a window
// exists; here the test body builds the window.
class ReadAloudOpeningTest : public testing::TestWithParam<OpeningCase> {
protected:
    void SetUp() override { ASSERT_TRUE(init_config(folder.filePath(QStringLiteral("norvane_config.ini")))); }
    QTemporaryDir folder;
};

TEST_P(ReadAloudOpeningTest, SlidersAndLabelsShowTheSavedValuesWithTheirHints) {
    const OpeningCase& c = GetParam();
    for (const auto& [key, value] : {std::pair{RATE, c.rate}, std::pair{VOLUME, c.volume}}) {
        // An invalid QVariant stands for an absent key. Removing it, rather than just not writing
        // it, gives that state even if the fresh configuration already holds a value.
        if (value.isValid())
            settings().set_value(key, value);
        else
            settings().remove(key);
    }
    ReadAloud window;
    EXPECT_EQ(window.findChild<QSlider*>("rate_slider")->value(), c.rate_slider);
    // The label is checked against the slider's expected position, so label and slider cannot
    // disagree. The hint in brackets is part of the opening text and goes away at the first move.
    EXPECT_EQ(window.findChild<QLabel*>("rate_label")->text(),
              QStringLiteral("语速：%1（*默认200是正常语速）").arg(c.rate_slider));
    EXPECT_EQ(window.findChild<QSlider*>("volume_slider")->value(), c.volume_slider);
    EXPECT_EQ(window.findChild<QLabel*>("volume_label")->text(),
              QStringLiteral("音量：%1（*默认100是正常音量，只能减）").arg(c.volume_slider));
}

// The volume is stored as a fraction and shown in percent. "0.336" gives 33.6 and shows as 34.
// "0.57" needs rounding too: in doubles 0.57 * 100 is slightly below 57, and cutting it off would
// show 56. Both texts and numbers are tried because a value read back from an ini file is text,
// while one set in the same run keeps its type.
INSTANTIATE_TEST_SUITE_P(
    Saved, ReadAloudOpeningTest,
    testing::Values(OpeningCase{"TextsAfterARestart", QStringLiteral("150"), QStringLiteral("0.57"), 150, 57},
                    OpeningCase{"NumbersWrittenThisRun", 250, 0.57, 250, 57},
                    OpeningCase{"RoundedToTheNearestPercent", 300, QStringLiteral("0.336"), 300, 34},
                    OpeningCase{"AbsentKeysReadAsTheTemplate", QVariant(), QVariant(), 200, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadAloudTest, AMoveDropsTheHintAndClosingWithoutSavingKeepsTheSettings) {
    open();
    child<QSlider>("rate_slider")->setValue(250);
    EXPECT_EQ(child<QLabel>("rate_label")->text(), QStringLiteral("语速：250"));
    // One key press moves by the single step of 10 from the saved 57 to 47, so positions are not
    // pulled to multiples of ten.
    QTest::keyClick(child<QSlider>("volume_slider"), Qt::Key_Left);
    EXPECT_EQ(child<QLabel>("volume_label")->text(), QStringLiteral("音量：47"));
    child<QComboBox>("voice_combo")->setCurrentIndex(2);

    // All three controls now differ from the settings, so anything written on close would show in
    // the checks below.
    window->close();
    EXPECT_EQ(settings().value(RATE).toString(), QStringLiteral("150"));
    EXPECT_EQ(settings().value(VOLUME).toString(), QStringLiteral("0.57"));
    EXPECT_EQ(settings().value(VOICE).toString(), VOICES[1]);
    EXPECT_EQ(in_file(RATE), QStringLiteral("150"));
}

TEST_F(ReadAloudTest, TheVoiceComboListsTheEngineVoicesOnTheSavedOne) {
    const QComboBox* combo = child<QComboBox>("voice_combo");
    ASSERT_NE(combo, nullptr);
    // Collected in combo order, so the comparison also covers the order of the list and rules out
    // extra entries.
    QStringList listed;
    for (int i = 0; i < combo->count(); ++i)
        listed.append(combo->itemText(i));
    EXPECT_EQ(listed, VOICES);
    EXPECT_EQ(combo->currentText(), VOICES[1]);
}

TEST_F(ReadAloudTest, SaveWritesAllThreeToTheFileAndCloses) {
    open();
    child<QSlider>("rate_slider")->setValue(250);
    child<QSlider>("volume_slider")->setValue(30);
    child<QComboBox>("voice_combo")->setCurrentIndex(2);

    // A real click runs the path from button to save to close, which calling a save method
    // directly would skip.
    QTest::mouseClick(child<QPushButton>("save_button"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(settings().value(RATE).toInt(), 250);
    // The slider's 30 percent goes back to a fraction, 30 / 100 = 0.3, the reverse of the
    // conversion done on opening.
    EXPECT_DOUBLE_EQ(settings().value(VOLUME).toDouble(), 0.3);
    EXPECT_EQ(settings().value(VOICE).toString(), VOICES[2]);
    // Reading the file as well shows that saving writes to disk at once and does not merely change
    // the values in memory.
    EXPECT_EQ(in_file(RATE), QStringLiteral("250"));
    EXPECT_EQ(in_file(VOLUME), QStringLiteral("0.3"));
    EXPECT_EQ(in_file(VOICE), VOICES[2]);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ReadAloudTest, AVoiceTheEngineNoLongerListsOpensOnItsFirstVoice) {
    // The window from SetUp has already read the old voice, so a second one is built after the
    // change.
    settings().set_value(VOICE, QStringLiteral("gone"));
    ReadAloud reopened;
    reopened.show();
    const auto* combo = reopened.findChild<QComboBox*>("voice_combo");
    // The unknown name is not added to the list: the count stays at three and the first entry is
    // selected.
    EXPECT_EQ(combo->count(), VOICES.size());
    EXPECT_EQ(combo->currentText(), VOICES[0]);

    // Saved without touching the combo, so the fallback choice replaces "gone" in the settings.
    QTest::mouseClick(reopened.findChild<QPushButton*>("save_button"), Qt::LeftButton);
    EXPECT_EQ(settings().value(VOICE).toString(), VOICES[0]) << "what the window showed is what was saved";
}

TEST_F(ReadAloudTest, WithoutVoicesToChooseFromTheStoredVoiceStays) {
    // The list must be emptied before the window is built, as the combo is filled from it at that
    // moment.
    set_voices({}, {});
    ReadAloud reopened;
    reopened.show();
    EXPECT_EQ(reopened.findChild<QComboBox*>("voice_combo")->count(), 0);

    // An empty combo has no current text. Storing that would wipe the user's voice, so the save
    // has to leave this key alone.
    QTest::mouseClick(reopened.findChild<QPushButton*>("save_button"), Qt::LeftButton);
    EXPECT_EQ(settings().value(VOICE).toString(), VOICES[1]);
    EXPECT_EQ(in_file(VOICE), VOICES[1]);
}

TEST_F(ReadAloudTest, AFailedWriteIsShownAndTheValuesStillReachTheNextTask) {
    open();
    // The file has to go first, because mkdir fails while something of that name exists. A
    // directory in its place cannot be opened for writing, whatever the permissions are.
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("norvane_config.ini"))); // fails for the superuser too
    child<QSlider>("rate_slider")->setValue(300);

    QTest::mouseClick(child<QPushButton>("save_button"), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].title, QStringLiteral("提示"));
    // The exact wording of the reason is left open; the path is required so that the user can find
    // the file.
    EXPECT_TRUE(boxes[0].text.contains(path())) << boxes[0].text.toStdString();
    EXPECT_FALSE(window->isVisible());
    // The window closes and the value stays in the in-memory settings despite the failed write,
    // which is where a later speech task looks it up.
    EXPECT_EQ(settings().value(RATE).toInt(), 300);
}

} // namespace
