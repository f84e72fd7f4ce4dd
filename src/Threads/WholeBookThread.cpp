/*
 * Runs a WholeBookDownload as a download task and translates its result into signals and the Saved
 * value. save_text opens the store, passes the task's client and its stop flag to the download,
 * and forwards progress while it runs. After a success it keeps the number of missing chapters,
 * which book_words puts into the book's wording, so that wording is complete only after save_text.
 */
#include "Threads/WholeBookThread.h"

#include "Adapter/SafeFileName.h"
#include "Sources/Registry.h"
#include "Util/Constants.h"
#include "com/AppState.h"

std::unique_ptr<WholeBookThread> WholeBookThread::create(const BookRef& entity, const QString& file_format,
                                                         const QString& path, ChapterRange range, bool retry_failed,
                                                         QObject* parent) {
    std::unique_ptr<WholeBookThread> task(new WholeBookThread(entity, file_format, path, range, retry_failed, parent));
    // On a null return the unique_ptr deletes the task just made.
    if (!task->has_client())
        return nullptr;
    return task;
}

WholeBookThread::~WholeBookThread() {
    // The wait belongs here and not only in the base class: by the time a base destructor runs,
    // family_ and store_path_ are gone, though save_text may still be using them.
    wait_for_run();
}

WholeBookThread::WholeBookThread(const BookRef& entity, const QString& file_format, const QString& path,
                                 ChapterRange range, bool retry_failed, QObject* parent)
    : DownloadTaskBase(entity, file_format, path, parent), range_(range), retry_failed_(retry_failed),
      family_(get_value()), store_path_(ChapterStore::default_path()) {
    make_client({});
}

DownloadTaskBase::Saved WholeBookThread::save_text() {
    Result<std::unique_ptr<ChapterStore>> store = ChapterStore::open(store_path_);
    if (!store) {
        Q_EMIT msg_signal(
            DownloadOutcome::failure(QStringLiteral("下载《%1》异常：%2").arg(entity().title, store.error())));
        return {};
    }
    // Copied into locals so that the lambda captures plain values and not this.
    const QString family = family_;
    const QString class_name = WEBSITES(entity().source);
    const auto make_worker = [family, class_name] { return make_adapter(family, class_name); };
    WholeBookDownload download(**store, client(), make_worker, FetchSettings::from_settings());
    const WholeBookPlan plan{entity(), range_, retry_failed_, text_file_path()};
    const WholeBookResult result = download.run(plan, client().stop, [this](const FetchProgress& progress) {
        Q_EMIT progress_signal(progress.done, progress.total, progress.failed);
    });
    // Must come before the ok check: a stopped result also has ok false, but its failure text is
    // empty, and an empty message would go out.
    if (result.stopped)
        return {};
    if (!result.ok) {
        Q_EMIT msg_signal(DownloadOutcome::failure(result.failure));
        return {};
    }
    // Two failed chapters and one empty one give 3. Short and repeated chapters do have text, so
    // they appear in the report lines but not in this number.
    missing_ = static_cast<int>(result.report.failed.size() + result.report.empty.size());
    Q_EMIT report_signal(result.report.lines());
    return {true, result.size, result.seconds, result.cover, std::nullopt};
}

QString WholeBookThread::text_file_path() const {
    return whole_book_file_path(work_folder(), entity().title);
}

// The text file is written from the store in UTF-8.
std::optional<QString> WholeBookThread::source_encoding(const Saved& saved) const {
    (void)saved;
    return ENCODE_UTF_8;
}

QString WholeBookThread::book_words() const {
    if (missing_ > 0)
        return QStringLiteral("《%1》（不完整，缺%2章）").arg(entity().title).arg(missing_);
    return QStringLiteral("《%1》").arg(entity().title);
}
