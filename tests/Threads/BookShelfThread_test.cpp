// The bookshelf's cover task against covers served on 127.0.0.1: one worker per five covers begun, every cover
// handed on with its row, the request headers of a cover, failures logged and skipped, and the stops.

#include "Threads/BookShelfThread.h"

#include "Threads/SubBookShelfThread.h"
#include "com/AppState.h"
#include "support/FixtureServer.h"
#include "support/TestEnvironment.h"

#include <QMap>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using test_support::Answer;
using test_support::FixtureServer;

// Covers as the workers hand them on, from their threads.
class CoverLog {
public:
    void attach(BookShelfThread& task) {
        QObject::connect(
            &task, &BookShelfThread::img_data_signal, &task,
            [this](int row, const QByteArray& cover) {
                std::lock_guard lock(mutex_);
                covers_.insert(row, cover);
                ++sent_;
            },
            Qt::DirectConnection);
    }
    QMap<int, QByteArray> covers() const {
        std::lock_guard lock(mutex_);
        return covers_;
    }
    int sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    mutable std::mutex mutex_;
    QMap<int, QByteArray> covers_;
    int sent_ = 0;
};

class BookShelfThreadTest : public testing::Test {
protected:
    void TearDown() override { set_thread_safe_value(false); }

    // n entries, row i asking for /cover/i.jpg, each answered with "cover i" after delay_ms.
    QList<CoverEntry> serve_covers(int n, int delay_ms = 0) {
        QList<CoverEntry> queue;
        for (int row = 0; row < n; ++row) {
            const QString target = QStringLiteral("/cover/%1.jpg").arg(row);
            server.route(target,
                         Answer::bytes(QStringLiteral("cover %1").arg(row).toUtf8(), QStringLiteral("image/jpeg"))
                             .with_delay(delay_ms));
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

TEST_P(WorkerCountTest, OneWorkerForEveryFiveCoversBegun) {
    EXPECT_EQ(BookShelfThread::worker_count(GetParam().covers), GetParam().workers);
}

INSTANTIATE_TEST_SUITE_P(Covers, WorkerCountTest,
                         testing::Values(WorkerCase{0, 0}, WorkerCase{1, 1}, WorkerCase{5, 1}, WorkerCase{6, 2},
                                         WorkerCase{10, 2}, WorkerCase{12, 3}, WorkerCase{100, 20}),
                         [](const auto& info) { return "Covers" + std::to_string(info.param.covers); });

TEST_F(BookShelfThreadTest, EveryCoverReachesItsRowWithTheCoverHeaders) {
    BookShelfThread task(serve_covers(12, 300));
    test_support::LogCapture log;
    run(task);

    const QMap<int, QByteArray> got = covers.covers();
    ASSERT_EQ(got.size(), 12);
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(got.value(row), QStringLiteral("cover %1").arg(row).toUtf8()) << row;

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
    // Each of the six workers finishes at most the cover it was fetching.
    EXPECT_LE(server.requests().size(), BookShelfThread::worker_count(30));
    EXPECT_LT(covers.sent(), 30);
}

} // namespace
