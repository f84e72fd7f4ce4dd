// The reading window, offscreen, with chapters loaded through the real loading task from a scripted source: the
// chapter moves at both ends of a book, the keys, auto-scroll ticks and its bottom stop, the text style, a chapter
// that fails to load, what closing writes, and the window without a speech engine.

#include "Read/ReadContent.h"

#include "Read/ReadingWindowTest.h"
#include "Read/ScriptedBook.h"
#include "Threads/TaskKeeper.h"
#include "Util/Constants.h"
#include "Util/Util.h"
#include "com/AppState.h"
#include "com/Histories.h"
#include "com/Settings.h"
#include "support/Printers.h"
#include "support/TestEnvironment.h"
#include "support/ThreadTesting.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

using test_support::LogCapture;
using test_support::ScriptedBook;
using test_support::spin_until;

// Drives real ReadContent windows by clicks, key presses and direct calls, and checks the widgets,
// the requests that reached the ScriptedBook and the settings left behind. A test builds its
// ScriptedBook first, opens a window on a page, makes a move and then waits with shows(), because
// a chapter arrives through a task after the click has returned. The fixture's lists of windows
// and message boxes tell when a closed window has been deleted and what a failure said. Exact
// auto-scroll counts come from calling the tick by hand rather than from waiting for the timer.
const QString BOOK = QStringLiteral("星河尽头");

// Finds the parts of the window by object name, so a renamed widget in the window breaks these
// tests at run time and not when they are built.
class ReadContentTest : public test_support::ReadingWindowTest {
protected:
    // The title defaults to BOOK, which the window titles and history rows are checked against.
    // The returned pointer must not be used after close(): the window is deleted then, which the
    // tests see when its entry in windows turns null.
    ReadContent* open(const ChapterPage& page, const QString& title = BOOK) {
        return show(new ReadContent(title, page));
    }
    // Searches the whole widget tree below the window and gives null when no child has both this
    // name and the type T. Tests of absent controls rely on that null, while the helpers below use
    // the result without a check.
    template <typename T> static T* child(ReadContent* window, const char* name) {
        return window->findChild<T*>(QString::fromUtf8(name));
    }
    static QPushButton* button(ReadContent* window, const char* name) { return child<QPushButton>(window, name); }
    // The bar belongs to the text browser and not to a chapter, so a pointer taken once stays
    // usable across chapter moves.
    static QScrollBar* scroll_bar(ReadContent* window) {
        return child<QTextBrowser>(window, "chapter_text")->verticalScrollBar();
    }
    // Waits until the window shows chapter n and its busy window is gone.
    static bool shows(ReadContent* window, int n) {
        // Needs both conditions: the link says that the new page is in place, and a null loading()
        // says that the busy window no longer covers it. The result is false if that does not
        // happen in time, so callers wrap it in ASSERT_TRUE.
        return spin_until([&] { return window->page().link == ScriptedBook::link(n) && !window->loading(); });
    }
};

// ---- Chapter moves ----------------------------------------------------------------------------------------------

TEST_F(ReadContentTest, NextAndPreviousLoadTheNeighbourChaptersThroughTheTask) {
    ScriptedBook book(3);
    // Chapter 2 of 3 has a neighbour on both sides, so one window can test both directions.
    ReadContent* window = open(book.page(2));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("《星河尽头》第2章"));

    QTest::mouseClick(button(window, "next_chapter"), Qt::LeftButton);
    // The load is only started by the click, so the busy window must already be there when the
    // click returns. It is asserted because the next line reads its caption through the pointer.
    ASSERT_TRUE(window->loading());
    EXPECT_EQ(window->loading()->caption(), LOADING_TXT);
    ASSERT_TRUE(shows(window, 3));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("《星河尽头》第3章"));
    // The heading is not part of the text: only the two pieces of the chapter are expected here,
    // while 第3章 appears in the window title above.
    EXPECT_EQ(child<QTextBrowser>(window, "chapter_text")->toPlainText(), QStringLiteral("3之甲 3之乙"));

    QTest::mouseClick(button(window, "previous_chapter"), Qt::LeftButton);
    ASSERT_TRUE(shows(window, 2));
    // The third part of each request names the move, not the chapter. The same words appear in the
    // failure box, for example 读取下一章异常 after 下一章.
    EXPECT_EQ(book.asked(), (QList<ChapterRef>{{test_support::BOOK_SOURCE, ScriptedBook::link(3), "下一章"},
                                               {test_support::BOOK_SOURCE, ScriptedBook::link(2), "上一章"}}));
    // Going forward and back must restore the whole page, not only its link.
    EXPECT_EQ(window->page(), book.page(2));
}

