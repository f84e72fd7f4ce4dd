// kaf-cli: turns a novel's text file into an EPUB in the working folder, and into azw3 or mobi beside it.
// It prints "转换完成" on a line of its own when every book asked for is written, and a reason otherwise.

#include "ChapterSplitter.h"
#include "EpubWriter.h"
#include "Kf8Writer.h"
#include "MobiWriter.h"
#include "NovelText.h"
#include "ToolOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

using namespace kaf;

namespace {

const QString USAGE =
    QStringLiteral("用法：kaf-cli -filename 小说.txt [-author 作者] [-format epub|azw3|mobi|all] [-cover 封面图片]\n"
                   "  在当前目录生成 小说.epub；不带 -format 时同时生成 小说.azw3。");

// An empty string means the flag was absent or given an empty value; kindle_formats and load_cover
// turn that into their defaults.
struct Options {
    QString author;
    QString filename;
    QString format;
    QString cover;
    bool help = false;
};

// Flags as Go programs take them: -name value, --name value or -name=value.
Result<Options> parse_options(const QStringList& arguments) {
    Options options;
    for (int i = 0; i < arguments.size(); ++i) {
        QString flag = arguments[i];
        if (!flag.startsWith(QLatin1Char('-')))
            return Failure{QStringLiteral("多余的参数：") + flag};
        flag.remove(0, flag.startsWith(QLatin1String("--")) ? 2 : 1);
        // Help takes no value, so it is handled before one is looked for; otherwise a final -h
        // would fail as a flag without its value.
        if (flag == QLatin1String("h") || flag == QLatin1String("help")) {
            options.help = true;
            continue;
        }
        QString value;
        // Only the first equals sign splits: -author=a=b gives the value "a=b", and -author= gives
        // an empty value without consuming the next argument.
        const int equals = flag.indexOf(QLatin1Char('='));
        if (equals >= 0) {
            value = flag.mid(equals + 1);
            flag.truncate(equals);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like, even with a leading dash, and ++i
            // keeps it from being read as a flag. When a flag is repeated, its last value wins.
            value = arguments[++i];
        } else {
            return Failure{QStringLiteral("参数-") + flag + QStringLiteral("缺少值")};
        }
        if (flag == QLatin1String("author"))
            options.author = value;
        else if (flag == QLatin1String("filename"))
            options.filename = value;
        else if (flag == QLatin1String("format"))
            options.format = value.toLower();
        else if (flag == QLatin1String("cover"))
            options.cover = value;
        else
            return Failure{QStringLiteral("未知参数：-") + flag};
    }
    // A request for help needs no file name.
    if (!options.help && options.filename.isEmpty())
        return Failure{QStringLiteral("缺少参数-filename")};
    return options;
}

// The Kindle formats made after the EPUB, from the same sections.
Result<QStringList> kindle_formats(const QString& format) {
    if (format == QLatin1String("epub"))
        return QStringList{};
    if (format.isEmpty() || format == QLatin1String("azw3"))
        return QStringList{QStringLiteral("azw3")};
    if (format == QLatin1String("mobi"))
        return QStringList{QStringLiteral("mobi")};
    if (format == QLatin1String("all"))
        return QStringList{QStringLiteral("azw3"), QStringLiteral("mobi")};
    return Failure{QStringLiteral("不支持的格式：") + format};
}

// book.txt gives book: the name without its final ".txt".
QString base_name(const QString& path) {
    // "book.v2.TXT" gives "book.v2", and a bare ".txt" gives an empty name, for which convert
    // supplies a title.
    const QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return name.left(name.size() - 4);
    // For other extensions only the last suffix goes: "a.b.md" gives "a.b".
    return QFileInfo(path).completeBaseName();
}

// Milliseconds as seconds with two decimals: 1500 gives "1.50".
QString seconds_text(const QElapsedTimer& timer) {
    return QString::number(static_cast<double>(timer.elapsed()) / 1000.0, 'f', 2);
}

void report_decoding(const QString& path, const Decoding& decoding) {
    say(QStringLiteral("读取") + path + QStringLiteral("（") + decoding.encoding + QStringLiteral("）"));
    if (decoding.replaced > 0)
        say(QStringLiteral("有") + QString::number(decoding.replaced) +
            QStringLiteral("处不是有效的UTF-8字节，已替换为\uFFFD"));
}

void report_contents(const QVector<Section>& sections) {
    int chapters = 0;
    int volumes = 0;
    for (const Section& section : sections) {
        chapters += section.kind == Section::Kind::Chapter ? 1 : 0;
        volumes += section.kind == Section::Kind::Volume ? 1 : 0;
    }
    QString line = QStringLiteral("找到") + QString::number(chapters) + QStringLiteral("章");
    if (volumes > 0)
        line += QStringLiteral("，分") + QString::number(volumes) + QStringLiteral("卷");
    say(line);
}

// A book of headings alone (every section without a paragraph) is no book.
bool has_body_text(const QVector<Section>& sections) {
    return std::any_of(sections.cbegin(), sections.cend(),
                       [](const Section& section) { return !section.paragraphs.isEmpty(); });
}

// The cover named on the command line, from the working folder. A cover that cannot be used costs the book its
// cover, not the conversion.
std::optional<CoverImage> load_cover(const QString& name) {
    if (name.isEmpty())
        return std::nullopt;
    // filePath returns an absolute name unchanged, so a cover outside the working folder can be
    // named by its full path.
    QFile file(QDir::current().filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("封面") + name + QStringLiteral("无法读取（") + file.errorString() +
            QStringLiteral("），书里不放封面"));
        return std::nullopt;
    }
    std::optional<CoverImage> cover = cover_image(file.readAll());
    if (!cover)
        say(QStringLiteral("封面") + name + QStringLiteral("不是JPEG、PNG或GIF图片，书里不放封面"));
    return cover;
}

