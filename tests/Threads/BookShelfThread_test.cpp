// The bookshelf's cover task against covers served on 127.0.0.1: one worker per five covers begun up to the pool's
// cap, every cover handed on decoded and small with its row, the request headers of a cover, a site-path cover
// asked for through its source's cover rule, failures and picture bombs logged and skipped, a silent cover host
// with a thousand rows, and the stops.

#include "Threads/BookShelfThread.h"

#include "Threads/SubBookShelfThread.h"
#include "Util/Constants.h"
#include "com/AppState.h"
#include "support/FixtureServer.h"
#include "support/LoopbackPorts.h"
#include "support/Pictures.h"
#include "support/TestEnvironment.h"
#include "support/ThreadTesting.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using test_support::png_of;

using test_support::Answer;
using test_support::FixtureServer;

QColor colour_of(int row) {
    return QColor::fromHsv((row * 29) % 360, 255, 200);
}

// Covers as the workers hand them on, from their threads.
class CoverLog {
public:
    void attach(BookShelfThread& task) {
        QObject::connect(
            &task, &BookShelfThread::img_data_signal, &task,
            [this](int row, const QImage& cover) {
                std::lock_guard lock(mutex_);
                covers_.insert(row, cover);
                ++sent_;
            },
            Qt::DirectConnection);
    }
    QMap<int, QImage> covers() const {
        std::lock_guard lock(mutex_);
        return covers_;
    }
    int sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    mutable std::mutex mutex_;
    QMap<int, QImage> covers_;
    int sent_ = 0;
};

class BookShelfThreadTest : public testing::Test {
protected:
    void TearDown() override { set_thread_safe_value(false); }

    // n entries of no known source, row i asking for /cover/i.png, each answered after delay_ms with a 6x6 picture
    // in the row's colour.
    QList<CoverEntry> serve_covers(int n, int delay_ms = 0) {
        QList<CoverEntry> queue;
        for (int row = 0; row < n; ++row) {
            const QString target = QStringLiteral("/cover/%1.png").arg(row);
            server.route(
                target,
                Answer::bytes(png_of(QSize(6, 6), colour_of(row)), QStringLiteral("image/png")).with_delay(delay_ms));
            queue.append({row, server.base_url() + target});
        }
        return queue;
    }

    void run(BookShelfThread& task) {
        covers.attach(task);
        task.start();
        ASSERT_TRUE(task.wait(30000));
    }

    FixtureServer server;
    CoverLog covers;
};

struct WorkerCase {
    int covers;
    int workers;
};

class WorkerCountTest : public testing::TestWithParam<WorkerCase> {};

TEST_P(WorkerCountTest, OneWorkerForEveryFiveCoversBegunUpToThePoolsCap) {
    EXPECT_EQ(BookShelfThread::worker_count(GetParam().covers), GetParam().workers);
}

INSTANTIATE_TEST_SUITE_P(Covers, WorkerCountTest,
                         testing::Values(WorkerCase{0, 0}, WorkerCase{1, 1}, WorkerCase{5, 1}, WorkerCase{6, 2},
                                         WorkerCase{10, 2}, WorkerCase{12, 3}, WorkerCase{16, 4}, WorkerCase{100, 4},
                                         WorkerCase{10000, 4}),
                         [](const auto& info) { return "Covers" + std::to_string(info.param.covers); });

TEST_F(BookShelfThreadTest, EveryCoverReachesItsRowWithTheCoverHeaders) {
    BookShelfThread task(serve_covers(12, 300));
    test_support::LogCapture log;
    run(task);

    const QMap<int, QImage> got = covers.covers();
    ASSERT_EQ(got.size(), 12);
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(got.value(row).pixel(3, 3), colour_of(row).rgb()) << row;

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 12);
    const HeaderSet expected = SubBookShelfThread::cover_headers();
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        for (const auto& [name, value] : expected.entries())
            EXPECT_EQ(request.header(name), value) << name.toStdString();
    }
    // Twelve covers, each held 300 ms by the server: three workers, all busy from the start.
    for (const char* name : {"Thread_0<--获取队列值：", "Thread_1<--获取队列值：", "Thread_2<--获取队列值："}) {
        const QStringList lines = log.lines().filter(QString::fromUtf8(name));
        EXPECT_FALSE(lines.isEmpty()) << name;
    }
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Thread_3")).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("<---异步线程加载图片完毕")));
}

TEST_F(BookShelfThreadTest, ACoverThatCannotBeFetchedIsLoggedAndTheOthersStillCome) {
    QList<CoverEntry> queue = serve_covers(2);
    server.route(QStringLiteral("/cover/missing.jpg"), Answer::status(404));
    queue.append({2, QString()});
    queue.append({3, server.base_url() + QStringLiteral("/cover/missing.jpg")});
    queue.append({4, QStringLiteral("http://127.0.0.1:1/cover.jpg")});
    BookShelfThread task(queue);
    test_support::LogCapture log;
    run(task);

    EXPECT_EQ(covers.covers().keys(), (QList<int>{0, 1}));
    EXPECT_EQ(log.lines().filter(QStringLiteral("<--图片下载失败!")).size(), 3);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Thread_0<--图片下载失败!没有封面地址")).size(), 1);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Thread_0<--图片下载失败!HTTP 404")).size(), 1);
}

