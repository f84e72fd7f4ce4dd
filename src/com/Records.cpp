/*
 * Compares the records, converts them to and from stored rows, and registers them for queued
 * signals. Three of them are stored: to_row fixes the order of the values and from_row reads them
 * back by position, after all_texts has checked the row. Both sides must therefore change
 * together.
 */
#include "com/Records.h"

#include <algorithm>
#include <tuple>

namespace {
QString text_at(const QVariantList& row, int index) {
    return index < row.size() ? row.at(index).toString() : QString();
}

// A hand-edited or damaged row (a value missing, one too many, a number or a list where a text belongs) is no record.
bool all_texts(const QVariantList& row, int count) {
    if (row.size() != count)
        return false;
    // The type itself is tested, not whether the value converts: toString would turn the number 5
    // into "5", but such a row is refused.
    return std::all_of(row.begin(), row.end(),
                       [](const QVariant& value) { return value.userType() == QMetaType::QString; });
}
} // namespace

bool SearchHit::operator==(const SearchHit& o) const {
    // std::tie compares through references, without copying the texts. A new field counts in the
    // comparison only once it stands at the same place in both lists.
    return std::tie(book_url, source, title, latest_chapter, author, size, update_time, status) ==
           std::tie(o.book_url, o.source, o.title, o.latest_chapter, o.author, o.size, o.update_time, o.status);
}

BookRef BookRef::from_hit(const SearchHit& hit) {
    // The values are matched to BookRef's fields by position. All are texts, so two swapped ones
    // would still compile.
    return {hit.book_url, hit.title, hit.author, hit.source};
}

bool BookRef::operator==(const BookRef& o) const {
    return std::tie(book_url, title, author, source) == std::tie(o.book_url, o.title, o.author, o.source);
}

bool ChapterEntry::operator==(const ChapterEntry& o) const {
    return href == o.href && title == o.title;
}

bool BookInfo::operator==(const BookInfo& o) const {
    // An absent cover and an empty one are unequal here, because the optional itself is compared.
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
    // This order is the stored format. Another value would also change the count in from_row, and
    // rows already stored with seven would then be refused.
    return {id, file_path, source, title, size, format, finished_at};
}

std::optional<DownloadRecord> DownloadRecord::from_row(const QVariantList& row) {
    if (!all_texts(row, 7))
        return std::nullopt;
    return DownloadRecord{text_at(row, 0), text_at(row, 1), text_at(row, 2), text_at(row, 3),
                          text_at(row, 4), text_at(row, 5), text_at(row, 6)};
}

bool DownloadRecord::operator==(const DownloadRecord& o) const {
    return to_row() == o.to_row();
}

ShelfRecord ShelfRecord::from_book(const BookInfo& info, const QString& added_at) {
    // A stored row holds only texts, so an absent cover becomes an empty one.
    return {info.source, info.cover_url.value_or(QString()), info.title, info.author, added_at, info.book_url,
            info.family};
}

QVariantList ShelfRecord::to_row() const {
    return {source, cover_url, title, author, added_at, book_url, family};
}

std::optional<ShelfRecord> ShelfRecord::from_row(const QVariantList& row) {
    if (!all_texts(row, 7))
        return std::nullopt;
    return ShelfRecord{text_at(row, 0), text_at(row, 1), text_at(row, 2), text_at(row, 3),
                       text_at(row, 4), text_at(row, 5), text_at(row, 6)};
}

bool ShelfRecord::operator==(const ShelfRecord& o) const {
    return to_row() == o.to_row();
}

ReadRecord ReadRecord::from_chapter(const QString& book_title, const ChapterPage& page, const QString& read_at) {
    // Two titles meet here: the book's goes into title, which record_reading uses to find the
    // earlier entry, and the page's goes into chapter_title.
    return {page.link, page.source, book_title, page.title, read_at, page.family};
}

QVariantList ReadRecord::to_row() const {
    return {link, source, title, chapter_title, read_at, family};
}

std::optional<ReadRecord> ReadRecord::from_row(const QVariantList& row) {
    if (!all_texts(row, 6))
        return std::nullopt;
    return ReadRecord{text_at(row, 0), text_at(row, 1), text_at(row, 2),
                      text_at(row, 3), text_at(row, 4), text_at(row, 5)};
}

bool ReadRecord::operator==(const ReadRecord& o) const {
    // Two records are equal when their stored rows are, so a field left out of to_row would not
    // count here either.
    return to_row() == o.to_row();
}

// Qt copies a queued signal's arguments by their registered type, so this has to run before the
// first such signal is sent; main calls it before run_client.
void register_record_types() {
    qRegisterMetaType<SearchHit>();
    qRegisterMetaType<SearchHits>();
    qRegisterMetaType<BookRef>();
    qRegisterMetaType<ChapterEntry>();
    qRegisterMetaType<BookInfo>();
    qRegisterMetaType<ChapterRef>();
    qRegisterMetaType<ChapterPage>();
    qRegisterMetaType<DownloadRecord>();
    qRegisterMetaType<ShelfRecord>();
    qRegisterMetaType<ReadRecord>();
    qRegisterMetaType<ExtendParam>();
}
