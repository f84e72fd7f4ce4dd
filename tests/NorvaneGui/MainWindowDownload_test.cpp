// The whole road of a download through the real window, offscreen: type a name, press Return, the reference source
// answers from the loopback fixture server, press "全文" on its row, and the success box and the history row follow.

#include "NorvaneGui/MainWindow.h"

#include "Threads/DownloadHistory.h"
#include "Threads/TaskKeeper.h"
#include "com/Settings.h"
#include "support/DownloadTestKit.h"
#include "support/FixtureServer.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

using test_support::Answer;
using test_support::FixtureServer;
using test_support::wait_until;

// Serves as a polling condition: a message box that exists but is hidden does not count, and null
// means that none is on screen yet.
QMessageBox* shown_box() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}

// The "全文" button of the row whose title column holds title.
QPushButton* download_button_of(QTableWidget* table, const QString& title) {
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            QTableWidgetItem* item = table->item(row, column);
            if (!item || item->text() != title)
                continue;
            // The title and the button sit in different columns, so a match on the text starts a
            // second pass over the whole row.
            for (int cell = 0; cell < table->columnCount(); ++cell) {
                QWidget* widget = table->cellWidget(row, cell);
                if (!widget)
                    continue;
                // The cell widget is a container with the buttons as its descendants, hence the
                // search inside it and not a cast of the widget itself.
                for (QPushButton* button : widget->findChildren<QPushButton*>()) {
                    if (button->text() == QStringLiteral("全文"))
                        return button;
                }
            }
        }
    }
    return nullptr;
}

TEST(MainWindowDownload, ReferenceSourceFromSearchToHistoryRow) {
    FixtureServer server;
    // Both addresses of the source must point at the fixture server, since the search and the
    // download are served from the same routes below.
    test_support::point_source(QStringLiteral("Aoshi"), QStringLiteral("url"), server.base_url());
    test_support::point_source(QStringLiteral("Aoshi"), QStringLiteral("down_url"), server.base_url());
    // One block is 43 bytes in UTF-8, so forty make 1720 bytes. That is far below 0.05 MB, which
    // is why the success box is expected to say 0.0MB.
    const QByteArray body = QStringLiteral("星河尽头\n\n第1章 开始\n\n   正文。\n").repeated(40).toUtf8();
    server.route(QStringLiteral("/search.php"), Answer::file(QStringLiteral("Aoshi/search.html")));
    server.route(QStringLiteral("/1234/"), Answer::file(QStringLiteral("Aoshi/list_single.html")));
    server.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes("\xFF\xD8\xFF\xE0", QStringLiteral("image/jpeg")));
    // The download address answers with a redirect, so the body arrives only if the client follows
    // it to the next route.
    server.route(QStringLiteral("/main.php?action-downtxt-id-1234"),
                 Answer::redirect(QStringLiteral("/down/1234.txt")));
    server.route(QStringLiteral("/down/1234.txt"), Answer::bytes(body, QStringLiteral("text/plain")));
    // Starting from an empty history makes the single row found later the one this download wrote.
    settings().set_rows(DOWNLOAD_HISTORY_KEY, {});
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    auto window = std::make_unique<MainWindow>();
    window->show();
    window->set_download_folder(folder.path());
    // Chosen through the menu so that a format left in the settings cannot decide the outcome.
    window->findChild<QAction*>(QStringLiteral("format_utf-8"))->trigger();
    ASSERT_EQ(window->file_format(), QStringLiteral("txt_utf-8"));

    auto* search_box = window->findChild<QLineEdit*>(QStringLiteral("search_box"));
    search_box->setText(QStringLiteral("星河尽头")); // QTest types ASCII keys only
    QTest::keyClick(search_box, Qt::Key_Return);
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("results_table"));
    // The answer comes in while events are processed, so the test waits for the row's button to
    // appear before clicking it.
    ASSERT_TRUE(wait_until([&] { return download_button_of(table, QStringLiteral("星河尽头")) != nullptr; }));

    QTest::mouseClick(download_button_of(table, QStringLiteral("星河尽头")), Qt::LeftButton);
    ASSERT_TRUE(wait_until([] { return shown_box() != nullptr; }));
    QMessageBox* box = shown_box();
    // The elapsed time differs from run to run, so the pattern accepts any whole seconds with one
    // or two decimals, while the size must be exactly 0.0MB.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^下载《星河尽头》成功！txt文件：0\\.0MB，耗时：\\d+\\.\\d\\d?秒$"))
                    .match(box->text())
                    .hasMatch())
        << box->text().toStdString();
    EXPECT_EQ(box->icon(), QMessageBox::Information);

    // Read without another wait: the history row has to be stored by the time the success box is
    // visible.
    const SettingsRows rows = settings().rows(DOWNLOAD_HISTORY_KEY);
    ASSERT_EQ(rows.size(), 1);
    const std::optional<DownloadRecord> stored = DownloadRecord::from_row(rows.first());
    ASSERT_TRUE(stored.has_value());
    const DownloadRecord& record = *stored;
    EXPECT_EQ(record.file_path, folder.path() + QStringLiteral("/星河尽头.txt"));
    EXPECT_EQ(record.source, QStringLiteral("傲世中文网"));
    EXPECT_EQ(record.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(record.format, QStringLiteral("txt_utf-8"));
    QFile saved(record.file_path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Byte for byte, so a changed line ending, an added byte order mark or a trimmed indent would
    // fail here.
    EXPECT_EQ(saved.readAll(), body);

    // The box is closed while its window still exists, then the window goes, and only then are the
    // remaining tasks waited for. The history is emptied last, when no task can add a row to it
    // any more.
    box->close();
    window.reset();
    EXPECT_TRUE(wait_for_kept_tasks(10000));
    settings().set_rows(DOWNLOAD_HISTORY_KEY, {});
}

} // namespace
