#include "Read/ReadContent.h"

#include "Adapter/SafeMarkup.h"
#include "Aloud/ReadAloud.h"
#include "Aloud/ReadAloudThread.h"
#include "NorvaneGui/MessageBox.h"
#include "NorvaneGui/WindowPlacement.h"
#include "Read/ResourceFreeDocument.h"
#include "Threads/ReadContentThread.h"
#include "Threads/TaskKeeper.h"
#include "Util/Constants.h"
#include "Util/Log.h"
#include "Util/Util.h"
#include "com/AppState.h"
#include "com/Histories.h"
#include "com/Settings.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolTip>

#include <mutex>

namespace {

const QString AUTO_ON = QStringLiteral("停止自动阅读");
const QString AUTO_OFF = QStringLiteral("开始自动阅读");
const QString FIRST_CHAPTER_REACHED = QStringLiteral("已是第一章");
const QString LAST_CHAPTER_REACHED = QStringLiteral("已是最后一章");
const QString ALOUD_ON = QStringLiteral("关闭朗读");
const QString ALOUD_OFF = QStringLiteral("开始朗读");
constexpr int TICK_BUDGET = 1000;
constexpr int PAUSE_MS = 500;

struct Choice {
    const char* entry;
    const char* value;
};

// Combo entry -> what it stands for; each table's first entry is the combo's placeholder.
const Choice FONT_COLORS[] = {
    {"字体颜色", "0, 0, 0"},   {"暗紫", "147, 112, 219"}, {"藻绿", "46, 139, 87"},   {"深灰", "47, 79, 79"},
    {"青灰", "119, 136, 153"}, {"栗色", "128, 0, 0"},     {"青蓝", "106, 90, 205"},  {"玫褐", "188, 143, 143"},
    {"黄褐", "244, 164, 96"},  {"米色", "245, 245, 220"}, {"雾白", "245, 245, 245"},
};
const Choice BACKGROUNDS[] = {
    {"背景颜色", "240, 240, 240"},     {"护眼色", "233, 250, 255"},
    {"白雪", "255, 255, 255"},         {"漆黑", "0, 0, 0"},
    {"明黄", "255, 255, 237"},         {"谈绿", "238, 250, 238"},
    {"草绿", "204, 232, 207"},         {"红粉", "252, 239, 255"},
    {"深灰", "239, 239, 239"},         {"米色", "245, 245, 220"},
    {"茶色", "210, 180, 140"},         {"银色", "192, 192, 192"},
    {"(起点)默认", "237, 180, 0"},     {"(起点)牛皮纸", "224, 206, 158"},
    {"(起点)淡绿色", "205, 223, 205"}, {"(起点)淡蓝色", "207, 221, 225"},
    {"(起点)淡粉色", "235, 206, 206"}, {"(起点)灰色", "208, 208, 208"},
    {"(起点)黑色", "15, 17, 18"},
};
const Choice SPEEDS[] = {
    {"自动阅读速度", "500,20"},  {"每0.1s滑动20", "100,20"}, {"每0.2s滑动20", "200,20"},  {"每0.3s滑动20", "300,20"},
    {"每0.4s滑动20", "400,20"},  {"每0.5s滑动20", "500,20"}, {"每0.6s滑动20", "600,20"},  {"每0.7s滑动20", "700,20"},
    {"每0.8s滑动20", "800,20"},  {"每0.9s滑动20", "900,20"}, {"每1.0s滑动20", "1000,20"}, {"每1.5s滑动15", "1500,15"},
    {"每2.0s滑动15", "2000,15"},
};
const char* const FONTS[] = {"字体",     "黑体",     "楷体",     "宋体",     "仿宋",     "隶书",    "幼圆",
                             "微软雅黑", "华文细黑", "华文楷体", "华文宋体", "华文中宋", "华文仿宋"};
const char* const SIZES[] = {"大小", "8pt",  "9pt",  "10pt", "11pt", "12pt", "13pt", "14pt",
                             "15pt", "16pt", "18pt", "20pt", "22pt", "25pt", "30pt"};
const QString FONT_PLACEHOLDER_MEANS = QStringLiteral("微软雅黑");
const QString SIZE_PLACEHOLDER_MEANS = QStringLiteral("11pt");

template <size_t N> QStringList entries_of(const Choice (&table)[N]) {
    QStringList entries;
    for (const Choice& choice : table)
        entries.append(QString::fromUtf8(choice.entry));
    return entries;
}

template <size_t N> QStringList entries_of(const char* const (&table)[N]) {
    QStringList entries;
    for (const char* entry : table)
        entries.append(QString::fromUtf8(entry));
    return entries;
}

// The value of an entry; the placeholder's value for a text that is no entry.
template <size_t N> QString value_of(const Choice (&table)[N], const QString& entry) {
    for (const Choice& choice : table) {
        if (entry == QString::fromUtf8(choice.entry))
            return QString::fromUtf8(choice.value);
    }
    return QString::fromUtf8(table[0].value);
}

// The reading windows share the one speech engine, so one voice speaks at a time in the whole program: the newest
// speech task, and the open windows that may be waiting for it to end.
QPointer<ReadAloudThread>& newest_speech() {
    static QPointer<ReadAloudThread> task; // window thread only
    return task;
}

QSet<ReadContent*>& open_windows() {
    static QSet<ReadContent*> windows; // window thread only
    return windows;
}

ReadContent*& listening_window() {
    static ReadContent* window = nullptr; // window thread only
    return window;
}

int whole_setting(const QString& key, int fallback) {
    bool whole = false;
    const int value = settings().value_or_template(key).toInt(&whole);
    return whole && value > 0 ? value : fallback;
}

QString text_setting(const QString& key) {
    return settings().value_or_template(key).toString();
}

QString key(const char* name) {
    return QStringLiteral("read_windows/") + QString::fromUtf8(name);
}

} // namespace

