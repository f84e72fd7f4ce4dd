#pragma once

// A source adapter whose operations run the functions a test gives it, registered with the adapter registry for as
// long as a ScopedAdapter lives. The functions may run on several threads at once (one adapter per worker), so
// whatever they capture must be safe to share.

#include "Adapter/SourceAdapter.h"

#include <QString>

#include <functional>

namespace test_support {

struct AdapterScript {
    QString display_name = QStringLiteral("测试书源");
    // Called when the registry makes an adapter, on the thread that asks for it.
    std::function<void()> made;
    std::function<SearchAnswer(const QString& name, int page, const ExtendParam& extend_param)> search;
    std::function<std::optional<BookAnswer>(const BookRef& values)> read_online;
    std::function<std::optional<Result<ChapterPage>>(const ChapterRef& values)> read_content;

    // A script that only searches.
    static AdapterScript searching(std::function<SearchAnswer(const QString&, int, const ExtendParam&)> search) {
        AdapterScript script;
        script.search = std::move(search);
        return script;
    }
};

class ScriptedAdapter : public SourceAdapter {
public:
    ScriptedAdapter(AdapterScript script, AdapterSinks sinks) : SourceAdapter(std::move(sinks)), script_(script) {}

    QString class_name() const override { return script_.display_name; }
    SearchAnswer search(const QString& name, int page, const ExtendParam& extend_param) override;
    std::optional<BookAnswer> read_online(const BookRef& values) override;
    std::optional<Result<ChapterPage>> read_content(const ChapterRef& values) override;
    LatestDownloadResult latest_download(const QString&, const BookRef&, int) override { return {}; }

private:
    AdapterScript script_;
};

// Registers a scripted adapter under a family and class name; the registration ends with the object.
class ScopedAdapter {
public:
    ScopedAdapter(const QString& family, const QString& class_name, AdapterScript script);
    ~ScopedAdapter();
    ScopedAdapter(const ScopedAdapter&) = delete;
    ScopedAdapter& operator=(const ScopedAdapter&) = delete;

private:
    QString family_;
    QString class_name_;
};

} // namespace test_support