// The keys are shortcuts of the window: no keyboard grab, and they work while the text has the focus.
TEST_F(ReadContentTest, ArrowKeysMoveAndSpacePagesDownWithoutAKeyboardGrab) {
    ScriptedBook book(3);
    book.make_long(2, 300);
    ReadContent* window = open(book.page(1));
    window->activateWindow();
    // Qt runs the shortcuts of a window only while it is active, so a key sent earlier would be
    // lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    auto* text = child<QTextBrowser>(window, "chapter_text");
    EXPECT_EQ(QApplication::focusWidget(), text);

    // The key goes to the text browser, which has its own use for arrow keys and Space. The move
    // shows that the window's shortcut wins over it.
    QTest::keyClick(text, Qt::Key_Right);
    ASSERT_TRUE(shows(window, 2));
    // The busy window has come and gone; the keys are back with the reading window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QScrollBar* bar = scroll_bar(window);
    // The text must be longer than one page step, or the first Space would be cut off at the
    // maximum and the check for exactly one step would fail.
    ASSERT_GT(bar->maximum(), bar->pageStep());
    LogCapture log;
    QTest::keyClick(text, Qt::Key_Space);
    EXPECT_EQ(bar->value(), bar->pageStep());
    EXPECT_TRUE(log.contains(QStringLiteral("<---总高度：%1，滑块高度：%2").arg(bar->maximum()).arg(bar->pageStep())));
    // At the bottom, Space must neither move the bar nor load the next chapter. The list of asked
    // links at the end of the test proves the second part, as it holds only the moves by Right and
    // Left.
    bar->setValue(bar->maximum());
    QTest::keyClick(text, Qt::Key_Space);
    EXPECT_EQ(bar->value(), bar->maximum());

    QTest::keyClick(text, Qt::Key_Left);
    ASSERT_TRUE(shows(window, 1));
    EXPECT_EQ(book.asked_links(), (QStringList{ScriptedBook::link(2), ScriptedBook::link(1)}));
}

// Tries the button and then the method itself, so the rule has to hold in previous_chapter() and
// not merely in the state of the button.
TEST_F(ReadContentTest, OnTheFirstChapterPreviousDoesNothing) {
    ScriptedBook book(3);
    ReadContent* window = open(book.page(1));
    LogCapture log;
    QTest::mouseClick(button(window, "previous_chapter"), Qt::LeftButton);
    window->previous_chapter();
    EXPECT_FALSE(window->loading());
    EXPECT_TRUE(log.contains(QStringLiteral("点击上一章：")));
    // A wrongly started load would reach the book from its task a little later, so an empty list
    // right after the click would prove nothing.
    QTest::qWait(50);
    EXPECT_TRUE(book.asked().isEmpty());
    EXPECT_EQ(window->page(), book.page(1));
}

// An empty tooltip stands for a move that is possible. Each end of the book is checked on both
// buttons, so a hint on the wrong side is caught too.
TEST_F(ReadContentTest, TheButtonsSayWhenTheFirstOrLastChapterIsReached) {
    ScriptedBook book(3);
    ReadContent* first = open(book.page(1));
    EXPECT_EQ(button(first, "previous_chapter")->toolTip(), QStringLiteral("已是第一章"));
    EXPECT_TRUE(button(first, "next_chapter")->toolTip().isEmpty());
    ReadContent* last = open(book.page(3));
    EXPECT_TRUE(button(last, "previous_chapter")->toolTip().isEmpty());
    EXPECT_EQ(button(last, "next_chapter")->toolTip(), QStringLiteral("已是最后一章"));
}