// Runs in a fixed order: decode and split, check the text, write the EPUB, then each later format.
// The first failure ends the run with its reason, and nothing here removes the books already
// written by then.
Status convert(const Options& options, const QStringList& later_formats) {
    QElapsedTimer timer;
    timer.start();
    ChapterSplitter splitter;
    // Decoded pieces go straight into the splitter, so reading and splitting share one pass.
    // finish may be called only after read_novel has returned, when the last piece is in.
    const Result<Decoding> decoding =
        read_novel(options.filename, [&splitter](const QString& piece) { splitter.add_text(piece); });
    if (!decoding)
        return Failure{decoding.error()};
    // Reported ahead of the checks below, so the encoding is on screen even when the text is then
    // refused.
    report_decoding(options.filename, decoding.value());
    const QVector<Section> sections = splitter.finish();
    // This test comes first so that a file without text gets its own message and not the one about
    // unreadable text.
    if (sections.isEmpty())
        return Failure{QStringLiteral("文件里没有文字：") + options.filename};
    if (!decoding->reads_as_text())
        return Failure{QStringLiteral("文件里没有可读的文字（按") + decoding->encoding + QStringLiteral("读取）：") +
                       options.filename};
    report_contents(sections);
    if (!has_body_text(sections))
        return Failure{QStringLiteral("书里只有标题，没有正文：") + options.filename};

    const QString base = base_name(options.filename);
    // The fallback affects only the title inside the book; the output names below still use base.
    const BookInfo book{base.isEmpty() ? QStringLiteral("未命名") : base, options.author};
    const QString epub = QDir::current().filePath(base + QStringLiteral(".epub"));
    // Loaded once and passed to every writer, and only after the text has passed its checks, so a
    // refused text produces no message about the cover.
    const std::optional<CoverImage> cover = load_cover(options.cover);
    const Status written = write_epub(epub, book, cover, sections);
    if (!written)
        return written;
    say(QStringLiteral("已生成") + QFileInfo(epub).fileName() + QStringLiteral("，用时") + seconds_text(timer) +
        QStringLiteral("秒"));

    // The timer is not restarted, so each time reported here counts from the start of the
    // conversion, the EPUB included.
    for (const QString& format : later_formats) {
        const QString target = QDir::current().filePath(base + QLatin1Char('.') + format);
        // Any name other than azw3 goes to write_mobi. That holds because kindle_formats returns
        // only these two; a further format there needs a branch of its own here.
        const Status made = format == QLatin1String("azw3") ? write_azw3(target, book, cover, sections)
                                                            : write_mobi(target, book, cover, sections);
        if (!made)
            return made;
        say(QStringLiteral("已生成") + QFileInfo(target).fileName() + QStringLiteral("，用时") + seconds_text(timer) +
            QStringLiteral("秒"));
    }
    return done();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // mid(1) drops the program's own name, which parse_options would refuse as a surplus argument.
    const Result<Options> options = parse_options(app.arguments().mid(1));
    if (!options) {
        say(options.error());
        say(USAGE);
        // Exit code 2 means the command line was refused, 1 that the conversion failed, and 0
        // success or help.
        return 2;
    }
    // Help is answered before the format is checked, and returns without the success line because
    // no book was made.
    if (options->help) {
        say(USAGE);
        return 0;
    }
    // Checked before any file is read, so an unsupported format fails with nothing written.
    const Result<QStringList> later_formats = kindle_formats(options->format);
    if (!later_formats) {
        say(later_formats.error());
        return 2;
    }
    const Status made = convert(options.value(), later_formats.value());
    if (!made) {
        say(made.error());
        return 1;
    }
    // Reached only when convert has written every format asked for. The line needs say_success,
    // since say would send these words to standard error.
    say_success();
    return 0;
}
