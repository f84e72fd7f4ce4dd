#pragma once

// What happens after a result row's "全文" or "最新章节" button: the folder choice, the progress windows, the
// download tasks, the conversion busy window and the final message box. The main window owns one controller and
// forwards its download row-button slots to it ("在线" goes to OnlineReadingLauncher).

#include "Loading/ConvertLoad.h"
#include "NorvaneGui/LatestSignal.h"
#include "NorvaneGui/Signal.h"
#include "Threads/DownloadOutcome.h"
#include "com/Records.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class DownloadTaskBase;
class DownloadThread;
class LatestDownloadThread;
class QWidget;

class DownloadController : public QObject {
    Q_OBJECT
public:
    // Asks the user for a download folder; an empty text means the dialog was cancelled.
    using FolderChooser = std::function<QString(QWidget* parent)>;

    // window: the main window, parent of the message boxes and of the controller. download_path gives the window's
    // download folder (empty when none is set); file_format its chosen format ("txt_utf-8" ... "mobi").
    DownloadController(QWidget* window, std::function<QString()> download_path, std::function<QString()> file_format);
    ~DownloadController() override;

    // Replaces the directory dialog (tests, and callers with a dialog of their own).
    void set_folder_chooser(FolderChooser chooser);

    // The windows of the running download, each absent when closed.
    Signal* signal_window() const { return signal_; }
    LatestSignal* latest_signal_window() const { return latest_signal_; }
    // The conversion busy window, made with the controller.
    ConvertLoad* convert_load() const { return convert_load_; }

public Q_SLOTS:
    // "全文" of a row.
    void download_button_clicked(const BookRef& values);
    // "最新章节" of a row, with the text of the count field.
    void latest_download_button_clicked(const BookRef& values, const QString& count);

    // Final messages: close the progress and busy windows, then show the text in a box titled "提示", with the
    // information icon for a success and the critical icon for a failure.
    void signal_close_msg_back(const DownloadOutcome& outcome);
    void latest_signal_close_msg_back(const DownloadOutcome& outcome);
    // The conversion begins: the progress windows give way to the conversion busy window.
    void download_back(bool converting);
    // Set the stop flag of the last whole-book or newest-chapters task.
    void stop_download();
    void stop_latest_download();

Q_SIGNALS:
    // A folder was chosen in the directory dialog: it becomes the window's download folder.
    void download_path_chosen(const QString& folder);

private:
    enum class Kind { WholeBook, Latest };

    QString download_folder(Kind kind);
    void start_download(const BookRef& values, const QString& folder);
    void start_chapter_download(const BookRef& values, const QString& folder);
    void open_signal_window(const BookRef& values);
    void start_latest_download(const BookRef& values, int chapter, const QString& folder);
    // Connects the messages and the conversion start of the task started now; a task that has been replaced by a
    // newer download no longer touches the windows.
    void connect_task(DownloadTaskBase* task, Kind kind);
    void final_message(Kind kind, const DownloadOutcome& outcome);
    void message_back(Kind kind, const DownloadOutcome& outcome);
    void show_box(const DownloadOutcome& outcome);
    void stop_all();

    QWidget* window_;
    std::function<QString()> download_path_;
    std::function<QString()> file_format_;
    FolderChooser folder_chooser_;

    QPointer<Signal> signal_;
    QPointer<LatestSignal> latest_signal_;
    QPointer<ConvertLoad> convert_load_;
    QPointer<DownloadTaskBase> download_task_;
    QPointer<LatestDownloadThread> latest_task_;
    quint64 started_ = 0; // number of the newest download task
};