TEST_F(ReadContentTest, OnTheLastChapterNextLoadsNothingAndSwitchesAutoScrollOff) {
    ScriptedBook book(3);
    ReadContent* window = open(book.page(3));
    // Auto-scroll has to be running first, otherwise the checks after the click would hold without
    // the click doing anything.
    QTest::mouseClick(button(window, "auto_read"), Qt::LeftButton);
    ASSERT_TRUE(window->auto_timer()->isActive());

    QTest::mouseClick(button(window, "next_chapter"), Qt::LeftButton);
    EXPECT_FALSE(window->loading());
    // Button text, timer and auto_running() are checked one by one because they can differ: after
    // a failed chapter, for example, the timer is idle while the button still offers to stop.
    EXPECT_EQ(button(window, "auto_read")->text(), QStringLiteral("开始自动阅读"));
    EXPECT_FALSE(window->auto_timer()->isActive());
    EXPECT_FALSE(window->auto_running());
    QTest::qWait(50);
    EXPECT_TRUE(book.asked().isEmpty());
}

TEST_F(ReadContentTest, AChapterThatFailsKeepsTheChapterShown) {
    ScriptedBook book(3);
    book.fail(ScriptedBook::link(3), QStringLiteral("网络超时"));
    ReadContent* window = open(book.page(2));
    // Switched on before the move, so that the test can also tell what a failed load does to
    // auto-scroll.
    QTest::mouseClick(button(window, "auto_read"), Qt::LeftButton);

    QTest::mouseClick(button(window, "next_chapter"), Qt::LeftButton);
    // The failure comes from the task, so the box appears only once the event loop has run. By
    // then the busy window is already gone, which is why the next checks need no wait of their
    // own.
    ASSERT_TRUE(spin_until([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("读取下一章异常：网络超时")});
    EXPECT_FALSE(window->loading());
    EXPECT_EQ(window->page(), book.page(2));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("《星河尽头》第2章"));
    // Auto-scroll stays stopped; its mode stays on, and one click starts it again.
    QTest::qWait(700);
    EXPECT_FALSE(window->auto_timer()->isActive());
    // The text offers to stop although nothing scrolls, yet the click below has to start the
    // timer. After the tick budget runs out it is the other way round: there the click only
    // switches the mode off.
    EXPECT_EQ(button(window, "auto_read")->text(), QStringLiteral("停止自动阅读"));
    QTest::mouseClick(button(window, "auto_read"), Qt::LeftButton);
    EXPECT_TRUE(window->auto_timer()->isActive());
}

// An answer that arrives after a newer move began is not shown over the newer chapter.
TEST_F(ReadContentTest, OnlyTheNewestMoveIsShown) {
    ScriptedBook book(5);
    ReadContent* window = open(book.page(3));
    // Both calls are made without returning to the event loop, so the second begins while chapter
    // 3 is still shown. They ask for chapters 4 and 2, and only chapter 2 may appear.
    window->next_chapter();
    window->previous_chapter();
    // Waiting for the tasks makes sure that the overtaken load has finished as well. The short
    // wait after shows() then lets a late answer arrive before the page is compared again.
    ASSERT_TRUE(wait_for_kept_tasks(10000));
    ASSERT_TRUE(shows(window, 2));
    QTest::qWait(50);
    EXPECT_EQ(window->page(), book.page(2));
}

// ---- Auto-scroll ------------------------------------------------------------------------------------------------

