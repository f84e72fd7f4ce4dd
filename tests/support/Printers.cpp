/*
 * Writes texts and records to a stream in the form gtest shows in failure messages. Each record
 * overload pairs field names with values and hands them to print_fields, which adds the record
 * name, braces and separators. Every field value then passes through the QString overload, so the
 * quoting is decided in one place. BookInfo alone goes on after its fields, with the chapter count
 * and the first chapter printed by the ChapterEntry overload.
 */
#include "support/Printers.h"

#include <initializer_list>
#include <utility>

namespace {

using Field = std::pair<const char*, QString>;

// "{name: "value", ...}", every value quoted as PrintTo(QString) quotes it.
void print_fields(const char* record, std::initializer_list<Field> fields, std::ostream* out) {
    *out << record << '{';
    // Empty before the first field and ", " from then on, so no separator leads or trails: fields
    // a and b holding 1 and 2 give R{a: "1", b: "2"}.
    const char* separator = "";
    for (const Field& field : fields) {
        *out << separator << field.first << ": ";
        PrintTo(field.second, out);
        separator = ", ";
    }
    *out << '}';
}

} // namespace

// Quotes and line breaks inside the text are written as they are, without escaping. A null QString
// prints as "" just like an empty one, so the output does not tell the two apart.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

void PrintTo(const SearchHit& hit, std::ostream* out) {
    print_fields("SearchHit",
                 {{"book_url", hit.book_url},
                  {"source", hit.source},
                  {"title", hit.title},
                  {"latest_chapter", hit.latest_chapter},
                  {"author", hit.author},
                  {"size", hit.size},
                  {"update_time", hit.update_time},
                  {"status", hit.status}},
                 out);
}

void PrintTo(const BookRef& book, std::ostream* out) {
    print_fields("BookRef",
                 {{"book_url", book.book_url}, {"title", book.title}, {"author", book.author}, {"source", book.source}},
                 out);
}

void PrintTo(const ChapterEntry& entry, std::ostream* out) {
    print_fields("ChapterEntry", {{"href", entry.href}, {"title", entry.title}}, out);
}

void PrintTo(const BookInfo& info, std::ostream* out) {
    print_fields("BookInfo",
                 {{"source", info.source},
                  {"title", info.title},
                  {"status", info.status},
                  {"author", info.author},
                  {"update_time", info.update_time},
                  {"latest_chapter", info.latest_chapter},
                  {"description", info.description},
                  {"cover_url", info.cover_url.value_or(QStringLiteral("<none>"))},
                  {"book_url", info.book_url},
                  {"family", info.family}},
                 out);
    *out << " with " << info.chapters.size() << " chapters";
    // first() needs a non-empty list, so a book without chapters ends at "with 0 chapters". Longer
    // lists are cut to their first entry.
    if (!info.chapters.isEmpty()) {
        *out << ", first ";
        PrintTo(info.chapters.first(), out);
    }
}

void PrintTo(const ChapterRef& chapter, std::ostream* out) {
    print_fields("ChapterRef", {{"source", chapter.source}, {"link", chapter.link}, {"label", chapter.label}}, out);
}

void PrintTo(const ChapterPage& page, std::ostream* out) {
    print_fields("ChapterPage",
                 {{"source", page.source},
                  {"title", page.title},
                  {"previous", page.previous},
                  {"next", page.next},
                  {"text", page.text},
                  {"link", page.link},
                  {"family", page.family}},
                 out);
}

void PrintTo(const DownloadRecord& record, std::ostream* out) {
    print_fields("DownloadRecord",
                 {{"id", record.id},
                  {"file_path", record.file_path},
                  {"source", record.source},
                  {"title", record.title},
                  {"size", record.size},
                  {"format", record.format},
                  {"finished_at", record.finished_at}},
                 out);
}
