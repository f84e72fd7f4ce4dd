// Our kaf-cli and kindlegen as the converter runs them: the books they write, checked with epubcheck and by
// reading the zip; the azw3 and mobi books they write without calibre, read back by calibre.

#include "ChapterSplitter.h"
#include "ConvertFile/ConvertFile.h"
#include "NovelText.h"

#include "Util/Util.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

// The macro has to expand to a string literal: it is joined to the path at compile time, inside
// QStringLiteral.
const QString BUILT_KAF_CLI = QStringLiteral(QUILLORA_RESOURCES "/kaf-cli/kaf-cli");
const QString BUILT_KINDLEGEN = QStringLiteral(QUILLORA_RESOURCES "/kindlegen/kindlegen");
const QString NO_COVER_IMAGE = QStringLiteral(QUILLORA_RESOURCES "/kaf-cli/no_img.png");
// Handed to java -jar as it is, so the tests need this very file and a java on the PATH, not a
// program found by name.
const QString EPUBCHECK = QStringLiteral("/usr/bin/epubcheck");
const QString FIXTURES = QStringLiteral(QUILLORA_FIXTURES "/kaf-cli");
// The most markup one page of text may hold: the pages' bound and the room for the page's own head and tags.
constexpr int PAGE_LIMIT = 256 * 1024 + 1024;

// Splits into seven sections: the leading text, two volumes, three chapters and 后记. In a book they
// become s00001 to s00007 in that order, so s00003 is 第一章 and s00007 is 后记; several tests rely on
// these numbers. The &, < and > in 第一章 make the page need escapes.
const QString NOVEL = QStringLiteral("书名：测试之书\n作者：某人\n\n　　内容简介：少年离家。\n\n"
                                     "第一卷 风起\n"
                                     "第一章 少年\n　　少年走出家门。\n　　“走吧 & <别回头>。”\n"
                                     "第二章 离别\n　　离别的一天。\n"
                                     "第二卷 云涌\n"
                                     "第三章 大风\n　　风来了。\n"
                                     "后记\n　　谢谢。\n");

// ASSERT_TRUE works only in a function returning void, and on failure it leaves this function
// alone: the calling test goes on with its failure recorded.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so a missing book shows up as a failed comparison
// in the caller.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One entry of a zip, read whole; empty when it is missing.
QByteArray zip_entry(const QString& zip_path, const char* name) {
    // Opened read-only, so closing it can never change the book under test.
    zip_t* archive = zip_open(QFile::encodeName(zip_path).constData(), ZIP_RDONLY, nullptr);
    if (!archive)
        return {};
    QByteArray data;
    zip_stat_t stat;
    // zip_stat also gives the uncompressed size, which sizes the buffer before the read. A name
    // that is not in the archive skips the block and leaves data empty.
    if (zip_stat(archive, name, 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen(archive, name, 0)) {
            data.resize(static_cast<int>(stat.size));
            zip_fread(file, data.data(), stat.size);
            zip_fclose(file);
        }
    }
    zip_close(archive);
    return data;
}

// The names come in the archive's own order, so index 0 is the first entry; tests rely on that for
// mimetype. An archive that cannot be opened gives an empty list.
QStringList zip_names(const QString& zip_path) {
    QStringList names;
    zip_t* archive = zip_open(QFile::encodeName(zip_path).constData(), ZIP_RDONLY, nullptr);
    if (!archive)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.append(QString::fromUtf8(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0)));
    zip_close(archive);
    return names;
}

// What a finished program leaves behind. The output is standard output only; what a tool writes to
// standard error is not in it.
struct ToolRun {
    int exit_code = -1;
    QString output;
};

// Runs a program to its end without a shell, so blanks in arguments need no quoting. Relative
// names in the arguments resolve against folder, and a given environment replaces the whole of the
// inherited one.
ToolRun run(const QString& program, const QStringList& arguments, const QString& folder,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    process.start();
    // -1 means no time limit: the large books and calibre may take longer than Qt's default of 30
    // seconds.
    process.waitForFinished(-1);
    // After a crash the exit code means nothing, so -1 stands in for it; a test expecting 0 then
    // fails.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

// Gives each test a temporary folder of its own, which is both the place of the input and the
// working directory of kaf-cli. It is deleted with the fixture, so books of one test cannot be
// found by another.
class ConvertKafCli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Writes an input text and returns its full path. A name used again is overwritten, which the
    // tests looping over cases with one file name depend on.
    QString novel(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        write_bytes(path, bytes);
        return path;
    }
    ToolRun kaf_cli(const QStringList& arguments) { return run(BUILT_KAF_CLI, arguments, folder.path()); }

    QTemporaryDir folder;
};

// The title expected below is the file's base name, 测试 之书, and not the 书名 line inside the text;
// the author comes from -author and not from the 作者 line.
TEST_F(ConvertKafCli, BookWithCoverPassesEpubcheck) {
    if (!QFileInfo::exists(EPUBCHECK) || QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty())
        GTEST_SKIP() << "epubcheck (Debian package epubcheck) is not installed";
    // Covers are saved under a .jpg name whatever their type; this one is a PNG.
    ASSERT_TRUE(QFile::copy(NO_COVER_IMAGE, folder.filePath(QStringLiteral("123456_1618033988749.jpg"))));
    // The blank in the name, like the one in the author, checks that each arrives as one argument
    // and ends up whole in the book's metadata.
    const QString path = novel(QStringLiteral("测试 之书.txt"), NOVEL.toUtf8());

    const ToolRun made =
        kaf_cli({"-author", "某 人", "-filename", path, "-format", "epub", "-cover", "123456_1618033988749.jpg"});
    ASSERT_EQ(made.exit_code, 0) << made.output.toStdString();
    // Compared line by line, so the words count only as a line of their own, not as part of a
    // longer message.
    ASSERT_TRUE(made.output.split('\n').contains(QStringLiteral("转换完成"))) << made.output.toStdString();

    const QString epub = folder.filePath(QStringLiteral("测试 之书.epub"));
    const ToolRun check = run(QStringLiteral("java"), {"-jar", EPUBCHECK, epub}, folder.path());
    EXPECT_EQ(check.exit_code, 0) << check.output.toStdString();
    EXPECT_TRUE(check.output.contains(QStringLiteral("No errors or warnings detected"))) << check.output.toStdString();

    // An EPUB has to begin with its mimetype entry.
    EXPECT_EQ(zip_names(epub).value(0), QStringLiteral("mimetype"));
    // A zip's local header is 30 bytes, followed by the name (8 bytes) and, with no extra field,
    // the data (20 bytes). Finding the type in plain letters at byte 38 proves that the entry is
    // stored uncompressed and without an extra field.
    EXPECT_EQ(read_bytes(epub).mid(30, 8 + 20), QByteArray("mimetypeapplication/epub+zip"));
    const QByteArray package = zip_entry(epub, "OEBPS/content.opf");
    EXPECT_TRUE(package.contains("<dc:title>测试 之书</dc:title>"));
    EXPECT_TRUE(package.contains("<dc:creator>某 人</dc:creator>"));
    EXPECT_TRUE(package.contains("<dc:language>zh</dc:language>"));
    // The cover was passed as .jpg, yet is listed as PNG: its type is taken from its content and
    // not from its name.
    EXPECT_TRUE(package.contains("href=\"cover.png\" media-type=\"image/png\" properties=\"cover-image\""));
    // Byte for byte the input image: it is packed without being encoded anew.
    EXPECT_EQ(zip_entry(epub, "OEBPS/cover.png"), read_bytes(NO_COVER_IMAGE));
}

