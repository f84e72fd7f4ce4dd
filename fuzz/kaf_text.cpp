// Our converter's reading of a novel text file in whatever encoding it came in, and its chapter splitter.
#include "FuzzInput.h"

#include "ChapterSplitter.h"
#include "NovelText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::LARGEST_INPUT)
        return 0;
    const kaf::NovelText novel = kaf::decode_novel(fuzz::bytes_of(data, size));
    kaf::split_chapters(novel.text);
    return 0;
}
