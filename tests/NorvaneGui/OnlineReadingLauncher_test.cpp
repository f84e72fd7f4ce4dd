// The "在线" button's launcher, driven offscreen: the book loads behind the busy window and is handed on with its
// cover after it; a book that cannot be loaded is told in a critical box.

#include "NorvaneGui/OnlineReadingLauncher.h"

#include "Loading/ConvertLoad.h"
#include "Read/ReadOnline.h"
#include "Threads/TaskKeeper.h"
#include "Util/Constants.h"
#include "com/AppState.h"
#include "support/DownloadTestKit.h"
#include "support/ThreadTesting.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using test_support::FakeSource;
using test_support::wait_until;

// Shared by the clicked reference, the planned book and the expected error text, which spells it
// out again inside 《》; change them together.
const QString TITLE = QStringLiteral("星河尽头");

// Matches on the object name, so message boxes raised under other names are ignored, as are
// matching ones that are already hidden.
QList<QMessageBox*> boxes() {
    QList<QMessageBox*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->objectName() == QLatin1String("reading_message") && box->isVisible())
            shown.append(box);
    }
    return shown;
}

// Each test gets its own source, window and launcher. Nothing here deletes the launcher, which is
// handed the window on construction.
class OnlineReadingLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_value(DOWN_SOURCE);
        window = std::make_unique<QWidget>();
        launcher = new OnlineReadingLauncher(window.get());
    }
    void TearDown() override {
        // The window goes first, then the kept tasks are waited for. The source is a fixture
        // member destroyed after TearDown, so tasks still finishing during the wait find it alive.
        window.reset();
        EXPECT_TRUE(wait_for_kept_tasks(10000));
    }

    BookRef book() const {
        return {QStringLiteral("http://127.0.0.1:1/book/1.html"), TITLE, QStringLiteral("吴小舟"),
                QStringLiteral("下书网")};
    }
    // On a timeout this records a failure and returns null, because value(0) on an empty list
    // gives a default pointer; callers must check before using the box.
    QMessageBox* wait_for_box() const {
        EXPECT_TRUE(wait_until([] { return !boxes().isEmpty(); }));
        return boxes().value(0);
    }

    FakeSource source;
    std::unique_ptr<QWidget> window;
    OnlineReadingLauncher* launcher = nullptr;
};

TEST_F(OnlineReadingLauncherTest, OnlineReadingLoadsTheBookBehindTheBusyWindow) {
    BookInfo info;
    info.source = QStringLiteral("下书网");
    info.title = TITLE;
    info.chapters = {{QStringLiteral("/1.html"), QStringLiteral("第1章")}};
    source.plan.book = info;
    // These bytes are no image, so the later comparison shows that the signal carries the raw
    // cover, not a decoded one.
    source.plan.cover = QByteArray("cover");
    std::optional<BookInfo> loaded;
    QByteArray cover;
    QObject::connect(launcher, &OnlineReadingLauncher::book_loaded,
                     [&](const BookInfo& book_info) { loaded = book_info; });
    QObject::connect(launcher, &OnlineReadingLauncher::cover_loaded, [&](const QByteArray& bytes) {
        EXPECT_TRUE(loaded.has_value()) << "the book comes before its cover";
        cover = bytes;
    });

    launcher->read_button_clicked(book());
    // Taken straight after the click, before events are spun, so the busy window has to be up by
    // the time the call returns. The QPointer turns null if the window is deleted later.
    QPointer<ConvertLoad> busy = launcher->loading();
    ASSERT_TRUE(busy);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(busy->caption(), LOADING_TXT);
    // The cover is the last to arrive, so this one wait covers the book too.
    ASSERT_TRUE(wait_until([&] { return !cover.isEmpty(); }));
    EXPECT_EQ(loaded->title, TITLE);
    // The plan never sets the family; it has to be filled in on the way from the source chosen in
    // SetUp.
    EXPECT_EQ(loaded->family, DOWN_SOURCE);
    EXPECT_EQ(cover, QByteArray("cover"));
    EXPECT_TRUE(!busy || !busy->isVisible());
    // The book information window shows the book.
    QPointer<ReadOnline> shown = launcher->last_read_online();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->info().title, TITLE);
    shown->close();
    // Hiding is not enough: the pointer clears only once closing has destroyed the window, which
    // may take some turns of the event loop.
    EXPECT_TRUE(test_support::spin_until([&] { return !shown; }));
}

TEST_F(OnlineReadingLauncherTest, TheCoverGoesToTheBookInformationWindowOpenedLast) {
    BookInfo info;
    info.source = QStringLiteral("下书网");
    info.title = TITLE;
    // No chapters are planned, yet the window is still expected to open.
    source.plan.book = info;
    // PNG is lossless, so the decoded cover can be compared pixel for pixel; the match also
    // requires the label to keep the 4 by 4 size.
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    source.plan.cover = buffer.data();
    bool covered = false;
    QObject::connect(launcher, &OnlineReadingLauncher::cover_loaded, [&] { covered = true; });

    launcher->read_button_clicked(book());
    // The signal only says that the bytes arrived; the label may still be empty, hence the second
    // wait below.
    ASSERT_TRUE(wait_until([&] { return covered; }));
    QPointer<ReadOnline> shown = launcher->last_read_online();
    ASSERT_TRUE(shown);
    const QLabel* cover = shown->findChild<QLabel*>(QStringLiteral("cover"));
    // The window decodes the cover off its thread.
    EXPECT_TRUE(test_support::spin_until(
        [&] { return cover->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32) == red; }));
    shown->close();
    EXPECT_TRUE(test_support::spin_until([&] { return !shown; }));
}

// No book is planned, so the load fails. The message joins the title from the clicked reference
// with the source's reason.
TEST_F(OnlineReadingLauncherTest, ABookThatCannotBeLoadedIsTold) {
    QString error;
    QObject::connect(launcher, &OnlineReadingLauncher::read_error, [&](const QString& text) { error = text; });
    launcher->read_button_clicked(book());
    QPointer<ConvertLoad> busy = launcher->loading();

    QMessageBox* box = wait_for_box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("读取《星河尽头》小说异常：没有这本书"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    // Listeners of the signal get the same full text as the box, not just the bare reason.
    EXPECT_EQ(error, box->text());
    EXPECT_TRUE(!busy || !busy->isVisible());
}

} // namespace
