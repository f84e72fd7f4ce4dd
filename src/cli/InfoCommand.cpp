// info BOOK_URL --source CLASS: the book-loading task's book information and chapter list.
#include "Sources/Registry.h"
#include "cli/BookLoad.h"
#include "cli/ClientSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// The description without its markup, its lines trimmed.
QString plain_text(QString markup) {
    static const QRegularExpression line_break(QStringLiteral("<br\\s*/?>|</p>"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // Line breaks must be replaced before the other tags are removed, or br and closing p would
    // vanish with them and the lines run together. The text "<p>甲<br>乙</p>" becomes "甲" and "乙" on
    // two lines, the empty piece after the closing tag being dropped below.
    markup.replace(line_break, QStringLiteral("\n")).remove(tag);
    // Done before trimming, so that a non-breaking space at either end of a line is trimmed like
    // an ordinary one. Other entities are left as they stand.
    markup.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    QStringList lines;
    for (const QString& line : markup.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines.join(QLatin1Char('\n'));
}

// The cover address whole, as the source asks for it (a site path is joined to the site's address); none when the
// book page names no cover.
std::optional<QString> whole_cover_address(const BookInfo& info, const BookTarget& target) {
    if (!info.cover_url || info.cover_url->trimmed().isEmpty())
        return std::nullopt;
    const std::unique_ptr<SourceAdapter> adapter = make_adapter(target.source.family, target.source.class_name);
    // Without an adapter, or when the adapter has no request for this cover, the address is
    // returned just as the book page gave it.
    const std::optional<CoverRequest> cover =
        adapter ? adapter->cover_request(*info.cover_url, info.book_url) : std::nullopt;
    return cover ? cover->request.url : *info.cover_url;
}

QByteArray info_json(const BookInfo& info) {
    QJsonArray chapters;
    for (const ChapterEntry& entry : info.chapters)
        chapters.append(QJsonObject{{QStringLiteral("title"), entry.title}, {QStringLiteral("href"), entry.href}});
    // QJsonObject keeps its keys sorted, so the output does not follow the order written here; the
    // chapters, being an array, keep theirs. A missing cover is written as null, so the cover_url
    // key is present either way.
    const QJsonObject object{{QStringLiteral("source"), info.source},
                             {QStringLiteral("title"), info.title},
                             {QStringLiteral("status"), info.status},
                             {QStringLiteral("author"), info.author},
                             {QStringLiteral("update_time"), info.update_time},
                             {QStringLiteral("latest_chapter"), info.latest_chapter},
                             {QStringLiteral("description"), plain_text(info.description)},
                             {QStringLiteral("cover_url"), info.cover_url ? QJsonValue(*info.cover_url) : QJsonValue()},
                             {QStringLiteral("book_url"), info.book_url},
                             {QStringLiteral("family"), info.family},
                             {QStringLiteral("chapters"), chapters}};
    // The compact form has no line breaks of its own, and those inside the description are
    // escaped, so the whole object takes one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString info_text(const BookInfo& info) {
    QString text;
    const auto line = [&text](const QString& label, const QString& value) {
        text += label + QStringLiteral("：") + value + QLatin1Char('\n');
    };
    line(QStringLiteral("书名"), info.title);
    line(QStringLiteral("作者"), info.author);
    line(QStringLiteral("书源"), info.source);
    line(QStringLiteral("状态"), info.status);
    line(QStringLiteral("更新时间"), info.update_time);
    line(QStringLiteral("最新章节"), info.latest_chapter);
    line(QStringLiteral("封面"), info.cover_url.value_or(QString()));
    line(QStringLiteral("简介"), plain_text(info.description));
    text += QStringLiteral("章节（%1）：\n").arg(info.chapters.size());
    // The width of the largest chapter number: with 120 chapters it is 3, so number 7 is padded
    // with two spaces and the titles line up.
    const int digits = QString::number(info.chapters.size()).size();
    // The number is filled in first; title and address then go into one arg() call, which replaces
    // both in a single pass, so a title containing "%3" is printed as it is and does not swallow
    // the address.
    for (int i = 0; i < info.chapters.size(); ++i)
        text +=
            QStringLiteral("%1  %2  %3\n").arg(i + 1, digits).arg(info.chapters.at(i).title, info.chapters.at(i).href);
    return text;
}

} // namespace

void add_info_options(QCommandLineParser& parser) {
    parser.addPositionalArgument(QStringLiteral("BOOK_URL"), QStringLiteral("书籍地址，即 search 结果的“书籍地址”。"));
    parser.addOption(
        {QStringLiteral("source"), QStringLiteral("书源（类名或显示名），必须给出。"), QStringLiteral("CLASS")});
    parser.addOption({QStringLiteral("json"), QStringLiteral("输出一个 JSON 对象。")});
}

int run_info(const QCommandLineParser& parser, ClientIo& io) {
    Refusal refusal;
    const std::optional<BookTarget> target = book_target(parser, QStringLiteral("info"), refusal);
    if (!target)
        return refuse(io, refusal);
    // From here on a failure means the command ran without success, so it ends with status 1,
    // where a bad command line keeps the Refusal's default of 2.
    const Result<BookInfo> info = load_book(*target);
    if (!info)
        return refuse(io, {info.error(), exit_status::failed});
    // A copy, because the cover address is replaced before printing. Both output forms read it
    // from there and so show the same address; run_command flushes the stream afterwards.
    BookInfo shown = info.value();
    shown.cover_url = whole_cover_address(shown, *target);
    if (parser.isSet(QStringLiteral("json")))
        io.out << QString::fromUtf8(info_json(shown)) << '\n';
    else
        io.out << info_text(shown);
    return exit_status::ok;
}