TEST_F(ReadContentTest, AutoScrollStepsByTheSpeedAndStopsAtTheBottomSwitchingItsModeOff) {
    ScriptedBook book(3);
    // The long chapter gives the bar room for all the steps below before the bottom matters.
    book.make_long(2, 300);
    ReadContent* window = open(book.page(1));
    window->next_chapter();
    ASSERT_TRUE(shows(window, 2));
    // The entry holds two numbers, the pause and the step: 0.1 s becomes a timer interval of 100
    // ms, and 20 is added to the bar at each tick.
    child<QComboBox>(window, "read_speed")->setCurrentText(QStringLiteral("每0.1s滑动20"));
    QTest::mouseClick(button(window, "auto_read"), Qt::LeftButton);
    EXPECT_EQ(button(window, "auto_read")->text(), QStringLiteral("停止自动阅读"));
    EXPECT_TRUE(window->auto_timer()->isActive());
    EXPECT_EQ(window->auto_timer()->interval(), 100);
    window->auto_timer()->stop(); // the ticks are driven by hand from here

    QScrollBar* bar = scroll_bar(window);
    LogCapture log;
    window->auto_scroll_tick();
    window->auto_scroll_tick();
    EXPECT_EQ(bar->value(), 40);
    // Each tick logs the position it has reached and not the size of the step, so two ticks from 0
    // give 20 and then 40.
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("<---继续滑动：20，总高度：%1").arg(bar->maximum()),
                                        QStringLiteral("<---继续滑动：40，总高度：%1").arg(bar->maximum())}));
    // The reader scrolled meanwhile: the next step goes on from there.
    bar->setValue(100);
    window->auto_scroll_tick();
    EXPECT_EQ(bar->value(), 120);

    // Five short of the end is less than a step of 20, so this tick is cut off at the maximum and
    // the timer goes on. Only the following tick, which finds the bar already at the bottom, stops
    // it.
    bar->setValue(bar->maximum() - 5);
    // The timer was stopped by hand above. Without this start the check that the last tick stops
    // it would pass whatever the tick did.
    window->auto_timer()->start();
    window->auto_scroll_tick();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(window->auto_timer()->isActive());
    window->auto_scroll_tick();
    EXPECT_FALSE(window->auto_timer()->isActive());
    EXPECT_TRUE(log.contains(QStringLiteral("--->已滑倒底部，自动关闭!")));
    // Five ticks have been made by hand by now, yet the budget reads 1000: the stop at the bottom
    // fills it up again for the next run.
    EXPECT_EQ(window->tick_budget(), 1000);
    // Mended: stopped at the bottom, the button returns to its start text and the mode is off.
    EXPECT_EQ(button(window, "auto_read")->text(), QStringLiteral("开始自动阅读"));
    EXPECT_FALSE(window->auto_running());

    // The next chapter opens without scrolling; one click starts it again.
    window->next_chapter();
    ASSERT_TRUE(shows(window, 3));
    EXPECT_EQ(bar->value(), 0);
    QTest::qWait(700); // longer than the pause before a chapter's scrolling would start
    EXPECT_FALSE(window->auto_timer()->isActive());
    QTest::mouseClick(button(window, "auto_read"), Qt::LeftButton);
    EXPECT_EQ(button(window, "auto_read")->text(), QStringLiteral("停止自动阅读"));
    EXPECT_TRUE(window->auto_timer()->isActive());
    // The chosen speed outlives both the stop at the bottom and the change of chapter.
    EXPECT_EQ(window->auto_timer()->interval(), 100);
    EXPECT_EQ(book.asked_links(), (QStringList{ScriptedBook::link(2), ScriptedBook::link(3)}));
}

