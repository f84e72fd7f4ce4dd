/*
 * Supplies the whole-book steps of the shared download flow. The constructor makes the adapter,
 * create gives the task out only if that adapter serves whole books, and the base's run then
 * reaches the adapter through the hooks here. Progress the adapter reports during the transfer
 * leaves as number_signal.
 */
#include "Threads/DownloadThread.h"

#include "Adapter/SafeFileName.h"
#include "Util/Constants.h"

std::unique_ptr<DownloadThread> DownloadThread::create(const BookRef& entity, const QString& file_format,
                                                       const QString& path, QObject* parent) {
    std::unique_ptr<DownloadThread> task(new DownloadThread(entity, file_format, path, parent));
    // The order matters: client() dereferences the pointer has_client() tests. On nullptr the
    // unique_ptr destroys the task, which has not been started.
    if (!task->has_client() || !task->client().has_download())
        return nullptr;
    return task;
}

DownloadThread::~DownloadThread() {
    wait_for_run();
}

DownloadThread::DownloadThread(const BookRef& entity, const QString& file_format, const QString& path, QObject* parent)
    : DownloadTaskBase(entity, file_format, path, parent) {
    AdapterSinks sinks;
    sinks.number = [this](double megabytes) { Q_EMIT number_signal(megabytes); };
    make_client(std::move(sinks));
}

DownloadTaskBase::Saved DownloadThread::save_text() {
    const DownloadResult result = client().download(work_folder(), entity());
    return {result.ok, result.bytes, result.seconds, result.cover, result.charset};
}

QString DownloadThread::text_file_path() const {
    return whole_book_file_path(work_folder(), entity().title);
}

std::optional<QString> DownloadThread::source_encoding(const Saved& saved) const {
    // An answer without a charset is read as UTF-8.
    return saved.encoding.value_or(ENCODE_UTF_8);
}

QString DownloadThread::book_words() const {
    return QStringLiteral("《%1》").arg(entity().title);
}