TEST_F(ConvertKafCli, TableOfContentsHasTwoLevelsAndKeepsTheLeadingText) {
    const QString path = novel(QStringLiteral("book.txt"), NOVEL.toUtf8());

    ASSERT_EQ(kaf_cli({"-author", "a", "-filename", path, "-format", "epub"}).exit_code, 0);

    const QString epub = folder.filePath(QStringLiteral("book.epub"));
    const QString nav = QString::fromUtf8(zip_entry(epub, "OEBPS/nav.xhtml"));
    // A volume's item stays open around the nested list of its chapters, while 卷首, the heading
    // given to the text before the first volume, and 后记 stand at the top level. 后记 therefore has
    // to end the second volume's list.
    const QString expected_nav = QStringLiteral("<ol>\n"
                                                "<li><a href=\"s00001.xhtml\">卷首</a></li>\n"
                                                "<li><a href=\"s00002.xhtml\">第一卷 风起</a>\n<ol>\n"
                                                "<li><a href=\"s00003.xhtml\">第一章 少年</a></li>\n"
                                                "<li><a href=\"s00004.xhtml\">第二章 离别</a></li>\n"
                                                "</ol>\n</li>\n"
                                                "<li><a href=\"s00005.xhtml\">第二卷 云涌</a>\n<ol>\n"
                                                "<li><a href=\"s00006.xhtml\">第三章 大风</a></li>\n"
                                                "</ol>\n</li>\n"
                                                "<li><a href=\"s00007.xhtml\">后记</a></li>\n"
                                                "</ol>\n");
    EXPECT_TRUE(nav.contains(expected_nav)) << nav.toStdString();
    const QByteArray ncx = zip_entry(epub, "OEBPS/toc.ncx");
    EXPECT_TRUE(ncx.contains("<meta name=\"dtb:depth\" content=\"2\"/>"));
    // The chapter's navPoint follows right after the volume's content element, before any closing
    // tag, which shows it nested in the volume.
    EXPECT_TRUE(ncx.contains("<text>第一卷 风起</text></navLabel><content src=\"s00002.xhtml\"/>\n<navPoint"));
    EXPECT_TRUE(zip_entry(epub, "OEBPS/s00001.xhtml").contains("<p>内容简介：少年离家。</p>"));
    // The ideographic blanks that indent the line are gone, the markup characters are escaped and
    // the curly quotes stay as they are.
    EXPECT_TRUE(zip_entry(epub, "OEBPS/s00003.xhtml").contains("<p>“走吧 &amp; &lt;别回头&gt;。”</p>"));
}

// The same novel in four encodings, the last without a byte-order mark, has to give the same book.
TEST_F(ConvertKafCli, ReadsGbkAndUtf16Texts) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"gbk.txt", QTextCodec::codecForName("GBK")->fromUnicode(NOVEL)},
        {"utf16.txt", QByteArray("\xFF\xFE", 2) + QTextCodec::codecForName("UTF-16LE")->fromUnicode(NOVEL)},
        {"utf16be.txt", QByteArray("\xFE\xFF", 2) + QTextCodec::codecForName("UTF-16BE")->fromUnicode(NOVEL)},
        {"utf16-no-bom.txt", QTextCodec::codecForName("UTF-16LE")->fromUnicode(NOVEL)},
    };
    for (const auto& c : cases) {
        const QString path = novel(QString::fromLatin1(c.name), c.bytes);

        const ToolRun made = kaf_cli({"-filename", path, "-format", "epub"});

        EXPECT_EQ(made.exit_code, 0) << made.output.toStdString();
        // The four chapters are the three numbered ones and 后记; the leading text is not counted.
        EXPECT_TRUE(made.output.contains(QStringLiteral("找到4章，分2卷"))) << made.output.toStdString();
        // completeBaseName drops only the last suffix: utf16-no-bom.txt gives utf16-no-bom.epub.
        const QString epub = folder.filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".epub"));
        EXPECT_TRUE(zip_entry(epub, "OEBPS/s00003.xhtml").contains("<h2>第一章 少年</h2>\n<p>少年走出家门。</p>"))
            << c.name;
    }
}

// Both parts are needed, since epubcheck is run through java. Tests can ask this to leave out the
// epubcheck step and still do their other checks.
bool epubcheck_installed() {
    return QFileInfo::exists(EPUBCHECK) && !QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty();
}

