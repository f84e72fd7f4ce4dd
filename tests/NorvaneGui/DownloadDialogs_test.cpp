// The two progress windows of a download: their looks, what replace shows, and that closing them reports it.

#include "NorvaneGui/LatestSignal.h"
#include "NorvaneGui/Signal.h"

#include <QIcon>
#include <QLCDNumber>
#include <QLabel>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

// The book title carries '/' and ':', which many file systems refuse in a name, so the check on
// the window title proves that it shows the name unaltered.
TEST(SignalTest, ShowsTheMegabytesReceived) {
    Signal window(QStringLiteral("星河/归:途"));
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("正在下载《星河/归:途》"));
    EXPECT_EQ(window.minimumSize(), QSize(300, 150));
    // Equal minimum and maximum sizes pin the window at 300 by 150, so both have to change
    // together.
    EXPECT_EQ(window.maximumSize(), QSize(300, 150));
    EXPECT_EQ(window.windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(window.isWindow());
    EXPECT_FALSE(window.windowIcon().isNull());

    QLCDNumber* number = window.findChild<QLCDNumber*>(QStringLiteral("megabytes"));
    ASSERT_EQ(number, window.number());
    EXPECT_EQ(number->segmentStyle(), QLCDNumber::Flat);
    EXPECT_TRUE(number->smallDecimalPoint());
    // Compared with a fresh QLCDNumber instead of a literal, so the test asks for Qt's default
    // digit count, whatever that is.
    EXPECT_EQ(number->digitCount(), QLCDNumber().digitCount());
    EXPECT_EQ(number->styleSheet(), QStringLiteral("height: 25px; width: 80px;"));
    EXPECT_EQ(number->value(), 0.0);

    // Each value overwrites the last: after 1.5 and 12.25 the display holds 12.25, not 13.75. Both
    // are exact in binary, so comparing doubles with == is sound here.
    window.replace(1.5);
    EXPECT_EQ(number->value(), 1.5);
    window.replace(12.25);
    EXPECT_EQ(number->value(), 12.25);
}

TEST(SignalTest, ABookSavedChapterByChapterShowsChaptersAndThenTheReport) {
    Signal window(QStringLiteral("星河尽头"));
    window.show();
    EXPECT_FALSE(window.line()->isVisible()); // a whole-book file shows its megabytes alone
    // The arguments are chapters done, chapters in the book and chapters failed. The number
    // display now counts chapters, here 3, instead of megabytes.
    window.chapters(3, 10, 1);
    EXPECT_EQ(window.number()->value(), 3.0);
    EXPECT_TRUE(window.line()->isVisible());
    EXPECT_TRUE(window.line()->text().startsWith(QStringLiteral("已完成 3/10 章")))
        << window.line()->text().toStdString();
    EXPECT_TRUE(window.line()->text().endsWith(QStringLiteral("失败 1 章")));
    // The report takes the place of the counting line, its entries joined by a newline.
    window.report(
        {QStringLiteral("章节完整性：共10章，已下载9章"), QStringLiteral("失败：6. 第6章（status_code=404）")});
    EXPECT_EQ(window.line()->text(),
              QStringLiteral("章节完整性：共10章，已下载9章\n失败：6. 第6章（status_code=404）"));
}

TEST(LatestSignalTest, AppendsEachLineAsWritten) {
    LatestSignal window(QStringLiteral("星河尽头"), 20);
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("正在下载《星河尽头》最新20章"));
    EXPECT_EQ(window.minimumSize(), QSize(350, 150));
    EXPECT_EQ(window.maximumSize(), QSize(350, 150));
    EXPECT_EQ(window.windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(window.windowIcon().isNull());

    QTextBrowser* browser = window.findChild<QTextBrowser*>(QStringLiteral("chapter_log"));
    ASSERT_EQ(browser, window.browser());
    EXPECT_TRUE(browser->isReadOnly());
    window.replace(QStringLiteral("第1章 开始下载完成"));
    // The tags must survive as text. Were the line taken as HTML, toPlainText() would return it
    // without <b> and </b>.
    window.replace(QStringLiteral("第2章 <b>下</b>下载失败：status_code=404"));
    EXPECT_EQ(browser->toPlainText(), QStringLiteral("第1章 开始下载完成\n第2章 <b>下</b>下载失败：status_code=404"));
}

TEST(ProgressWindowsTest, ClosingReportsItWhoeverCloses) {
    Signal whole(QStringLiteral("书"));
    LatestSignal latest(QStringLiteral("书"), 3);
    int whole_closed = 0;
    int latest_closed = 0;
    QObject::connect(&whole, &Signal::closed, [&] { ++whole_closed; });
    QObject::connect(&latest, &LatestSignal::closed, [&] { ++latest_closed; });
    whole.show();
    latest.show();

    // close() returns true once the window accepts the close event. These calls come from code,
    // not from a click, and must still emit closed exactly once per window.
    EXPECT_TRUE(whole.close());
    EXPECT_TRUE(latest.close());
    EXPECT_EQ(whole_closed, 1);
    EXPECT_EQ(latest_closed, 1);
    EXPECT_FALSE(whole.isVisible());
    EXPECT_FALSE(latest.isVisible());
}

} // namespace
