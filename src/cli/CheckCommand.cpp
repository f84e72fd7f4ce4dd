// check [NAME]: the source check over one family or both, each source's verdict printed as soon as it is known.
#include "Adapter/Http.h"
#include "Threads/SourceCheck.h"
#include "cli/ClientSupport.h"
#include "cli/TextTable.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Upper limit of --timeout in seconds, itself still accepted.
constexpr int kLongestTimeOut = 120;
// Column widths of the verdict lines, which are printed before the widest name is known.
constexpr int kNameCells = 14;
constexpr int kClassCells = 13;
constexpr int kVerdictCells = 16;
constexpr int kSecondsCells = 8;

// The command line after checking; the defaults here stand for options the user left out.
struct CheckRequest {
    QString probe;
    QString family; // empty: both
    int time_out = SOURCE_CHECK_TIME_OUT;
};

// Reads the name, then --family, then --timeout, and stops at the first one that is wrong; an
// empty return means the caller has to refuse with what was put into refusal.
std::optional<CheckRequest> check_request(const QCommandLineParser& parser, Refusal& refusal) {
    CheckRequest request;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        refusal = {QStringLiteral("check 只接受一个书名（含空格时请加引号）")};
        return std::nullopt;
    }
    // value(0) gives an empty text when no name was passed, so a missing name and one of blanks
    // only both fall back to probe_name().
    request.probe = positional.value(0).trimmed();
    if (request.probe.isEmpty())
        request.probe = probe_name();
    if (parser.isSet(QStringLiteral("family"))) {
        const std::optional<QString> family = family_of_option(parser.value(QStringLiteral("family")), refusal);
        if (!family)
            return std::nullopt;
        request.family = *family;
    }
    if (parser.isSet(QStringLiteral("timeout"))) {
        bool ok = false;
        request.time_out = parser.value(QStringLiteral("timeout")).toInt(&ok);
        // Text that is no number clears ok; 1 and 120 pass, 0 and 121 are refused.
        if (!ok || request.time_out < 1 || request.time_out > kLongestTimeOut) {
            refusal = {QStringLiteral("--timeout 必须是 1 到 %1 的秒数：%2")
                           .arg(kLongestTimeOut)
                           .arg(parser.value(QStringLiteral("timeout")))};
            return std::nullopt;
        }
    }
    return request;
}

QString proxy_text(const ProxyUse& proxy) {
    return proxy.used() ? QStringLiteral("%1（%2）").arg(proxy.address, proxy.origin)
                        : QStringLiteral("无（直接连接）");
}

// The hit count is added only for a source that works; otherwise the verdict text stands alone.
QString verdict_words(const SourceVerdict& verdict) {
    return verdict.works() ? QStringLiteral("%1（%2条）").arg(verdict.verdict_text()).arg(verdict.hits)
                           : verdict.verdict_text();
}

