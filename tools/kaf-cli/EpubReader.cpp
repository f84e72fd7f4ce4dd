/*
 * Opens the zip, follows META-INF/container.xml to the package document, and gets from it the
 * metadata, the cover and the ordered list of page paths. The NCX then becomes a map from page
 * path to place in the table of contents, and the pages are walked in spine order: a page found in
 * the map opens a section, one not found usually adds to the last. This lookup works only because
 * resolve() brings manifest and NCX references to the same form, full paths inside the zip. A
 * broken package document or page ends the reading with a Failure, while a missing cover or NCX
 * does not.
 */
#include "EpubReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <QXmlStreamReader>

#include <limits>

#include <zip.h>

namespace kaf {

namespace {

// The zip, open for reading while the book is read.
class EpubArchive {
public:
    // libzip gives a null handle when the file cannot be opened, so is_open() has to be checked
    // before entry() is called.
    explicit EpubArchive(const QString& path)
        : archive_(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, nullptr)) {}
    // Discarding closes the archive without writing anything back.
    ~EpubArchive() {
        if (archive_)
            zip_discard(archive_);
    }
    // The handle has one owner; a copy would discard it a second time.
    EpubArchive(const EpubArchive&) = delete;
    EpubArchive& operator=(const EpubArchive&) = delete;

    bool is_open() const { return archive_ != nullptr; }

