// The busy window: its size, title, caption, the playing animation and its modality.

#include "Loading/ConvertLoad.h"

#include "Util/Constants.h"

#include <QIcon>
#include <QLabel>
#include <QMovie>

#include <gtest/gtest.h>

namespace {

TEST(ConvertLoadTest, ShowsItsCaptionAboveThePlayingAnimation) {
    // Runs with both captions in use, each in a fresh window, so nothing carries over between
    // them.
    for (const QString& caption : {LOADING_TXT, CONVERT_LOADING_TXT}) {
        ConvertLoad window(caption);
        window.show();

        EXPECT_EQ(window.caption(), caption);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("提示"));
        // Equal minimum and maximum sizes are what keep the window from being resized.
        EXPECT_EQ(window.minimumSize(), QSize(300, 90));
        EXPECT_EQ(window.maximumSize(), QSize(300, 90));
        EXPECT_FALSE(window.windowIcon().isNull());
        EXPECT_EQ(window.windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(window.isWindow());
        // Qt adds the title and system menu of every plain window itself.
        const Qt::WindowFlags hints =
            window.windowFlags() & ~Qt::WindowType_Mask & ~(Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
        // With the type bits and Qt's own additions masked out, exactly these two hints must
        // remain; an extra hint fails as much as a missing one.
        EXPECT_EQ(hints, Qt::WindowMaximizeButtonHint | Qt::MSWindowsFixedSizeDialogHint);

        // The labels are found by object name, so renaming them breaks this test.
        const auto* text = window.findChild<QLabel*>(QStringLiteral("caption"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), caption);
        EXPECT_EQ(text->styleSheet(), QStringLiteral("padding-left:55px;"));
        const auto* image = window.findChild<QLabel*>(QStringLiteral("loading_image"));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->styleSheet(), QStringLiteral("padding-left:25px;"));
        // The label must hold the same movie object that movie() returns; otherwise the running
        // state checked below would say nothing about the picture on screen.
        ASSERT_EQ(image->movie(), window.movie());
        EXPECT_TRUE(window.movie()->isValid()) << "the loading animation is shipped";
        EXPECT_EQ(window.movie()->state(), QMovie::Running);
    }
}

} // namespace