TEST_F(ReadContentTest, AutoScrollStopsAfterItsTickBudget) {
    ScriptedBook book(1);
    // A copy of the page is lengthened before the window opens; the book itself stays as it was.
    ChapterPage page = book.page(1);
    for (int i = 0; i < 2000; ++i)
        page.text += QStringLiteral("<p>第%1段</p>").arg(i);
    ReadContent* window = open(page);
    QScrollBar* bar = scroll_bar(window);
    // A thousand steps of 20 make 20000. The bar must reach further than that, or the stop at the
    // bottom would come before the budget is used up.
    ASSERT_GT(bar->maximum(), 1000 * 20);
    window->auto_read_switch();
    window->auto_timer()->stop();
    window->auto_timer()->start();
    LogCapture log;
    // Runs ticks 1 to 999, which bring the bar to 999 * 20 = 19980. The thousandth tick below does
    // not scroll any more: it stops the timer and fills the budget again, so the position stays at
    // 19980.
    for (int tick = 1; tick < 1000; ++tick)
        window->auto_scroll_tick();
    EXPECT_EQ(bar->value(), 999 * 20);
    EXPECT_TRUE(window->auto_timer()->isActive());
    window->auto_scroll_tick();
    EXPECT_EQ(bar->value(), 999 * 20);
    EXPECT_FALSE(window->auto_timer()->isActive());
    EXPECT_TRUE(log.contains(QStringLiteral("<---自动滑动已达到1000次，自动关闭!")));
    EXPECT_EQ(window->tick_budget(), 1000);
    // Still counted as running: the next click only switches the mode off.
    window->auto_read_switch();
    EXPECT_EQ(button(window, "auto_read")->text(), QStringLiteral("开始自动阅读"));
    EXPECT_FALSE(window->auto_timer()->isActive());
}

// The mode is saved as the text of the button, so the second window learns from 停止自动阅读 that it has
// to scroll.
TEST_F(ReadContentTest, AWindowClosedWithAutoScrollOnOpensScrollingNextTime) {
    ScriptedBook book(2);
    ReadContent* first = open(book.page(1));
    first->auto_read_switch();
    first->close();
    ASSERT_TRUE(spin_until([&] { return !windows.first(); }));
    EXPECT_EQ(settings().value(QStringLiteral("read_windows/auto_btn")).toString(), QStringLiteral("停止自动阅读"));

    ReadContent* second = open(book.page(2));
    EXPECT_EQ(button(second, "auto_read")->text(), QStringLiteral("停止自动阅读"));
    // Scrolling does not begin with the window but after a pause, so the timer must still be idle
    // here and is waited for on the next line.
    EXPECT_FALSE(second->auto_timer()->isActive());
    ASSERT_TRUE(spin_until([&] { return second->auto_timer()->isActive(); }));
    EXPECT_TRUE(second->auto_running());
}

// ---- Text style -------------------------------------------------------------------------------------------------