ReadContent::ReadContent(const QString& book_title, const ChapterPage& page, QWidget* parent)
    : QWidget(parent), book_title_(book_title) {
    setObjectName(QStringLiteral("read_content"));
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(logo_path()));
    resize(whole_setting(key("width"), 800), whole_setting(key("height"), 500));
    open_windows().insert(this);

    auto_timer_.setObjectName(QStringLiteral("auto_scroll_timer"));
    connect(&auto_timer_, &QTimer::timeout, this, &ReadContent::auto_scroll_tick);
    auto_pause_.setSingleShot(true);
    auto_pause_.setInterval(PAUSE_MS);
    connect(&auto_pause_, &QTimer::timeout, this, [this] {
        if (auto_button_->text() == AUTO_ON)
            start_auto_scroll();
    });
    aloud_pause_.setSingleShot(true);
    connect(&aloud_pause_, &QTimer::timeout, this, &ReadContent::request_speech);

    build_controls();
    take_saved_choices();
    show_chapter(page);
    if (auto_button_->text() == AUTO_ON)
        auto_pause_.start();
}

ReadContent::~ReadContent() {
    // A window deleted without being closed still silences its voice; the kept task ends by itself.
    if (speech_)
        speech_->stop();
    open_windows().remove(this);
    if (listening_window() == this)
        listening_window() = nullptr;
}

// ---- Building ---------------------------------------------------------------------------------------------------

