/*
 * Supplies the newest-chapters steps of the shared download flow. The chapter count given to
 * create is kept in chapter_ and used for the adapter's request, the text file's path and the
 * wording of messages, so the three agree. Lines the adapter reports on the way leave as
 * text_signal.
 */
#include "Threads/LatestDownloadThread.h"

#include "Adapter/SafeFileName.h"
#include "Util/Constants.h"

std::unique_ptr<LatestDownloadThread> LatestDownloadThread::create(const BookRef& entity, const QString& file_format,
                                                                   const QString& path, int chapter, QObject* parent) {
    std::unique_ptr<LatestDownloadThread> task(new LatestDownloadThread(entity, file_format, path, chapter, parent));
    // Having an adapter is enough here; has_download() is asked only for whole books.
    if (!task->has_client())
        return nullptr;
    return task;
}

LatestDownloadThread::~LatestDownloadThread() {
    wait_for_run();
}

LatestDownloadThread::LatestDownloadThread(const BookRef& entity, const QString& file_format, const QString& path,
                                           int chapter, QObject* parent)
    : DownloadTaskBase(entity, file_format, path, parent), chapter_(chapter) {
    AdapterSinks sinks;
    sinks.text = [this](const QString& text) { Q_EMIT text_signal(text); };
    make_client(std::move(sinks));
}

DownloadTaskBase::Saved LatestDownloadThread::save_text() {
    const LatestDownloadResult result = client().latest_download(work_folder(), entity(), chapter_);
    // This answer carries no charset, and source_encoding does not look at the field.
    return {result.ok, result.size, result.seconds, result.cover, std::nullopt};
}

QString LatestDownloadThread::text_file_path() const {
    return latest_file_path(work_folder(), entity().title, chapter_);
}

// The adapter writes the newest chapters in UTF-8.
std::optional<QString> LatestDownloadThread::source_encoding(const Saved& saved) const {
    (void)saved;
    return ENCODE_UTF_8;
}

QString LatestDownloadThread::book_words() const {
    // Title "A" with 20 chapters gives 《A》最新20章. Passing both strings in one arg call keeps a "%2"
    // inside a title from being replaced.
    return QStringLiteral("《%1》最新%2章").arg(entity().title, QString::number(chapter_));
}
