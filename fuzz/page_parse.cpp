// libxml2's tolerant parse of a site page (Page::parse) and the lookups adapters make on it.
#include "FuzzInput.h"
#include "PageLookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::LARGEST_INPUT)
        return 0;
    fuzz::look_around(Page::parse(fuzz::text_of(data, size)));
    return 0;
}
