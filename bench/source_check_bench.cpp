// The source check over 16 sources at once: each source's search makes a real HTTP request through the shared
// client to a loopback site of its own that answers after a staggered delay (100 ms, 180 ms, ... up to 1300 ms).
// Every source is asked at the same time, so the check should take as long as its slowest source and no longer:
// the figure is the check's total time (start to its end signal on the window thread) divided by the slowest
// source's own time, goal at most 1.05. The sum of the delays is what asking one after another would take.

#include "LoopbackSources.h"
#include "Threads/SourceCheck.h"
#include "com/Records.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

const QString kFamily = QStringLiteral("BenchCheck");
constexpr int kSources = 16;
constexpr int kRuns = 5;

int delay_of(int source) {
    return 100 + source * 80; // 100 .. 1300 ms
}

struct Figures {
    double total_ms = 0;
    double slowest_ms = 0; // the slowest source's own time, as its verdict tells it
    int working = 0;
};

Figures run_once(const CheckedSources& sources) {
    SourceCheck check(sources, QStringLiteral("星河"), 5);
    Figures figures;
    QEventLoop loop;
    QObject::connect(
        &check, &SourceCheck::verdict_signal, &loop,
        [&figures](const SourceVerdict& verdict) {
            figures.slowest_ms = std::max(figures.slowest_ms, static_cast<double>(verdict.elapsed_ms));
            figures.working += verdict.works();
        },
        Qt::QueuedConnection);
    QObject::connect(&check, &SourceCheck::check_finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QElapsedTimer timer;
    timer.start();
    check.start();
    loop.exec();
    figures.total_ms = timer.nsecsElapsed() / 1e6;
    check.wait();
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    register_record_types();

    std::vector<int> delays;
    for (int i = 0; i < kSources; ++i)
        delays.push_back(delay_of(i));
    const bench::LoopbackSources loopback(kFamily, QStringLiteral("Check"), delays);
    CheckedSources sources;
    for (const QString& class_name : loopback.class_names())
        sources.append({kFamily, class_name});
    const int serial_ms = std::accumulate(delays.begin(), delays.end(), 0);

    std::printf("source check over %d loopback sources answering after %d to %d ms (one after another: %d ms)\n",
                kSources, delay_of(0), delay_of(kSources - 1), serial_ms);
    double best = 1e9;
    for (int run = 1; run <= kRuns; ++run) {
        const Figures figures = run_once(sources);
        const double ratio = figures.total_ms / figures.slowest_ms;
        best = std::min(best, ratio);
        std::printf("run %d: total %7.1f ms, slowest source %7.1f ms, total / slowest = %.3f, %d of %d work\n", run,
                    figures.total_ms, figures.slowest_ms, ratio, figures.working, kSources);
    }
    std::printf("best: total / slowest = %.3f (goal <= 1.05)\n", best);
    return 0;
}