void ReadContent::build_controls() {
    auto* grid = new QGridLayout(this);
    int column = 0;
    const auto add_button = [&](const QString& name, const QString& text) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        // The keys stay with the text, which scrolls with Up, Down and Page keys.
        button->setFocusPolicy(Qt::NoFocus);
        grid->addWidget(button, 0, column++);
        return button;
    };
    const auto add = [&](QComboBox* combo) { grid->addWidget(combo, 0, column++); };

    previous_button_ = add_button(QStringLiteral("previous_chapter"), QStringLiteral("上一章(<-)"));
    add(font_combo_ = add_combo(QStringLiteral("font"), entries_of(FONTS)));
    add(size_combo_ = add_combo(QStringLiteral("font_size"), entries_of(SIZES)));
    add(color_combo_ = add_combo(QStringLiteral("font_color"), entries_of(FONT_COLORS)));
    add(background_combo_ = add_combo(QStringLiteral("background_color"), entries_of(BACKGROUNDS)));
    add(speed_combo_ = add_combo(QStringLiteral("read_speed"), entries_of(SPEEDS)));
    auto_button_ = add_button(QStringLiteral("auto_read"), AUTO_OFF);
    if (voice_flag()) {
        aloud_settings_button_ = add_button(QStringLiteral("aloud_settings"), QStringLiteral("朗读设置"));
        aloud_button_ = add_button(QStringLiteral("aloud_toggle"), ALOUD_OFF);
        connect(aloud_settings_button_, &QPushButton::clicked, this, &ReadContent::open_aloud_settings);
        connect(aloud_button_, &QPushButton::clicked, this, &ReadContent::aloud_switch);
    }
    next_button_ = add_button(QStringLiteral("next_chapter"), QStringLiteral("下一章(->)"));
    connect(previous_button_, &QPushButton::clicked, this, &ReadContent::previous_chapter);
    connect(next_button_, &QPushButton::clicked, this, &ReadContent::next_chapter);
    connect(auto_button_, &QPushButton::clicked, this, &ReadContent::auto_read_switch);

    text_view_ = new QTextBrowser(this);
    text_view_->setObjectName(QStringLiteral("chapter_text"));
    // The chapter's pictures and style sheets are never loaded by the view itself.
    text_document_ = new ResourceFreeDocument(text_view_);
    text_view_->setDocument(text_document_);
    text_view_->setEnabled(true);
    text_view_->setContextMenuPolicy(Qt::DefaultContextMenu);
    text_view_->setToolTipDuration(0);
    text_view_->setLayoutDirection(Qt::LeftToRight);
    text_view_->setLineWrapMode(QTextEdit::WidgetWidth);
    // A link inside a chapter's text must not replace the chapter.
    text_view_->setOpenLinks(false);
    grid->addWidget(text_view_, 1, 0, 1, column);
    grid->setRowStretch(1, 1);
    if (!voice_flag())
        tell_why_no_read_aloud(grid, column);
    connect(text_view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int position) { last_position_ = position; });
    text_view_->setFocus();

    // Window shortcuts rather than a keyboard grab: they work wherever the focus is in this window, and only here.
    const auto shortcut = [this](Qt::Key key, void (ReadContent::*slot)()) {
        auto* keys = new QShortcut(QKeySequence(key), this);
        keys->setContext(Qt::WindowShortcut);
        connect(keys, &QShortcut::activated, this, slot);
    };
    shortcut(Qt::Key_Left, &ReadContent::previous_chapter);
    shortcut(Qt::Key_Right, &ReadContent::next_chapter);
    shortcut(Qt::Key_Space, &ReadContent::page_down);
}

// Without a speech engine the read-aloud controls are absent: the first reading window of a run says why, once.
void ReadContent::tell_why_no_read_aloud(QGridLayout* grid, int columns) {
    const QString reason = take_speech_problem();
    if (reason.isEmpty())
        return;
    auto* note = new QLabel(
        QStringLiteral("朗读不可用：没有找到可用的声音设备或语音引擎（%1），所以没有朗读按钮。").arg(reason), this);
    note->setObjectName(QStringLiteral("no_read_aloud_note"));
    note->setWordWrap(true);
    grid->addWidget(note, 2, 0, 1, columns);
}

QComboBox* ReadContent::add_combo(const QString& name, const QStringList& entries) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(name);
    combo->addItems(entries);
    // The longest entries ("(起点)牛皮纸", "每0.1s滑动20") stay readable.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Choosing with the mouse leaves the keys with the text; Tab still reaches the combo.
    combo->setFocusPolicy(Qt::TabFocus);
    return combo;
}