// One broken byte must not tip the guess towards another charset: the text is still reported as
// UTF-8 and the rest of it reads unharmed.
TEST_F(ConvertKafCli, ABadByteInAUtf8NovelIsReplacedAndCounted) {
    const QString path = novel(QStringLiteral("one-bad-byte.txt"), read_bytes(FIXTURES + "/one-bad-byte.txt"));

    const ToolRun made = kaf_cli({"-filename", path, "-format", "epub"});

    ASSERT_EQ(made.exit_code, 0) << made.output.toStdString();
    EXPECT_TRUE(made.output.contains(QStringLiteral("（UTF-8）"))) << made.output.toStdString();
    EXPECT_TRUE(made.output.contains(QStringLiteral("有1处不是有效的UTF-8字节"))) << made.output.toStdString();
    EXPECT_TRUE(made.output.contains(QStringLiteral("找到2章"))) << made.output.toStdString();
    const QString epub = folder.filePath(QStringLiteral("one-bad-byte.epub"));
    // This text starts with its first chapter, so there is no section for leading text and 第一章 is
    // s00001.
    EXPECT_TRUE(
        zip_entry(epub, "OEBPS/s00001.xhtml").contains("<h2>第一章 开始</h2>\n<p>他抬起头看向远方的山峦。</p>"));
    // EF BF BD is U+FFFD, the replacement character, in UTF-8; it stands exactly where the bad
    // byte was.
    EXPECT_TRUE(zip_entry(epub, "OEBPS/s00002.xhtml").contains("<p>风吹过竹林\xEF\xBF\xBD。</p>"));
}

TEST_F(ConvertKafCli, NulPaddingAfterUtf8TextChangesNothing) {
    const QString path = novel(QStringLiteral("nul-padding.txt"), read_bytes(FIXTURES + "/nul-padding.txt"));

    const ToolRun made = kaf_cli({"-filename", path, "-format", "epub"});

    ASSERT_EQ(made.exit_code, 0) << made.output.toStdString();
    EXPECT_TRUE(made.output.contains(QStringLiteral("（UTF-8）"))) << made.output.toStdString();
    EXPECT_TRUE(made.output.contains(QStringLiteral("找到2章"))) << made.output.toStdString();
    const QString epub = folder.filePath(QStringLiteral("nul-padding.epub"));
    // The body closes right after the last paragraph, so the padding left neither characters nor
    // an empty paragraph behind.
    EXPECT_TRUE(zip_entry(epub, "OEBPS/s00002.xhtml").contains("<h2>第二章 继续</h2>\n<p>风吹过竹林。</p>\n</body>"));
}

// The text of the book's pages in reading order, read as XML (a page cut inside an escape or a character would
// not parse), each paragraph's text joined to the next.
QString text_of_pages(const QString& epub, int* largest_page) {
    // The order comes from the itemref elements of the package's spine, not from the zip.
    // largest_page receives the size in bytes of the biggest page, for comparison with PAGE_LIMIT.
    QXmlStreamReader package(zip_entry(epub, "OEBPS/content.opf"));
    QString text;
    *largest_page = 0;
    while (!package.atEnd()) {
        if (package.readNext() != QXmlStreamReader::StartElement || package.name() != QLatin1String("itemref"))
            continue;
        // Relies on each idref being the page's file name without .xhtml, so the manifest need not
        // be looked up.
        const QString name = QStringLiteral("OEBPS/") + package.attributes().value("idref") + QStringLiteral(".xhtml");
        const QByteArray page = zip_entry(epub, name.toUtf8().constData());
        *largest_page = qMax(*largest_page, page.size());
        QXmlStreamReader xhtml(page);
        while (!xhtml.atEnd()) {
            // Both plain paragraphs and those with class cont are read, so one that continues on
            // the next page comes out joined; headings are left out. readElementText raises an
            // error when it meets an element inside the paragraph, which the check after the loop
            // reports.
            if (xhtml.readNext() == QXmlStreamReader::StartElement && xhtml.name() == QLatin1String("p"))
                text += xhtml.readElementText();
        }
        EXPECT_FALSE(xhtml.hasError()) << xhtml.errorString().toStdString();
    }
    return text;
}

TEST_F(ConvertKafCli, TextWithoutLineBreaksIsCutIntoPagesOfBoundedSize) {
    // Escapes, four-byte characters and plain Chinese, so that every kind of cut is met somewhere.
    const QString unit = QStringLiteral("风吹过竹林&<“引号”>\"\U0001F600𠀀。");
    QString text;
    // The unit is 42 bytes in UTF-8, so a round adds 42000, and the loop stops after 18 rounds at
    // 756000 bytes. That is more than two pages of 256 KB hold even before escaping, so a third
    // page must exist.
    while (text.toUtf8().size() < 700 * 1024)
        text += unit.repeated(1000);
    const QString path = novel(QStringLiteral("flat.txt"), text.toUtf8());

    const ToolRun made = kaf_cli({"-filename", path, "-format", "epub"});

    ASSERT_EQ(made.exit_code, 0) << made.output.toStdString();
    const QString epub = folder.filePath(QStringLiteral("flat.epub"));
    int largest_page = 0;
    // Equality over the joined pages shows that no character is lost, doubled or split at a cut.
    EXPECT_EQ(text_of_pages(epub, &largest_page), text);
    EXPECT_LE(largest_page, PAGE_LIMIT);
    // Further pages of one section keep its number and add a count: s00001, s00001-2, s00001-3.
    EXPECT_TRUE(zip_names(epub).contains(QStringLiteral("OEBPS/s00001-3.xhtml")));
    if (epubcheck_installed()) {
        const ToolRun check = run(QStringLiteral("java"), {"-jar", EPUBCHECK, epub}, folder.path());
        EXPECT_EQ(check.exit_code, 0) << check.output.toStdString();
    }
}

// Counts the paragraphs that carry on from the page before, which the book marks with the class
// cont. It looks through the zip's entries whatever their kind, since the tag occurs only in
// pages.
int continued_paragraphs(const QString& epub) {
    int count = 0;
    for (const QString& name : zip_names(epub))
        count += zip_entry(epub, name.toUtf8().constData()).count("<p class=\"cont\">");
    return count;
}

