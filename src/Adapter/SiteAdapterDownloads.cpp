// The two download engines every site shares: the newest N chapters into one UTF-8 file, and the whole book as
// the site serves it. Sites fill in the hooks; messages, pauses, stop checks and files are handled here.

#include "Adapter/GbkTextWriter.h"
#include "Adapter/SafeFileName.h"
#include "Adapter/SiteAdapter.h"
#include "Util/Log.h"
#include "Util/Util.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {

// fromStdString reads the bytes as UTF-8, so an exception's Chinese text stays readable in logs
// and messages only if it was thrown as UTF-8.
QString what(const std::exception& error) {
    return QString::fromStdString(error.what());
}

// The division is done in double, so part megabytes survive: 1572864 bytes give 1.5.
double megabytes(qint64 bytes) {
    return static_cast<double>(bytes) / 1024.0 / 1024.0;
}

// The body as the site sends it.
class BytesWriter : public BodyWriter {
public:
    // Copies the bytes, so the result does not depend on the caller's buffer. The size is narrowed
    // to int, so one piece must stay below 2 GiB.
    QByteArray piece(const char* data, qint64 size) override { return QByteArray(data, static_cast<int>(size)); }
};

} // namespace

// ---- Newest chapters ----------------------------------------------------------------------------------------

bool SiteAdapter::download_chapter(const TakenChapter& chapter, ChapterFileWriter& file, OperationContext& ctx) {
    // The headers are read at this moment, so a Referer that after_chapter set for the previous
    // chapter goes out with this request.
    const Fetched answer = get(chapter_address(chapter), ctx.headers);
    if (answer.status != 200) {
        report_bad_status(chapter.title, answer.status);
        return after_bad_status() == AfterBadStatus::NextChapter;
    }
    // Parsing and reading come before the write. If either throws, nothing of this chapter reaches
    // the file, and the loop in latest_download reports it and tries the next one.
    const SavedChapter saved = saved_chapter(parse_chapter_page(answer), chapter);
    file.write(QStringLiteral("\n") + saved.title_line + QStringLiteral("\n\n") + saved.text + saved.closing);
    report_chapter_done(saved.done_name);
    after_chapter(chapter, ctx);
    return true;
}

bool SiteAdapter::download_pages(const TakenChapter& chapter, ChapterFileWriter& file, OperationContext& ctx) {
    // The page callback can only answer with an address, and an empty one ends the walk for three
    // different reasons: last page, bad status or stop. These flags carry the reason out to the
    // return value.
    bool first_page = true;
    bool refused = false;
    bool paused = false;
    walk_pages(chapter_address(chapter), ctx.headers, [&](const QString&, const Fetched& answer) {
        if (answer.status != 200) {
            report_bad_status(chapter.title, answer.status);
            refused = true;
            return QString();
        }
        const Page page = parse_chapter_page(answer);
        if (first_page) {
            const SavedChapter saved = saved_chapter(page, chapter);
            file.write(QStringLiteral("\n") + saved.title_line + QStringLiteral("\n\n") + saved.text + saved.closing);
            report_chapter_done(saved.done_name);
        } else {
            const SavedChapter saved = later_page(page, chapter);
            // No title line or leading line feed here, so the text continues straight after the
            // closing of the page before.
            file.write(saved.text + saved.closing);
            report_chapter_done(saved.done_name);
        }
        first_page = false;
        // A stop reaches a long chapter before each of its later pages too; the chapter loop then ends the download.
        const QString next = next_page(page);
        // Stop counts only when another page would follow. A stop during the last page lets the
        // chapter finish as written, and the chapter loop notices it before the next chapter.
        paused = !next.isEmpty() && stop;
        return paused ? QString() : next;
    });
    if (paused)
        return false;
    // Pages written before the refused one stay in the file, but after_chapter is skipped because
    // the chapter is not complete.
    if (refused)
        return after_bad_status() == AfterBadStatus::NextChapter;
    after_chapter(chapter, ctx);
    return true;
}

