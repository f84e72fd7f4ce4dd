// download BOOK_URL --source CLASS: the window's download tasks (whole book, or the newest N chapters), the
// converter and the download history, with progress on standard error. A source without a whole-book file, or
// --whole / --chapters / --retry-failed, saves the book chapter by chapter through the chapter store.
#include "Adapter/SafeFileName.h"
#include "Sources/Registry.h"
#include "Threads/DownloadThread.h"
#include "Threads/LatestDownloadThread.h"
#include "Threads/WholeBookThread.h"
#include "Util/FileFormat.h"
#include "Util/LatestCount.h"
#include "Util/NetworkText.h"
#include "cli/BookLoad.h"
#include "cli/ClientSupport.h"
#include "cli/DownloadProgress.h"
#include "com/AppState.h"
#include "com/Settings.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <unistd.h>

#include <memory>

namespace {

struct DownloadRequest {
    BookTarget target;
    QString file_format;
    QString folder;
    int latest = 0; // 0: the whole book
    QString title;
    QString author;
    // The whole book chapter by chapter through the chapter store: asked for, or the only way the source has.
    bool by_chapters = false;
    ChapterRange range;
    bool retry_failed = false;
};

QStringList known_formats() {
    QStringList formats;
    for (const QString& entry : txt_format_entries() + book_format_entries())
        formats << format_of_entry(entry);
    return formats;
}

std::optional<QString> format_of_option(const QCommandLineParser& parser, Refusal& refusal) {
    if (!parser.isSet(QStringLiteral("format")))
        return format_choice_of_saved(settings().value(QStringLiteral("main_windows/download_file_type")).toString())
            .file_format;
    const QString format = parser.value(QStringLiteral("format"));
    if (known_formats().contains(format))
        return format;
    refusal = {QStringLiteral("未知格式：%1（可选 %2）").arg(format, known_formats().join(QStringLiteral("、")))};
    return std::nullopt;
}

// --to, else the window's download folder, else the current folder; it must be a folder that can be written.
std::optional<QString> folder_of_option(const QCommandLineParser& parser, Refusal& refusal) {
    QString folder = parser.value(QStringLiteral("to"));
    if (folder.isEmpty())
        folder = settings().value(QStringLiteral("main_windows/download_path")).toString();
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isWritable()) {
        refusal = {QStringLiteral("无法写入目标文件夹：%1").arg(folder)};
        return std::nullopt;
    }
    // Permissions do not tell everything (a folder of /proc looks writable to root): a file is made there and
    // removed again.
    QTemporaryFile probe(info.absoluteFilePath() + QStringLiteral("/.quillora-cli-XXXXXX"));
    if (!probe.open()) {
        refusal = {QStringLiteral("无法写入目标文件夹：%1（%2）").arg(folder, probe.errorString())};
        return std::nullopt;
    }
    return QDir::fromNativeSeparators(info.absoluteFilePath());
}

// Room kept after the book's name for what the download appends ("最新50章", "_utf-16", ".azw3", " (2)").
constexpr int kNameRoom = 32;

// The longest file name the folder's file system takes.
long longest_name(const QString& folder) {
    const long most = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return most > 0 ? most : 255;
}

// Refuses a title the download's file names could not carry in that folder: checked before any file is written,
// so a download never ends in a file that cannot be made.
bool title_fits(const DownloadRequest& request, Refusal& refusal, int status) {
    const qint64 bytes = QFile::encodeName(safe_file_name(request.title)).size();
    const long most = longest_name(request.folder);
    if (bytes + kNameRoom <= most)
        return true;
    refusal = {
        QStringLiteral("书名太长，无法作为文件名：%1 字节，此文件夹的文件名最多 %2 字节（用 --title 给出较短的书名）")
            .arg(bytes)
            .arg(most - kNameRoom),
        status};
    return false;
}

