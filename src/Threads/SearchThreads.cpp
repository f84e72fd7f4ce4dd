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

// The reason a window shows for a source whose search failed.
QString trouble_words(SearchTrouble::Kind kind) {
    switch (kind) {
    case SearchTrouble::Kind::TimeOut:
        return QStringLiteral("超时");
    case SearchTrouble::Kind::Connection:
        return QStringLiteral("连接失败");
    case SearchTrouble::Kind::PageNotUnderstood:
        return QStringLiteral("页面无法解析");
    case SearchTrouble::Kind::AddressNotSet:
        return QStringLiteral("地址未设置");
    default:
        return QStringLiteral("失败");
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
        std::lock_guard<std::mutex> lock(fan_out_.lock_);
        Q_EMIT fan_out_.trouble_signal(class_name_, trouble_words(SearchTrouble::Kind::Other));
    }
}

void SubSearchThreads::deliver(const SearchAnswer& answer) {
    std::lock_guard<std::mutex> lock(fan_out_.lock_);
    Q_EMIT fan_out_.pages_signal(QStringLiteral("%1_%2").arg(class_name_).arg(answer.last));
    if (answer.extras)
        Q_EMIT fan_out_.extend_param_signal(*answer.extras);
    if (answer.trouble)
        Q_EMIT fan_out_.trouble_signal(class_name_, trouble_words(answer.trouble->kind));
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
        else
            Q_EMIT trouble_signal(row.class_name, trouble_words(SearchTrouble::Kind::Other));
    }
    for (auto& worker : workers)
        worker->start();
    for (auto& worker : workers)
        worker->wait();
    workers.clear();
    Q_EMIT search_button_signal(true);
}