QString SiteAdapter::latest_opening_line(int chapter) const {
    // The two-argument arg fills both places in one pass, so a "%2" inside the first text would
    // not be replaced by the second.
    return QStringLiteral("--->书源：%1，下载最新%2章节").arg(class_name(), QString::number(chapter));
}

// Chooses the chapters, writes them one by one into a single file and measures the result. A
// failed chapter is reported and passed over, while a failed selection or a run without a file
// ends in fail. A stop returns the same empty result but sends no error.
LatestDownloadResult SiteAdapter::latest_download(const QString& path, const BookRef& values, int chapter) {
    log_line(latest_opening_line(chapter));
    QElapsedTimer timer;
    timer.start();
    OperationContext ctx = new_context();
    const auto fail = [&](const QString& message) {
        log_line(QStringLiteral("<---") + message);
        emit_error(message);
        return LatestDownloadResult{};
    };
    try {
        const ChapterSelection selection = select_newest(values, chapter, ctx);
        if (selection.outcome == ChapterSelection::Outcome::NoEntries)
            return fail(
                QStringLiteral("下载《%1》最新%2章节失败：没有章节内容！").arg(values.title, QString::number(chapter)));
        if (selection.outcome == ChapterSelection::Outcome::NotEnough)
            return fail(
                QStringLiteral("下载《%1》最新%2章节失败：获取章节错误！").arg(values.title, QString::number(chapter)));

        // The selection is newest first, while a reader wants the story in order: entries taken as
        // 10, 9, 8 are written as 8, 9, 10 unless the site keeps its own order.
        QList<TakenChapter> order = selection.taken;
        if (!writes_newest_first())
            std::reverse(order.begin(), order.end());
        ChapterFileWriter file(latest_file_path(path, values.title, chapter));
        for (const TakenChapter& taken : order) {
            if (stop) {
                log_line(QStringLiteral("--->暂停下载"));
                return {};
            }
            // Stays true when download_chapter throws, so one broken chapter does not cost the
            // ones after it.
            bool go_on = true;
            try {
                go_on = download_chapter(taken, file, ctx);
            } catch (const std::exception& error) {
                const QString message = QStringLiteral("下载%1失败：%2").arg(taken.title, what(error));
                log_line(QStringLiteral("<---") + message);
                emit_error(message);
            }
            // False has two meanings: a stop between pages, or a bad status at a site that ends
            // its loop there. With stop set the operation ends empty; otherwise the loop breaks
            // and the chapters already written still count as a result.
            if (!go_on && stop) {
                log_line(QStringLiteral("--->暂停下载"));
                return {};
            }
            if (!go_on)
                break;
            // Runs after failed chapters too, and after the last one, so its time is part of the
            // reported duration.
            wait_some_time();
        }
        log_line(QStringLiteral("--->下载耗时: %1秒").arg(seconds_text(timer)));
        // Only a file this run wrote counts: an earlier download of the same name must not pass for this one.
        const QFileInfo written(file.path());
        if (!file.created() || !written.isFile())
            throw SourceError(QStringLiteral("没有写入任何章节，文件不存在：%1").arg(file.path()));
        return {true, written.size(), static_cast<double>(timer.nsecsElapsed()) / 1e9, ctx.cover};
    } catch (const std::exception& error) {
        return fail(
            QStringLiteral("下载《%1》最新%2章节异常：%3").arg(values.title, QString::number(chapter), what(error)));
    }
}

// ---- Whole book ---------------------------------------------------------------------------------------------

BookFile SiteAdapter::prepare_download(const BookRef&, OperationContext&) {
    // Reached when the traits promise a whole book but the site gives no hook of its own; download
    // turns it into a reported failure.
    throw SourceError(QStringLiteral("此书源不提供全本下载"));
}

std::unique_ptr<BodyWriter> SiteAdapter::body_writer() const {
    // Any other kind of whole book falls through to the unchanged bytes, so a new kind that needs
    // converting must be added here.
    if (traits_.whole_book == WholeBook::GbkText)
        return std::make_unique<GbkTextWriter>();
    return std::make_unique<BytesWriter>();
}

