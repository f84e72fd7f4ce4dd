/*
 * Fetches a book's record and cover on a worker thread, using the adapter the constructor made.
 * The steps in run go from no adapter, through an escaped exception, an empty answer and a
 * reported error, to success, and each failure sends its message and returns. Later steps may
 * therefore rely on the earlier tests.
 */
#include "Threads/ReadThread.h"

#include "Threads/EscapedError.h"
#include "Sources/Registry.h"

ReadThread::ReadThread(const BookRef& values, const QString& module_name, QObject* parent)
    : QThread(parent), values_(values), module_name_(module_name),
      client_(make_adapter(module_name, WEBSITES(values.source))) {}

ReadThread::~ReadThread() {
    wait();
    fence_.pass();
}

void ReadThread::run() {
    const auto running = fence_.hold();
    if (!client_) {
        Q_EMIT error_signal(source_not_available_text(values_.source));
        return;
    }
    std::optional<BookAnswer> answer;
    try {
        answer = client_->read_online(values_);
    } catch (...) {
        Q_EMIT error_signal(failure_text(escaped_error_text(std::current_exception())));
        return;
    }
    if (!answer) {
        Q_EMIT error_signal(QStringLiteral("读取《%1》小说失败！").arg(values_.title));
        return;
    }
    // The answer exists from here on, but its info may still be an error.
    if (!answer->info) {
        Q_EMIT error_signal(failure_text(answer->info.error()));
        return;
    }
    // Only info is moved out; the answer's cover stays usable below.
    BookInfo info = std::move(answer->info).value();
    info.family = module_name_;
    // The record goes out before the cover, so the receiver has made its window when the cover arrives.
    Q_EMIT datas_signal(info);
    if (answer->cover && !answer->cover->isEmpty())
        Q_EMIT img_signal(*answer->cover);
}

QString ReadThread::failure_text(const QString& error) const {
    return QStringLiteral("读取《%1》小说异常：%2").arg(values_.title, error);
}
