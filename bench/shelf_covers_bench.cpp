// A full bookshelf of 100 books whose covers (300 x 400 pictures) a loopback site sends after 50 to 300 ms each.
// The window must stay responsive while they arrive: the figures are the time until every row shows its cover and
// the longest the window thread went without handling a 5 ms timer (goal: under 100 ms), and the workers' time
// versus fetching the covers one after another.

#include "Read/BookShelf.h"
#include "Threads/BookShelfThread.h"
#include "Threads/TaskKeeper.h"
#include "com/Histories.h"
#include "com/Settings.h"
#include "support/FixtureServer.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using test_support::Answer;
using test_support::FixtureServer;

namespace {

constexpr int kBooks = 100;

QByteArray cover_picture(int book) {
    QImage image(300, 400, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((book * 37) % 360, 200, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

int delay_of(int book) {
    return 50 + (book * 53) % 251; // 50 .. 300 ms
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    register_record_types();
    QTemporaryDir folder;
    if (!init_config(folder.filePath(QStringLiteral("norvane_config.ini"))))
        return 1;

    FixtureServer server;
    SettingsRows rows;
    int serial_ms = 0;
    for (int i = 0; i < kBooks; ++i) {
        const QString target = QStringLiteral("/cover/%1.jpg").arg(i);
        server.route(target, Answer::bytes(cover_picture(i), QStringLiteral("image/jpeg")).with_delay(delay_of(i)));
        serial_ms += delay_of(i);
        rows.append(ShelfRecord{QStringLiteral("下书网"), server.base_url() + target, QStringLiteral("书%1").arg(i),
                                QStringLiteral("作者"), QStringLiteral("2026-12-01 10:00:00"),
                                QStringLiteral("http://127.0.0.1:1/book/%1").arg(i), DOWN_SOURCE}
                        .to_row());
    }
    settings().set_rows(BOOK_SHELF_KEY, rows);

    QElapsedTimer clock;
    clock.start();
    auto* shelf = new BookShelf;
    shelf->show();
    const double shown_ms = clock.nsecsElapsed() / 1e6;

    // Every row's cover is no longer the default once the server has sent as many covers as rows and the window has
    // handled them: counted by the requests answered and the table's cover icons changing.
    qint64 longest_gap = 0;
    qint64 last_tick = clock.elapsed();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest_gap = std::max(longest_gap, now - last_tick);
        last_tick = now;
    });
    ticker.start(5);
    const qint64 default_key = shelf->table()->item(0, BookShelf::COVER_COLUMN)->icon().cacheKey();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        for (int row = 0; row < shelf->table()->rowCount(); ++row) {
            if (shelf->table()->item(row, BookShelf::COVER_COLUMN)->icon().cacheKey() == default_key)
                return;
        }
        app.quit();
    });
    check.start(20);
    QTimer::singleShot(60000, &app, &QApplication::quit);
    app.exec();
    const double all_ms = clock.nsecsElapsed() / 1e6;

    std::printf("bookshelf of %d books, covers after 50-300 ms each (one after another: %d ms), %d workers\n", kBooks,
                serial_ms, BookShelfThread::worker_count(kBooks));
    std::printf("table shown after %.1f ms; every cover in its row after %.1f ms\n", shown_ms, all_ms);
    std::printf("longest wait of the window thread: %lld ms (goal < 100 ms)\n", static_cast<long long>(longest_gap));
    shelf->close();
    wait_for_kept_tasks(30000);
    return 0;
}