TEST_F(BookShelfThreadTest, PictureBombsAndBytesThatAreNoPictureKeepNoCoverAndLargeCoversComeSmall) {
    QFile bomb(test_support::fixture_path(QStringLiteral("hostile/cover-png-bomb-30000x30000.png")));
    ASSERT_TRUE(bomb.open(QIODevice::ReadOnly));
    server.route(QStringLiteral("/bomb.png"), Answer::bytes(bomb.readAll(), QStringLiteral("image/png")));
    server.route(QStringLiteral("/text.jpg"), Answer::bytes("no picture", QStringLiteral("image/jpeg")));
    server.route(QStringLiteral("/large.png"),
                 Answer::bytes(png_of(QSize(3000, 3600), colour_of(2)), QStringLiteral("image/png")));
    BookShelfThread task({{0, server.base_url() + QStringLiteral("/bomb.png")},
                          {1, server.base_url() + QStringLiteral("/text.jpg")},
                          {2, server.base_url() + QStringLiteral("/large.png")}});
    test_support::LogCapture log;
    run(task);

    const QMap<int, QImage> got = covers.covers();
    ASSERT_EQ(got.keys(), QList<int>{2});
    EXPECT_EQ(got.value(2).size(), SubBookShelfThread::COVER_SIZE);
    EXPECT_TRUE(log.contains(QStringLiteral("Thread_0<--图片下载失败!图片过大：30000x30000")));
    EXPECT_TRUE(log.contains(QStringLiteral("Thread_0<--图片下载失败!不是图片")));
}

// A book page that gives its cover as a site path: the shelf asks the source's own address for it, with the
// Referer and Host its cover rule names, as the book window does.
TEST_F(BookShelfThreadTest, ASitePathCoverIsAskedForThroughItsSourcesCoverRule) {
    test_support::point_source(QStringLiteral("Aoshi"), QStringLiteral("url"), server.base_url());
    server.route(QStringLiteral("/cover/1234.png"),
                 Answer::bytes(png_of(QSize(6, 6), colour_of(0)), QStringLiteral("image/png")));
    BookShelfThread task({{0, QStringLiteral("/cover/1234.png"), QStringLiteral("傲世中文网"), DOWN_SOURCE,
                           QStringLiteral("/book/1234.html")}});
    run(task);
    test_support::point_source(QStringLiteral("Aoshi"), QStringLiteral("url"), QString());

    ASSERT_EQ(covers.covers().keys(), QList<int>{0});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].target(), QStringLiteral("/cover/1234.png"));
    EXPECT_EQ(requests[0].header(QStringLiteral("Referer")), server.base_url() + QStringLiteral("/"));
}

TEST(CoverJobs, AWholeAddressOfAKnownSourceStaysAndAnUnknownSourceKeepsTheShelfHeaders) {
    test_support::point_source(QStringLiteral("Aoshi"), QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9"));
    const QList<CoverJob> jobs = BookShelfThread::cover_jobs(
        {{0, QStringLiteral("http://img.example/c.jpg"), QStringLiteral("傲世中文网"), DOWN_SOURCE, "/book/1.html"},
         {1, QStringLiteral("http://img.example/d.jpg"), QStringLiteral("无此书源"), DOWN_SOURCE, "/book/2.html"},
         {2, QString(), QStringLiteral("傲世中文网"), DOWN_SOURCE, "/book/3.html"}});
    test_support::point_source(QStringLiteral("Aoshi"), QStringLiteral("url"), QString());
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs[0].cover.request.url, QStringLiteral("http://img.example/c.jpg"));
    EXPECT_EQ(jobs[0].cover.request.timeout_seconds, SubBookShelfThread::COVER_TIMEOUT_SECONDS);
    EXPECT_EQ(jobs[1].cover.request.url, QStringLiteral("http://img.example/d.jpg"));
    EXPECT_EQ(jobs[1].cover.request.headers, SubBookShelfThread::cover_headers());
    EXPECT_TRUE(jobs[2].cover.request.url.isEmpty());
}

// A thousand rows whose cover host takes connections and never answers: the pool's few workers each wait on one
// cover, no further worker or request is started, and a stop ends them once the host goes away.
TEST_F(BookShelfThreadTest, AThousandCoversOnASilentHostKeepTheWorkersAtThePoolsCap) {
    auto silent = std::make_unique<test_support::SilentServer>();
    QList<CoverEntry> queue;
    for (int row = 0; row < 1000; ++row)
        queue.append({row, silent->base_url() + QStringLiteral("/cover/%1.jpg").arg(row)});
    BookShelfThread task(queue);
    test_support::LogCapture log;
    task.start();
    ASSERT_TRUE(test_support::spin_until([&] {
        return task.started_workers() == BookShelfThread::MAX_COVER_WORKERS &&
               log.lines().filter(QStringLiteral("<--获取队列值：")).size() == BookShelfThread::MAX_COVER_WORKERS;
    }));
    task.stop();
    silent.reset(); // the waiting requests fail at once
    ASSERT_TRUE(task.wait(30000));
    EXPECT_EQ(task.started_workers(), BookShelfThread::MAX_COVER_WORKERS);
    EXPECT_EQ(log.lines().filter(QStringLiteral("<--获取队列值：")).size(), BookShelfThread::MAX_COVER_WORKERS);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Thread_%1").arg(BookShelfThread::MAX_COVER_WORKERS)).isEmpty());
}

TEST_F(BookShelfThreadTest, AClosedShelfTakesNoCover) {
    BookShelfThread task(serve_covers(7));
    set_thread_safe_value(true);
    test_support::LogCapture log;
    run(task);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(covers.sent(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("<---异步线程加载图片完毕")));
}

TEST_F(BookShelfThreadTest, AStoppedTaskTakesNoFurtherCover) {
    BookShelfThread task(serve_covers(30, 200));
    covers.attach(task);
    task.start();
    while (server.requests().isEmpty() && !task.isFinished())
        QThread::msleep(5);
    task.stop();
    ASSERT_TRUE(task.wait(30000));
    // Each worker finishes at most the cover it was fetching.
    EXPECT_LE(server.requests().size(), BookShelfThread::worker_count(30));
    EXPECT_LT(covers.sent(), 30);
}

} // namespace