struct StyleCase {
    // Becomes part of the test's name through the generator below, so it must be unique and made
    // of letters, digits or underscores, as GoogleTest demands.
    const char* name;
    // Empty means that nothing is written and the window falls back on its placeholder texts.
    QMap<QString, QString> saved; // read_windows/<key> -> text
    // Compared as a whole string, so the order of the four declarations and the spacing count.
    QString style;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StyleCase. Without it a failure would print the raw bytes of the case.
void PrintTo(const StyleCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadContentStyleTest : public ReadContentTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(ReadContentStyleTest, TheSavedStyleIsAppliedWhenTheWindowOpens) {
    // The settings must be written before the window is made, because it picks its style from them
    // on opening.
    for (auto it = GetParam().saved.begin(); it != GetParam().saved.end(); ++it)
        settings().set_value(QStringLiteral("read_windows/") + it.key(), it.value());
    ScriptedBook book(1);
    ReadContent* window = open(book.page(1));
    EXPECT_EQ(child<QTextBrowser>(window, "chapter_text")->styleSheet(), GetParam().style);
}

// The key font_background sets the text colour and background_color the colour behind it: 栗色 turns
// into color rgb(128, 0, 0). Placeholders and NoEntries differ on purpose: with nothing saved the
// background is rgb(240, 240, 240), with an unknown text it is rgb(233, 250, 255).
INSTANTIATE_TEST_SUITE_P(
    Saved, ReadContentStyleTest,
    ::testing::Values(
        StyleCase{"Placeholders",
                  {},
                  "font-family: 微软雅黑;font-size: 11pt;color: rgb(0, 0, 0);background-color: rgb(240, 240, 240);"},
        StyleCase{"Chosen",
                  {{"font", "楷体"},
                   {"font_size", "16pt"},
                   {"font_background", "栗色"},
                   {"background_color", "(起点)牛皮纸"}},
                  "font-family: 楷体;font-size: 16pt;color: rgb(128, 0, 0);background-color: rgb(224, 206, 158);"},
        // A saved text that is no entry leaves the combo where it was: the background starts at 护眼色.
        StyleCase{"NoEntries",
                  {{"font", "Comic"}, {"font_size", "99pt"}, {"font_background", "紫"}, {"background_color", "粉"}},
                  "font-family: 微软雅黑;font-size: 11pt;color: rgb(0, 0, 0);background-color: rgb(233, 250, 255);"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadContentTest, AStyleChangeIsAppliedAtOnce) {
    ScriptedBook book(1);
    ReadContent* window = open(book.page(1));
    auto* text = child<QTextBrowser>(window, "chapter_text");
    child<QComboBox>(window, "background_color")->setCurrentText(QStringLiteral("漆黑"));
    // The style is rebuilt whole from all four choices, so the three untouched parts must reappear
    // unchanged, even though this leaves black text on black.
    EXPECT_EQ(text->styleSheet(),
              "font-family: 微软雅黑;font-size: 11pt;color: rgb(0, 0, 0);background-color: rgb(0, 0, 0);");
    child<QComboBox>(window, "font_color")->setCurrentText(QStringLiteral("雾白"));
    child<QComboBox>(window, "font_size")->setCurrentText(QStringLiteral("20pt"));
    child<QComboBox>(window, "font")->setCurrentText(QStringLiteral("黑体"));
    EXPECT_EQ(text->styleSheet(),
              "font-family: 黑体;font-size: 20pt;color: rgb(245, 245, 245);background-color: rgb(0, 0, 0);");
}

// ---- Closing ----------------------------------------------------------------------------------------------------

TEST_F(ReadContentTest, ClosingWritesTheHistoryRowAndEverySetting) {
    ScriptedBook book(3);
    // The history row carries a time to the second, so the clock is fixed to make the whole row
    // comparable.
    set_fixed_now(QDateTime(QDate(2026, 3, 1), QTime(8, 30, 0)));
    ReadContent* window = open(book.page(1));
    window->resize(900, 640);
    child<QComboBox>(window, "font")->setCurrentText(QStringLiteral("宋体"));
    child<QComboBox>(window, "font_size")->setCurrentText(QStringLiteral("14pt"));
    child<QComboBox>(window, "font_color")->setCurrentText(QStringLiteral("藻绿"));
    child<QComboBox>(window, "background_color")->setCurrentText(QStringLiteral("白雪"));
    child<QComboBox>(window, "read_speed")->setCurrentText(QStringLiteral("每1.5s滑动15"));
    // Moving on before closing shows that the row names the chapter shown last and not the one the
    // window was opened with.
    window->next_chapter();
    ASSERT_TRUE(shows(window, 2));
    window->close();
    ASSERT_TRUE(spin_until([&] { return !windows.first(); }));

    const QList<QPair<QString, QString>> expected = {{"width", "900"},
                                                     {"height", "640"},
                                                     {"font", "宋体"},
                                                     {"font_size", "14pt"},
                                                     {"font_background", "藻绿"},
                                                     {"background_color", "白雪"},
                                                     {"read_speed", "每1.5s滑动15"},
                                                     {"auto_btn", "开始自动阅读"},
                                                     {"slider_btn", "开始朗读"}};
    // Opens the INI file by its name instead of asking settings(), so the check does not depend on
    // the class that wrote it. The codec has to be set before the first read, as Qt 5 would
    // otherwise take the Chinese values for Latin-1.
    QSettings file(settings().file_name(), QSettings::IniFormat);
    file.setIniCodec("UTF-8");
    for (const auto& [name, value] : expected)
        EXPECT_EQ(file.value(QStringLiteral("read_windows/") + name).toString(), value) << name.toStdString();
    EXPECT_EQ(reading_records(),
              (QList<ReadRecord>{{ScriptedBook::link(2), test_support::BOOK_SOURCE, BOOK, QStringLiteral("第2章"),
                                  QStringLiteral("2026-03-01 08:30:00"), ONLINE_SOURCE}}));
}

TEST_F(ReadContentTest, TwoWindowsOfOneBookLeaveOneHistoryRowWithTheLastChapter) {
    ScriptedBook book(3);
    set_fixed_now(QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0)));
    open(book.page(1))->close();
    // The clock moves on by an hour between the windows, so the time in the remaining row tells
    // which of the two closings it came from.
    set_fixed_now(QDateTime(QDate(2026, 3, 1), QTime(9, 0, 0)));
    open(book.page(3))->close();
    ASSERT_TRUE(spin_until([&] { return !windows.at(0) && !windows.at(1); }));
    const QList<ReadRecord> rows = reading_records();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().link, ScriptedBook::link(3));
    EXPECT_EQ(rows.first().read_at, QStringLiteral("2026-03-01 09:00:00"));
}

TEST_F(ReadContentTest, The501stTitleDropsTheOldestRow) {
    SettingsRows rows_before;
    // Counts down so that the rows lie newest first: row i is i seconds past midnight, the first
    // is the largest number and the last is 书0.
    for (int i = MAX_READ_HISTORY - 1; i >= 0; --i) {
        const QString time = QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(i).toString("yyyy-MM-dd HH:mm:ss");
        rows_before.append(
            ReadRecord{"/x.html", "丹书铁卷", QStringLiteral("书%1").arg(i), "第1章", time, ONLINE_SOURCE}.to_row());
    }
    settings().set_rows(READ_HISTORY_KEY, rows_before);
    ScriptedBook book(1);
    set_fixed_now(QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0)));
    open(book.page(1))->close();
    ASSERT_TRUE(spin_until([&] { return !windows.first(); }));
    const QList<ReadRecord> rows = reading_records();
    ASSERT_EQ(rows.size(), MAX_READ_HISTORY);
    EXPECT_EQ(rows.first().title, BOOK);
    // The history was full, so the new title takes the first place and 书0 falls off the end, which
    // leaves 书1 as the oldest.
    EXPECT_EQ(rows.last().title, QStringLiteral("书1"));
}