TEST_F(ConvertKafCli, PagesAreCutBetweenParagraphsUnlessOneIsLongerThanAPage) {
    // 18 characters of three bytes each, so 54 bytes in UTF-8; the sizes of the cases follow from
    // it.
    const QString sentence = QStringLiteral("风吹过竹林，他抬起头看向远方的山峦。");
    QStringList varied;
    // Spreads the lengths without chance, so each run tests the same book: i = 0 gives 1 sentence,
    // i = 1 gives 3920, i = 2 gives 3839. At most 4000 sentences, 216000 bytes, come out, which
    // still fits a page.
    for (int i = 0; i < 300; ++i)
        varied.append(sentence.repeated(1 + (i * 7919) % 4000));
    // The first three cases have paragraphs that each fit a page of 262144 bytes, the second
    // closely: 4500 sentences are 243000 bytes. The last has one of 19000 sentences, 1026000
    // bytes, which cannot fit, so only there may a cut fall inside a paragraph.
    const struct {
        const char* what;
        QStringList paragraphs;
        bool cut_inside;
    } cases[] = {
        {"many short paragraphs", QVector<QString>(30000, sentence).toList(), false},
        {"paragraphs of nearly a page", QVector<QString>(6, sentence.repeated(4500)).toList(), false},
        {"paragraphs of every length up to three quarters of a page", varied, false},
        {"a paragraph of a megabyte between short ones", {sentence, sentence.repeated(19000), sentence}, true},
    };
    for (const auto& c : cases) {
        // The single heading keeps the whole text in section s00001, so the page names checked
        // below are the same for each case.
        const QString path =
            novel(QStringLiteral("paged.txt"),
                  (QStringLiteral("第一章 开始\n　　") + c.paragraphs.join(QStringLiteral("\n　　"))).toUtf8());

        const ToolRun made = kaf_cli({"-filename", path, "-format", "epub"});

        ASSERT_EQ(made.exit_code, 0) << c.what << ": " << made.output.toStdString();
        const QString epub = folder.filePath(QStringLiteral("paged.epub"));
        int largest_page = 0;
        // text_of_pages drops the paragraph borders, so the expected paragraphs are joined with
        // nothing between them.
        EXPECT_EQ(text_of_pages(epub, &largest_page), c.paragraphs.join(QString())) << c.what;
        EXPECT_LE(largest_page, PAGE_LIMIT) << c.what;
        EXPECT_TRUE(zip_names(epub).contains(QStringLiteral("OEBPS/s00001-3.xhtml"))) << c.what << ": several pages";
        // Checks both directions: no continued paragraph where each fits a page, and at least one
        // where it cannot.
        EXPECT_EQ(continued_paragraphs(epub) > 0, c.cut_inside) << c.what;
    }
}

// More pages than the zip's plain end record can count: the archive ends with the ZIP64 records.
TEST_F(ConvertKafCli, ABookOfMorePagesThanAPlainZipCountsStaysReadable) {
    // The plain end record counts entries in 16 bits, up to 65535; 70000 pages go past that.
    constexpr int CHAPTERS = 70000;
    QByteArray text;
    for (int i = 1; i <= CHAPTERS; ++i)
        text += QStringLiteral("第%1章\n　　风起。\n").arg(i).toUtf8();
    const QString path = novel(QStringLiteral("many.txt"), text);

    ASSERT_EQ(kaf_cli({"-filename", path, "-format", "epub"}).exit_code, 0);

    const QString epub = folder.filePath(QStringLiteral("many.epub"));
    const QStringList names = zip_names(epub);
    // One page for each chapter, and six further entries that do not grow with the text.
    EXPECT_EQ(names.size(), CHAPTERS + 6);
    EXPECT_EQ(names.value(0), QStringLiteral("mimetype"));
    // The last page is still found by its name and read whole. The number has five digits at the
    // least, so s70000 needs no wider form.
    EXPECT_TRUE(zip_entry(epub, "OEBPS/s70000.xhtml").contains("<h2>第70000章</h2>\n<p>风起。</p>"));
}

TEST_F(ConvertKafCli, LongTextWithoutHeadingsSpreadsOverSeveralPages) {
    QString text;
    // Each paragraph has 48 bytes of text, so the 40000 come to 1920000 bytes, several times the
    // bound of one page.
    for (int i = 0; i < 40000; ++i)
        text += QStringLiteral("　　没有标题的一段文字，一直写下去。\n");
    const QString path = novel(QStringLiteral("flat.txt"), text.toUtf8());

    ASSERT_EQ(kaf_cli({"-filename", path, "-format", "epub"}).exit_code, 0);

    const QStringList names = zip_names(folder.filePath(QStringLiteral("flat.epub")));
    EXPECT_TRUE(names.contains(QStringLiteral("OEBPS/s00001.xhtml")));
    EXPECT_TRUE(names.contains(QStringLiteral("OEBPS/s00001-2.xhtml")));
}

TEST_F(ConvertKafCli, FailuresSayWhyAndNeverReportSuccess) {
    const QString path = novel(QStringLiteral("book.txt"), NOVEL.toUtf8());
    // Each reason is a piece of the message that has to appear on standard output; the exit code
    // alone would not tell one failure from another.
    const struct {
        const char* what;
        QStringList arguments;
        QProcessEnvironment environment;
        const char* reason;
    } cases[] = {
        {"missing text",
         {"-filename", folder.filePath("absent.txt")},
         QProcessEnvironment::systemEnvironment(),
         "无法读取"},
        {"empty text",
         {"-filename", novel("empty.txt", "\n \n"), "-format", "epub"},
         QProcessEnvironment::systemEnvironment(),
         "没有文字"},
        {"unknown format",
         {"-filename", path, "-format", "pdf"},
         QProcessEnvironment::systemEnvironment(),
         "不支持的格式"},
        {"no file name", {"-author", "a"}, QProcessEnvironment::systemEnvironment(), "-filename"},
        {"only NUL bytes",
         {"-filename", novel("nul.txt", QByteArray(4096, '\0')), "-format", "epub"},
         QProcessEnvironment::systemEnvironment(),
         "没有文字"},
        {"only control characters and broken bytes",
         {"-filename", novel("broken.txt", QByteArray("\x01\x02\x03\xFF\xFE\x80\n\x04\x05\xC0\n").repeated(50)),
          "-format", "epub"},
         QProcessEnvironment::systemEnvironment(),
         "没有可读的文字"},
        {"headings without text",
         {"-filename", novel("headings.txt", QStringLiteral("第一卷\n第一章\n第二章\n").toUtf8())},
         QProcessEnvironment::systemEnvironment(),
         "没有正文"},
    };
    for (const auto& c : cases) {
        const ToolRun made = run(BUILT_KAF_CLI, c.arguments, folder.path(), c.environment);
        EXPECT_NE(made.exit_code, 0) << c.what;
        EXPECT_FALSE(made.output.contains(QStringLiteral("转换完成"))) << c.what;
        // Looked for as a part of the output, so the message may also hold a path or other details
        // around the reason.
        EXPECT_TRUE(made.output.contains(QString::fromUtf8(c.reason))) << c.what << ": " << made.output.toStdString();
    }
}

