// search NAME: the window's search fan-out over the sources of one family, its hits as a table or as JSON lines.
#include "Sources/Registry.h"
#include "Threads/SearchThreads.h"
#include "cli/ClientSupport.h"
#include "cli/TextTable.h"
#include "com/AppState.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A request whose options have passed their checks. The sources may still be empty here:
// run_search refuses that case itself, after it has told how many were left out.
struct SearchRequest {
    QString name;
    QString family;
    QList<NamedSource> sources;
    int page = 1;
    int unset_sources = 0; // of the whole family, left out because their address is not set
};

// Without --page the answer is 1. The ok flag tells a text such as "abc" from a number, and 0 or
// -2 fails the range test; in both cases the refusal is filled before nullopt goes back.
std::optional<int> page_of_option(const QCommandLineParser& parser, Refusal& refusal) {
    if (!parser.isSet(QStringLiteral("page")))
        return 1;
    bool ok = false;
    const int page = parser.value(QStringLiteral("page")).toInt(&ok);
    if (ok && page >= 1)
        return page;
    refusal = {QStringLiteral("页码必须是不小于 1 的整数：%1").arg(parser.value(QStringLiteral("page")))};
    return std::nullopt;
}

// The sources named with --source (each must have its address), or every source of the family whose address is
// set.
bool choose_sources(const QCommandLineParser& parser, SearchRequest& request, Refusal& refusal) {
    const QStringList named = parser.values(QStringLiteral("source"));
    for (const QString& text : named) {
        // One name that cannot be resolved, or has no address, ends the whole command instead of
        // searching with the remaining names.
        const std::optional<NamedSource> source = source_of_option(text, request.family, refusal);
        if (!source || !address_is_set(*source, refusal))
            return false;
        request.sources.append(*source);
    }
    // Names given by the user replace the family's own list, so unset_sources stays 0 and
    // run_search prints no notice.
    if (!named.isEmpty())
        return true;
    for (const QString& class_name : registered_classes(request.family)) {
        const std::optional<NamedSource> source = source_of_option(class_name, request.family, refusal);
        // A missing address is no error on this path, so its reason goes into a throwaway refusal
        // and the source is only counted.
        Refusal not_set;
        if (source && address_is_set(*source, not_set))
            request.sources.append(*source);
        else
            ++request.unset_sources;
    }
    return true;
}

std::optional<SearchRequest> search_request(const QCommandLineParser& parser, Refusal& refusal) {
    SearchRequest request;
    // value(0) gives an empty text when there is no argument, so a missing name and a blank one
    // meet the same check. Two words without quotes arrive as two arguments and are refused too.
    request.name = parser.positionalArguments().value(0).trimmed();
    if (request.name.isEmpty() || parser.positionalArguments().size() > 1) {
        refusal = {QStringLiteral("search 需要一个书名或作者名（含空格时请加引号）")};
        return std::nullopt;
    }
    const std::optional<QString> family = chosen_family(parser, DOWN_SOURCE, refusal);
    // The page is looked at only once the family is accepted, so the refusal keeps telling about
    // the first problem.
    const std::optional<int> page = family ? page_of_option(parser, refusal) : std::nullopt;
    if (!family || !page)
        return std::nullopt;
    request.family = *family;
    request.page = *page;
    if (!choose_sources(parser, request, refusal))
        return std::nullopt;
    return request;
}

QString class_of(const SearchHit& hit) {
    return WEBSITES(hit.source);
}

