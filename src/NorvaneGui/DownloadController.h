#pragma once

// What happens after a result row's "全文", "最新章节" or "在线" button: the folder choice, the progress windows,
// the download tasks, the conversion busy window and the final message box; and the book loading behind the busy
// window. The main window owns one controller and forwards its row-button slots to it.

#include "Loading/ConvertLoad.h"
#include "NorvaneGui/LatestSignal.h"
#include "NorvaneGui/Signal.h"
#include "com/Records.h"

#include <QByteArray>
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
    // The conversion busy window, made with the controller; the loading busy window of the last "在线" click.
    ConvertLoad* convert_load() const { return convert_load_; }
    ConvertLoad* loading() const { return loading_; }

public Q_SLOTS:
    // "全文" of a row.
    void download_button_clicked(const BookRef& values);
    // "最新章节" of a row, with the text of the count field.
    void latest_download_button_clicked(const BookRef& values, const QString& count);
    // "在线" of a row.
    void read_button_clicked(const BookRef& values);

    // Final messages: close the progress and busy windows, then show the text in a box titled "提示".
    void signal_close_msg_back(const QString& text);
    void latest_signal_close_msg_back(const QString& text);
    // The conversion begins: the progress windows give way to the conversion busy window.
    void download_back(bool converting);
    // Set the stop flag of the last whole-book or newest-chapters task.
    void stop_download();
    void stop_latest_download();

Q_SIGNALS:
    // A folder was chosen in the directory dialog: it becomes the window's download folder.
    void download_path_chosen(const QString& folder);
    // The book of an "在线" click was loaded (the book information window shows it), then its cover.
    void book_loaded(const BookInfo& info);
    void cover_loaded(const QByteArray& cover);
    // The book could not be loaded; the box is shown already (the window returns its search button to idle).
    void read_error(const QString& message);

private:
    enum class Kind { WholeBook, Latest };

    QString download_folder(Kind kind);
    void start_download(const BookRef& values, const QString& folder);
    void start_latest_download(const BookRef& values, int chapter, const QString& folder);
    // Connects the messages and the conversion start of the task started now; a task that has been replaced by a
    // newer download no longer touches the windows.
    void connect_task(DownloadTaskBase* task, Kind kind);
    void final_message(Kind kind, const QString& text);
    void message_back(Kind kind, const QString& text);
    void show_box(const QString& text, bool critical);
    void book_back(const BookInfo& info);
    void read_error_back(const QString& message);
    void stop_all();

    QWidget* window_;
    std::function<QString()> download_path_;
    std::function<QString()> file_format_;
    FolderChooser folder_chooser_;

    QPointer<Signal> signal_;
    QPointer<LatestSignal> latest_signal_;
    QPointer<ConvertLoad> convert_load_;
    QPointer<ConvertLoad> loading_;
    QPointer<DownloadThread> download_task_;
    QPointer<LatestDownloadThread> latest_task_;
    quint64 started_ = 0; // number of the newest download task
};
