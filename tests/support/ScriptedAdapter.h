#pragma once

// A source adapter whose operations run the functions a test gives it, registered with the adapter registry for as
// long as a ScopedAdapter lives. The functions may run on several threads at once (one adapter per worker), so
// whatever they capture must be safe to share.

#include "Adapter/SourceAdapter.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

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

// One search a scripted source was asked.
struct AskedSearch {
    QString class_name;
    QString name;
    int page = 0;
    ExtendParam extend_param;
};

// What each class answers to a search, by page, and every search asked, for sources registered with
// ScriptedSearchSources. Safe to use from the search workers' threads.
class SearchScript {
public:
    using Answer = std::function<SearchAnswer(int page)>;

    void set(const QString& class_name, Answer answer);
    bool scripted(const QString& class_name) const;
    // Records the search and answers it from the class's script.
    SearchAnswer answer(const AskedSearch& asked);
    QList<AskedSearch> asked() const;
    // The classes asked for a page, sorted by name.
    QStringList asked_for(int page) const;

private:
    mutable std::mutex mutex_;
    QMap<QString, Answer> answers_;
    QList<AskedSearch> asked_;
};

// Registers, for every class of each family, a source whose display name is its class name and whose searches the
// script answers; a class the script does not name gets no adapter when one is made. The registrations end with
// the object.
class ScriptedSearchSources {
public:
    using FamilyClasses = QList<QPair<QString, QStringList>>;

    ScriptedSearchSources(std::shared_ptr<SearchScript> script, const FamilyClasses& families);
    ~ScriptedSearchSources();
    ScriptedSearchSources(const ScriptedSearchSources&) = delete;
    ScriptedSearchSources& operator=(const ScriptedSearchSources&) = delete;

private:
    FamilyClasses families_;
};

} // namespace test_support