// QJsonObject sorts its keys, so the printed order is not the one written here. The compact form
// has no line breaks and escapes those inside a text, which keeps each hit on one line.
QByteArray hit_json(const SearchHit& hit) {
    const QJsonObject object{{QStringLiteral("source"), hit.source},
                             {QStringLiteral("class"), class_of(hit)},
                             {QStringLiteral("title"), hit.title},
                             {QStringLiteral("latest_chapter"), hit.latest_chapter},
                             {QStringLiteral("author"), hit.author},
                             {QStringLiteral("size"), hit.size},
                             {QStringLiteral("update_time"), hit.update_time},
                             {QStringLiteral("status"), hit.status},
                             {QStringLiteral("book_url"), hit.book_url}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString hits_table(const SearchHits& hits) {
    QList<QStringList> rows;
    for (const SearchHit& hit : hits)
        rows.append({hit.source, hit.title, hit.latest_chapter, hit.author, hit.size, hit.update_time, hit.status,
                     hit.book_url});
    return aligned_table({QStringLiteral("书源"), QStringLiteral("文章名称"), QStringLiteral("最新章节"),
                          QStringLiteral("作者"), QStringLiteral("大小"), QStringLiteral("更新时间"),
                          QStringLiteral("状态"), QStringLiteral("书籍地址")},
                         rows);
}

QString extras_text(const ExtendParam& extras) {
    QStringList pairs;
    for (auto it = extras.constBegin(); it != extras.constEnd(); ++it)
        pairs << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    return pairs.join(QStringLiteral(", "));
}

// What one fan-out answered.
struct FanOutAnswer {
    SearchHits hits;
    PageCountList counts; // each source's page count, in the list's order
    ExtendParam extras;   // every source's search ids
};

// Runs one fan-out to its end signal; when told, page counts and search ids go to err as they arrive.
FanOutAnswer run_fan_out(const SearchRequest& request, const PageCountList& list, int page, const ExtendParam& extras,
                         ClientIo& io, bool report) {
    SearchThreads task(request.name, list, page, extras);
    // The counts start as a copy of the given list, so a source that reports nothing keeps the
    // count it came with.
    FanOutAnswer answer{{}, list, {}};
    QEventLoop loop;
    // Queued delivery runs the handlers in this thread, inside loop.exec(), so they can change
    // answer and write to err without a lock.
    QObject::connect(
        &task, &SearchThreads::pages_signal, &loop,
        [&](const QString& message) {
            // The split is at the last underscore, so one inside the name survives: "My_Source_12"
            // gives "My_Source" and 12.
            const int split = message.lastIndexOf(QLatin1Char('_'));
            set_page_count(answer.counts, message.left(split), message.mid(split + 1).toInt());
            if (report)
                io.err << QStringLiteral("页数 %1：%2").arg(message.left(split), message.mid(split + 1)) << '\n';
        },
        Qt::QueuedConnection);
    QObject::connect(
        &task, &SearchThreads::extend_param_signal, &loop,
        [&](const ExtendParam& ids) {
            // Ids are merged by key, so several signals add up and a later id replaces an earlier
            // one under the same key.
            answer.extras.insert(ids);
            if (report)
                io.err << QStringLiteral("搜索参数：") << extras_text(ids) << '\n';
        },
        Qt::QueuedConnection);
    QObject::connect(
        &task, &SearchThreads::datas_signal, &loop, [&answer](const SearchHits& batch) { answer.hits += batch; },
        Qt::QueuedConnection);
    // Quitting has to be queued as well: a quit() that came before exec() would have no effect and
    // the loop would not end. Queued calls to the same receiver also keep their posting order, so
    // batches posted earlier are handled first.
    QObject::connect(&task, &SearchThreads::search_button_signal, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    task.start();
    loop.exec();
    // The end signal can arrive while the task is still finishing, and the task is a local object
    // that must not be destroyed before it has.
    task.wait();
    io.err.flush();
    return answer;
}

// The window's road to a page: a new search first (every source, page 0), then the page asked for from the sources
// whose page count reaches it, with the search ids the new search gave.
SearchHits search_hits(const SearchRequest& request, ClientIo& io) {
    PageCountList list;
    for (const NamedSource& source : request.sources)
        list.append({source.class_name, 0});
    // The family is process-wide state, set before the task starts so that get_value() already
    // gives it during the search.
    set_value(request.family);
    // This run is needed even for --page 3, because the page counts and search ids come from its
    // answer.
    const FanOutAnswer first = run_fan_out(request, list, 0, {}, io, true);
    if (request.page == 1)
        return first.hits;
    // For --page 3 the first run's hits are dropped and only this run's are returned. Reporting is
    // off, so err shows the counts and ids of the new search alone.
    return run_fan_out(request, first.counts, request.page, first.extras, io, false).hits;
}

} // namespace

// The defaults named in the help texts are not registered with the parser: page_of_option supplies
// page 1 and search_request passes DOWN_SOURCE as the default family.
void add_search_options(QCommandLineParser& parser) {
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("书名或作者名。"));
    parser.addOption({QStringLiteral("family"),
                      QStringLiteral("书源类型：download（下载书源，默认）或 read（阅读书源）。"),
                      QStringLiteral("download|read")});
    parser.addOption({QStringLiteral("source"), QStringLiteral("只问这个书源（类名或显示名），可多次给出。"),
                      QStringLiteral("CLASS")});
    parser.addOption({QStringLiteral("page"), QStringLiteral("结果页，从 1 起（默认 1）。"), QStringLiteral("N")});
    parser.addOption({QStringLiteral("json"), QStringLiteral("每条结果一行 JSON。")});
}

// Only hits go to out; notices and the total go to err, so the JSON lines can be piped on. A
// search without hits ends with the failed status, like one without usable sources.
int run_search(const QCommandLineParser& parser, ClientIo& io) {
    Refusal refusal;
    const std::optional<SearchRequest> request = search_request(parser, refusal);
    if (!request)
        return refuse(io, refusal);
    if (request->unset_sources > 0)
        io.err << QStringLiteral("%1 个书源的地址未设置，没有参与搜索").arg(request->unset_sources) << '\n';
    if (request->sources.isEmpty())
        return refuse(io, {QStringLiteral("没有设置了地址的书源：在 norvane_config.ini 的 [sources] 中设置书源地址"),
                           exit_status::failed});
    const SearchHits hits = search_hits(*request, io);
    if (parser.isSet(QStringLiteral("json"))) {
        for (const SearchHit& hit : hits)
            io.out << QString::fromUtf8(hit_json(hit)) << '\n';
    } else if (!hits.isEmpty()) {
        io.out << hits_table(hits);
    }
    io.err << QStringLiteral("共 %1 条结果").arg(hits.size()) << '\n';
    return hits.isEmpty() ? exit_status::failed : exit_status::ok;
}