void ReadContent::take_saved_choices() {
    background_combo_->setCurrentText(QStringLiteral("护眼色"));
    const QList<QPair<QComboBox*, const char*>> saved = {{color_combo_, "font_background"},
                                                         {background_combo_, "background_color"},
                                                         {font_combo_, "font"},
                                                         {size_combo_, "font_size"},
                                                         {speed_combo_, "read_speed"}};
    for (const auto& [combo, name] : saved) {
        // A saved text that is no entry leaves the combo where it was.
        const int index = combo->findText(text_setting(key(name)));
        if (index >= 0)
            combo->setCurrentIndex(index);
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, &ReadContent::apply_style);
    }
    auto_button_->setText(text_setting(key("auto_btn")) == AUTO_ON ? AUTO_ON : AUTO_OFF);
    // Read-aloud always starts off in a new window.
    if (aloud_button_)
        aloud_button_->setText(ALOUD_OFF);
    apply_style();
}

void ReadContent::apply_style() {
    const QString font = font_combo_->currentIndex() == 0 ? FONT_PLACEHOLDER_MEANS : font_combo_->currentText();
    const QString size = size_combo_->currentIndex() == 0 ? SIZE_PLACEHOLDER_MEANS : size_combo_->currentText();
    text_view_->setStyleSheet(QStringLiteral("font-family: %1;font-size: %2;color: rgb(%3);background-color: rgb(%4);")
                                  .arg(font, size, value_of(FONT_COLORS, color_combo_->currentText()),
                                       value_of(BACKGROUNDS, background_combo_->currentText())));
}

void ReadContent::show_chapter(const ChapterPage& page) {
    page_ = page;
    setWindowTitle(QStringLiteral("《%1》%2").arg(book_title_, page_.title));
    // The site's markup in its safe form: text elements only, shallow, bounded, naming no resource.
    text_view_->setHtml(safe_markup(page_.text).markup);
    text_view_->verticalScrollBar()->setValue(0);
    last_position_ = 0;
    // A book's ends are the same for every source: no link, nothing to load, and the button says why.
    previous_button_->setToolTip(page_.previous.isEmpty() ? FIRST_CHAPTER_REACHED : QString());
    next_button_->setToolTip(page_.next.isEmpty() ? LAST_CHAPTER_REACHED : QString());
}

// ---- Auto-scroll ------------------------------------------------------------------------------------------------

int ReadContent::speed_interval() const {
    return value_of(SPEEDS, speed_combo_->currentText()).section(QLatin1Char(','), 0, 0).toInt();
}

int ReadContent::speed_step() const {
    return value_of(SPEEDS, speed_combo_->currentText()).section(QLatin1Char(','), 1, 1).toInt();
}

void ReadContent::start_auto_scroll() {
    auto_timer_.start(speed_interval());
    tick_budget_ = TICK_BUDGET;
    auto_flag_ = true;
}

// The timer stops and auto-scroll no longer counts as running; the button keeps the mode.
void ReadContent::halt_auto_scroll() {
    auto_pause_.stop();
    auto_timer_.stop();
    auto_flag_ = false;
}

void ReadContent::auto_read_switch() {
    if (!auto_flag_) {
        auto_button_->setText(AUTO_ON);
        auto_pause_.stop();
        start_auto_scroll();
    } else {
        auto_button_->setText(AUTO_OFF);
        halt_auto_scroll();
    }
}

void ReadContent::auto_scroll_tick() {
    QScrollBar* bar = text_view_->verticalScrollBar();
    if (--tick_budget_ == 0) {
        auto_timer_.stop();
        tick_budget_ = TICK_BUDGET;
        log_line(QStringLiteral("<---自动滑动已达到1000次，自动关闭!"));
    } else if (last_position_ < bar->maximum()) {
        const int position = last_position_ + speed_step();
        bar->setValue(position);
        log_line(QStringLiteral("<---继续滑动：%1，总高度：%2").arg(position).arg(bar->maximum()));
    } else {
        end_auto_scroll();
        log_line(QStringLiteral("--->已滑倒底部，自动关闭!"));
    }
}