// The file does not exist, and its name holds the very words that announce success. Whatever the
// error message says about the file, those words must not appear in it.
TEST_F(ConvertKafCli, ATitleHoldingTheSuccessWordsCannotPassForSuccess) {
    const ToolRun made =
        run(BUILT_KAF_CLI, {QStringLiteral("-filename"), folder.filePath(QStringLiteral("转换完成.txt"))},
            folder.path(), QProcessEnvironment::systemEnvironment());
    EXPECT_NE(made.exit_code, 0);
    EXPECT_FALSE(made.output.contains(QStringLiteral("转换完成"))) << made.output.toStdString();
}

// ---- reading the text: what it is decides its charset ---------------------------------------------------------

QByteArray encoded(const char* codec, const QString& text) {
    // The codec must be one that Qt knows, as codecForName returns null for an unknown name.
    return QTextCodec::codecForName(codec)->fromUnicode(text);
}

// Builds the expected text for an input with a bad byte: the copy gets the insertion in front of
// the first occurrence of before, which has to occur in the text.
QString with_inserted(QString text, const QString& before, const QString& inserted) {
    return text.insert(text.indexOf(before), inserted);
}

// Chinese lines alone: in UTF-16 only the line ends, the ideographic spaces and 一 carry zero bytes.
const QString CHINESE =
    QStringLiteral("第一章 开始\n　　他抬起头看向远方的山峦，一言不发。\n第二章 继续\n　　风吹过竹林。\n");

// The byte counterpart of with_inserted: five NUL bytes go in front of the first occurrence of
// before, which has to occur.
QByteArray with_nuls(QByteArray bytes, const char* before) {
    return bytes.insert(bytes.indexOf(before), QByteArray(5, '\0'));
}

// Calls the decoder directly, without the program, and checks the charset it names, the text it
// gives and the number of replacements it reports.
TEST(ConvertNovelText, EachTextIsReadInTheCharsetItIsIn) {
    const QString replacement(QChar::ReplacementCharacter);
    const QString rare = NOVEL + QStringLiteral("生僻字：𠀀𪚥，欧元€。\n"); // four-byte GB18030 characters
    const QByteArray utf8 = NOVEL.toUtf8();
    QByteArray one_bad_byte = utf8;
    // FF occurs nowhere in valid UTF-8, so it is one error wherever it stands. It goes between two
    // characters and damages neither.
    one_bad_byte.insert(utf8.indexOf("离别的一天"), '\xFF');
    QByteArray gbk_bad_byte = encoded("GBK", NOVEL);
    // The place is searched for in GBK bytes, since the offset in the UTF-8 copy would be a
    // different one.
    gbk_bad_byte.insert(gbk_bad_byte.indexOf(encoded("GBK", QStringLiteral("离别的一天"))), '\xFF');
    // GBK is expected under the name GB18030, its superset. The surrogate and the overlong form
    // give five replacements for their five bytes, while a character cut off at the end gives one
    // for its two. The GBK text with a bad byte shows the replacement character but a count of 0.
    // NUL bytes vanish from the text and are not counted.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* encoding;
        QString text;
        qint64 replaced;
    } cases[] = {
        {"UTF-8", utf8, "UTF-8", NOVEL, 0},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + utf8, "UTF-8", NOVEL, 0},
        {"UTF-8 with one bad byte", one_bad_byte, "UTF-8", with_inserted(NOVEL, "离别的一天", replacement), 1},
        {"UTF-8 cut off inside its last character", utf8 + "\xE4\xB8", "UTF-8", NOVEL + replacement, 1},
        {"UTF-8 with a surrogate and an overlong form", utf8 + "\xED\xA0\x80\xC0\xAF", "UTF-8",
         NOVEL + replacement.repeated(5), 5},
        {"GBK", encoded("GBK", NOVEL), "GB18030", NOVEL, 0},
        {"GBK with one bad byte", gbk_bad_byte, "GB18030", with_inserted(NOVEL, "离别的一天", replacement), 0},
        {"GB18030 with four-byte characters", encoded("GB18030", rare), "GB18030", rare, 0},
        {"UTF-16LE with a byte-order mark", "\xFF\xFE" + encoded("UTF-16LE", NOVEL), "UTF-16LE", NOVEL, 0},
        {"UTF-16BE with a byte-order mark", "\xFE\xFF" + encoded("UTF-16BE", NOVEL), "UTF-16BE", NOVEL, 0},
        {"UTF-16LE without a byte-order mark", encoded("UTF-16LE", NOVEL), "UTF-16LE", NOVEL, 0},
        {"UTF-16BE without a byte-order mark", encoded("UTF-16BE", NOVEL), "UTF-16BE", NOVEL, 0},
        {"UTF-8 padded with NUL bytes", utf8 + QByteArray(16, '\0'), "UTF-8", NOVEL, 0},
        {"UTF-8 with NUL bytes inside", with_nuls(utf8, "第二章"), "UTF-8", NOVEL, 0},
        {"Chinese UTF-16LE without a byte-order mark, padded", encoded("UTF-16LE", CHINESE) + QByteArray(7, '\0'),
         "UTF-16LE", CHINESE, 0},
        {"Chinese UTF-16BE without a byte-order mark", encoded("UTF-16BE", CHINESE), "UTF-16BE", CHINESE, 0},
        {"GBK padded with NUL bytes", encoded("GBK", NOVEL) + QByteArray(16, '\0'), "GB18030", NOVEL, 0},
    };
    for (const auto& c : cases) {
        const kaf::NovelText read = kaf::decode_novel(c.bytes);
        EXPECT_EQ(read.decoding.encoding, QString::fromLatin1(c.encoding)) << c.what;
        EXPECT_EQ(read.text, c.text) << c.what;
        EXPECT_EQ(read.decoding.replaced, c.replaced) << c.what;
    }
}

