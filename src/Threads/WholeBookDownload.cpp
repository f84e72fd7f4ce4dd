/*
 * Brings a book's chapters into the store and then writes them from there to one text file. run
 * reads the chapter list, saves it, lets wanted choose the entries to fetch, hands them to
 * BookFetcher, reports on the range and calls write_text. The store links these steps: each works
 * on what the one before left there, so their order matters. A failing step ends the run with a
 * message, and a stop ends it before the text file is touched.
 */
#include "Threads/WholeBookDownload.h"

#include "Util/Log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

std::optional<ChapterRange> ChapterRange::parse(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d+)\\s*(-\\s*(\\d*)\\s*)?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // toInt reports overflow through ok, so 99999999999 gives no range, just as "0" does through
    // the check for numbers below 1.
    bool ok = false;
    const int first = match.captured(1).toInt(&ok);
    if (!ok || first < 1)
        return std::nullopt;
    // "7" has no second group and gives 7 to 7; "300-" has a second group but an empty third and
    // gives 300 to INT_MAX; "300-500" fills all three. "5-3" is refused below.
    if (match.captured(2).isEmpty())
        return ChapterRange{first, first};
    if (match.captured(3).isEmpty())
        return ChapterRange{first, INT_MAX};
    const int last = match.captured(3).toInt(&ok);
    if (!ok || last < first)
        return std::nullopt;
    return ChapterRange{first, last};
}

WholeBookDownload::WholeBookDownload(ChapterStore& store, SourceAdapter& list_adapter,
                                     BookFetcher::AdapterMaker make_adapter, FetchSettings settings)
    : store_(store), list_adapter_(list_adapter), make_adapter_(std::move(make_adapter)), settings_(settings) {}

Result<QList<StoredEntry>> WholeBookDownload::wanted(qint64 book_id, const WholeBookPlan& plan) {
    const Result<QList<ChapterRow>> rows = store_.rows(book_id, plan.range.first, plan.range.last);
    if (!rows)
        return Failure{rows.error()};
    QList<StoredEntry> wanted;
    if (plan.retry_failed) {
        const CompletenessReport report = CompletenessReport::of(*rows);
        // The pointers refer to lists inside report, which lives until the end of this block.
        for (const QList<ChapterRow>* kind : {&report.failed, &report.empty, &report.short_, &report.repeated}) {
            for (const ChapterRow& row : *kind)
                wanted.append(row.entry);
        }
        // The rows were gathered kind by kind: a failed chapter 9 comes before an empty chapter 4
        // until the sort puts them in list order.
        std::sort(wanted.begin(), wanted.end(),
                  [](const StoredEntry& a, const StoredEntry& b) { return a.number < b.number; });
        return wanted;
    }
    for (const ChapterRow& row : *rows) {
        if (!row.stored)
            wanted.append(row.entry);
    }
    return wanted;
}

Result<qint64> WholeBookDownload::write_text(qint64 book_id, const WholeBookPlan& plan) {
    QFile file(plan.text_file);
    // Truncate empties an existing file before the first chapter is read, so run comes here only
    // once fetching has ended without a stop. Without the Text flag, "\n" stays one byte on every
    // platform.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Failure{QStringLiteral("无法写入文件%1：%2").arg(plan.text_file, file.errorString())};
    QString write_error;
    int written = 0;
    const Status walked = store_.each_text(
        book_id, plan.range.first, plan.range.last, [&](const StoredEntry& entry, const std::optional<QString>& text) {
            // A chapter without text is passed over and not counted in written.
            if (!text)
                return true;
            const QByteArray bytes =
                (QStringLiteral("\n") + entry.title.trimmed() + QStringLiteral("\n\n") + *text).toUtf8();
            // Catches both a short write and the -1 of a failed one; the reason is kept in
            // write_error for after the walk.
            if (file.write(bytes) != bytes.size()) {
                write_error = file.errorString();
                return false;
            }
            ++written;
            return true;
        });
    // Closing flushes what QFile still buffers, so the size read from the disk at the end is the
    // full one.
    file.close();
    if (!walked)
        return Failure{walked.error()};
    if (!write_error.isEmpty())
        return Failure{QStringLiteral("无法写入文件%1：%2").arg(plan.text_file, write_error)};
    // Not one chapter had text, so the file just created is removed instead of being left empty.
    if (written == 0) {
        QFile::remove(plan.text_file);
        return Failure{QStringLiteral("没有下载到任何章节")};
    }
    return QFileInfo(plan.text_file).size();
}

WholeBookResult WholeBookDownload::run(const WholeBookPlan& plan, const std::atomic<bool>& stop,
                                       const BookFetcher::ProgressSink& progress) {
    QElapsedTimer timer;
    timer.start();
    WholeBookResult result;
    // Works on result by reference: whatever was filled in before the failure, such as the cover,
    // is returned with the message, and ok stays false.
    const auto fail = [&](const QString& why) {
        result.failure = QStringLiteral("下载《%1》异常：%2").arg(plan.book.title, why);
        log_line(QStringLiteral("<---") + result.failure);
        return result;
    };
    log_line(QStringLiteral("--->书源：%1，逐章下载《%2》").arg(plan.book.source, plan.book.title));

    const std::optional<BookAnswer> answer = list_adapter_.read_online(plan.book);
    // No answer at all means that the source offers no chapter list; an answer whose info holds an
    // error means that reading the list failed, and that error is shown.
    if (!answer)
        return fail(QStringLiteral("此书源不提供章节目录"));
    if (!answer->info)
        return fail(answer->info.error());
    const BookInfo& info = *answer->info;
    result.cover = answer->cover;
    if (info.chapters.isEmpty())
        return fail(QStringLiteral("没有章节内容！"));

    const Result<StoredBook> book = store_.book(plan.book.source, plan.book.book_url, info.title, info.author);
    if (!book)
        return fail(book.error());
    // The list must be saved before wanted runs, because wanted picks its entries from the store's
    // rows and not from info.
    if (const Status listed = store_.save_list(book->id, info.chapters); !listed)
        return fail(listed.error());
    const Result<QList<StoredEntry>> to_fetch = wanted(book->id, plan);
    if (!to_fetch)
        return fail(to_fetch.error());
    log_line(QStringLiteral("--->目录共%1章，需下载%2章").arg(info.chapters.size()).arg(to_fetch->size()));

    BookFetcher fetcher(store_, *book, make_adapter_, settings_);
    const Result<FetchOutcome> fetched = fetcher.fetch(*to_fetch, stop, progress);
    if (!fetched)
        return fail(fetched.error());
    result.fetched = *fetched;
    // A stop is neither success nor failure: ok stays false and failure empty, and callers tell it
    // by stopped. A text file from an earlier run is left as it was.
    if (fetched->stopped) {
        log_line(QStringLiteral("--->暂停下载"));
        result.stopped = true;
        return result;
    }

    // Read anew because the rows wanted saw date from before the fetch. The report covers the
    // whole range, also chapters stored by earlier runs.
    const Result<QList<ChapterRow>> rows = store_.rows(book->id, plan.range.first, plan.range.last);
    if (!rows)
        return fail(rows.error());
    result.report = CompletenessReport::of(*rows);
    for (const QString& line : result.report.lines())
        log_line(QStringLiteral("<---") + line);

    const Result<qint64> size = write_text(book->id, plan);
    if (!size)
        return fail(size.error());
    result.ok = true;
    result.size = *size;
    // Counted from the start of run, so reading the list and writing the file are included.
    result.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    log_line(QStringLiteral("--->下载耗时: %1秒").arg(result.seconds, 0, 'f', 2));
    return result;
}