// Scrolling that reached the bottom switches the mode off: the button offers to start again instead of claiming a
// scroll that no longer runs.
void ReadContent::end_auto_scroll() {
    tick_budget_ = TICK_BUDGET;
    auto_button_->setText(AUTO_OFF);
    halt_auto_scroll();
}

void ReadContent::page_down() {
    QScrollBar* bar = text_view_->verticalScrollBar();
    log_line(QStringLiteral("<---总高度：%1，滑块高度：%2").arg(bar->maximum()).arg(bar->pageStep()));
    if (bar->value() < bar->maximum())
        bar->setValue(bar->value() + bar->pageStep());
}

// ---- Chapter moves ----------------------------------------------------------------------------------------------

void ReadContent::previous_chapter() {
    log_line(QStringLiteral("点击上一章：%1").arg(page_.previous));
    if (page_.previous.isEmpty()) {
        tell_end_reached(previous_button_);
        return;
    }
    move_to(page_.previous, QStringLiteral("上一章"));
}

void ReadContent::next_chapter() {
    log_line(QStringLiteral("点击下一章：%1").arg(page_.next));
    if (page_.next.isEmpty()) {
        stop_at_last_chapter();
        tell_end_reached(next_button_);
        return;
    }
    move_to(page_.next, QStringLiteral("下一章"));
}

void ReadContent::tell_end_reached(QPushButton* button) {
    QToolTip::showText(button->mapToGlobal(QPoint(0, button->height())), button->toolTip(), button);
}

void ReadContent::stop_at_last_chapter() {
    if (aloud_flag_)
        set_aloud(false);
    if (auto_button_->text() == AUTO_ON) {
        auto_button_->setText(AUTO_OFF);
        halt_auto_scroll();
    }
}

void ReadContent::move_to(const QString& link, const QString& label) {
    halt_auto_scroll();
    if (aloud_flag_)
        stop_speech();
    close_loading();
    loading_ = new ConvertLoad(LOADING_TXT);
    loading_->setAttribute(Qt::WA_DeleteOnClose);
    show_over_window(loading_, this);

    const int generation = ++load_generation_;
    auto* task = new ReadContentThread(ChapterRef{page_.source, link, label}, page_.family);
    connect(task, &ReadContentThread::datas_signal, this, [this, generation](const ChapterPage& page) {
        if (generation == load_generation_)
            chapter_back(page);
    });
    connect(task, &ReadContentThread::error_signal, this, [this, generation](const QString& message) {
        if (generation == load_generation_)
            chapter_error_back(message);
    });
    keep_until_finished(task);
    task->start();
}

void ReadContent::chapter_back(const ChapterPage& page) {
    show_chapter(page);
    const bool scrolls = auto_button_->text() == AUTO_ON;
    if (scrolls)
        auto_pause_.start();
    if (aloud_flag_)
        aloud_pause_.start(scrolls ? 2 * PAUSE_MS : PAUSE_MS);
    close_loading();
    // The keys go back to this window once the busy window is gone.
    activateWindow();
}

// The chapter shown stays. Read-aloud goes off, so its toggle never claims a voice that is silent; one click
// speaks the chapter shown.
void ReadContent::chapter_error_back(const QString& message) {
    close_loading();
    if (aloud_flag_)
        set_aloud(false);
    if (QMessageBox* box = open_message(this, MessageKind::Critical, message))
        box->setObjectName(QStringLiteral("chapter_message"));
}

void ReadContent::close_loading() {
    if (loading_)
        loading_->close();
}

// ---- Read-aloud -------------------------------------------------------------------------------------------------

void ReadContent::aloud_switch() {
    set_aloud(!aloud_flag_);
}

void ReadContent::set_aloud(bool on) {
    if (!aloud_button_)
        return;
    if (on) {
        // Read-aloud in this window silences the window that was reading aloud before.
        if (listening_window() && listening_window() != this)
            listening_window()->set_aloud(false);
        listening_window() = this;
        aloud_button_->setText(ALOUD_ON);
        aloud_flag_ = true;
        request_speech();
    } else {
        stop_speech();
        aloud_button_->setText(ALOUD_OFF);
        aloud_flag_ = false;
        if (listening_window() == this)
            listening_window() = nullptr;
    }
}