// A file is read in pieces of a megabyte: characters cut between two pieces read as in one buffer.
TEST_F(ConvertKafCli, AFileReadInPiecesGivesTheTextOfTheWholeBuffer) {
    // One byte short of a megabyte, so the novel's first character starts on the last byte of the
    // first piece. In UTF-8 书 then has one byte there and two in the next piece; in GBK it is
    // halved.
    const QByteArray filler(1024 * 1024 - 1, 'a');
    // The UTF-8 case adds a bad byte between two novels and a cut-off character at the end, to
    // compare the counts as well. In the UTF-16 case 600 * 1024 letters take 1228800 bytes, so the
    // novel begins after the first megabyte.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8", filler + NOVEL.toUtf8() + "\xFF" + NOVEL.toUtf8() + "\xE4\xB8"},
        {"GBK", filler + encoded("GBK", NOVEL)},
        {"UTF-16LE", "\xFF\xFE" + encoded("UTF-16LE", QString::fromLatin1(filler.left(600 * 1024)) + NOVEL)},
    };
    for (const auto& c : cases) {
        const QString path = novel(QStringLiteral("pieces.txt"), c.bytes);
        QString text;
        // The text arrives through the callback in pieces, in order; the result carries only the
        // charset and the count, or the error.
        const Result<kaf::Decoding> read = kaf::read_novel(path, [&text](const QString& piece) { text += piece; });

        ASSERT_TRUE(read) << c.what << ": " << read.error().toStdString();
        const kaf::NovelText whole = kaf::decode_novel(c.bytes);
        EXPECT_EQ(read->encoding, whole.decoding.encoding) << c.what;
        EXPECT_EQ(read->replaced, whole.decoding.replaced) << c.what;
        EXPECT_EQ(text, whole.text) << c.what;
        // Compares with the known novel too, because two readings that lost the same end would
        // still equal each other. The second form is for the UTF-8 case, whose cut-off last
        // character becomes a replacement.
        EXPECT_TRUE(text.endsWith(NOVEL) || text.endsWith(NOVEL + QChar(QChar::ReplacementCharacter))) << c.what;
    }
}

// ---- azw3 and mobi, as the download tasks make them ------------------------------------------------------------

// A resource folder whose converter programs are the built ones, so the books land in a folder of the test's own.
class ConvertKindle : public ::testing::Test {
protected:
    // The folders must exist before the links are made in them, and the resource folder is
    // switched only once it is complete. The input text lies in a separate folder, so a book found
    // beside the converter was put there by the conversion.
    void SetUp() override {
        ASSERT_TRUE(QDir(resources.path()).mkpath(QStringLiteral("kaf-cli")));
        ASSERT_TRUE(QDir(resources.path()).mkpath(QStringLiteral("kindlegen")));
        ASSERT_TRUE(QFile::link(BUILT_KAF_CLI, resources.filePath(QStringLiteral("kaf-cli/kaf-cli"))));
        ASSERT_TRUE(QFile::link(BUILT_KINDLEGEN, resources.filePath(QStringLiteral("kindlegen/kindlegen"))));
        ASSERT_TRUE(QFile::copy(NO_COVER_IMAGE, resources.filePath(QStringLiteral("kaf-cli/no_img.png"))));
        set_resource_dir(resources.path());
        write_bytes(downloads.filePath(QStringLiteral("书名.txt")), NOVEL.toUtf8());
    }
    // The resource folder is a setting of the whole process, so it has to be put back for the
    // tests that run after this one.
    void TearDown() override { set_resource_dir(QStringLiteral(QUILLORA_RESOURCES)); }

    // Asks for the path at each call, so it follows set_resource_dir. The name is appended without
    // a separator: kaf_cli_path has to end with a slash.
    QString in_converter_folder(const QString& name) const { return ConvertFile::kaf_cli_path() + name; }
    QString text_file() const { return downloads.filePath(QStringLiteral("书名.txt")); }

    // Kindle books (azw3 and mobi alike) are Palm databases of type BOOKMOBI.
    static bool is_kindle_book(const QString& path) { return read_bytes(path).mid(60, 8) == "BOOKMOBI"; }

    QTemporaryDir resources;
    QTemporaryDir downloads;
    // Collects what the converter reports; the tests take an empty list to mean that nothing went
    // wrong. Declared before the converter, whose callback writes to it, so that it outlives the
    // converter.
    QStringList messages;
    ConvertFile converter{[this](const QString& message) { messages.append(message); }};
};

TEST_F(ConvertKindle, Azw3AndEpubAppearInTheConverterFolder) {
    EXPECT_TRUE(converter.convert_azw3(text_file(), QStringLiteral("某人"), in_converter_folder("no_img.png")));

    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_TRUE(is_kindle_book(in_converter_folder(QStringLiteral("书名.azw3"))));
    // The azw3 conversion leaves an epub as well, which later tests pass to convert_mobi without
    // calling convert_epub.
    EXPECT_TRUE(QFileInfo::exists(in_converter_folder(QStringLiteral("书名.epub"))));
}

TEST_F(ConvertKindle, MobiIsMadeFromTheEpubBesideIt) {
    // ASSERT, because the mobi is made from this epub and has nothing to start from without it.
    ASSERT_TRUE(converter.convert_epub(text_file(), QString(), in_converter_folder("no_img.png")));

    EXPECT_TRUE(converter.convert_mobi(in_converter_folder(QStringLiteral("书名.epub"))));

    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_TRUE(is_kindle_book(in_converter_folder(QStringLiteral("书名.mobi"))));
}

TEST_F(ConvertKafCli, KindleBooksAreMadeWithoutCalibre) {
    const QString path = novel(QStringLiteral("book.txt"), NOVEL.toUtf8());
    // Starts empty, not as a copy of the system's, and gets only a PATH to a folder that does not
    // exist. Neither program can then find a calibre tool by name, even where calibre is
    // installed.
    QProcessEnvironment without_calibre;
    without_calibre.insert(QStringLiteral("PATH"), folder.filePath(QStringLiteral("nothing-here")));

    const ToolRun made = run(BUILT_KAF_CLI, {"-filename", path, "-format", "all"}, folder.path(), without_calibre);
    // Has to run second: its input book.epub is one of the books that -format all has just
    // written.
    const ToolRun mobi = run(BUILT_KINDLEGEN, {folder.filePath("book.epub")}, folder.path(), without_calibre);

    EXPECT_EQ(made.exit_code, 0) << made.output.toStdString();
    EXPECT_TRUE(made.output.contains(QStringLiteral("转换完成")));
    EXPECT_EQ(read_bytes(folder.filePath("book.azw3")).mid(60, 8), "BOOKMOBI");
    EXPECT_EQ(mobi.exit_code, 0) << mobi.output.toStdString();
    EXPECT_EQ(read_bytes(folder.filePath("book.mobi")).mid(60, 8), "BOOKMOBI");
}