std::optional<int> latest_of_option(const QCommandLineParser& parser, Refusal& refusal) {
    if (!parser.isSet(QStringLiteral("latest")))
        return 0;
    if (const std::optional<int> count = latest_chapter_count(parser.value(QStringLiteral("latest"))))
        return *count;
    refusal = {QStringLiteral("--latest 必须是 1 到 %1 的整数：%2")
                   .arg(MOST_LATEST_CHAPTERS)
                   .arg(parser.value(QStringLiteral("latest")))};
    return std::nullopt;
}

// --whole, --chapters N-M and --retry-failed: the chapter-by-chapter whole book; none of them goes with --latest.
bool chapter_options(const QCommandLineParser& parser, DownloadRequest& request, Refusal& refusal) {
    request.retry_failed = parser.isSet(QStringLiteral("retry-failed"));
    request.by_chapters =
        parser.isSet(QStringLiteral("whole")) || parser.isSet(QStringLiteral("chapters")) || request.retry_failed;
    if (request.by_chapters && request.latest > 0) {
        refusal = {QStringLiteral("--latest 不能与 --whole、--chapters 或 --retry-failed 同时使用")};
        return false;
    }
    if (!parser.isSet(QStringLiteral("chapters")))
        return true;
    const std::optional<ChapterRange> range = ChapterRange::parse(parser.value(QStringLiteral("chapters")));
    if (!range) {
        refusal = {QStringLiteral("--chapters 必须是 N-M 形式的章节范围（如 300-500）：%1")
                       .arg(parser.value(QStringLiteral("chapters")))};
        return false;
    }
    request.range = *range;
    return true;
}

std::optional<DownloadRequest> download_request(const QCommandLineParser& parser, Refusal& refusal) {
    const std::optional<BookTarget> target = book_target(parser, QStringLiteral("download"), refusal);
    if (!target)
        return std::nullopt;
    const std::optional<QString> format = format_of_option(parser, refusal);
    const std::optional<int> latest = format ? latest_of_option(parser, refusal) : std::nullopt;
    const std::optional<QString> folder = latest ? folder_of_option(parser, refusal) : std::nullopt;
    if (!folder)
        return std::nullopt;
    DownloadRequest request{*target,
                            *format,
                            *folder,
                            *latest,
                            parser.value(QStringLiteral("title")).trimmed(),
                            parser.value(QStringLiteral("author")).trimmed()};
    if (!chapter_options(parser, request, refusal))
        return std::nullopt;
    if (!request.title.isEmpty() && !title_fits(request, refusal, exit_status::usage))
        return std::nullopt;
    return request;
}

// The title and author the files and the history are named by: as given, else from the book's page.
Status name_the_book(DownloadRequest& request) {
    if (!request.title.isEmpty())
        return done();
    const Result<BookInfo> info = load_book(request.target);
    // Giving the name by hand helps when the book page could not be read or understood, not when the site cannot
    // be reached: the download needs the site all the same.
    if (!info)
        return Failure{tells_network_failure(info.error())
                           ? info.error()
                           : info.error() + QStringLiteral("（可用 --title 与 --author 直接给出书名和作者）")};
    request.title = info->title;
    if (request.author.isEmpty())
        request.author = info->author;
    Refusal refusal;
    if (!title_fits(request, refusal, exit_status::failed))
        return Failure{refusal.text};
    return done();
}

