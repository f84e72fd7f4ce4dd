#pragma once

// The base of the reading windows' tests: a settings file of the test's own, message boxes recorded instead of
// shown, no speech engine, and every window the test showed closed and gone, with the tasks it kept, before the
// next test.

#include "NorvaneGui/MessageBox.h"
#include "Threads/TaskKeeper.h"
#include "Util/Util.h"
#include "com/AppState.h"
#include "com/Settings.h"
#include "support/ThreadTesting.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace test_support {

class ReadingWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init_config(folder.filePath(QStringLiteral("norvane_config.ini"))));
        set_voice_flag(false);
        set_message_box_hook([this](QMessageBox& box) { boxes.append(box.text()); });
    }
    void TearDown() override {
        for (const QPointer<QWidget>& window : windows) {
            if (window)
                window->close();
        }
        EXPECT_TRUE(spin_until([this] {
            return std::none_of(windows.begin(), windows.end(), [](const QPointer<QWidget>& w) { return bool(w); });
        }));
        EXPECT_TRUE(wait_for_kept_tasks(10000));
        set_message_box_hook({});
        set_fixed_now(QDateTime());
    }

    // Shows a window the test made and keeps track of it until it is gone.
    template <typename Window> Window* show(Window* window) {
        windows.append(window);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }

    QTemporaryDir folder;
    QStringList boxes;
    QList<QPointer<QWidget>> windows;
};

} // namespace test_support
