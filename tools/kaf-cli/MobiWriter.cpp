/*
 * Builds the whole book as one HTML byte array, then lays it out as numbered records of a Palm
 * database. Links hold byte positions in that array, so they are first written as blank digits of
 * fixed width and filled once every target has its place. The same contents nodes drive the
 * contents page and the NCX index, and the same spans drive that index and the trailing sequences
 * of the text records. Record numbers are collected in the header while records are added, so
 * record 0 is filled last.
 */
#include "MobiWriter.h"

#include "KindleIndex.h"
#include "KindleRecords.h"
#include "PalmDatabase.h"
#include "XmlText.h"

namespace kaf {

namespace {

// A filepos is written with ten digits so that it can be filled in once the place it points to is known.
constexpr int FILEPOS_DIGITS = 10;
const QByteArray FILEPOS_BLANK(FILEPOS_DIGITS, '0');
const QString CONTENTS_TITLE = QStringLiteral("目录");

struct MobiText {
    QByteArray html;
    std::vector<int> section_starts; // where each section's heading starts
};

// Writes filepos=0000000000 and remembers where its digits are.
void append_filepos(QByteArray& html, std::vector<std::pair<int, int>>& links, int target) {
    html += "filepos=";
    // Taken after the attribute name, so this is the position of the first digit; target is an
    // index into the targets, not a byte position.
    links.emplace_back(html.size(), target);
    html += FILEPOS_BLANK;
}

// Ten digits replace ten, so the positions still to be filled and the section starts stay valid. A
// target at byte 1234 becomes 0000001234, and even the largest int fits.
void fill_links(QByteArray& html, const std::vector<std::pair<int, int>>& links, const std::vector<int>& targets) {
    for (const auto& [at, target] : links) {
        const QByteArray digits =
            QByteArray::number(targets[static_cast<std::size_t>(target)]).rightJustified(FILEPOS_DIGITS, '0');
        html.replace(at, FILEPOS_DIGITS, digits);
    }
}

void append_section(QByteArray& html, const Section& section) {
    const QByteArray tag = section.kind == Section::Kind::Volume ? "h1" : "h2";
    html += "<" + tag + ">";
    append_xml_text(html, section.title);
    html += "</" + tag + ">\n";
    for (const QString& paragraph : section.paragraphs) {
        html += "<p>";
        append_xml_text(html, paragraph);
        html += "</p>\n";
    }
    // The break belongs to the section it ends, so the next section's start falls on its heading.
    html += "<mbp:pagebreak/>\n";
}

void append_contents_entry(QByteArray& html, std::vector<std::pair<int, int>>& links, const Section& section,
                           int target) {
    html += "<p><a ";
    append_filepos(html, links, target);
    html += ">";
    append_xml_text(html, section.title);
    html += "</a></p>\n";
}

// The contents page lists the top-level entries with each volume's chapters in a blockquote under it: readers
// take the indent for the level.
void append_contents(QByteArray& html, std::vector<std::pair<int, int>>& links, const QVector<Section>& sections,
                     const std::vector<TocNode>& nodes) {
    html += "<h1>";
    append_xml_text(html, CONTENTS_TITLE);
    html += "</h1>\n";
    for (const TocNode& node : nodes) {
        if (node.depth != 0)
            continue;
        append_contents_entry(html, links, sections[node.section], node.section);
        if (node.first_child < 0)
            continue;
        html += "<blockquote>\n";
        // The range holds node indexes, not section indexes, and includes both ends.
        for (int child = node.first_child; child <= node.last_child; ++child) {
            const int section = nodes[static_cast<std::size_t>(child)].section;
            append_contents_entry(html, links, sections[section], section);
        }
        html += "</blockquote>\n";
    }
    html += "<mbp:pagebreak/>\n";
}

MobiText mobi_text(const QVector<Section>& sections, const std::vector<TocNode>& nodes) {
    MobiText text;
    std::vector<std::pair<int, int>> links; // digit position, index into the targets
    text.html = "<html><head><guide><reference type=\"toc\" title=\"";
    append_xml_text(text.html, CONTENTS_TITLE);
    text.html += "\" ";
    // One past the last section: with 3 sections, targets 0 to 2 are their headings and 3 is the
    // contents page.
    const int contents_target = sections.size();
    append_filepos(text.html, links, contents_target);
    text.html += " /></guide></head><body>\n";
    for (const Section& section : sections) {
        text.section_starts.push_back(text.html.size());
        append_section(text.html, section);
    }
    std::vector<int> targets = text.section_starts;
    // Taken before the contents are appended, the size is where their heading will start.
    targets.push_back(text.html.size());
    append_contents(text.html, links, sections, nodes);
    text.html += "</body></html>\n";
    fill_links(text.html, links, targets);
    return text;
}

// The last top-level entry has no successor, so its span runs to the end of the html and takes in
// the contents page.
std::vector<TocSpan> mobi_spans(const std::vector<TocNode>& nodes, const MobiText& text) {
    const std::vector<quint32> starts(text.section_starts.begin(), text.section_starts.end());
    return toc_spans(nodes, starts, static_cast<quint32>(text.html.size()));
}

std::vector<QByteArray> ncx_index(const QVector<Section>& sections, const std::vector<TocNode>& nodes,
                                  const std::vector<TocSpan>& spans) {
    KindleIndex index({{1, 1, 1}, {2, 1, 2}, {3, 1, 4}, {4, 1, 8}, {21, 1, 16}, {22, 1, 32}, {23, 1, 64}});
    // Labels are hexadecimal and of one width, so that their byte order is the order of the
    // entries. 300 nodes are 12c, which gives width 3 and labels 000 to 12B.
    const int width = std::max(2, QByteArray::number(static_cast<qulonglong>(nodes.size()), 16).size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const TocNode& node = nodes[i];
        IndexEntry entry{QByteArray::number(static_cast<qulonglong>(i), 16).toUpper().rightJustified(width, '0'), {}};
        entry.values[1] = {spans[i].start};
        entry.values[2] = {spans[i].length};
        entry.values[3] = {index.text_offset(sections[node.section].title)};
        entry.values[4] = {static_cast<quint32>(node.depth)};
        // Parent and child values are left out where there are none: cast to unsigned, the -1
        // would become a huge entry number.
        if (node.parent >= 0)
            entry.values[21] = {static_cast<quint32>(node.parent)};
        if (node.first_child >= 0) {
            entry.values[22] = {static_cast<quint32>(node.first_child)};
            entry.values[23] = {static_cast<quint32>(node.last_child)};
        }
        index.add(std::move(entry));
    }
    return index.records();
}

} // namespace

Status write_mobi(const QString& path, const BookInfo& book, const std::optional<CoverImage>& cover,
                  const QVector<Section>& sections) {
    if (sections.isEmpty())
        return Failure{QStringLiteral("书里没有文字")};
    const std::vector<TocNode> nodes = toc_nodes(sections);
    const MobiText text = mobi_text(sections, nodes);

    PalmDatabase database;
    BookHeader header;
    header.version = 6;
    header.text_length = static_cast<quint32>(text.html.size());
    const std::vector<TocSpan> spans = mobi_spans(nodes, text);
    database.add({}); // the first record, made last
    for (QByteArray& record :
         text_records(text.html, trailing_sequences(spans, text_record_lengths(header.text_length))))
        database.add(std::move(record));
    // Record 0 is already in the database, so the count is one less than its size and is also the
    // number of the last text record. A text of 10000 bytes fills records 1 to 3, and the index
    // starts at record 4.
    header.text_records = static_cast<quint32>(database.size() - 1);
    header.first_non_text = static_cast<quint32>(database.size());
    header.last_content = header.text_records;
    header.ncx_index = static_cast<quint32>(database.size());
    for (QByteArray& record : ncx_index(sections, nodes, spans))
        database.add(std::move(record));
    // Images start here even without a cover, so that readers look for them among these records only.
    header.first_image = static_cast<quint32>(database.size());
    if (cover) {
        header.last_content = static_cast<quint32>(database.add(cover->data));
        header.images = 1;
    }
    header.flis = static_cast<quint32>(database.add(flis_record()));
    header.fcis = static_cast<quint32>(database.add(fcis_record(header.text_length)));
    database.add(end_record());
    // The header can be made only now that all record numbers are known; its slot was taken first
    // so that those numbers hold.
    database.record(0) = book_header_record(header, book);
    return database.write(path, book.title);
}

} // namespace kaf