TEST_F(ConvertKafCli, KindlegenSaysWhyItCannotReadAnEpub) {
    const struct {
        const char* what;
        QString epub;
        const char* reason;
    } cases[] = {
        {"not a zip", novel(QStringLiteral("garbage.epub"), QByteArray(300, 'x')), "无法打开epub"},
        {"no such file", folder.filePath(QStringLiteral("absent.epub")), "找不到文件"},
    };
    for (const auto& c : cases) {
        const ToolRun made = run(BUILT_KINDLEGEN, {c.epub}, folder.path());
        EXPECT_NE(made.exit_code, 0) << c.what;
        EXPECT_FALSE(made.output.contains(QStringLiteral("转换完成"))) << c.what;
        EXPECT_TRUE(made.output.contains(QString::fromUtf8(c.reason))) << c.what << ": " << made.output.toStdString();
        // A failed run must not leave a mobi behind. The path is copied first because replace
        // changes the string it is called on.
        EXPECT_FALSE(QFileInfo::exists(QString(c.epub).replace(QStringLiteral(".epub"), QStringLiteral(".mobi"))))
            << c.what;
    }
}

// ---- our azw3 and mobi read back by calibre ------------------------------------------------------------------

// What calibre reads from a Kindle book: its metadata, and the book converted back to EPUB.
struct ReadBack {
    QMap<QString, QString> metadata; // ebook-meta's "Title", "Author(s)", ...
    bool has_cover = false;
    QString text;        // the pages' text in spine order, blanks collapsed
    QStringList entries; // the table of contents, a chapter under a volume indented by two blanks
};

ToolRun run_calibre(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets calibre's Qt start on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return run(program, arguments, folder, environment);
}

QString page_text(const QByteArray& xhtml) {
    QString text = QString::fromUtf8(xhtml);
    // Cuts everything up to and including the body tag, across line breaks, so the title in the
    // page's head is not taken for text.
    text.remove(QRegularExpression(QStringLiteral("^.*<body[^>]*>"), QRegularExpression::DotMatchesEverythingOption));
    // Tags turn into blanks and not into nothing, so that a heading and the paragraph after it do
    // not run together; simplified then reduces each run of blanks to one.
    text.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    // &amp; is decoded last. Done first, an escaped &amp;lt; would become &lt; and then <, which
    // the text never held.
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text.simplified();
}

// The depth is the number of navPoint elements open around the label: a volume at depth 1 gets no
// indent, a chapter in it at depth 2 gets two blanks. Labels at depth 0, such as the book's own
// title, are skipped.
QStringList toc_entries(const QByteArray& ncx) {
    QStringList entries;
    QXmlStreamReader xml(ncx);
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("navPoint"))
            ++depth;
        else if (xml.isEndElement() && xml.name() == QLatin1String("navPoint"))
            --depth;
        else if (xml.isStartElement() && xml.name() == QLatin1String("text") && depth > 0)
            entries.append(QString(2 * (depth - 1), QLatin1Char(' ')) + xml.readElementText().simplified());
    }
    return entries;
}

// Collects the manifest's id to href pairs and the spine's ids first, then reads the pages in
// spine order. Unlike kaf-cli's own books, the ones read here have content.opf at the root of the
// zip, so an href is already the entry's name.
QString spine_text(const QString& epub) {
    QHash<QString, QString> hrefs;
    QStringList spine;
    QXmlStreamReader opf(zip_entry(epub, "content.opf"));
    while (!opf.atEnd()) {
        opf.readNext();
        if (opf.isStartElement() && opf.name() == QLatin1String("item"))
            hrefs.insert(opf.attributes().value("id").toString(), opf.attributes().value("href").toString());
        else if (opf.isStartElement() && opf.name() == QLatin1String("itemref"))
            spine.append(opf.attributes().value("idref").toString());
    }
    QString text;
    for (const QString& id : spine)
        text += page_text(zip_entry(epub, hrefs.value(id).toUtf8().constData())) + QLatin1Char(' ');
    return text;
}

// Reads metadata and cover with ebook-meta, and the contents after ebook-convert to EPUB unless only_metadata.
ReadBack read_back(const QString& book, bool only_metadata = false) {
    // Deleted on return with the cover and the converted epub, so everything the tests need is
    // copied into the result.
    QTemporaryDir work;
    ReadBack read;
    const QString cover = work.filePath(QStringLiteral("cover.img"));
    const ToolRun meta = run_calibre(QStringLiteral("ebook-meta"), {book, "--get-cover=" + cover}, work.path());
    // Lines look like "Title : 书名", with padding before the colon that trimmed takes off. The
    // value is all that follows the first separator, so a title holding " : " itself stays whole.
    for (const QString& line : meta.output.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral(" : ")))
            read.metadata.insert(line.section(QStringLiteral(" : "), 0, 0).trimmed(),
                                 line.section(QStringLiteral(" : "), 1).trimmed());
    }
    // A missing file has size 0, so a cover that was not written and an empty one both count as
    // none.
    read.has_cover = QFileInfo(cover).size() > 0;
    if (only_metadata)
        return read;
    const QString epub = work.filePath(QStringLiteral("back.epub"));
    const ToolRun converted = run_calibre(QStringLiteral("ebook-convert"), {book, epub}, work.path());
    // EXPECT and not ASSERT, as this function returns a value; after a failed conversion the text
    // and entries stay empty and the comparisons fail too.
    EXPECT_EQ(converted.exit_code, 0) << converted.output.toStdString();
    read.text = spine_text(epub);
    read.entries = toc_entries(zip_entry(epub, "toc.ncx"));
    return read;
}

