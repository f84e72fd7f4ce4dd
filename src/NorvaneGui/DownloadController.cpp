/*
 * Turns a click on a row's download button into a running task with a progress window, and the
 * task's signals into window changes. A click passes through the folder check, then a start method
 * creates the task, opens its window, connects the two, hands the task to keep_until_finished and
 * starts it. Later the task reports the start of a conversion and its outcome, which connect_task
 * lets through to the windows only for the newest task. Windows and tasks are held in QPointers,
 * because either may be gone before the other.
 */
#include "NorvaneGui/DownloadController.h"

#include "Loading/ConvertLoad.h"
#include "NorvaneGui/FolderDialog.h"
#include "NorvaneGui/LatestSignal.h"
#include "NorvaneGui/MessageBox.h"
#include "NorvaneGui/Signal.h"
#include "NorvaneGui/WindowPlacement.h"
#include "Sources/Registry.h"
#include "Threads/DownloadThread.h"
#include "Threads/LatestDownloadThread.h"
#include "Threads/TaskKeeper.h"
#include "Threads/WholeBookThread.h"
#include "Util/Constants.h"
#include "Util/LatestCount.h"
#include "Util/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

#include <exception>

namespace {

const QString EMPTY_COUNT_TEXT = QStringLiteral("最新章节不能为空!");
const QString COUNT_RANGE_TEXT = QStringLiteral("最新章节数只能是1到50之间的整数!");

QString book_text(const BookRef& values) {
    return QStringLiteral("[%1, %2, %3, %4]").arg(values.book_url, values.title, values.author, values.source);
}

QString what(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Closing a window that is absent or already closed is no error.
template <typename Window> void close_window(const QPointer<Window>& window) {
    if (window)
        window->close();
}

} // namespace

// The main window owns the controller, but the busy window is made without a parent, so the
// destructor has to delete it. Both functions are called anew at each download and thus give the
// settings of that moment.
DownloadController::DownloadController(QWidget* window, std::function<QString()> download_path,
                                       std::function<QString()> file_format)
    : QObject(window), window_(window), download_path_(std::move(download_path)), file_format_(std::move(file_format)),
      folder_chooser_([](QWidget* parent) { return ask_download_folder(parent); }),
      convert_load_(new ConvertLoad(CONVERT_LOADING_TXT)) {
    setObjectName(QStringLiteral("download_controller"));
    // Tasks outlive the windows; at the end of the program they are asked to stop.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &DownloadController::stop_all);
}

// Tasks are asked to stop first, while the pointers to them are still at hand; the tasks
// themselves are not deleted here, since keep_until_finished has them.
DownloadController::~DownloadController() {
    stop_all();
    delete signal_.data();
    delete latest_signal_.data();
    delete convert_load_.data();
}

void DownloadController::set_folder_chooser(FolderChooser chooser) {
    folder_chooser_ = std::move(chooser);
}

// ---- Starting downloads ---------------------------------------------------------------------------------------

// The folder to download into, or empty when there is none: the dialog was cancelled, or the folder set has gone
// (the user is told so).
QString DownloadController::download_folder(Kind kind) {
    QString folder = download_path_ ? download_path_() : QString();
    if (folder.isEmpty()) {
        folder = folder_chooser_ ? folder_chooser_(window_) : QString();
        if (folder.isEmpty())
            return {};
        // Sent before the folder is checked, so the main window keeps the choice and the next
        // download does not ask again.
        Q_EMIT download_path_chosen(folder);
    }
    if (!QFileInfo(folder).isDir()) {
        const QString text = QStringLiteral("路径不存在，请重新选择或者手动创建：") + folder;
        message_back(kind, DownloadOutcome::failure(text));
        log_line(QStringLiteral("<---") + text);
        return {};
    }
    return folder;
}

void DownloadController::download_button_clicked(const BookRef& values) {
    const QString folder = download_folder(Kind::WholeBook);
    if (folder.isEmpty())
        return;
    // An exception must not leave a slot and pass through Qt's event loop, so it ends here in the
    // log.
    try {
        log_line(QStringLiteral("--->info：%1，保存路径：%2").arg(book_text(values), folder));
        start_download(values, folder);
    } catch (const std::exception& error) {
        log_line(QStringLiteral("<---全文下载异常：") + what(error));
    }
}

void DownloadController::latest_download_button_clicked(const BookRef& values, const QString& count) {
    if (count.trimmed().isEmpty()) {
        latest_signal_close_msg_back(DownloadOutcome::failure(EMPTY_COUNT_TEXT));
        log_line(QStringLiteral("<---") + EMPTY_COUNT_TEXT);
        return;
    }
    // The field says 上限50章: a count outside 1 to 50 (0 included) is refused, as the client refuses it.
    const std::optional<int> chapter = latest_chapter_count(count);
    if (!chapter) {
        latest_signal_close_msg_back(DownloadOutcome::failure(COUNT_RANGE_TEXT));
        log_line(QStringLiteral("<---%1：%2").arg(COUNT_RANGE_TEXT, count));
        return;
    }
    const QString folder = download_folder(Kind::Latest);
    if (folder.isEmpty())
        return;
    try {
        log_line(QStringLiteral("--->info：%1，chapter：%2，保存路径：%3")
                     .arg(book_text(values), QString::number(*chapter), folder));
        start_latest_download(values, *chapter, folder);
    } catch (const std::exception& error) {
        log_line(QStringLiteral("<---最新章节下载异常：") + what(error));
    }
}

void DownloadController::start_download(const BookRef& values, const QString& folder) {
    // A null task is an answer, not an error: it sends the book to start_chapter_download, and
    // only when that has no task either is the user told that the source is not available.
    std::unique_ptr<DownloadThread> task = DownloadThread::create(values, file_format_(), folder);
    if (!task) {
        // A source without a whole-book file saves the book chapter by chapter.
        start_chapter_download(values, folder);
        return;
    }
    // Opened before the connections below, which need signal_ to point at the new window.
    open_signal_window(values);
    DownloadThread* running = task.release();
    download_task_ = running;
    connect(running, &DownloadThread::number_signal, signal_.data(), &Signal::replace);
    connect_task(running, Kind::WholeBook);
    // release() has given up the unique_ptr's ownership, so the task is handed over here.
    // Connections come before this and start() comes last, so no early signal is missed.
    keep_until_finished(running);
    running->start();
}

void DownloadController::start_chapter_download(const BookRef& values, const QString& folder) {
    std::unique_ptr<WholeBookThread> task = WholeBookThread::create(values, file_format_(), folder);
    if (!task) {
        signal_close_msg_back(DownloadOutcome::failure(source_not_available_text(values.source)));
        return;
    }
    open_signal_window(values);
    WholeBookThread* running = task.release();
    download_task_ = running;
    connect(running, &WholeBookThread::progress_signal, signal_.data(), &Signal::chapters);
    connect(running, &WholeBookThread::report_signal, signal_.data(), &Signal::report);
    connect_task(running, Kind::WholeBook);
    keep_until_finished(running);
    running->start();
}

void DownloadController::open_signal_window(const BookRef& values) {
    signal_ = new Signal(values.title);
    // Deletion on closing clears the QPointer, which is how signal_window() comes to return null
    // for a closed window.
    signal_->setAttribute(Qt::WA_DeleteOnClose);
    connect(signal_, &Signal::closed, this, &DownloadController::stop_download);
    show_over_window(signal_, window_);
}

void DownloadController::start_latest_download(const BookRef& values, int chapter, const QString& folder) {
    std::unique_ptr<LatestDownloadThread> task = LatestDownloadThread::create(values, file_format_(), folder, chapter);
    if (!task) {
        latest_signal_close_msg_back(DownloadOutcome::failure(source_not_available_text(values.source)));
        return;
    }
    // The window is made only once a task exists, so an unavailable source leaves no empty log
    // window behind.
    latest_signal_ = new LatestSignal(values.title, chapter);
    latest_signal_->setAttribute(Qt::WA_DeleteOnClose);
    connect(latest_signal_, &LatestSignal::closed, this, &DownloadController::stop_latest_download);
    show_over_window(latest_signal_, window_);

    LatestDownloadThread* running = task.release();
    latest_task_ = running;
    connect(running, &LatestDownloadThread::text_signal, latest_signal_.data(), &LatestSignal::replace);
    connect_task(running, Kind::Latest);
    keep_until_finished(running);
    running->start();
}

// Numbers run across both kinds of download. If a whole book is task 1 and a newest-chapters
// download then becomes task 2, task 1's conversion signal is ignored and its outcome appears only
// as a box, leaving task 2's windows open.
void DownloadController::connect_task(DownloadTaskBase* task, Kind kind) {
    const quint64 number = ++started_;
    connect(task, &DownloadTaskBase::msg_signal, this, [this, kind, number](const DownloadOutcome& outcome) {
        // A download the user stopped and replaced by a newer one keeps its hands off the newer one's windows.
        if (number == started_)
            message_back(kind, outcome);
        else
            show_box(outcome);
    });
    connect(task, &DownloadTaskBase::bool_signal, this, [this, number](bool converting) {
        if (number == started_)
            download_back(converting);
    });
}

// ---- Progress, conversion and the final message ----------------------------------------------------------------

void DownloadController::signal_close_msg_back(const DownloadOutcome& outcome) {
    final_message(Kind::WholeBook, outcome);
}

void DownloadController::latest_signal_close_msg_back(const DownloadOutcome& outcome) {
    final_message(Kind::Latest, outcome);
}

void DownloadController::message_back(Kind kind, const DownloadOutcome& outcome) {
    if (kind == Kind::WholeBook)
        signal_close_msg_back(outcome);
    else
        latest_signal_close_msg_back(outcome);
}

// Closes the progress window of its own kind only, but the busy window for both, as they share it.
// The windows go before the box appears, so that no other modal window stands in front of it.
void DownloadController::final_message(Kind kind, const DownloadOutcome& outcome) {
    if (kind == Kind::WholeBook)
        close_window(signal_);
    else
        close_window(latest_signal_);
    close_window(convert_load_);
    show_box(outcome);
}

// Closes both progress windows whichever kind is converting. Closing the log window sends
// closed(), so the newest-chapters task has its stop flag set from here on. The busy window is
// reused: final_message closes it without deleting it.
void DownloadController::download_back(bool converting) {
    (void)converting;
    close_window(signal_);
    close_window(latest_signal_);
    if (convert_load_)
        show_over_window(convert_load_, window_);
}

void DownloadController::show_box(const DownloadOutcome& outcome) {
    // Shown without waiting, so no handler runs again inside a nested event loop; modal all the same.
    QMessageBox* box =
        make_message_box(window_, outcome.succeeded ? MessageKind::Information : MessageKind::Critical, outcome.text);
    box->setObjectName(QStringLiteral("download_message"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

// The pointer is null before the first download and after the task is deleted; stopping then does
// nothing.
void DownloadController::stop_download() {
    if (download_task_)
        download_task_->stop();
}

void DownloadController::stop_latest_download() {
    if (latest_task_)
        latest_task_->stop();
}

// May run twice, at aboutToQuit and again in the destructor; the second call only repeats the
// request.
void DownloadController::stop_all() {
    stop_download();
    stop_latest_download();
}
