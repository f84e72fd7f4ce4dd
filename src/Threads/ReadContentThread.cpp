/*
 * Fetches one chapter on a worker thread. The adapter is made in the constructor, so run only has
 * to test it, and load turns the answer into a page or a message. Exceptions from load are caught
 * in run, since one leaving a thread's run would end the program.
 */
#include "Threads/ReadContentThread.h"

#include "Threads/EscapedError.h"
#include "Util/Log.h"
#include "Sources/Registry.h"

ReadContentThread::ReadContentThread(const ChapterRef& values, const QString& module_name, QObject* parent)
    : QThread(parent), values_(values), module_name_(module_name),
      client_(make_adapter(module_name, WEBSITES(values.source))) {}

ReadContentThread::~ReadContentThread() {
    wait();
    fence_.pass();
}

void ReadContentThread::run() {
    // Held until run returns, so pass() in the destructor cannot get the mutex earlier.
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
    // Here an answer exists but its Result holds an error, whose text goes into the message.
    if (!*answer) {
        Q_EMIT error_signal(QStringLiteral("读取%1异常：%2").arg(values_.label, answer->error()));
        return;
    }
    ChapterPage page = answer->value();
    page.family = module_name_;
    Q_EMIT datas_signal(page);
}