// Every section's title and paragraphs, in order, in the text read back, and the two-level table of contents.
void expect_whole_book(const ReadBack& read, const QString& novel_text, const char* what) {
    // The expectation comes from the splitter and not from a list kept by hand, so novel_text must
    // be the text as the program decodes it.
    const QVector<kaf::Section> sections = kaf::split_chapters(novel_text);
    QStringList expected_entries;
    int at = 0;
    for (const kaf::Section& section : sections) {
        expected_entries.append((section.in_volume ? QStringLiteral("  ") : QString()) + section.title);
        QStringList pieces{section.title};
        pieces += section.paragraphs;
        for (const QString& piece : pieces) {
            // Each search starts where the last match ended, so a swapped or lost paragraph is
            // found out even if the same words occur earlier. Both sides have their blanks
            // collapsed in the same way.
            const int found = read.text.indexOf(piece.simplified(), at);
            EXPECT_GE(found, 0) << what << ": " << piece.toStdString() << " missing or out of order";
            // After a missing piece the position stays, so the pieces behind it are still checked
            // and each gets its own message.
            at = found >= 0 ? found + piece.simplified().size() : at;
        }
    }
    EXPECT_EQ(read.entries, expected_entries) << what;
}

class ConvertCalibre : public ConvertKindle {
protected:
    void SetUp() override {
        // Comes before the base SetUp, so nothing is prepared when calibre is absent. A skip in
        // SetUp also keeps the test's body from running.
        if (QStandardPaths::findExecutable(QStringLiteral("ebook-convert")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("ebook-meta")).isEmpty())
            GTEST_SKIP() << "calibre is not installed (./test installs the Debian package calibre)";
        ConvertKindle::SetUp();
    }
};

TEST_F(ConvertCalibre, Azw3AndMobiReadBackWithMetadataCoverAndEveryChapterInOrder) {
    ASSERT_TRUE(converter.convert_azw3(text_file(), QStringLiteral("某人"), in_converter_folder("no_img.png")));
    // Uses the epub that convert_azw3 has just left in the converter folder, so the order of the
    // two calls matters.
    ASSERT_TRUE(converter.convert_mobi(in_converter_folder(QStringLiteral("书名.epub"))));

    for (const char* format : {"azw3", "mobi"}) {
        const ReadBack read = read_back(in_converter_folder(QStringLiteral("书名.") + format));
        EXPECT_EQ(read.metadata.value(QStringLiteral("Title")), QStringLiteral("书名")) << format;
        EXPECT_EQ(read.metadata.value(QStringLiteral("Author(s)")), QStringLiteral("某人")) << format;
        EXPECT_TRUE(read.has_cover) << format;
        expect_whole_book(read, NOVEL, format);
    }
}

TEST_F(ConvertCalibre, GbkTextWithoutCoverAndWithLongChaptersReadsBackWhole) {
    // A paragraph longer than the books' fragments, with escapes all along it, and a chapter longer than a file.
    const QString long_paragraph = QStringLiteral("夜&色<深>，").repeated(4000);
    // 120 paragraphs of 150 six-character sentences, 2700 bytes each, make over 324000 bytes: more
    // than one page of 256 KB. The number at the start of each lets a swapped paragraph be
    // noticed, since the rest of them is alike.
    QString long_chapter;
    for (int i = 0; i < 120; ++i)
        long_chapter += QStringLiteral("　　第%1段").arg(i) + QStringLiteral("风吹过山岗。").repeated(150) + "\n";
    const QString gbk_novel = NOVEL + QStringLiteral("番外 夜话\n　　灯下说起往事，“龘”字难写。\n") +
                              QStringLiteral("番外 长夜\n") + long_paragraph + "\n" + long_chapter;
    const QString path = downloads.filePath(QStringLiteral("旧书.txt"));
    write_bytes(path, QTextCodec::codecForName("GBK")->fromUnicode(gbk_novel));

    // Neither author nor cover: the book has to get the default author expected below and no cover
    // image.
    ASSERT_TRUE(converter.convert_azw3(path, QString(), QString()));
    ASSERT_TRUE(converter.convert_mobi(in_converter_folder(QStringLiteral("旧书.epub"))));

    const ReadBack azw3 = read_back(in_converter_folder(QStringLiteral("旧书.azw3")));
    EXPECT_EQ(azw3.metadata.value(QStringLiteral("Title")), QStringLiteral("旧书"));
    EXPECT_EQ(azw3.metadata.value(QStringLiteral("Author(s)")), QStringLiteral("TAVELOR"));
    EXPECT_FALSE(azw3.has_cover);
    expect_whole_book(azw3, gbk_novel, "azw3 from GBK");
    // Only the metadata is read from the mobi, which saves a second conversion of this long book.
    const ReadBack mobi = read_back(in_converter_folder(QStringLiteral("旧书.mobi")), true);
    EXPECT_EQ(mobi.metadata.value(QStringLiteral("Title")), QStringLiteral("旧书"));
    EXPECT_FALSE(mobi.has_cover);
}

TEST_F(ConvertCalibre, CalibresInspectorFindsTheTrailingSequencesItExpectsInEveryAzw3Record) {
    if (QStandardPaths::findExecutable(QStringLiteral("calibre-debug")).isEmpty())
        GTEST_SKIP() << "calibre-debug is not installed";
    QString novel = NOVEL;
    // Three more volumes with twelve chapters each, numbered 301 to 512, follow the novel's own
    // two. Chapter n has n * n lines, from 1 to 144, so some records hold several chapters and
    // some chapters run over several records.
    for (int volume = 3; volume <= 5; ++volume) {
        novel += QStringLiteral("第%1卷 远行\n").arg(volume);
        for (int chapter = 1; chapter <= 12; ++chapter)
            novel += QStringLiteral("第%1章 路上\n").arg(volume * 100 + chapter) +
                     QStringLiteral("　　走了很远的路，又走了很远。\n").repeated(chapter * chapter);
    }
    write_bytes(text_file(), novel.toUtf8());
    ASSERT_TRUE(converter.convert_azw3(text_file(), QStringLiteral("某人"), QString()));

    QTemporaryDir work;
    // The inspector writes its report below the working directory, hence a temporary folder that
    // goes away with the test.
    const ToolRun inspected =
        run_calibre(QStringLiteral("calibre-debug"),
                    {"--inspect-mobi", in_converter_folder(QStringLiteral("书名.azw3"))}, work.path());
    const QByteArray report = read_bytes(work.filePath(QStringLiteral("decompiled_书名/tbs.txt")));
    // Guards the next check: a report that is missing or nearly empty has no mismatch in it either
    // and would pass unnoticed.
    EXPECT_GT(report.count("Record #"), 20) << inspected.output.toStdString();
    EXPECT_FALSE(report.contains("mismatch")) << report.left(4000).constData();
}

} // namespace