// A site without whole books returns at once, with no log line and no error. Otherwise the timer
// starts before prepare_download, so requests made to find the file count towards the duration.
DownloadResult SiteAdapter::download(const QString& path, const BookRef& values) {
    if (!has_download())
        return {};
    QElapsedTimer timer;
    timer.start();
    OperationContext ctx = new_context();
    try {
        const BookFile file = prepare_download(values, ctx);
        return write_book(file, path, values, ctx, timer);
    } catch (const std::exception& error) {
        const QString message = QStringLiteral("下载《%1》异常：%2").arg(values.title, what(error));
        emit_error(message);
        log_line(QStringLiteral("<---") + message);
        return {};
    }
}

namespace {

// The file answer was not 200.
DownloadResult refused(int status, const QString& title, const std::function<void(const QString&)>& emit_error) {
    // Reports and returns instead of throwing, so the catch in download does not report the same
    // failure again.
    log_line(QStringLiteral("<---请求失败：status_code %1").arg(status));
    emit_error(QStringLiteral("下载《%1》失败：%2").arg(title, QString::number(status)));
    return {};
}

// Writes the body pieces to the file, testing stop before each and reporting the megabytes received.
class PieceSink {
public:
    // Keeps references, so file, writer and stop must outlive the sink. The file need not be open
    // yet, but it must be before the first take.
    PieceSink(QFile& file, BodyWriter& writer, const std::atomic<bool>& stop, std::function<void(double)> progress)
        : file_(file), writer_(writer), stop_(stop), progress_(std::move(progress)) {}

    // False tells the caller to send no more pieces; paused and write_error then say which of the
    // two causes it was.
    bool take(const char* data, qint64 size) {
        if (stop_) {
            log_line(QStringLiteral("--->暂停下载"));
            paused_ = true;
            return false;
        }
        const QByteArray bytes = writer_.piece(data, size);
        // Compared with the converted length, not with size, because a writer may return more or
        // fewer bytes than it was given.
        if (file_.write(bytes) != bytes.size()) {
            write_error_ = file_.errorString();
            return false;
        }
        // Counts bytes as they came from the site, so progress and the final size can differ from
        // the length of a converted file.
        received_ += size;
        progress_(megabytes(received_));
        return true;
    }
    // Writes what the writer still holds after the last piece. Callers skip it after a pause or a
    // write error, and its bytes are not added to received.
    bool finish() {
        const QByteArray rest = writer_.finish();
        if (file_.write(rest) != rest.size()) {
            write_error_ = file_.errorString();
            return false;
        }
        return true;
    }

    bool paused() const { return paused_; }
    const QString& write_error() const { return write_error_; }
    qint64 received() const { return received_; }

private:
    QFile& file_;
    BodyWriter& writer_;
    const std::atomic<bool>& stop_;
    std::function<void(double)> progress_;
    bool paused_ = false;
    QString write_error_;
    qint64 received_ = 0;
};

} // namespace

DownloadResult SiteAdapter::book_written(qint64 bytes, const QElapsedTimer& timer, OperationContext& ctx) const {
    log_line(QStringLiteral("--->下载耗时: %1秒").arg(seconds_text(timer)));
    return {true, bytes, static_cast<double>(timer.nsecsElapsed()) / 1e9, ctx.cover, whole_book_charset()};
}

