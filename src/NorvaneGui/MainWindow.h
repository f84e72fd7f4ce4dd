#pragma once

// The main window: the family chooser, the search row and the paged results table; its menus set the download
// folder and the output format and open the history windows, the bookshelf and the update check.

#include "Sources/Registry.h"
#include "com/Records.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <mutex>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SearchThreads;
class Table;

class DownloadController;
class OnlineReadingLauncher;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Table* table() const { return table_; }
    // "txt_utf-8", "txt_utf-16", "txt_gbk", "epub", "azw3" or "mobi".
    QString file_format() const { return file_format_; }
    // The latest-chapter count exactly as typed.
    QString chapter() const { return chapter_; }
    // The download folder; empty while none is chosen.
    QString download_folder() const { return folder_; }
    // Takes a folder as the download folder and shows it in the "下载路径" menu.
    void set_download_folder(const QString& folder);
    const ExtendParam& extend_param() const { return extend_param_; }

public Q_SLOTS:
    // ---- Menus and search row ------------------------------------------------------------------------------
    void choose_folder();
    void action_checked(QAction* action);
    void switch_resources();
    void search_thread();
    // Ends the running search for this window: the fan-out runs on alone and its late answers are dropped.
    void stop_search();
    // A message from a search, a page change or book loading: back to idle, then a critical box.
    void msg_back(const QString& text);

    // ---- Results of a search fan-out -----------------------------------------------------------------------
    void table_datas_back(const SearchHits& hits);
    void table_pages_back(const QString& message);
    void extend_param_back(const ExtendParam& extras);
    void search_button_back(bool finished);
    void page_controller(const QStringList& request);

    // ---- Row buttons: the download and reading flows ---------------------------------------------------------
    // "在线": loads the book information and opens the book information window.
    virtual void read_button_clicked(const BookRef& book);
    // "全文": downloads the whole book.
    virtual void download_button_clicked(const BookRef& book);
    // "最新章节": downloads the newest chapters; chapter is the count field's text at the moment of the click.
    virtual void latest_download_button_clicked(const BookRef& book, const QString& chapter);

    // ---- Windows opened from the "功能" and "关于" menus -------------------------------------------------------
    void open_download_history();
    void open_read_history();
    void open_book_shelf();
    void open_online_update();
    void open_source_check();
    // "关于Quillora": the version, the licence and where the settings and the downloads are kept.
    void show_about();
    QString about_text() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // One row's buttons; each carries the row's BookRef, so it stays right when the rows are sorted.
    QPushButton* read_button_for_row(const BookRef& book);
    QPushButton* download_button_for_row(const BookRef& book);
    QPushButton* latest_button_for_row(const BookRef& book);

    // The search button's two states.
    void set_search_idle();
    void set_search_busy();

public:
    // Start the downloads and the online reading of the row buttons.
    DownloadController* downloads() const { return downloads_; }
    OnlineReadingLauncher* reading() const { return reading_; }

private:
    QWidget* build_search_row();
    void build_menus();
    void restore_size();
    void restore_file_format();
    void check_format(const QString& entry_text);
    SearchThreads* make_fan_out(int page);
    void source_trouble_back(const QString& class_name, const QString& reason);
    void show_troubles(bool stopped = false);
    void write_settings();

    DownloadController* downloads_ = nullptr;
    OnlineReadingLauncher* reading_ = nullptr;

    // Widgets
    QComboBox* source_combo_ = nullptr;
    QLineEdit* search_box_ = nullptr;
    QPushButton* search_button_ = nullptr;
    QPushButton* stop_button_ = nullptr; // shown while a search runs
    QLabel* trouble_label_ = nullptr;    // under the table: the sources whose search failed
    QLineEdit* chapter_field_ = nullptr;
    Table* table_ = nullptr;
    QAction* folder_action_ = nullptr;
    QList<QAction*> format_actions_;

    // State
    QString folder_;
    QString file_format_;
    QString chapter_;
    QString name_;                       // the keyword of the last search; page changes reuse it
    PageCountList* name_list_ = nullptr; // the family's page-count list of the last search
    ExtendParam extend_param_;           // merged from every search's answers, never cleared
    std::mutex lock_;                    // held while one batch of hits goes into the table
    int search_number_ = 0;              // of the latest fan-out; answers of older ones are dropped
    QStringList troubles_;               // the latest fan-out's failed sources, with their reasons
    QStringList waiting_for_;            // the latest fan-out's sources that have not answered yet
};
