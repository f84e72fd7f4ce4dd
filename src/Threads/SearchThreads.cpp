#include "Threads/SearchThreads.h"

#include "Threads/EscapedError.h"
#include "com/AppState.h"
#include "Util/Log.h"

#include <vector>

namespace {

// The adapter of one row, or nullptr when the family has none or making it failed.
std::unique_ptr<SourceAdapter> adapter_of(const QString& family, const QString& class_name) {
    try {
        return make_adapter(family, class_name);
    } catch (...) {
        log_line(QStringLiteral("<---搜索小说异常：%1").arg(escaped_error_text(std::current_exception())));
        return nullptr;
    }
}

} // namespace

SubSearchThreads::SubSearchThreads(SearchThreads& fan_out, const QString& class_name,
                                   std::unique_ptr<SourceAdapter> adapter)
    : fan_out_(fan_out), class_name_(class_name), adapter_(std::move(adapter)) {
    setObjectName(class_name); // the thread's name
}

SubSearchThreads::~SubSearchThreads() {
    wait();
    fence_.pass();
}

void SubSearchThreads::run() {
    const auto running = fence_.hold();
    try {
        // The workers of one fan-out search at the same time; the lock is taken only to send the answer.
        deliver(adapter_->search(fan_out_.name_, fan_out_.page_, fan_out_.extend_param_));
    } catch (...) {
        // A failure that escaped the adapter: this source sends nothing, the others go on.
        log_line(QStringLiteral("<---搜索小说异常：%1").arg(escaped_error_text(std::current_exception())));
    }
}

void SubSearchThreads::deliver(const SearchAnswer& answer) {
    std::lock_guard<std::mutex> lock(fan_out_.lock_);
    Q_EMIT fan_out_.pages_signal(QStringLiteral("%1_%2").arg(class_name_).arg(answer.last));
    if (answer.extras)
        Q_EMIT fan_out_.extend_param_signal(*answer.extras);
    if (answer.has_hits()) {
        log_line(QStringLiteral("%1：%2").arg(class_name_).arg(answer.hits().size()));
        Q_EMIT fan_out_.datas_signal(answer.hits());
    } else {
        log_line(QStringLiteral("%1：%2").arg(class_name_, answer.message()));
    }
}

SearchThreads::SearchThreads(const QString& name, const PageCountList& website_list, int page,
                             const ExtendParam& extend_param, QObject* parent)
    : QThread(parent), name_(name), website_list_(website_list), page_(page), extend_param_(extend_param),
      family_(get_value()) {}

SearchThreads::~SearchThreads() {
    wait();
    fence_.pass();
}

PageCountList SearchThreads::selected_rows(const PageCountList& website_list, int page) {
    PageCountList selected;
    for (const PageCountRow& row : website_list) {
        if (row.page_count >= page)
            selected.append(row);
    }
    return selected;
}

void SearchThreads::run() {
    const auto running = fence_.hold();
    std::vector<std::unique_ptr<SubSearchThreads>> workers;
    for (const PageCountRow& row : selected_rows(website_list_, page_)) {
        // A source whose adapter cannot be made gets no worker and sends nothing; the others go on.
        if (std::unique_ptr<SourceAdapter> adapter = adapter_of(family_, row.class_name))
            workers.push_back(std::make_unique<SubSearchThreads>(*this, row.class_name, std::move(adapter)));
    }
    for (auto& worker : workers)
        worker->start();
    for (auto& worker : workers)
        worker->wait();
    workers.clear();
    Q_EMIT search_button_signal(true);
}
