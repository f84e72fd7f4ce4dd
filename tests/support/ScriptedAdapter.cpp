/*
 * Puts test functions behind the SourceAdapter interface and registers factories for them.
 * ScopedAdapter registers one script under one name; ScriptedSearchSources registers many classes
 * whose searches all go to one shared SearchScript, which records each before answering it. Both
 * destructors register an empty factory under the same names to end the registration.
 */
#include "support/ScriptedAdapter.h"

#include "Sources/Registry.h"

namespace test_support {

SearchAnswer ScriptedAdapter::search(const QString& name, int page, const ExtendParam& extend_param) {
    // An operation the script leaves unset gives an empty result, because calling an empty
    // std::function would throw.
    return script_.search ? script_.search(name, page, extend_param) : SearchAnswer{};
}

std::optional<BookAnswer> ScriptedAdapter::read_online(const BookRef& values) {
    return script_.read_online ? script_.read_online(values) : std::nullopt;
}

std::optional<Result<ChapterPage>> ScriptedAdapter::read_content(const ChapterRef& values) {
    return script_.read_content ? script_.read_content(values) : std::nullopt;
}

ScopedAdapter::ScopedAdapter(const QString& family, const QString& class_name, AdapterScript script)
    : family_(family), class_name_(class_name) {
    // The factory owns a copy of the script and each adapter gets another, but whatever the
    // functions capture by pointer or reference stays shared between them.
    register_adapter_for_tests(family, class_name, [script](AdapterSinks sinks) -> std::unique_ptr<SourceAdapter> {
        if (script.made)
            script.made();
        return std::make_unique<ScriptedAdapter>(script, std::move(sinks));
    });
}

ScopedAdapter::~ScopedAdapter() {
    register_adapter_for_tests(family_, class_name_, {});
}

void SearchScript::set(const QString& class_name, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.insert(class_name, std::move(answer));
}

bool SearchScript::scripted(const QString& class_name) const {
    std::lock_guard lock(mutex_);
    return answers_.contains(class_name);
}

SearchAnswer SearchScript::answer(const AskedSearch& asked) {
    Answer answer;
    {
        std::lock_guard lock(mutex_);
        asked_.append(asked);
        // value() gives an empty function for a class without a script, and calling it would
        // throw. The factories below make no adapter for such a class.
        answer = answers_.value(asked.class_name);
    }
    // Answered outside the lock: a source held back by its script must not hold back the next search.
    return answer(asked.page);
}

QList<AskedSearch> SearchScript::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

QStringList SearchScript::asked_for(int page) const {
    QStringList names;
    // asked() returns a copy taken under the lock, so this loop runs unlocked; holding mutex_ here
    // as well would deadlock. A class asked twice for the page is listed twice.
    for (const AskedSearch& entry : asked()) {
        if (entry.page == page)
            names.append(entry.class_name);
    }
    names.sort();
    return names;
}

ScriptedSearchSources::ScriptedSearchSources(std::shared_ptr<SearchScript> script, const FamilyClasses& families)
    : families_(families) {
    for (const auto& [family, classes] : families_) {
        for (const QString& class_name : classes) {
            register_adapter_for_tests(
                family, class_name, [script, class_name](AdapterSinks sinks) -> std::unique_ptr<SourceAdapter> {
                    // Checked whenever an adapter is made, not at registration, so set() may still
                    // add a class after this object is built.
                    if (!script->scripted(class_name))
                        return nullptr;
                    AdapterScript searching = AdapterScript::searching(
                        [script, class_name](const QString& name, int page, const ExtendParam& extend_param) {
                            return script->answer({class_name, name, page, extend_param});
                        });
                    searching.display_name = class_name;
                    return std::make_unique<ScriptedAdapter>(searching, std::move(sinks));
                });
        }
    }
}

ScriptedSearchSources::~ScriptedSearchSources() {
    for (const auto& [family, classes] : families_) {
        for (const QString& class_name : classes)
            register_adapter_for_tests(family, class_name, {});
    }
}

} // namespace test_support
