#include "support/ScriptedAdapter.h"

#include "Sources/Registry.h"

namespace test_support {

SearchAnswer ScriptedAdapter::search(const QString& name, int page, const ExtendParam& extend_param) {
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
    register_adapter_for_tests(family, class_name, [script](AdapterSinks sinks) -> std::unique_ptr<SourceAdapter> {
        if (script.made)
            script.made();
        return std::make_unique<ScriptedAdapter>(script, std::move(sinks));
    });
}

ScopedAdapter::~ScopedAdapter() {
    register_adapter_for_tests(family_, class_name_, {});
}

} // namespace test_support
