#include "Kf8Writer.h"

#include "BinaryBuffer.h"
#include "KindleIndex.h"
#include "KindleRecords.h"
#include "PalmDatabase.h"
#include "XmlText.h"

namespace kaf {

namespace {

// A fragment holds about this much of a file's body; the reading devices expect small ones.
constexpr int FRAGMENT_BYTES = 8192;
// A section's text goes on in a new file once a file holds this much, as readers slow down on very large files.
constexpr int FILE_BYTES = 256 * 1024;

// The one style sheet, the book's second flow, which every file links to.
const QByteArray STYLE = "h1,h2{text-align:center;font-weight:bold;margin:1.5em 0 1em}"
                         "h1{font-size:1.5em}h2{font-size:1.25em}p{text-indent:2em;margin:0.4em 0}"
                         "p.cont,p.toc{text-indent:0}p.toc2{text-indent:0;margin-left:2em}";
const QByteArray STYLE_LINK = "<link href=\"kindle:flow:0001?mime=text/css\" rel=\"stylesheet\" type=\"text/css\"/>";
const QString CONTENTS_TITLE = QStringLiteral("目录");

struct Fragment {
    quint32 insert_position = 0; // where in the assembled file's text, counted from the text's start
    QByteArray selector;         // the element it goes into
    quint32 file = 0;
    quint32 start = 0; // bytes of the file's fragments before it
    quint32 length = 0;
};

struct Skeleton {
    quint32 start = 0;
    quint32 length = 0;
    quint32 fragments = 0;
    quint32 first_fragment = 0;
    quint32 body_start = 0; // the first byte of the body's content in the assembled file's text
    quint32 end = 0;        // just past the file's last fragment
};

struct Kf8Text {
    QByteArray text;                 // the first flow, the files; the style sheet follows it in the records
    std::vector<Skeleton> skeletons; // one per file
    std::vector<Fragment> fragments;
    std::vector<int> section_files; // each section's first file
    int contents_file = 0;
};

// The skeleton's aid names the body in the fragment table; four base-32 digits as the reading programs write.
QByteArray body_aid(int file) {
    return QByteArray::number(file, 32).toUpper().rightJustified(4, '0');
}

// The longest escape the text is written with: &quot;.
constexpr int LONGEST_ESCAPE = 6;

// Whether `at` falls inside an escape: an '&' at most LONGEST_ESCAPE - 1 bytes before it whose ';' is not before
// it. Looking no further back keeps every cut's search short, however long the paragraph.
bool inside_escape(const QByteArray& markup, int from, int at) {
    for (int i = at - 1; i >= from && i > at - LONGEST_ESCAPE; --i) {
        if (markup[i] == ';')
            return false;
        if (markup[i] == '&')
            return true;
    }
    return false;
}

// Where a paragraph's markup longer than a fragment may be cut near `limit`: in its text, never inside a UTF-8
// character or an escape such as &amp;.
int text_cut(const QByteArray& markup, int from, int limit) {
    const int text_end = markup.size() - 5; // "</p>\n"
    int cut = std::min(limit, text_end);
    while (cut > from + 1 && ((static_cast<quint8>(markup[cut]) & 0xC0) == 0x80 || inside_escape(markup, from, cut)))
        --cut;
    return cut;
}

// A paragraph's markup, over several pieces of at most FILE_BYTES when it is longer (a text without line breaks is
// one paragraph), cut in its text at whole characters; the pieces after the first carry no indent.
void append_paragraph(std::vector<QByteArray>& pieces, const QString& paragraph) {
    QByteArray markup = "<p>";
    append_xml_text(markup, paragraph);
    markup += "</p>\n";
    if (markup.size() <= FILE_BYTES) {
        pieces.push_back(std::move(markup));
        return;
    }
    const int text_end = markup.size() - 5;
    for (int from = 3; from < text_end;) {
        int cut = text_end - from > FILE_BYTES - 32 ? text_cut(markup, from, from + FILE_BYTES - 32) : text_end;
        if (cut <= from + 1)
            cut = text_end;
        pieces.push_back((from == 3 ? QByteArray("<p>") : QByteArray("<p class=\"cont\">")) +
                         markup.mid(from, cut - from) + "</p>\n");
        from = cut;
    }
}

// The markup of a section's heading and of each paragraph.
std::vector<QByteArray> section_markup(const Section& section, int number) {
    const QByteArray tag = section.kind == Section::Kind::Volume ? "h1" : "h2";
    std::vector<QByteArray> pieces(1);
    pieces.back() = "<" + tag + " id=\"s" + QByteArray::number(number) + "\">";
    append_xml_text(pieces.back(), section.title);
    pieces.back() += "</" + tag + ">\n";
    for (const QString& paragraph : section.paragraphs)
        append_paragraph(pieces, paragraph);
    return pieces;
}

// The body's markup in fragments of about FRAGMENT_BYTES: whole paragraphs where they fit, a longer paragraph cut
// in its text.
std::vector<QByteArray> fragments_of(const std::vector<QByteArray>& pieces) {
    std::vector<QByteArray> fragments(1);
    for (const QByteArray& piece : pieces) {
        if (!fragments.back().isEmpty() && fragments.back().size() + piece.size() > FRAGMENT_BYTES)
            fragments.emplace_back();
        int from = 0;
        while (piece.size() - from > FRAGMENT_BYTES) {
            const int cut = text_cut(piece, from + 3, from + FRAGMENT_BYTES);
            if (cut <= from + 3)
                break;
            fragments.back() += piece.mid(from, cut - from);
            fragments.emplace_back();
            from = cut;
        }
        fragments.back() += piece.mid(from);
    }
    return fragments;
}

void append_file(Kf8Text& out, const QString& title, const std::vector<QByteArray>& pieces) {
    const int file = static_cast<int>(out.skeletons.size());
    const QByteArray aid = body_aid(file);
    QByteArray head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>";
    append_xml_text(head, title);
    head += "</title>" + STYLE_LINK + "</head><body aid=\"" + aid + "\">";
    const QByteArray tail = "</body></html>";

    Skeleton skeleton;
    skeleton.start = static_cast<quint32>(out.text.size());
    skeleton.length = static_cast<quint32>(head.size() + tail.size());
    skeleton.first_fragment = static_cast<quint32>(out.fragments.size());
    skeleton.body_start = skeleton.start + static_cast<quint32>(head.size());
    out.text += head;
    out.text += tail;
    quint32 within = 0;
    for (const QByteArray& fragment : fragments_of(pieces)) {
        out.fragments.push_back({skeleton.body_start + within, "P-//*[@aid='" + aid + "']", static_cast<quint32>(file),
                                 within, static_cast<quint32>(fragment.size())});
        out.text += fragment;
        within += static_cast<quint32>(fragment.size());
        ++skeleton.fragments;
    }
    skeleton.end = static_cast<quint32>(out.text.size());
    out.skeletons.push_back(skeleton);
}

// One file per section, and more where its text is long, cut between paragraphs.
void append_section(Kf8Text& out, const Section& section, int number) {
    out.section_files.push_back(static_cast<int>(out.skeletons.size()));
    std::vector<QByteArray> file;
    qint64 bytes = 0;
    for (QByteArray& piece : section_markup(section, number)) {
        if (!file.empty() && bytes + piece.size() > FILE_BYTES) {
            append_file(out, section.title, file);
            file.clear();
            bytes = 0;
        }
        bytes += piece.size();
        file.push_back(std::move(piece));
    }
    append_file(out, section.title, file);
}

// A place in the book as links and the indexes name it: a fragment, and an offset in it.
QByteArray kindle_position(quint32 fragment) {
    return "kindle:pos:fid:" + QByteArray::number(fragment, 32).toUpper().rightJustified(4, '0') +
           ":off:" + QByteArray(10, '0');
}

QByteArray contents_entry(const Kf8Text& text, const Section& section, int section_number, bool nested) {
    const Skeleton& file = text.skeletons[static_cast<std::size_t>(text.section_files[section_number])];
    QByteArray out = nested ? "<p class=\"toc2\">" : "<p class=\"toc\">";
    out += "<a href=\"" + kindle_position(file.first_fragment) + "\">";
    append_xml_text(out, section.title);
    out += "</a></p>\n";
    return out;
}

// The contents page at the end, as the mobi has it: the top-level entries, each volume's chapters indented
// under it.
void append_contents(Kf8Text& out, const QVector<Section>& sections, const std::vector<TocNode>& nodes) {
    std::vector<QByteArray> pieces(1);
    pieces.back() = "<h1 id=\"toc\">";
    append_xml_text(pieces.back(), CONTENTS_TITLE);
    pieces.back() += "</h1>\n";
    for (const TocNode& node : nodes) {
        if (node.depth != 0)
            continue;
        pieces.push_back(contents_entry(out, sections[node.section], node.section, false));
        for (int child = node.first_child; child >= 0 && child <= node.last_child; ++child) {
            const int section = nodes[static_cast<std::size_t>(child)].section;
            pieces.push_back(contents_entry(out, sections[section], section, true));
        }
    }
    out.contents_file = static_cast<int>(out.skeletons.size());
    append_file(out, CONTENTS_TITLE, pieces);
}

Kf8Text kf8_text(const QVector<Section>& sections, const std::vector<TocNode>& nodes) {
    Kf8Text out;
    for (int i = 0; i < sections.size(); ++i)
        append_section(out, sections[i], i + 1);
    append_contents(out, sections, nodes);
    return out;
}

std::vector<QByteArray> skeleton_index(const Kf8Text& text) {
    KindleIndex index({{1, 1, 3}, {6, 2, 12}});
    for (std::size_t i = 0; i < text.skeletons.size(); ++i) {
        const Skeleton& s = text.skeletons[i];
        IndexEntry entry{"SKEL" + QByteArray::number(static_cast<qulonglong>(i)).rightJustified(10, '0'), {}};
        // Each value twice, as the reading programs expect.
        entry.values[1] = {s.fragments, s.fragments};
        entry.values[6] = {s.start, s.length, s.start, s.length};
        index.add(std::move(entry));
    }
    return index.records();
}

std::vector<QByteArray> fragment_index(const Kf8Text& text) {
    KindleIndex index({{2, 1, 1}, {3, 1, 2}, {4, 1, 4}, {6, 2, 8}});
    for (std::size_t i = 0; i < text.fragments.size(); ++i) {
        const Fragment& f = text.fragments[i];
        IndexEntry entry{QByteArray::number(f.insert_position).rightJustified(10, '0'), {}};
        entry.values[2] = {index.text_offset(QString::fromLatin1(f.selector))};
        entry.values[3] = {f.file};
        entry.values[4] = {static_cast<quint32>(i)};
        entry.values[6] = {f.start, f.length};
        index.add(std::move(entry));
    }
    return index.records();
}

// Each section's start: the body of its first file, where its heading is.
std::vector<TocSpan> kf8_spans(const std::vector<TocNode>& nodes, const Kf8Text& text) {
    std::vector<quint32> starts;
    starts.reserve(text.section_files.size());
    for (const int file : text.section_files)
        starts.push_back(text.skeletons[static_cast<std::size_t>(file)].body_start);
    return toc_spans(nodes, starts, static_cast<quint32>(text.text.size()));
}

std::vector<QByteArray> ncx_index(const QVector<Section>& sections, const std::vector<TocNode>& nodes,
                                  const std::vector<TocSpan>& spans, const Kf8Text& text) {
    KindleIndex index({{1, 1, 1}, {2, 1, 2}, {3, 1, 4}, {4, 1, 8}, {21, 1, 16}, {22, 1, 32}, {23, 1, 64}, {6, 2, 128}});
    const int width = std::max(2, QByteArray::number(static_cast<qulonglong>(nodes.size()), 16).size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const TocNode& node = nodes[i];
        const auto first_file = static_cast<std::size_t>(text.section_files[static_cast<std::size_t>(node.section)]);
        const Skeleton& file = text.skeletons[first_file];
        IndexEntry entry{QByteArray::number(static_cast<qulonglong>(i), 16).toUpper().rightJustified(width, '0'), {}};
        entry.values[1] = {spans[i].start};
        entry.values[2] = {spans[i].length};
        entry.values[3] = {index.text_offset(sections[node.section].title)};
        entry.values[4] = {static_cast<quint32>(node.depth)};
        if (node.parent >= 0)
            entry.values[21] = {static_cast<quint32>(node.parent)};
        if (node.first_child >= 0) {
            entry.values[22] = {static_cast<quint32>(node.first_child)};
            entry.values[23] = {static_cast<quint32>(node.last_child)};
        }
        entry.values[6] = {file.first_fragment, 0};
        index.add(std::move(entry));
    }
    return index.records();
}

// The guide: its one entry, the contents page, where the reading programs look for "toc".
std::vector<QByteArray> guide_index(const Kf8Text& text) {
    KindleIndex index({{1, 1, 1}, {6, 2, 2}});
    IndexEntry entry{"toc", {}};
    entry.values[1] = {index.text_offset(CONTENTS_TITLE)};
    entry.values[6] = {text.skeletons[static_cast<std::size_t>(text.contents_file)].first_fragment, 0};
    index.add(std::move(entry));
    return index.records();
}

// The flow table: the files, then the style sheet.
QByteArray fdst_record(quint32 text_length, quint32 style_length) {
    QByteArray out("FDST", 4);
    put_u32(out, 12);
    put_u32(out, 2);
    put_u32(out, 0);
    put_u32(out, text_length);
    put_u32(out, text_length);
    put_u32(out, text_length + style_length);
    return out;
}

quint32 add_all(PalmDatabase& database, std::vector<QByteArray> records) {
    const auto first = static_cast<quint32>(database.size());
    for (QByteArray& record : records)
        database.add(std::move(record));
    return first;
}

} // namespace

Status write_azw3(const QString& path, const BookInfo& book, const std::optional<CoverImage>& cover,
                  const QVector<Section>& sections) {
    if (sections.isEmpty())
        return Failure{QStringLiteral("书里没有文字")};
    const std::vector<TocNode> nodes = toc_nodes(sections);
    const Kf8Text text = kf8_text(sections, nodes);
    const std::vector<TocSpan> spans = kf8_spans(nodes, text);
    const QByteArray flows = text.text + STYLE;

    PalmDatabase database;
    BookHeader header;
    header.version = 8;
    header.text_length = static_cast<quint32>(flows.size());
    database.add({}); // the first record, made last
    add_all(database, text_records(flows, trailing_sequences(spans, text_record_lengths(header.text_length))));
    header.text_records = static_cast<quint32>(database.size() - 1);
    header.first_non_text = static_cast<quint32>(database.size());
    header.fragment_index = add_all(database, fragment_index(text));
    header.skeleton_index = add_all(database, skeleton_index(text));
    header.ncx_index = add_all(database, ncx_index(sections, nodes, spans, text));
    header.guide_index = add_all(database, guide_index(text));
    // Resources start here even without a cover, so that readers look for images among them only.
    header.first_image = static_cast<quint32>(database.size());
    if (cover) {
        database.add(cover->data);
        header.images = 1;
    }
    header.fdst_index =
        static_cast<quint32>(database.add(fdst_record(static_cast<quint32>(text.text.size()), STYLE.size())));
    header.fdst_count = 2;
    header.flis = static_cast<quint32>(database.add(flis_record()));
    header.fcis = static_cast<quint32>(database.add(fcis_record(header.text_length)));
    database.add(end_record());
    database.record(0) = book_header_record(header, book);
    return database.write(path, book.title);
}

} // namespace kaf
