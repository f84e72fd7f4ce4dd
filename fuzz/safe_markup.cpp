// The markup sanitiser on arbitrary text: whatever comes in, what comes out holds only the kept elements, without
// attributes, nested at most MAX_DEPTH deep, within the length bound, and names no resource.
#include "FuzzInput.h"

#include "Adapter/SafeMarkup.h"

#include <QRegularExpression>
#include <QSet>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* why, const QString& markup) {
    std::fprintf(stderr, "%s:\n%s\n", why, qPrintable(markup.left(2000)));
    std::abort();
}

void require_safe(const QString& markup) {
    static const QSet<QString> kept = {"p",          "div", "h1",  "h2",     "h3",    "h4",  "h5",  "h6",
                                       "blockquote", "pre", "b",   "strong", "i",     "em",  "u",   "s",
                                       "del",        "ins", "sub", "sup",    "small", "big", "span"};
    static const QRegularExpression tag(QStringLiteral("<(/?)([^>]*)>"));
    if (markup.size() > SafeMarkup::MAX_OUTPUT_CHARS + 64)
        fail("too long", markup);
    int depth = 0;
    auto it = tag.globalMatch(markup);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(2);
        if (name == QLatin1String("br/"))
            continue;
        if (!kept.contains(name))
            fail("an element not kept, or one with attributes", markup);
        depth += match.captured(1).isEmpty() ? 1 : -1;
        if (depth > SafeMarkup::MAX_DEPTH || depth < 0)
            fail("nesting out of bounds", markup);
    }
    if (depth != 0)
        fail("an element left open", markup);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::LARGEST_INPUT)
        return 0;
    require_safe(safe_markup(fuzz::text_of(data, size)).markup);
    return 0;
}
