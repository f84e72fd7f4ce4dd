#pragma once

#include "Threads/RunFence.h"
#include "com/Records.h"
#include "Sources/Registry.h"

#include <QThread>

#include <memory>
#include <mutex>

class SearchThreads;

// One source's search: a plain thread named after the source's class name, with its own adapter (never null).
class SubSearchThreads : public QThread {
    Q_OBJECT
public:
    SubSearchThreads(SearchThreads& fan_out, const QString& class_name, std::unique_ptr<SourceAdapter> adapter);
    ~SubSearchThreads() override;

protected:
    void run() override;

private:
    void deliver(const SearchAnswer& answer);

    SearchThreads& fan_out_;
    QString class_name_;
    std::unique_ptr<SourceAdapter> adapter_;
    RunFence fence_;
};

// A search over every source of one family whose page count allows the page asked for. Each source's answer goes
// out as its page count, its search ids (when it has any) and its hits, together and never interleaved with another
// source's; the end signal always follows, also when no source was asked or every one failed. A window that starts
// a newer search leaves the older one running (keep_until_finished): it keeps delivering to the same receivers.
class SearchThreads : public QThread {
    Q_OBJECT
public:
    SearchThreads(const QString& name, const PageCountList& website_list, int page, const ExtendParam& extend_param,
                  QObject* parent = nullptr);
    ~SearchThreads() override;

    const QString& family() const { return family_; }
    // The rows asked for this page: every row whose count is at least the page, in list order.
    static PageCountList selected_rows(const PageCountList& website_list, int page);

Q_SIGNALS:
    void datas_signal(const SearchHits& hits);
    void pages_signal(const QString& message);
    void extend_param_signal(const ExtendParam& extras);
    void search_button_signal(bool finished);
    // A source whose search failed or timed out (its class name and the reason in a few words); sent with the
    // source's other emissions, before its hits.
    void trouble_signal(const QString& class_name, const QString& reason);

protected:
    void run() override;

private:
    friend class SubSearchThreads;

    QString name_;
    PageCountList website_list_;
    int page_;
    ExtendParam extend_param_;
    QString family_;
    std::mutex lock_; // held around one worker's emissions
    RunFence fence_;
};