DownloadResult SiteAdapter::write_in_hand(const Fetched& answer, const QString& file_path, const BookRef& values,
                                          OperationContext& ctx, const QElapsedTimer& timer) {
    const auto error_sink = [this](const QString& text) { emit_error(text); };
    // Tested before the file is opened, so a refused download does not empty an earlier file of
    // the same name.
    if (answer.status != 200)
        return refused(answer.status, values.title, error_sink);
    QFile file(file_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw SourceError(QStringLiteral("无法写入文件%1：%2").arg(file_path, file.errorString()));
    const std::unique_ptr<BodyWriter> writer = body_writer();
    PieceSink sink(file, *writer, stop, [this](double mb) { emit_number(mb); });
    const QByteArray& body = answer.body;
    // Cutting the body into pieces gives it the same stop checks and progress as a streamed one. A
    // body of two and a half pieces makes three rounds, the last with the half; an empty body
    // makes none and still succeeds with 0 bytes.
    for (qint64 at = 0; at < body.size(); at += HttpClient::kPieceSize) {
        const qint64 size = std::min<qint64>(HttpClient::kPieceSize, body.size() - at);
        if (!sink.take(body.constData() + at, size))
            break;
    }
    if (sink.paused())
        return {};
    // The order matters: finish runs only when no piece failed, and its own failure fills
    // write_error for the message.
    if (!sink.write_error().isEmpty() || !sink.finish())
        throw SourceError(QStringLiteral("无法写入文件%1：%2").arg(file_path, sink.write_error()));
    return book_written(sink.received(), timer, ctx);
}

DownloadResult SiteAdapter::write_book(const BookFile& source, const QString& path, const BookRef& values,
                                       OperationContext& ctx, const QElapsedTimer& timer) {
    const QString file_path = whole_book_file_path(path, values.title);
    // An answer in hand wins over a request; with neither, the site found no address and the
    // download fails.
    if (source.in_hand)
        return write_in_hand(*source.in_hand, file_path, values, ctx, timer);
    if (!source.request)
        throw SourceError(QStringLiteral("没有找到下载地址"));
    const HttpRequest& request = *source.request;
    if (!source.stream) {
        const Fetched answer = request.method == HttpRequest::Method::Post
                                   ? post(request.url, request.headers, request.body, request.follow_redirects)
                                   : get(request.url, request.headers, request.follow_redirects);
        return write_in_hand(answer, file_path, values, ctx, timer);
    }

    // Only named here, not opened: opening truncates, and that waits until the head has answered
    // 200.
    QFile file(file_path);
    const std::unique_ptr<BodyWriter> writer = body_writer();
    PieceSink sink(file, *writer, stop, [this](double mb) { emit_number(mb); });
    QString open_error;
    const StreamResponse answer = http_stream(
        request,
        [&](const HttpResponse& head) {
            if (head.status != 200)
                return false;
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                // Kept until the stream has returned, when it is thrown as this operation's
                // failure.
                open_error = file.errorString();
                return false;
            }
            return true;
        },
        [&](const char* data, qint64 size) { return sink.take(data, size); });

    // Must come first: the status was 200 in this case, so the later checks could pass and finish
    // would write to a file that never opened.
    if (!open_error.isEmpty())
        throw SourceError(QStringLiteral("无法写入文件%1：%2").arg(file_path, open_error));
    // An error before the body broke means the request itself failed. A broken body goes on to the
    // checks below, because its partial file has to be dealt with.
    if (answer.error && !answer.body_broken)
        throw SourceError(*answer.error);
    if (answer.head.status != 200)
        return refused(answer.head.status, values.title, [this](const QString& text) { emit_error(text); });
    // Tested before body_broken, so a pause keeps the part already written instead of deleting it.
    if (sink.paused())
        return {};
    if (answer.body_broken) {
        file.close();
        // A book cut off in the middle would otherwise look like a finished download.
        file.remove();
        const QString message =
            QStringLiteral("下载《%1》数据连接中断，文件已删除！请切换其他书源下载").arg(values.title);
        emit_error(message);
        log_line(QStringLiteral("<---") + message);
        return {};
    }
    if (!sink.write_error().isEmpty() || !sink.finish())
        throw SourceError(QStringLiteral("无法写入文件%1：%2").arg(file_path, sink.write_error()));
    // Closing flushes Qt's write buffer, so the file is complete on disk before success is
    // returned.
    file.close();
    return book_written(sink.received(), timer, ctx);
}
