#include "com/Records.h"

#include <tuple>

namespace {
QString text_at(const QVariantList& row, int index) {
    return index < row.size() ? row.at(index).toString() : QString();
}
} // namespace

bool SearchHit::operator==(const SearchHit& o) const {
    return std::tie(book_url, source, title, latest_chapter, author, size, update_time, status) ==
           std::tie(o.book_url, o.source, o.title, o.latest_chapter, o.author, o.size, o.update_time, o.status);
}

BookRef BookRef::from_hit(const SearchHit& hit) {
    return {hit.book_url, hit.title, hit.author, hit.source};
}

bool BookRef::operator==(const BookRef& o) const {
    return std::tie(book_url, title, author, source) == std::tie(o.book_url, o.title, o.author, o.source);
}

bool ChapterEntry::operator==(const ChapterEntry& o) const {
    return href == o.href && title == o.title;
}

bool BookInfo::operator==(const BookInfo& o) const {
    return std::tie(source, title, status, author, update_time, latest_chapter, description, chapters, cover_url,
                    book_url, family) == std::tie(o.source, o.title, o.status, o.author, o.update_time,
                                                  o.latest_chapter, o.description, o.chapters, o.cover_url, o.book_url,
                                                  o.family);
}

bool ChapterRef::operator==(const ChapterRef& o) const {
    return std::tie(source, link, label) == std::tie(o.source, o.link, o.label);
}

bool ChapterPage::operator==(const ChapterPage& o) const {
    return std::tie(source, title, previous, next, text, link, family) ==
           std::tie(o.source, o.title, o.previous, o.next, o.text, o.link, o.family);
}

QVariantList DownloadRecord::to_row() const {
    return {id, file_path, source, title, size, format, finished_at};
}

DownloadRecord DownloadRecord::from_row(const QVariantList& row) {
    return {text_at(row, 0), text_at(row, 1), text_at(row, 2), text_at(row, 3),
            text_at(row, 4), text_at(row, 5), text_at(row, 6)};
}

bool DownloadRecord::operator==(const DownloadRecord& o) const {
    return to_row() == o.to_row();
}

void register_record_types() {
    qRegisterMetaType<SearchHit>();
    qRegisterMetaType<SearchHits>();
    qRegisterMetaType<BookRef>();
    qRegisterMetaType<ChapterEntry>();
    qRegisterMetaType<BookInfo>();
    qRegisterMetaType<ChapterRef>();
    qRegisterMetaType<ChapterPage>();
    qRegisterMetaType<DownloadRecord>();
    qRegisterMetaType<ExtendParam>();
}
