// The plain, non-repairing page reader (Page::parse_plain) and the lookups adapters make on its tree.
#include "FuzzInput.h"
#include "PageLookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::LARGEST_INPUT)
        return 0;
    fuzz::look_around(Page::parse_plain(fuzz::text_of(data, size)));
    return 0;
}
