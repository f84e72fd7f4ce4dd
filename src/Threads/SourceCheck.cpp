/*
 * Runs a source check on a thread that starts one plain thread per source, joins them all and then
 * reports the total time. Each worker calls check_one, which makes an adapter, runs the search and
 * has the answer judged. What the adapter throws while being made or while searching becomes a
 * Failed verdict, so one broken source does not silence the others.
 */
#include "Threads/SourceCheck.h"

#include "Sources/Registry.h"
#include "Threads/EscapedError.h"
#include "com/Settings.h"

#include <memory>
#include <thread>
#include <vector>

namespace {

SourceVerdict failed(const QString& detail) {
    SourceVerdict verdict;
    verdict.kind = SourceVerdict::Kind::Failed;
    verdict.detail = detail;
    return verdict;
}

// The verdict of one source, its name not yet filled in; failures that escape the adapter are a verdict too.
SourceVerdict search_verdict(SourceAdapter& adapter, const QString& probe) {
    // An exception leaving a std::thread's function ends the program, and the workers started in
    // run reach this search with no handler of their own.
    try {
        return judge_answer(adapter.search(probe, 0, {}));
    } catch (...) {
        return failed(escaped_error_text(std::current_exception()));
    }
}

} // namespace

CheckedSources sources_of_family(const QString& family) {
    const QStringList families = family.isEmpty() ? QStringList{DOWN_SOURCE, ONLINE_SOURCE} : QStringList{family};
    CheckedSources sources;
    for (const QString& each : families) {
        for (const QString& class_name : registered_classes(each))
            sources.append({each, class_name});
    }
    return sources;
}

QString probe_name() {
    const QString stored = settings().value(PROBE_NAME_KEY).toString().trimmed();
    return stored.isEmpty() ? DEFAULT_PROBE_NAME : stored;
}

SourceCheck::SourceCheck(const CheckedSources& sources, const QString& probe, int time_out_seconds, QObject* parent)
    : QThread(parent), sources_(sources), probe_(probe), time_out_seconds_(time_out_seconds) {
    qRegisterMetaType<SourceVerdict>(); // for queued connections to the receivers
}

SourceCheck::~SourceCheck() {
    // The workers read probe_ and time_out_seconds_ through this, so the run must have ended
    // before the members are destroyed.
    wait();
    fence_.pass();
}

SourceVerdict SourceCheck::check_one(const CheckedSource& source, const QString& probe, int time_out_seconds) {
    QElapsedTimer timer;
    timer.start();
    SourceVerdict verdict;
    std::unique_ptr<SourceAdapter> adapter;
    try {
        adapter = make_adapter(source.family, source.class_name);
    } catch (...) {
        verdict = failed(escaped_error_text(std::current_exception()));
    }
    // An empty detail without an adapter means that make_adapter returned null instead of
    // throwing; a caught exception has already put its text there.
    if (adapter) {
        adapter->limit_waits(time_out_seconds);
        verdict = search_verdict(*adapter, probe);
        verdict.display_name = adapter->class_name();
    } else if (verdict.detail.isEmpty()) {
        verdict = failed(QStringLiteral("没有此书源"));
    }
    if (verdict.display_name.isEmpty())
        verdict.display_name = source.class_name;
    // Names and time go in last because the assignments above replace the whole verdict.
    verdict.family = source.family;
    verdict.class_name = source.class_name;
    verdict.elapsed_ms = timer.elapsed();
    return verdict;
}

void SourceCheck::run() {
    const auto running = fence_.hold();
    QElapsedTimer timer;
    timer.start();
    // All sources at once: one plain thread each, every verdict sent as soon as its source has answered.
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(sources_.size()));
    for (const CheckedSource& source : qAsConst(sources_)) {
        // Emitted on the worker's thread, so automatic connections to receivers living on another
        // thread are queued.
        workers.emplace_back([this, source] { Q_EMIT verdict_signal(check_one(source, probe_, time_out_seconds_)); });
    }
    // Joining first makes check_finished follow every verdict; destroying a thread that is still
    // joinable would also end the program.
    for (std::thread& worker : workers)
        worker.join();
    Q_EMIT check_finished(timer.elapsed());
}