void ReadContent::request_speech() {
    if (!aloud_flag_)
        return;
    speech_wanted_ = true;
    start_wanted_speech();
}

// Starts the wanted speech once the newest task of the program has ended: every task's end comes back here for
// every open window. The engine takes the saved rate, volume and voice when the task is made, so no voice is
// speaking while they change.
void ReadContent::start_wanted_speech() {
    if (!speech_wanted_ || !aloud_flag_ || (newest_speech() && !newest_speech()->isFinished()))
        return;
    speech_wanted_ = false;
    auto* task = new ReadAloudThread(QStringLiteral("%1 %2").arg(page_.title, text_view_->toPlainText()));
    task->setObjectName(QStringLiteral("speech_task"));
    connect(task, &ReadAloudThread::flag_signal, this, [this, task] { speech_finished(task); });
    connect(task, &QThread::finished, this, [this, task] { speech_ended(task); });
    // Also when this window is gone by then. finished() comes just before the task counts as finished, hence wait().
    connect(task, &QThread::finished, QCoreApplication::instance(), [task] {
        task->wait();
        for (ReadContent* window : open_windows())
            window->start_wanted_speech();
    });
    speech_ = task;
    newest_speech() = task;
    keep_until_finished(task);
    task->start();
}

void ReadContent::stop_speech() {
    speech_wanted_ = false;
    aloud_pause_.stop();
    if (speech_)
        speech_->stop();
}

// The chapter has been spoken whole: on to the next one. A task that was told to stop (by a move, the toggle or
// closing) may still deliver its end signal; it is not the chapter's end.
void ReadContent::speech_finished(ReadAloudThread* task) {
    if (task != speech_ || task->stop_requested() || !aloud_flag_)
        return;
    next_chapter();
}

// Ended neither at its chapter's end (that moved on and stopped it) nor by a stop: the engine failed.
void ReadContent::speech_ended(ReadAloudThread* task) {
    if (task == speech_ && !task->stop_requested() && aloud_flag_) {
        log_line(QStringLiteral("<---朗读中断，已关闭朗读"));
        set_aloud(false);
    }
}

// The settings reach the next chapter's speech task; the one speaking keeps its values.
void ReadContent::open_aloud_settings() {
    auto* window = new ReadAloud(this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

// ---- Closing ----------------------------------------------------------------------------------------------------

void ReadContent::closeEvent(QCloseEvent* event) {
    if (speech_)
        speech_->stop();
    speech_wanted_ = false;
    aloud_pause_.stop();
    auto_pause_.stop();
    auto_timer_.stop();
    close_loading();
    write_reading_history();
    write_settings();
    QWidget::closeEvent(event);
}

void ReadContent::write_reading_history() {
    const Status recorded = record_reading(ReadRecord::from_chapter(book_title_, page_, today()));
    if (!recorded)
        show_critical(nullptr, QStringLiteral("阅读记录没有保存：") + recorded.error());
}

void ReadContent::write_settings() {
    const Status saved = [this] {
        std::lock_guard lock(settings_lock());
        SettingsStore& store = settings();
        store.set_value(key("width"), width());
        store.set_value(key("height"), height());
        store.set_value(key("font_background"), color_combo_->currentText());
        store.set_value(key("background_color"), background_combo_->currentText());
        store.set_value(key("font"), font_combo_->currentText());
        store.set_value(key("font_size"), size_combo_->currentText());
        store.set_value(key("read_speed"), speed_combo_->currentText());
        store.set_value(key("auto_btn"), auto_button_->text());
        store.set_value(key("slider_btn"), ALOUD_OFF);
        return store.sync();
    }();
    if (!saved)
        show_critical(nullptr, QStringLiteral("设置没有保存：") + saved.error());
}