std::unique_ptr<DownloadTaskBase> make_task(const DownloadRequest& request, DownloadProgress& progress) {
    const BookRef book{request.target.book_url, request.title, request.author, request.target.source.display_name};
    if (request.latest > 0) {
        std::unique_ptr<LatestDownloadThread> task =
            LatestDownloadThread::create(book, request.file_format, request.folder, request.latest);
        if (task)
            QObject::connect(task.get(), &LatestDownloadThread::text_signal, &progress, &DownloadProgress::chapter_done,
                             Qt::QueuedConnection);
        return task;
    }
    if (!request.by_chapters) {
        std::unique_ptr<DownloadThread> task = DownloadThread::create(book, request.file_format, request.folder);
        if (task) {
            QObject::connect(task.get(), &DownloadThread::number_signal, &progress, &DownloadProgress::megabytes,
                             Qt::QueuedConnection);
            return task;
        }
    }
    // A source without a whole-book file, or a chapter-by-chapter download asked for.
    std::unique_ptr<WholeBookThread> task =
        WholeBookThread::create(book, request.file_format, request.folder, request.range, request.retry_failed);
    if (task) {
        QObject::connect(task.get(), &WholeBookThread::progress_signal, &progress, &DownloadProgress::chapters,
                         Qt::QueuedConnection);
        QObject::connect(task.get(), &WholeBookThread::report_signal, &progress, &DownloadProgress::report,
                         Qt::QueuedConnection);
    }
    return task;
}

} // namespace

void add_download_options(QCommandLineParser& parser) {
    parser.addPositionalArgument(QStringLiteral("BOOK_URL"), QStringLiteral("书籍地址，即 search 结果的“书籍地址”。"));
    parser.addOption(
        {QStringLiteral("source"), QStringLiteral("书源（类名或显示名），必须给出。"), QStringLiteral("CLASS")});
    parser.addOption({QStringLiteral("latest"), QStringLiteral("只下载最新 N 章（1 到 50）。"), QStringLiteral("N")});
    parser.addOption(
        {QStringLiteral("format"),
         QStringLiteral("文件格式：txt_utf-8、txt_utf-16、txt_gbk、epub、azw3 或 mobi（默认为设置中的格式）。"),
         QStringLiteral("FORMAT")});
    parser.addOption({QStringLiteral("to"),
                      QStringLiteral("下载文件夹（默认为设置中的下载路径，未设置时为当前文件夹）。"),
                      QStringLiteral("DIR")});
    parser.addOption(
        {QStringLiteral("whole"),
         QStringLiteral("逐章下载全书（存入章节库，中断后再次下载时只下载缺少的章节）。阅读书源默认如此。")});
    parser.addOption(
        {QStringLiteral("chapters"), QStringLiteral("逐章下载第 N 到 M 章，如 300-500。"), QStringLiteral("N-M")});
    parser.addOption(
        {QStringLiteral("retry-failed"), QStringLiteral("只重新下载上次完整性报告中失败、空白、过短或重复的章节。")});
    parser.addOption({QStringLiteral("title"), QStringLiteral("书名（默认从书籍页读取）。"), QStringLiteral("T")});
    parser.addOption({QStringLiteral("author"), QStringLiteral("作者（默认从书籍页读取）。"), QStringLiteral("A")});
}

int run_download(const QCommandLineParser& parser, ClientIo& io) {
    Refusal refusal;
    std::optional<DownloadRequest> request = download_request(parser, refusal);
    if (!request)
        return refuse(io, refusal);
    const Status named = name_the_book(*request);
    if (!named)
        return refuse(io, {named.error(), exit_status::failed});

    set_value(request->target.source.family);
    DownloadProgress progress(io, request->latest);
    const std::unique_ptr<DownloadTaskBase> task = make_task(*request, progress);
    if (!task)
        return refuse(io, {source_not_available_text(request->target.source.display_name), exit_status::failed});
    std::optional<DownloadOutcome> outcome;
    QEventLoop loop;
    QObject::connect(
        task.get(), &DownloadTaskBase::msg_signal, &loop,
        [&outcome](const DownloadOutcome& message) { outcome = message; }, Qt::QueuedConnection);
    QObject::connect(task.get(), &DownloadTaskBase::bool_signal, &progress, &DownloadProgress::converting,
                     Qt::QueuedConnection);
    QObject::connect(task.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    task->start();
    loop.exec();
    task->wait();
    progress.end();
    if (outcome && outcome->succeeded) {
        io.out << outcome->text << '\n';
        return exit_status::ok;
    }
    return refuse(io, {outcome ? outcome->text : QStringLiteral("下载没有完成"), exit_status::failed});
}
