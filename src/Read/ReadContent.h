#pragma once

// The reading window: one chapter as formatted text, the previous and next moves (buttons, Left and Right), the text
// style chosen in four combos and applied at once, auto-scroll at a chosen speed, and read-aloud that goes on to the
// next chapter by itself. Closing it enters the book in the reading history and saves the window's settings; the
// window deletes itself when closed.
//
// The arrow keys and Space are shortcuts of this window only: the window never grabs the keyboard, so other
// windows and programs keep their keys while a chapter is open.
//
// Read-aloud speaks with one voice at a time in the whole program: a speech task starts only once the one before it
// (of any window) has ended, and a task told to stop is never taken as having finished its chapter, so chapters are
// neither skipped nor repeated. Read-aloud switched on in one window switches it off in the window reading before.

#include "Aloud/ReadAloudThread.h"
#include "Loading/ConvertLoad.h"
#include "com/Records.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QCloseEvent;
class QComboBox;
class QGridLayout;
class QPushButton;
class QTextBrowser;
class ResourceFreeDocument;

class ReadContent : public QWidget {
    Q_OBJECT
public:
    ReadContent(const QString& book_title, const ChapterPage& page, QWidget* parent = nullptr);
    ~ReadContent() override;

    const ChapterPage& page() const { return page_; }
    const QString& book_title() const { return book_title_; }
    // Auto-scroll counts as running (the timer may have stopped at the bottom or after its tick budget).
    bool auto_running() const { return auto_flag_; }
    QTimer* auto_timer() { return &auto_timer_; }
    int tick_budget() const { return tick_budget_; }
    bool aloud_on() const { return aloud_flag_; }
    // The speech task of the chapter being read aloud; absent once it has ended.
    ReadAloudThread* speech_task() const { return speech_; }
    // The chapter shown is to be spoken as soon as the earlier speech task has ended.
    bool speech_waiting() const { return speech_wanted_; }
    // The busy window of the chapter being loaded; absent once closed.
    ConvertLoad* loading() const { return loading_; }
    // The document the chapter is shown in; it refuses and records every resource asked of it.
    const ResourceFreeDocument* text_document() const { return text_document_; }

public Q_SLOTS:
    void previous_chapter();
    void next_chapter();
    // Space: one page further down, unless the bottom is shown.
    void page_down();
    // The auto button.
    void auto_read_switch();
    // One step of auto-scroll (the auto-scroll timer's slot).
    void auto_scroll_tick();
    // The read-aloud toggle.
    void aloud_switch();
    // "朗读设置".
    void open_aloud_settings();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_controls();
    QComboBox* add_combo(const QString& name, const QStringList& entries);
    void take_saved_choices();
    void apply_style();
    void show_chapter(const ChapterPage& page);

    void start_auto_scroll();
    void halt_auto_scroll();
    void tell_why_no_read_aloud(QGridLayout* grid, int columns);
    void end_auto_scroll();
    int speed_interval() const;
    int speed_step() const;

    void move_to(const QString& link, const QString& label);
    void stop_at_last_chapter();
    // Shows the button's note that the book's first or last chapter is reached.
    void tell_end_reached(QPushButton* button);
    void chapter_back(const ChapterPage& page);
    void chapter_error_back(const QString& message);
    void close_loading();

    void set_aloud(bool on);
    void request_speech();
    void start_wanted_speech();
    void stop_speech();
    void speech_finished(ReadAloudThread* task);
    void speech_ended(ReadAloudThread* task);

    void write_reading_history();
    void write_settings();

    QString book_title_;
    ChapterPage page_;

    QPushButton* previous_button_ = nullptr;
    QComboBox* font_combo_ = nullptr;
    QComboBox* size_combo_ = nullptr;
    QComboBox* color_combo_ = nullptr;
    QComboBox* background_combo_ = nullptr;
    QComboBox* speed_combo_ = nullptr;
    QPushButton* auto_button_ = nullptr;
    QPushButton* aloud_settings_button_ = nullptr; // only with a speech engine
    QPushButton* aloud_button_ = nullptr;          // only with a speech engine
    QPushButton* next_button_ = nullptr;
    QTextBrowser* text_view_ = nullptr;
    ResourceFreeDocument* text_document_ = nullptr;

    bool auto_flag_ = false;
    QTimer auto_timer_;
    int tick_budget_ = 1000;
    int last_position_ = 0;
    // The pauses after a chapter opens before auto-scroll and speech start, timed without blocking the window.
    QTimer auto_pause_;
    QTimer aloud_pause_;

    // Only the newest chapter load is shown; an older one's answer is dropped.
    int load_generation_ = 0;
    QPointer<ConvertLoad> loading_;

    bool aloud_flag_ = false;
    // The current chapter is to be spoken as soon as the earlier speech task has ended.
    bool speech_wanted_ = false;
    QPointer<ReadAloudThread> speech_;
};