// ---- Without a speech engine -------------------------------------------------------------------------------------

TEST_F(ReadContentTest, WithoutASpeechEngineThereIsNoReadAloudAndMovesWork) {
    ScriptedBook book(2);
    ReadContent* window = open(book.page(1));
    EXPECT_EQ(button(window, "aloud_settings"), nullptr);
    EXPECT_EQ(button(window, "aloud_toggle"), nullptr);
    QStringList row;
    // Looks through the button texts as well, because a control under another object name would
    // escape the two checks above.
    for (QPushButton* each : window->findChildren<QPushButton*>())
        row.append(each->text());
    EXPECT_FALSE(row.contains(QStringLiteral("朗读设置")));
    QTest::mouseClick(button(window, "next_chapter"), Qt::LeftButton);
    ASSERT_TRUE(shows(window, 2));
    QTest::mouseClick(button(window, "next_chapter"), Qt::LeftButton);
    EXPECT_FALSE(window->loading());
}

// The first reading window of a run without a speech engine says why its read-aloud controls are absent; later
// windows do not say it again.
TEST_F(ReadContentTest, WithoutASpeechEngineTheFirstWindowSaysWhyOnce) {
    // Must be set before the first window opens, since that window is the one that shows the
    // reason.
    set_speech_problem(QStringLiteral("语音引擎初始化失败：没有声音设备"));
    ScriptedBook book(2);
    ReadContent* first = open(book.page(1));
    const QLabel* note = child<QLabel>(first, "no_read_aloud_note");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains(QStringLiteral("语音引擎初始化失败：没有声音设备")))
        << note->text().toStdString();
    EXPECT_TRUE(note->isVisible());

    // The first window is still open here, so the note depends on having been shown once in this
    // run and not on whether it is still visible.
    ReadContent* second = open(book.page(2));
    EXPECT_EQ(child<QLabel>(second, "no_read_aloud_note"), nullptr);
}

} // namespace