// Pads the first four columns to fixed widths, so lines printed one at a time still align, and
// ends with at most 160 characters of detail.
QString verdict_line(const SourceVerdict& verdict) {
    QString line = padded(verdict.display_name, kNameCells) + padded(verdict.class_name, kClassCells) +
                   padded(verdict_words(verdict), kVerdictCells) +
                   padded(verdict.seconds_text() + QLatin1Char('s'), kSecondsCells) + verdict.detail.left(160);
    // With an empty detail, the padding of the last column would otherwise trail at the end of the
    // line.
    while (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    // A line break inside the detail becomes a blank, which keeps one verdict on one line.
    return line.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// The machine-readable form of a verdict: seconds is a number (1500 ms gives 1.5), detail is not
// shortened as in the text line, and proxy is null when none is used.
QByteArray verdict_json(const SourceVerdict& verdict, const ProxyUse& proxy) {
    const QJsonObject object{{QStringLiteral("source"), verdict.display_name},
                             {QStringLiteral("class"), verdict.class_name},
                             {QStringLiteral("family"), verdict.family},
                             {QStringLiteral("verdict"), verdict.kind_key()},
                             {QStringLiteral("text"), verdict.verdict_text()},
                             {QStringLiteral("hits"), verdict.hits},
                             {QStringLiteral("status"), verdict.status},
                             {QStringLiteral("detail"), verdict.detail},
                             {QStringLiteral("seconds"), static_cast<double>(verdict.elapsed_ms) / 1000.0},
                             {QStringLiteral("proxy"), proxy.used() ? QJsonValue(proxy.address) : QJsonValue()}};
    // Compact output has no line breaks, so each verdict stays a single line that can be parsed by
    // itself.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

void add_check_options(QCommandLineParser& parser) {
    parser.addPositionalArgument(
        QStringLiteral("NAME"),
        QStringLiteral("搜索的书名（默认为设置 source_check/probe_name，未设置时为 %1）。").arg(DEFAULT_PROBE_NAME),
        QStringLiteral("[NAME]"));
    parser.addOption({QStringLiteral("family"),
                      QStringLiteral("只检测这一类书源：download 或 read（默认两类都检测）。"),
                      QStringLiteral("download|read")});
    parser.addOption({QStringLiteral("timeout"),
                      QStringLiteral("每个请求连接和等待数据的最长秒数（默认 %1）。").arg(SOURCE_CHECK_TIME_OUT),
                      QStringLiteral("SECONDS")});
    // No value name is given, so this is a plain switch, unlike the two options above.
    parser.addOption({QStringLiteral("json"), QStringLiteral("每个书源一行 JSON。")});
}

// Checks the request before any source is contacted, then prints verdicts from a local event loop
// while the check runs, and derives the exit status from the two counters.
int run_check(const QCommandLineParser& parser, ClientIo& io) {
    Refusal refusal;
    const std::optional<CheckRequest> request = check_request(parser, refusal);
    if (!request)
        return refuse(io, refusal);
    const bool json = parser.isSet(QStringLiteral("json"));
    const ProxyUse proxy = proxy_in_use();
    // With --json the heading and the summary go to the error stream, leaving nothing but JSON
    // lines on standard output.
    QTextStream& notes = json ? io.err : io.out;
    notes << QStringLiteral("书源检测：搜索“%1”，代理：%2").arg(request->probe, proxy_text(proxy)) << '\n';
    // Flushed now so that the heading is visible while the first source is still being waited for.
    notes.flush();

    SourceCheck check(sources_of_family(request->family), request->probe, request->time_out);
    int working = 0;
    int checked = 0;
    qint64 total_ms = 0;
    QEventLoop loop;
    // The queued connection runs this lambda in the thread that owns loop, so the counters and
    // streams it captures need no lock.
    QObject::connect(
        &check, &SourceCheck::verdict_signal, &loop,
        [&](const SourceVerdict& verdict) {
            ++checked;
            // A working source adds 1, another adds 0.
            working += verdict.works();
            io.out << (json ? QString::fromUtf8(verdict_json(verdict, proxy)) : verdict_line(verdict)) << '\n';
            io.out.flush();
        },
        Qt::QueuedConnection);
    // Shares the receiver and the queue with the verdicts, so those sent before it are printed and
    // counted before the loop quits.
    QObject::connect(
        &check, &SourceCheck::check_finished, &loop,
        [&](qint64 elapsed_ms) {
            total_ms = elapsed_ms;
            loop.quit();
        },
        Qt::QueuedConnection);
    check.start();
    loop.exec();
    // The check is a local object and has to be over before it is destroyed on return.
    check.wait();
    notes << QStringLiteral("共 %1 个书源，%2 个可用，总耗时 %3 秒")
                 .arg(checked)
                 .arg(working)
                 .arg(QString::number(static_cast<double>(total_ms) / 1000.0, 'f', 2))
          << '\n';
    // Success needs every checked source to work: 5 of 6 is a failure, and so is a run in which no
    // source was checked.
    return checked > 0 && working == checked ? exit_status::ok : exit_status::failed;
}
