/*
 * Runs the two reading tasks, a book's information page and a single chapter, each on its own
 * thread. Each constructor makes the adapter through adapter_for, and run later uses it to fetch.
 * The answer leaves as datas_signal with the family name filled in, or as a message on
 * error_signal; a book's cover may follow its record.
 */
#include "Threads/LoadingThreads.h"

#include "Threads/EscapedError.h"
#include "com/Log.h"
#include "com/Registry.h"

namespace {

std::unique_ptr<SourceAdapter> adapter_for(const QString& display_name, const QString& family) {
    // Both parameters are QString, so swapped arguments would still compile: the source's display
    // name comes first, the family second.
    return make_adapter(family, WEBSITES(display_name));
}

} // namespace

ReadThread::ReadThread(const BookRef& values, const QString& module_name, QObject* parent)
    : QThread(parent), values_(values), module_name_(module_name), client_(adapter_for(values.source, module_name)) {}

ReadThread::~ReadThread() {
    // Waiting comes first because the members run uses are destroyed after this body. On a thread
    // that was not started wait() returns at once.
    wait();
    fence_.pass();
}

void ReadThread::run() {
    // Declared first, so it is released last, after the other locals of run are gone.
    const auto running = fence_.hold();
    if (!client_) {
        Q_EMIT error_signal(source_not_available_text(values_.source));
        return;
    }
    std::optional<BookAnswer> answer;
    try {
        // An exception leaving run() would end the whole program, so it is turned into a message
        // here.
        answer = client_->read_online(values_);
    } catch (...) {
        Q_EMIT error_signal(failure_text(escaped_error_text(std::current_exception())));
        return;
    }
    // An empty answer is a failure without a reason; an answer whose info holds an error has one
    // to show.
    if (!answer) {
        Q_EMIT error_signal(QStringLiteral("读取《%1》小说失败！").arg(values_.title));
        return;
    }
    if (!answer->info) {
        Q_EMIT error_signal(failure_text(answer->info.error()));
        return;
    }
    BookInfo info = std::move(answer->info).value();
    info.family = module_name_;
    // The record goes out before the cover, so the receiver has made its window when the cover arrives.
    Q_EMIT datas_signal(info);
    // A missing cover and an empty one are treated alike: the record stands alone.
    if (answer->cover && !answer->cover->isEmpty())
        Q_EMIT img_signal(*answer->cover);
}

QString ReadThread::failure_text(const QString& error) const {
    // Title "A" and error "B" give 读取《A》小说异常：B.
    return QStringLiteral("读取《%1》小说异常：%2").arg(values_.title, error);
}

ReadContentThread::ReadContentThread(const ChapterRef& values, const QString& module_name, QObject* parent)
    : QThread(parent), values_(values), module_name_(module_name), client_(adapter_for(values.source, module_name)) {}

ReadContentThread::~ReadContentThread() {
    wait();
    fence_.pass();
}

void ReadContentThread::run() {
    const auto running = fence_.hold();
    if (!client_) {
        Q_EMIT error_signal(source_not_available_text(values_.source));
        return;
    }
    try {
        load();
    } catch (...) {
        // Unlike a failure the adapter reports, an escaped error is logged here and marked with "！".
        const QString message =
            QStringLiteral("读取%1异常！：%2").arg(values_.label, escaped_error_text(std::current_exception()));
        log_line(QStringLiteral("<---") + message);
        Q_EMIT error_signal(message);
    }
}

void ReadContentThread::load() {
    const std::optional<Result<ChapterPage>> answer = client_->read_content(values_);
    if (!answer) {
        Q_EMIT error_signal(QStringLiteral("读取%1失败！").arg(values_.label));
        return;
    }
    // The outer test asked whether there was an answer; this one asks whether the Result inside
    // holds a page or an error.
    if (!*answer) {
        Q_EMIT error_signal(QStringLiteral("读取%1异常：%2").arg(values_.label, answer->error()));
        return;
    }
    ChapterPage page = answer->value();
    page.family = module_name_;
    Q_EMIT datas_signal(page);
}
