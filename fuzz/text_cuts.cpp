// The text cuts site adapters make on page texts. Input lines: the text, then the start and end words and the
// two counts (as their first characters' values).
#include "FuzzInput.h"

#include "Adapter/SourceError.h"
#include "Adapter/TextCuts.h"

namespace {

// A missing word or number is a SourceError; nothing else may leave a cut.
template <typename Cut> void tolerate_missing(Cut cut) {
    try {
        cut();
    } catch (const SourceError&) {
    }
}

int count_of(const QString& line) {
    return line.isEmpty() ? 0 : line.at(0).unicode() % 64 - 8; // a few negative counts too
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::LARGEST_INPUT)
        return 0;
    const QStringList lines = fuzz::lines_of(data, size, 5);
    const QString& text = lines.at(0);
    const QString& start = lines.at(1);
    const QString& end = lines.at(2);
    tolerate_missing([&] { text_cuts::after(text, start); });
    tolerate_missing([&] { text_cuts::after_last(text, start); });
    tolerate_missing([&] { text_cuts::before(text, end); });
    tolerate_missing([&] { text_cuts::between(text, start, count_of(lines.at(3)), end, count_of(lines.at(4))); });
    tolerate_missing([&] { text_cuts::whole_number(text); });
    tolerate_missing([&] { text_cuts::last_directory_name(text); });
    return 0;
}
