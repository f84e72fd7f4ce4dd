// A search over 16 sources at once: each source's search makes a real HTTP request through the shared client to a
// loopback site of its own that answers after a set delay (15 between 100 and 300 ms, one after 1500 ms). All
// sources are asked at the same time, so the search should take as long as its slowest source and no longer:
// the figure is the fan-out's total time (start to the end signal on the window thread) divided by the slowest
// delay, goal at most 1.05.

#include "Adapter/Http.h"
#include "Threads/SearchThreads.h"
#include "com/AppState.h"
#include "com/Records.h"
#include "Sources/Registry.h"
#include "support/FixtureServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using test_support::Answer;
using test_support::FixtureServer;

namespace {

const QString kFamily = QStringLiteral("BenchSource");
constexpr int kSources = 16;
constexpr int kSlowestMs = 1500;
constexpr int kRuns = 5;

// Asks its loopback site's search page and answers one hit naming what came back.
class LoopbackAdapter : public SourceAdapter {
public:
    explicit LoopbackAdapter(QString address) : address_(std::move(address)) {}

    QString class_name() const override { return QStringLiteral("测试书源"); }
    SearchAnswer search(const QString& name, int, const ExtendParam&) override {
        SearchAnswer answer;
        const Result<HttpResponse> response = client_.get(
            address_ + QStringLiteral("/search.php?q=") + QString::fromLatin1(name.toUtf8().toPercentEncoding()),
            HeaderSet{{QStringLiteral("Referer"), address_ + QStringLiteral("/")}});
        SearchHit hit;
        hit.source = class_name();
        hit.title = response ? QString::fromUtf8(response->body) : response.error();
        answer.result = SearchHits{hit};
        return answer;
    }
    LatestDownloadResult latest_download(const QString&, const BookRef&, int) override { return {}; }

private:
    QString address_;
    HttpClient client_;
};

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

    std::vector<std::unique_ptr<FixtureServer>> servers;
    PageCountList list;
    int serial_ms = 0;
    for (int i = 0; i < kSources; ++i) {
        servers.push_back(std::make_unique<FixtureServer>());
        servers.back()->route(QStringLiteral("/search.php"), Answer::bytes("ok", "text/plain").with_delay(delay_of(i)));
        const QString class_name = QStringLiteral("Bench%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        const QString address = servers.back()->base_url();
        register_adapter_for_tests(kFamily, class_name,
                                   [address](AdapterSinks) { return std::make_unique<LoopbackAdapter>(address); });
        list.append({class_name, 0});
        serial_ms += delay_of(i);
    }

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

    for (int i = 0; i < kSources; ++i)
        register_adapter_for_tests(kFamily, QStringLiteral("Bench%1").arg(i + 1, 2, 10, QLatin1Char('0')), {});
    return 0;
}
