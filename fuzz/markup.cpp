// The markup writer on both parsers' trees, and the inner-markup cut on arbitrary text. Written markup read back
// by the plain reader must write the same text again: the sites' clean-up rules cut and reparse it.
#include "FuzzInput.h"

#include "Adapter/Markup.h"
#include "Adapter/Page.h"

#include <cstdio>
#include <cstdlib>

namespace {

void require_stable(const QString& written) {
    const QString again = Page::parse_plain(written).root().markup();
    if (again != written) {
        std::fprintf(stderr, "markup changed on reparse:\n%s\n---\n%s\n", qPrintable(written), qPrintable(again));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::LARGEST_INPUT)
        return 0;
    const QString text = fuzz::text_of(data, size);
    inner_markup_of(text);
    inner_markup_of(Page::parse(text).root().markup());
    require_stable(Page::parse_plain(text).root().markup());
    return 0;
}
