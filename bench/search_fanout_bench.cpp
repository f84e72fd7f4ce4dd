// A search over 16 sources at once: each source's search makes a real HTTP request through the shared client to a
// loopback site of its own that answers after a set delay (15 between 100 and 300 ms, one after 1500 ms). All
// sources are asked at the same time, so the search should take as long as its slowest source and no longer:
// the figure is the fan-out's total time (start to the end signal on the window thread) divided by the slowest
// delay, goal at most 1.05.

#include "LoopbackSources.h"
#include "Threads/SearchThreads.h"
#include "com/AppState.h"
#include "com/Records.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

const QString kFamily = QStringLiteral("BenchSource");
constexpr int kSources = 16;
constexpr int kSlowestMs = 1500;
constexpr int kRuns = 5;

int delay_of(int source) {
    if (source == kSources - 1)
        return kSlowestMs;
    return 100 + source * 200 / (kSources - 2); // 100 .. 300 ms
}

// One search to its end signal; answers the milliseconds it took.
double run_once(const PageCountList& list) {
    SearchThreads task(QStringLiteral("星河"), list, 0, {});
    QEventLoop loop;
    int answered = 0; // sources whose site answered the request
    QObject::connect(
        &task, &SearchThreads::datas_signal, &loop,
        [&answered](const SearchHits& hits) { answered += hits.value(0).title == QLatin1String("ok"); },
        Qt::QueuedConnection);
    QObject::connect(&task, &SearchThreads::search_button_signal, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QElapsedTimer timer;
    timer.start();
    task.start();
    loop.exec();
    const double elapsed = timer.nsecsElapsed() / 1e6;
    task.wait();
    if (answered != kSources)
        std::printf("  (only %d of %d sites answered)\n", answered, kSources);
    return elapsed;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    register_record_types();
    set_value(kFamily);

    std::vector<int> delays;
    for (int i = 0; i < kSources; ++i)
        delays.push_back(delay_of(i));
    const bench::LoopbackSources loopback(kFamily, QStringLiteral("Bench"), delays);
    PageCountList list;
    for (const QString& class_name : loopback.class_names())
        list.append({class_name, 0});
    const int serial_ms = std::accumulate(delays.begin(), delays.end(), 0);

    std::printf("search fan-out over %d loopback sources: 15 answer after 100-300 ms, one after %d ms "
                "(one after another: %d ms)\n",
                kSources, kSlowestMs, serial_ms);
    double best = 1e9;
    for (int run = 1; run <= kRuns; ++run) {
        const double elapsed = run_once(list);
        const double ratio = elapsed / kSlowestMs;
        best = std::min(best, ratio);
        std::printf("run %d: %7.1f ms, total / slowest = %.3f\n", run, elapsed, ratio);
    }
    std::printf("best: total / slowest = %.3f (goal <= 1.05)\n", best);
    return 0;
}