    // Reads a whole entry into memory, or gives nothing when it is absent, of unknown size, or
    // cannot be read in full. The name must be the full path inside the zip.
    std::optional<QByteArray> entry(const QString& name) const {
        const QByteArray key = name.toUtf8();
        zip_stat_t stat;
        // The size is used only when libzip marks it as valid, and it must fit an int because the
        // QByteArray constructor below takes one.
        if (zip_stat(archive_, key.constData(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            stat.size > static_cast<zip_uint64_t>(std::numeric_limits<int>::max()))
            return std::nullopt;
        zip_file_t* file = zip_fopen(archive_, key.constData(), 0);
        if (!file)
            return std::nullopt;
        QByteArray data(static_cast<int>(stat.size), '\0');
        const zip_int64_t read = zip_fread(file, data.data(), stat.size);
        zip_fclose(file);
        if (read != static_cast<zip_int64_t>(stat.size))
            return std::nullopt;
        return data;
    }

private:
    zip_t* archive_;
};

// A path inside the zip from a reference in the document at `from`.
QString resolve(const QString& from, const QString& reference) {
    // The fragment is cut off before decoding, so that an escaped "%23" stays part of the file
    // name. With `from` as "OEBPS/text/toc.ncx", the reference "../a%20b.xhtml#x" gives "OEBPS/a
    // b.xhtml".
    const QString decoded = QUrl::fromPercentEncoding(reference.section(QLatin1Char('#'), 0, 0).toUtf8());
    // References are relative to the folder of the document that holds them; a document at the
    // root of the zip has no folder to put in front.
    const QString folder = from.contains(QLatin1Char('/')) ? from.section(QLatin1Char('/'), 0, -2) + "/" : QString();
    return QDir::cleanPath(folder + decoded);
}

struct Package {
    BookInfo info;
    QString cover_path;
    QString ncx_path;
    QStringList spine;
};

struct ManifestItem {
    QString href;
    QString media_type;
    QString properties;
};

// Collects ids and manifest items in one pass and resolves them only afterwards, since the cover's
// meta element stands in the metadata, before the manifest it points into. The first title and
// creator that are not empty win; for language it is the last.
Result<Package> read_package(const QByteArray& data, const QString& opf_path) {
    Package package;
    QHash<QString, ManifestItem> manifest;
    QString cover_id;
    QString ncx_id;
    QStringList spine_ids;
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // xml.name() leaves out the namespace prefix, so dc:title matches "title". It is a view
        // into the reader and must not be used once the reader has moved on; here each branch that
        // reads further is the last to look at it.
        const QStringRef name = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        if (name == QLatin1String("title") && package.info.title.isEmpty())
            package.info.title = xml.readElementText().trimmed();
        else if (name == QLatin1String("creator") && package.info.author.isEmpty())
            package.info.author = xml.readElementText().trimmed();
        else if (name == QLatin1String("language"))
            package.info.language = xml.readElementText().trimmed();
        else if (name == QLatin1String("meta") && attributes.value(QLatin1String("name")) == QLatin1String("cover"))
            cover_id = attributes.value(QLatin1String("content")).toString();
        else if (name == QLatin1String("item"))
            manifest.insert(attributes.value(QLatin1String("id")).toString(),
                            {attributes.value(QLatin1String("href")).toString(),
                             attributes.value(QLatin1String("media-type")).toString(),
                             attributes.value(QLatin1String("properties")).toString()});
        else if (name == QLatin1String("spine"))
            ncx_id = attributes.value(QLatin1String("toc")).toString();
        else if (name == QLatin1String("itemref"))
            spine_ids.append(attributes.value(QLatin1String("idref")).toString());
    }
    if (xml.hasError())
        return Failure{QStringLiteral("epub的content.opf无法解析：") + xml.errorString()};
    // An item with the cover-image property takes precedence over the cover named by a meta
    // element. The media type is used to find the NCX only when the spine has no toc attribute.
    for (auto item = manifest.cbegin(); item != manifest.cend(); ++item) {
        if (item->properties.split(QLatin1Char(' ')).contains(QLatin1String("cover-image")))
            cover_id = item.key();
        if (ncx_id.isEmpty() && item->media_type == QLatin1String("application/x-dtbncx+xml"))
            ncx_id = item.key();
    }
    if (manifest.contains(cover_id))
        package.cover_path = resolve(opf_path, manifest.value(cover_id).href);
    if (manifest.contains(ncx_id))
        package.ncx_path = resolve(opf_path, manifest.value(ncx_id).href);
    // The order of the spine is the reading order. An id without a manifest item is left out, and
    // only a spine with no usable id at all is a failure.
    for (const QString& id : spine_ids) {
        if (manifest.contains(id))
            package.spine.append(resolve(opf_path, manifest.value(id).href));
    }
    if (package.spine.isEmpty())
        return Failure{QStringLiteral("epub里没有可读的页面")};
    return package;
}

// The place of a page in the table of contents.
struct TocPlace {
    QString title;
    int depth = 1;
    bool has_children = false;
};

// Expects the reader on the start of a navPoint and leaves it on the matching end. Each child
// element must be consumed whole, or the loop would lose its level. The first entry for a page
// wins: fragments are dropped, so "a.xhtml#1" and "a.xhtml#2" share one key.
void read_nav_point(QXmlStreamReader& xml, const QString& ncx_path, int depth, QHash<QString, TocPlace>& places,
                    bool& parent_has_children) {
    parent_has_children = true;
    TocPlace place{QString(), depth, false};
    QString target;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("navLabel")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("text"))
                    place.title = xml.readElementText().trimmed();
                else
                    xml.skipCurrentElement();
            }
        } else if (xml.name() == QLatin1String("content")) {
            target = resolve(ncx_path, xml.attributes().value(QLatin1String("src")).toString());
            xml.skipCurrentElement();
        } else if (xml.name() == QLatin1String("navPoint")) {
            // When a volume and its first chapter point to the same page, inserting the volume
            // first gives it the page, and the chapter's entry is then passed over.
            if (!target.isEmpty() && !places.contains(target))
                places.insert(target, place); // the entry itself comes before its children
            read_nav_point(xml, ncx_path, depth + 1, places, place.has_children);
            // The map holds a copy of `place`, so the flag set through the reference does not
            // reach it. It is looked up again because the inserts made by the children may have
            // moved the map's contents.
            if (places.contains(target))
                places[target].has_children = true;
        } else {
            xml.skipCurrentElement();
        }
    }
    // Reached without an entry when there are no children, or when the content element comes after
    // them; in the second case has_children is already set in `place`.
    if (!target.isEmpty() && !places.contains(target))
        places.insert(target, place);
}

QHash<QString, TocPlace> read_ncx(const QByteArray& data, const QString& ncx_path) {
    QHash<QString, TocPlace> places;
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("navMap")) {
            // The top level has no parent entry, so this flag is only there to be passed and is
            // not read.
            bool any = false;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("navPoint"))
                    read_nav_point(xml, ncx_path, 1, places, any);
                else
                    xml.skipCurrentElement();
            }
        }
    }
    return places;
}

// The headings and paragraphs of one page.
struct PageText {
    QStringList headings;
    QVector<std::pair<QString, bool>> paragraphs; // text, goes on from the paragraph before
};

// Matches h1 to h6 alone; the test for two characters comes first and keeps the index accesses in
// range.
bool is_heading(const QStringRef& name) {
    return name.size() == 2 && name.at(0) == QLatin1Char('h') && name.at(1) >= QLatin1Char('1') &&
           name.at(1) <= QLatin1Char('6');
}

