#include "EpubWriter.h"

#include "XmlText.h"
#include "ZipWriter.h"

#include <QDateTime>
#include <QFile>
#include <QUuid>

#include <vector>

namespace kaf {

namespace {

// A page ends once its text has taken this much markup: readers slow down on very large pages (a book without
// headings is one section, a text without line breaks one paragraph).
constexpr qint64 PAGE_BYTES = 256 * 1024;
// "<p>" and "</p>\n" around each paragraph.
constexpr qint64 PARAGRAPH_MARKUP = 8;
// Fast deflate: the text shrinks nearly as well as at the default level in a fraction of the time.
constexpr int COMPRESSION_LEVEL = 1;

const QByteArray XHTML_HEAD_START = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                    "<!DOCTYPE html>\n"
                                    "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                                    "xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"zh\" lang=\"zh\">\n"
                                    "<head>\n<title>";
const QByteArray XHTML_HEAD_END = "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n"
                                  "</head>\n";

const QByteArray STYLE = "body { margin: 0 2%; line-height: 1.6; }\n"
                         "h1, h2 { text-align: center; font-weight: bold; margin: 1.5em 0 1em; }\n"
                         "h1 { font-size: 1.5em; }\n"
                         "h2 { font-size: 1.25em; }\n"
                         "p { text-indent: 2em; margin: 0.4em 0; }\n"
                         "p.cont { text-indent: 0; }\n"
                         "div.cover { text-align: center; }\n"
                         "div.cover img { max-width: 100%; max-height: 100%; }\n";

QByteArray escaped(const QString& text) {
    QByteArray out;
    append_xml_text(out, text);
    return out;
}

QByteArray page_start(const QString& title) {
    return XHTML_HEAD_START + escaped(title) + XHTML_HEAD_END;
}

// A place in a section's text: a paragraph and a character in it.
struct TextPoint {
    int paragraph = 0;
    int offset = 0;
};

// One XHTML file of the book: a stretch of one section's text, made into markup only while the zip takes it in.
struct Page {
    QByteArray id; // manifest id; the file is id + ".xhtml"
    const Section* section = nullptr;
    bool first = false; // the section's first page carries its heading
    TextPoint begin;
    TextPoint end; // just past the page's text
    QByteArray href() const { return id + ".xhtml"; }
};

// How many bytes of markup one character of text takes.
int markup_bytes(QStringView text, int i) {
    const ushort u = text.at(i).unicode();
    if (u == '&')
        return 5;
    if (u == '<' || u == '>')
        return 4;
    if (u == '"')
        return 6;
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return 4;
    if (needs_care_in_xml(u))
        return u == '\t' ? 1 : 0;
    return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

struct Fit {
    int end = 0;      // the first character that did not fit
    qint64 bytes = 0; // markup of the characters that did
};

// The characters of text from `from` on whose markup fits into budget bytes. A surrogate pair is one character,
// and an escape is written whole on one side of a cut, so a page never ends inside either.
Fit fit_text(QStringView text, int from, qint64 budget) {
    Fit fit{from, 0};
    while (fit.end < text.size()) {
        const int bytes = markup_bytes(text, fit.end);
        if (fit.bytes + bytes > budget)
            break;
        fit.bytes += bytes;
        fit.end += bytes == 4 && text.at(fit.end).isHighSurrogate() ? 2 : 1;
    }
    return fit;
}

// Where a section's pages begin and end. Pages are cut between paragraphs: a paragraph that does not fit into the
// rest of a page starts the next one. Only a paragraph longer than a page (a text without line breaks is one
// paragraph) is cut inside, at whole characters: it fills the rest of its page and goes on over the next ones.
std::vector<std::pair<TextPoint, TextPoint>> page_ranges(const Section& section) {
    std::vector<std::pair<TextPoint, TextPoint>> ranges;
    TextPoint begin;
    qint64 used = section.title.size() * 3;
    const auto cut_at = [&ranges, &begin, &used](TextPoint cut) {
        ranges.emplace_back(begin, cut);
        begin = cut;
        used = 0;
    };
    for (int p = 0; p < section.paragraphs.size(); ++p) {
        const QStringView text(section.paragraphs[p]);
        const Fit whole = fit_text(text, 0, PAGE_BYTES - PARAGRAPH_MARKUP);
        if (whole.end == text.size()) {
            if (used + whole.bytes + PARAGRAPH_MARKUP > PAGE_BYTES)
                cut_at({p, 0});
            used += whole.bytes + PARAGRAPH_MARKUP;
            continue;
        }
        int offset = 0;
        do {
            if (used >= PAGE_BYTES)
                cut_at({p, offset});
            const Fit fit = fit_text(text, offset, PAGE_BYTES - used);
            used += fit.bytes + PARAGRAPH_MARKUP;
            if (fit.end < text.size())
                used = PAGE_BYTES;
            offset = fit.end;
        } while (offset < text.size());
    }
    ranges.emplace_back(begin, TextPoint{static_cast<int>(section.paragraphs.size()), 0});
    return ranges;
}

std::vector<Page> section_pages(const Section& section, int number) {
    const QByteArray id = "s" + QByteArray::number(number).rightJustified(5, '0');
    std::vector<Page> pages;
    for (const auto& [begin, end] : page_ranges(section)) {
        const QByteArray page_id =
            pages.empty() ? id : id + "-" + QByteArray::number(static_cast<qulonglong>(pages.size() + 1));
        pages.push_back(Page{page_id, &section, pages.empty(), begin, end});
    }
    return pages;
}

// A paragraph that goes on from the page before carries no indent of its own.
void append_paragraph(QByteArray& out, QStringView text, bool continued) {
    out += continued ? "<p class=\"cont\">" : "<p>";
    append_xml_text(out, text);
    out += "</p>\n";
}

QByteArray page_markup(const Page& page) {
    const Section& section = *page.section;
    const QByteArray heading_tag = section.kind == Section::Kind::Volume ? "h1" : "h2";
    QByteArray body = page_start(section.title) + "<body>\n";
    if (page.first)
        body += "<" + heading_tag + ">" + escaped(section.title) + "</" + heading_tag + ">\n";
    for (int p = page.begin.paragraph; p <= page.end.paragraph && p < section.paragraphs.size(); ++p) {
        const QStringView text(section.paragraphs[p]);
        const int from = p == page.begin.paragraph ? page.begin.offset : 0;
        const int to = p == page.end.paragraph ? page.end.offset : text.size();
        if (to > from)
            append_paragraph(body, text.mid(from, to - from), from > 0);
    }
    body += "</body>\n</html>\n";
    return body;
}

// An entry of the table of contents, with the chapters of a volume under it.
struct TocEntry {
    QString title;
    QByteArray href;
    std::vector<TocEntry> children;
};

void append_nav(QByteArray& out, const std::vector<TocEntry>& entries) {
    out += "<ol>\n";
    for (const TocEntry& entry : entries) {
        out += "<li><a href=\"" + entry.href + "\">" + escaped(entry.title) + "</a>";
        if (!entry.children.empty()) {
            out += "\n";
            append_nav(out, entry.children);
        }
        out += "</li>\n";
    }
    out += "</ol>\n";
}

QByteArray nav_document(const std::vector<TocEntry>& toc) {
    QByteArray out = page_start(QStringLiteral("目录"));
    out += "<body>\n<nav epub:type=\"toc\" id=\"toc\">\n<h1>目录</h1>\n";
    append_nav(out, toc);
    out += "</nav>\n</body>\n</html>\n";
    return out;
}

void append_nav_points(QByteArray& out, const std::vector<TocEntry>& entries, int& play_order) {
    for (const TocEntry& entry : entries) {
        const QByteArray order = QByteArray::number(play_order++);
        out += "<navPoint id=\"nav-" + order + "\" playOrder=\"" + order + "\"><navLabel><text>" +
               escaped(entry.title) + "</text></navLabel><content src=\"" + entry.href + "\"/>\n";
        append_nav_points(out, entry.children, play_order);
        out += "</navPoint>\n";
    }
}

QByteArray ncx_document(const BookInfo& book, const QByteArray& uid, const std::vector<TocEntry>& toc) {
    bool nested = false;
    for (const TocEntry& entry : toc)
        nested = nested || !entry.children.empty();
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"zh\">\n"
                     "<head>\n<meta name=\"dtb:uid\" content=\"" +
                     uid + "\"/>\n<meta name=\"dtb:depth\" content=\"" + (nested ? "2" : "1") +
                     "\"/>\n<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
                     "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n</head>\n"
                     "<docTitle><text>" +
                     escaped(book.title) + "</text></docTitle>\n";
    if (!book.author.isEmpty())
        out += "<docAuthor><text>" + escaped(book.author) + "</text></docAuthor>\n";
    out += "<navMap>\n";
    int play_order = 1;
    append_nav_points(out, toc, play_order);
    out += "</navMap>\n</ncx>\n";
    return out;
}

QByteArray cover_page(const BookInfo& book, const CoverImage& cover) {
    return page_start(book.title) + "<body>\n<div class=\"cover\"><img src=\"cover." + cover.extension.toLatin1() +
           "\" alt=\"" + escaped(book.title) + "\"/></div>\n</body>\n</html>\n";
}

QByteArray package_document(const BookInfo& book, const QByteArray& uid, const std::optional<CoverImage>& cover,
                            const std::vector<Page>& pages) {
    const QByteArray modified =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss'Z'")).toLatin1();
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
                     "unique-identifier=\"book-id\" xml:lang=\"" +
                     book.language.toLatin1() +
                     "\">\n"
                     "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                     "<dc:identifier id=\"book-id\">" +
                     uid + "</dc:identifier>\n<dc:title>" + escaped(book.title) + "</dc:title>\n";
    if (!book.author.isEmpty())
        out += "<dc:creator>" + escaped(book.author) + "</dc:creator>\n";
    out += "<dc:language>" + book.language.toLatin1() + "</dc:language>\n<meta property=\"dcterms:modified\">" +
           modified + "</meta>\n";
    if (cover)
        out += "<meta name=\"cover\" content=\"cover-image\"/>\n";
    out += "</metadata>\n<manifest>\n"
           "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
           "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
           "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n";
    if (cover)
        out += "<item id=\"cover-image\" href=\"cover." + cover->extension.toLatin1() + "\" media-type=\"" +
               cover->media_type.toLatin1() +
               "\" properties=\"cover-image\"/>\n"
               "<item id=\"cover\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
    for (const Page& page : pages)
        out += "<item id=\"" + page.id + "\" href=\"" + page.href() + "\" media-type=\"application/xhtml+xml\"/>\n";
    out += "</manifest>\n<spine toc=\"ncx\">\n";
    if (cover)
        out += "<itemref idref=\"cover\"/>\n";
    for (const Page& page : pages)
        out += "<itemref idref=\"" + page.id + "\"/>\n";
    out += "</spine>\n</package>\n";
    return out;
}

const QByteArray CONTAINER = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
                             "<rootfiles>\n<rootfile full-path=\"OEBPS/content.opf\" "
                             "media-type=\"application/oebps-package+xml\"/>\n</rootfiles>\n</container>\n";

// The table of contents: chapters under the volume before them.
std::vector<TocEntry> table_of_contents(const std::vector<Page>& pages) {
    std::vector<TocEntry> toc;
    for (const Page& page : pages) {
        if (!page.first)
            continue;
        TocEntry entry{page.section->title, page.href(), {}};
        if (page.section->in_volume && !toc.empty())
            toc.back().children.push_back(std::move(entry));
        else
            toc.push_back(std::move(entry));
    }
    return toc;
}

} // namespace

std::optional<CoverImage> cover_image(const QByteArray& data) {
    if (data.startsWith("\xFF\xD8\xFF"))
        return CoverImage{data, QStringLiteral("image/jpeg"), QStringLiteral("jpg")};
    if (data.startsWith("\x89PNG\r\n\x1A\n"))
        return CoverImage{data, QStringLiteral("image/png"), QStringLiteral("png")};
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return CoverImage{data, QStringLiteral("image/gif"), QStringLiteral("gif")};
    return std::nullopt;
}

Status write_epub(const QString& path, const BookInfo& book, const std::optional<CoverImage>& cover,
                  const QVector<Section>& sections) {
    if (sections.isEmpty())
        return Failure{QStringLiteral("书里没有文字")};
    const QByteArray uid = "urn:uuid:" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    std::vector<Page> pages;
    for (int i = 0; i < sections.size(); ++i) {
        for (Page& page : section_pages(sections[i], i + 1))
            pages.push_back(std::move(page));
    }

    // Each entry is made, packed and dropped in turn, so that only one page's markup is held at a time. The first
    // entry, mimetype, is stored.
    ZipWriter zip(path, COMPRESSION_LEVEL);
    Status status = zip.open();
    const auto add = [&zip, &status](const QByteArray& name, const QByteArray& data, bool deflate = true) {
        if (status)
            status = zip.add(name, data, deflate);
    };
    add("mimetype", "application/epub+zip", false);
    add("META-INF/container.xml", CONTAINER);
    add("OEBPS/content.opf", package_document(book, uid, cover, pages));
    {
        const std::vector<TocEntry> toc = table_of_contents(pages);
        add("OEBPS/nav.xhtml", nav_document(toc));
        add("OEBPS/toc.ncx", ncx_document(book, uid, toc));
    }
    add("OEBPS/style.css", STYLE);
    if (cover) {
        add("OEBPS/cover." + cover->extension.toLatin1(), cover->data);
        add("OEBPS/cover.xhtml", cover_page(book, *cover));
    }
    for (const Page& page : pages)
        add("OEBPS/" + page.href(), page_markup(page));
    return status ? zip.finish() : status;
}

} // namespace kaf