// Flattens inline markup inside headings and paragraphs to plain text. Paragraphs that are empty
// after trimming are dropped, which keeps the rule that a Section's paragraphs are never empty.
Result<PageText> read_page(const QByteArray& data, const QString& path) {
    PageText page;
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QStringRef name = xml.name();
        if (is_heading(name)) {
            page.headings.append(xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified());
        } else if (name == QLatin1String("p")) {
            // The class has to be read first, because readElementText() moves the reader off the
            // start element that carries it.
            const bool continued = xml.attributes().value(QLatin1String("class")) == QLatin1String("cont");
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            if (!text.isEmpty())
                page.paragraphs.append({text, continued});
        }
    }
    if (xml.hasError())
        return Failure{QStringLiteral("epub的页面") + path + QStringLiteral("无法解析：") + xml.errorString()};
    return page;
}

// Joins without a separator, since EpubWriter cuts a long paragraph between two characters. A
// continued paragraph with nothing before it in the section stands as its own.
void add_paragraphs(Section& section, const PageText& page) {
    for (const auto& [text, continued] : page.paragraphs) {
        if (continued && !section.paragraphs.isEmpty())
            section.paragraphs.back() += text;
        else
            section.paragraphs.append(text);
    }
}

// The title comes from the table of contents, then the page's first heading, then the fallback.
// Only a top-level entry with children becomes a volume, and every deeper level is listed under a
// volume, so an entry at depth 3 ends up as a chapter just like one at depth 2.
Section new_section(const PageText& page, const TocPlace* place, const QString& fallback_title) {
    Section section;
    section.title = place && !place->title.isEmpty() ? place->title
                    : page.headings.isEmpty()        ? fallback_title
                                                     : page.headings.front();
    section.kind = place && place->depth == 1 && place->has_children ? Section::Kind::Volume : Section::Kind::Chapter;
    section.in_volume = place && place->depth > 1;
    return section;
}

} // namespace

Result<EpubBook> read_epub(const QString& path) {
    EpubArchive archive(path);
    if (!archive.is_open())
        return Failure{QStringLiteral("无法打开epub：") + path};
    // Stays in use when the container is absent or names no rootfile; otherwise the first rootfile
    // decides.
    QString opf_path = QStringLiteral("OEBPS/content.opf");
    if (const std::optional<QByteArray> container = archive.entry(QStringLiteral("META-INF/container.xml"))) {
        QXmlStreamReader xml(*container);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("rootfile")) {
                opf_path = xml.attributes().value(QLatin1String("full-path")).toString();
                break;
            }
        }
    }
    const std::optional<QByteArray> opf = archive.entry(opf_path);
    if (!opf)
        return Failure{QStringLiteral("epub里没有") + opf_path};
    const Result<Package> package = read_package(*opf, opf_path);
    if (!package)
        return Failure{package.error()};

    EpubBook book;
    book.info = package->info;
    if (book.info.title.isEmpty())
        book.info.title = QFileInfo(path).completeBaseName();
    // BookInfo starts out as "zh", but an empty language element in the package overwrites that.
    if (book.info.language.isEmpty())
        book.info.language = QStringLiteral("zh");
    // The cover stays unset when its entry cannot be read or cover_image() does not know the
    // format.
    if (!package->cover_path.isEmpty()) {
        if (const std::optional<QByteArray> image = archive.entry(package->cover_path))
            book.cover = cover_image(*image);
    }
    QHash<QString, TocPlace> places;
    if (!package->ncx_path.isEmpty()) {
        if (const std::optional<QByteArray> ncx = archive.entry(package->ncx_path))
            places = read_ncx(*ncx, package->ncx_path);
    }
    for (const QString& page_path : package->spine) {
        const std::optional<QByteArray> data = archive.entry(page_path);
        if (!data)
            return Failure{QStringLiteral("epub里没有") + page_path};
        const Result<PageText> page = read_page(*data, page_path);
        if (!page)
            return Failure{page.error()};
        const auto place = places.constFind(page_path);
        // A listed page opens a section even without paragraphs, as a volume page with only a
        // heading does. Without any table of contents, each page with text is its own section. For
        // a long section from EpubWriter, s00001.xhtml is listed and s00001-2.xhtml is not, so the
        // second adds to the first.
        const bool starts_section = place != places.cend() || (places.isEmpty() && !page->paragraphs.isEmpty());
        if (starts_section)
            book.sections.append(
                new_section(page.value(), place != places.cend() ? &place.value() : nullptr, book.info.title));
        else if (book.sections.isEmpty() && !page->paragraphs.isEmpty())
            book.sections.append(new_section(page.value(), nullptr, book.info.title));
        if (!book.sections.isEmpty())
            add_paragraphs(book.sections.back(), page.value());
    }
    if (book.sections.isEmpty())
        return Failure{QStringLiteral("epub里没有文字：") + path};
    return book;
}

} // namespace kaf
