/*
 * Ties the search row, the result table, the menus and the saved settings together. A search or a
 * page move goes through make_fan_out, which starts one numbered set of source threads; their
 * queued signals fill the table, raise the page count and collect failures until the last one ends
 * the search. The keyword, the family's list and the extra parameters of the last search stay in
 * members, because page moves reuse them. Row buttons hand their book to the download controller
 * or the reading launcher. The search button's text doubles as the busy state.
 */
#include "NorvaneGui/MainWindow.h"

#include "NorvaneGui/DownloadController.h"
#include "NorvaneGui/FolderDialog.h"
#include "NorvaneGui/MessageBox.h"
#include "NorvaneGui/OnlineReadingLauncher.h"
#include "NorvaneGui/SourceCheckWindow.h"
#include "NorvaneGui/Table.h"
#include "Read/BookShelf.h"
#include "Read/ReadDownloadHistory.h"
#include "Read/ReadHistory.h"
#include "Threads/SearchThreads.h"
#include "Threads/TaskKeeper.h"
#include "UpOnline/OnlineCheckWidget.h"
#include "Util/Constants.h"
#include "Util/FileFormat.h"
#include "Util/LatestCount.h"
#include "Util/Log.h"
#include "Util/PageMove.h"
#include "Util/Util.h"
#include "com/AppState.h"
#include "com/Settings.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString IDLE_TEXT = QStringLiteral("搜索(enter)");
const QString BUSY_TEXT = QStringLiteral("搜索中...");
const QString DOWNLOAD_LABEL_PART = QStringLiteral("下载书源");

// A whole-number setting, or its default when the stored text is no whole number.
int whole_setting(const QString& key, int fallback) {
    bool whole = false;
    // toInt clears the flag for text such as "45x" or an empty value, and the fallback is used;
    // "450" gives 450.
    const int value = settings().value_or_template(key).toInt(&whole);
    return whole ? value : fallback;
}

// An unknown key gives an empty label, which the search row takes as a sign to leave the first
// family chosen.
QString label_of_key(const QString& key) {
    for (const auto& [data_key, label] : BOOK_SOURCE_DATA()) {
        if (data_key == key)
            return label;
    }
    return {};
}

// The way back from label_of_key. An unknown label falls to the first entry, so the table of
// families must not be empty.
QString key_of_label(const QString& label) {
    for (const auto& [data_key, data_label] : BOOK_SOURCE_DATA()) {
        if (data_label == label)
            return data_key;
    }
    return BOOK_SOURCE_DATA().constFirst().first;
}

QPushButton* row_button(const QString& text, const QString& object_name) {
    auto* button = new QPushButton(text);
    button->setObjectName(object_name);
    button->setDown(true); // the row buttons keep a pressed-down look
    return button;
}

} // namespace

// The order matters: build_search_row needs table_, and restore_file_format needs the actions that
// build_menus collects. build_menus also fills folder_ from the settings before the download
// controller can ask for it.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Quillora%1").arg(VERSION));
    setWindowIcon(QIcon(logo_path()));
    restore_size();

    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    // The table comes first: choosing the saved family in the search row already empties it.
    auto* table_group = new QGroupBox(central);
    table_group->setStyleSheet(QStringLiteral("QGroupBox{border:none}"));
    auto* table_layout = new QVBoxLayout(table_group);
    table_layout->setContentsMargins(0, 0, 0, 0);
    table_ = new Table(table_group);
    table_layout->addWidget(table_);
    trouble_label_ = new QLabel(table_group);
    trouble_label_->setObjectName(QStringLiteral("search_trouble_label"));
    trouble_label_->setWordWrap(true);
    trouble_label_->setStyleSheet(QStringLiteral("color: #a05000;"));
    trouble_label_->hide();
    table_layout->addWidget(trouble_label_);
    auto* search_group = new QGroupBox(central);
    search_group->setStyleSheet(QStringLiteral("QGroupBox{border:none}"));
    auto* search_layout = new QHBoxLayout(search_group);
    search_layout->setContentsMargins(0, 0, 0, 0);
    search_layout->addWidget(build_search_row());
    grid->addWidget(search_group, 0, 0);
    grid->addWidget(table_group, 1, 0);
    setCentralWidget(central);
    connect(table_, &Table::control_signal, this, &MainWindow::page_controller);

    build_menus();
    // The controller gets functions instead of values, so a folder or format chosen later counts
    // for the next download without telling it.
    downloads_ = new DownloadController(
        this, [this] { return folder_; }, [this] { return file_format_; });
    connect(downloads_, &DownloadController::download_path_chosen, this, &MainWindow::set_download_folder);
    reading_ = new OnlineReadingLauncher(this);
    connect(reading_, &OnlineReadingLauncher::read_error, this, &MainWindow::set_search_idle);
    restore_file_format();
}

MainWindow::~MainWindow() = default;

void MainWindow::restore_size() {
    resize(whole_setting(QStringLiteral("main_windows/width"), 1000),
           whole_setting(QStringLiteral("main_windows/height"), 450));
}

QWidget* MainWindow::build_search_row() {
    auto* row_widget = new QWidget;
    auto* row = new QHBoxLayout(row_widget);

    auto* source_label = new QLabel(QStringLiteral("书源:"));
    source_label->setStyleSheet(QStringLiteral("padding-left:95px"));
    source_combo_ = new QComboBox;
    source_combo_->setObjectName(QStringLiteral("source_combo"));
    source_combo_->setStyleSheet(QStringLiteral("height: 25px; width: 80px;"));
    source_label->setBuddy(source_combo_);
    for (const auto& [key, label] : BOOK_SOURCE_DATA())
        source_combo_->addItem(label);
    // Connected before the saved family is chosen, so that choice runs switch_resources just as a
    // choice by the user does.
    connect(source_combo_, &QComboBox::currentTextChanged, this, &MainWindow::switch_resources);
    const QString saved_label =
        label_of_key(settings().value_or_template(QStringLiteral("main_windows/book_source")).toString());
    if (!saved_label.isEmpty())
        source_combo_->setCurrentText(saved_label);

    search_box_ = new QLineEdit;
    search_box_->setObjectName(QStringLiteral("search_box"));
    search_box_->setPlaceholderText(QStringLiteral("请输入小说名或作者名"));
    search_box_->setStyleSheet(QStringLiteral("height: 25px; width: 300px;margin-right:5px;margin-left:10px;"));

    search_button_ = new QPushButton(IDLE_TEXT);
    search_button_->setObjectName(QStringLiteral("search_button"));
    search_button_->setDefault(true);
    search_button_->setStyleSheet(QStringLiteral("height: 25px; width: 100px;margin-right:5px;"));
    connect(search_button_, &QPushButton::clicked, this, &MainWindow::search_thread);
    // A silent site must not hold the window: the running search can be stopped (or replaced by a new keyword).
    stop_button_ = new QPushButton(QStringLiteral("停止"));
    stop_button_->setObjectName(QStringLiteral("stop_search_button"));
    stop_button_->setToolTip(QStringLiteral("停止搜索，已收到的结果保留"));
    stop_button_->setStyleSheet(QStringLiteral("height: 25px; width: 40px;margin-right:5px;"));
    stop_button_->hide();
    connect(stop_button_, &QPushButton::clicked, this, &MainWindow::stop_search);

    chapter_ = settings().value_or_template(QStringLiteral("main_windows/latest_chapter")).toString();
    chapter_field_ = new QLineEdit(chapter_);
    chapter_field_->setObjectName(QStringLiteral("chapter_field"));
    chapter_field_->setPlaceholderText(QStringLiteral("章节"));
    // Only 1 to 50 can be typed: a whole-number validator would let 0 and 99 stand as texts still being typed.
    chapter_field_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(latest_count_pattern()), chapter_field_));
    chapter_field_->setStyleSheet(QStringLiteral("height: 25px; width: 20px;"));
    // chapter_ follows the field from here on; its first value is already the same, as the field
    // was made from it. The row buttons and write_settings read the member, not the field.
    connect(chapter_field_, &QLineEdit::textChanged, this, [this](const QString& text) { chapter_ = text; });

    auto* limit_label = new QLabel(QStringLiteral("章下载(上限50章)"));
    limit_label->setStyleSheet(QStringLiteral("margin-right:95px;"));

    row->addStretch(10);
    row->addWidget(source_label);
    row->addWidget(source_combo_);
    row->addWidget(search_box_);
    row->addWidget(search_button_);
    row->addWidget(stop_button_);
    row->addWidget(new QLabel(QStringLiteral("最新")));
    row->addWidget(chapter_field_);
    row->addWidget(limit_label);
    row->addStretch(10);
    return row_widget;
}

void MainWindow::build_menus() {
    QMenu* path_menu = menuBar()->addMenu(QStringLiteral("下载路径"));
    path_menu->setObjectName(QStringLiteral("download_path_menu"));
    // Made without text first, because set_download_folder writes the path into this action and
    // shows or hides it.
    folder_action_ = path_menu->addAction(QString());
    folder_action_->setObjectName(QStringLiteral("folder_action"));
    set_download_folder(settings().value_or_template(QStringLiteral("main_windows/download_path")).toString());
    QAction* choose = path_menu->addAction(style()->standardIcon(QStyle::SP_DirIcon), QStringLiteral("选择文件夹..."));
    choose->setObjectName(QStringLiteral("choose_folder_action"));
    connect(choose, &QAction::triggered, this, &MainWindow::choose_folder);

    QMenu* format_menu = menuBar()->addMenu(QStringLiteral("文件格式"));
    format_menu->setObjectName(QStringLiteral("file_format_menu"));
    QMenu* txt_menu = format_menu->addMenu(QStringLiteral("txt"));
    // Every format entry goes through here, whichever menu it sits in, and joins format_actions_,
    // the list that check_format walks. An entry left out of that list would keep its check mark
    // when another is chosen.
    const auto add_format = [this](QMenu* menu, const QString& text) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QStringLiteral("format_") + text);
        action->setCheckable(true);
        // triggered comes from the user's choice and not from setChecked, so check_format can
        // change the marks without calling action_checked again.
        connect(action, &QAction::triggered, this, [this, action] { action_checked(action); });
        format_actions_.append(action);
    };
    for (const QString& encoding : txt_format_entries())
        add_format(txt_menu, encoding);
    for (const QString& format : book_format_entries())
        add_format(format_menu, format);

    const QIcon file_icon = style()->standardIcon(QStyle::SP_FileIcon);
    QMenu* function_menu = menuBar()->addMenu(QStringLiteral("功能"));
    function_menu->setObjectName(QStringLiteral("function_menu"));
    connect(function_menu->addAction(file_icon, QStringLiteral("下载历史记录")), &QAction::triggered, this,
            &MainWindow::open_download_history);
    connect(function_menu->addAction(file_icon, QStringLiteral("阅读历史记录")), &QAction::triggered, this,
            &MainWindow::open_read_history);
    connect(function_menu->addAction(file_icon, QStringLiteral("书架")), &QAction::triggered, this,
            &MainWindow::open_book_shelf);
    connect(function_menu->addAction(file_icon, QStringLiteral("书源检测")), &QAction::triggered, this,
            &MainWindow::open_source_check);

    QMenu* about_menu = menuBar()->addMenu(QStringLiteral("关于"));
    about_menu->setObjectName(QStringLiteral("about_menu"));
    connect(about_menu->addAction(style()->standardIcon(QStyle::SP_ArrowUp), QStringLiteral("在线更新")),
            &QAction::triggered, this, &MainWindow::open_online_update);
    QAction* about =
        about_menu->addAction(style()->standardIcon(QStyle::SP_MessageBoxInformation), QStringLiteral("关于Quillora"));
    about->setObjectName(QStringLiteral("about_action"));
    connect(about, &QAction::triggered, this, &MainWindow::show_about);
}

QString MainWindow::about_text() const {
    const QString settings_file = QFileInfo(settings().file_name()).absoluteFilePath();
    // The three texts go in with a single arg call, which does not look for place markers in what
    // it has inserted; a path containing "%3" therefore stays as it is.
    return QStringLiteral("Quillora %1\n网络小说的搜索、下载与阅读。\n\n"
                          "许可：专有软件（LicenseRef-proprietary）\n"
                          "设置与历史记录：%2\n"
                          "下载文件夹：%3")
        .arg(VERSION, QDir::toNativeSeparators(settings_file),
             folder_.isEmpty() ? QStringLiteral("未选择（第一次下载时询问）") : QDir::toNativeSeparators(folder_));
}

void MainWindow::show_about() {
    show_message(this, MessageKind::Information, about_text());
}

// The saved format checks its entry; a saved value that names no known format comes back as txt in UTF-8. The
// checked entry and file_format always agree.
void MainWindow::restore_file_format() {
    const QString saved = settings().value_or_template(QStringLiteral("main_windows/download_file_type")).toString();
    const FormatChoice choice = format_choice_of_saved(saved);
    check_format(choice.entry);
    file_format_ = choice.file_format;
}

// The entries are spread over two menus and have no action group, so this loop is what keeps at
// most one kind of entry checked.
void MainWindow::check_format(const QString& entry_text) {
    for (QAction* action : qAsConst(format_actions_))
        action->setChecked(action->text() == entry_text);
}

void MainWindow::set_download_folder(const QString& folder) {
    folder_ = folder;
    // replace() changes the string it is called on, so the doubling is done on a copy: for
    // "C:/A&B" the menu text is "C:/A&&B" while folder_ keeps the real path.
    QString shown = folder;
    folder_action_->setText(shown.replace(QLatin1Char('&'), QStringLiteral("&&"))); // no mnemonic in a path
    folder_action_->setVisible(!folder.isEmpty());
}

// ---- Menus and search row ----------------------------------------------------------------------------------

void MainWindow::choose_folder() {
    // Cancelling gives an empty text and leaves the present folder in place.
    const QString chosen = ask_download_folder(this, folder_);
    if (chosen.isEmpty())
        return;
    set_download_folder(chosen);
    log_line(QStringLiteral("已选择的保存路径：%1").arg(chosen));
}

void MainWindow::action_checked(QAction* action) {
    // Clicking the entry that is already checked makes Qt uncheck it; setting the marks again
    // restores it.
    check_format(action->text());
    file_format_ = format_of_entry(action->text());
    log_line(QStringLiteral("已选择的文件格式：%1").arg(file_format_));
}

void MainWindow::switch_resources() {
    // Rows and page controls belong to the family they were searched in, so both go when another
    // is chosen.
    table_->clearContent();
    table_->hide_pages();
}

void MainWindow::search_thread() {
    table_->clearContent();
    // Sorting stays off while answers come in; search_button_back or stop_search turns it on
    // again.
    table_->set_sorting(false);
    name_ = search_box_->text();
    if (name_.isEmpty())
        return;
    // Counted in UTF-8 bytes, not characters: one Chinese character is 3 bytes and is refused, two
    // make 6 and pass; "abc" is refused and "abcd" passes.
    if (name_.toUtf8().size() < 4) {
        show_critical(this, QStringLiteral("搜索关键字不得少于4个字节"));
        return;
    }
    set_search_busy();
    const QString family = family_of_label(source_combo_->currentText());
    set_value(family);
    // Points at the family's own list rather than a copy, so the page counts that table_pages_back
    // records are there for the next page move. It has to be set before make_fan_out, which reads
    // through it.
    name_list_ = &name_list_of(family);
    table_->reset_pages();

    // Page 0 stands for a new search; page moves pass the page they want.
    SearchThreads* task = make_fan_out(0);
    // Connected for a new search only. A page move sends the collected parameters along but does
    // not listen for new ones.
    connect(task, &SearchThreads::extend_param_signal, this, &MainWindow::extend_param_back, Qt::QueuedConnection);
    task->start();
}

// A fan-out for the last search's keyword and family; it lives until its threads end, whatever becomes of this
// window. Only the latest fan-out reaches the table: a stopped or replaced one's late answers are dropped.
SearchThreads* MainWindow::make_fan_out(int page) {
    auto* task = new SearchThreads(name_, *name_list_, page, extend_param_);
    // Each fan-out remembers its own number. If number 3 is running and a new keyword starts
    // number 4, the answers of 3 that are still queued find 3 unequal to 4 and are dropped.
    const int number = ++search_number_;
    troubles_.clear();
    waiting_for_.clear();
    // The sources asked in this round. A name leaves the list when its page count or its failure
    // arrives, so what remains at a stop are the sources that have not answered.
    for (const PageCountRow& row : SearchThreads::selected_rows(*name_list_, page))
        waiting_for_.append(row.class_name);
    show_troubles();
    const auto latest = [this, number] { return number == search_number_; };
    // All four connections are queued with the window as receiver: the comparison with
    // search_number_ then runs in the window's thread at delivery, and nothing is delivered once
    // the window is gone.
    connect(
        task, &SearchThreads::datas_signal, this,
        [this, latest](const SearchHits& hits) {
            if (latest())
                table_datas_back(hits);
        },
        Qt::QueuedConnection);
    connect(
        task, &SearchThreads::pages_signal, this,
        [this, latest](const QString& message) {
            if (!latest())
                return;
            // In "ZhaiNan_5" the last underscore is at 7, so left(7) is "ZhaiNan". Searching from
            // the end keeps names that contain an underscore whole.
            waiting_for_.removeAll(message.left(message.lastIndexOf(QLatin1Char('_'))));
            table_pages_back(message);
        },
        Qt::QueuedConnection);
    connect(
        task, &SearchThreads::trouble_signal, this,
        [this, latest](const QString& class_name, const QString& reason) {
            if (latest())
                source_trouble_back(class_name, reason);
        },
        Qt::QueuedConnection);
    connect(
        task, &SearchThreads::search_button_signal, this,
        [this, latest](bool finished) {
            if (latest())
                search_button_back(finished);
        },
        Qt::QueuedConnection);
    // Handed over before the caller starts it. The task has no parent, so closing the window does
    // not delete it while threads run.
    keep_until_finished(task);
    return task;
}

void MainWindow::stop_search() {
    // Does nothing unless a search or page move is under way, which the button's text tells.
    if (search_button_->text() != BUSY_TEXT)
        return;
    // Raising the number without starting a fan-out leaves no fan-out as the latest, so later
    // answers are dropped. The threads themselves are not interrupted here.
    ++search_number_;
    log_line(QStringLiteral("--->停止搜索：%1").arg(name_));
    set_search_idle();
    // The stopped fan-out's own end signal no longer gets through, so the closing steps of
    // search_button_back are done here, without its message about an empty result.
    table_->set_sorting(true);
    table_->table()->hideColumn(Table::KEY_COLUMN);
    show_troubles(true);
}

namespace {

// A class name that is not in the table is shown as it is.
QString display_name_of(const QString& class_name) {
    for (const auto& [display, name] : websites_table()) {
        if (name == class_name)
            return display;
    }
    return class_name;
}

} // namespace

void MainWindow::source_trouble_back(const QString& class_name, const QString& reason) {
    // A source that failed has answered, so a later stop must not list it as silent too.
    waiting_for_.removeAll(class_name);
    troubles_.append(QStringLiteral("%1（%2）").arg(display_name_of(class_name), reason));
    show_troubles();
}

// Rebuilds the whole label from the two lists each time. With stopped set it begins with the stop
// notice and the sources still awaited; failures follow in either case. With nothing to say the
// label is hidden, which is how make_fan_out clears it for a new round.
void MainWindow::show_troubles(bool stopped) {
    QStringList lines;
    if (stopped) {
        QStringList silent;
        for (const QString& class_name : qAsConst(waiting_for_))
            silent.append(display_name_of(class_name));
        lines.append(silent.isEmpty()
                         ? QStringLiteral("已停止搜索。")
                         : QStringLiteral("已停止搜索，没有回答的书源：%1。").arg(silent.join(QStringLiteral("、"))));
    }
    if (!troubles_.isEmpty())
        lines.append(QStringLiteral("没有搜索成功的书源：%1").arg(troubles_.join(QStringLiteral("、"))));
    trouble_label_->setText(lines.join(QLatin1Char(' ')));
    trouble_label_->setVisible(!lines.isEmpty());
}

void MainWindow::msg_back(const QString& text) {
    // The busy window of a book that is loading, if one is open.
    if (ConvertLoad* loading = reading_->loading())
        loading->close();
    // The search row is released before the message appears, so it is not left in its busy state
    // while the box is open.
    set_search_idle();
    show_critical(this, text);
}

void MainWindow::set_search_idle() {
    search_button_->setEnabled(true);
    // stop_search and keyPressEvent compare the button's text with the same two constants, so a
    // changed text here or in set_search_busy must come from them.
    search_button_->setText(IDLE_TEXT);
    stop_button_->hide();
}

void MainWindow::set_search_busy() {
    search_button_->setEnabled(false);
    search_button_->setText(BUSY_TEXT);
    stop_button_->show();
}

// ---- Results of a search fan-out ---------------------------------------------------------------------------

void MainWindow::table_datas_back(const SearchHits& hits) {
    std::lock_guard<std::mutex> guard(lock_);
    QTableWidget* grid = table_->table();
    // Rows must not move while their cells are filled; a batch of an older search may arrive after sorting is on.
    const bool sorting = grid->isSortingEnabled();
    grid->setSortingEnabled(false);
    // Each batch is added below the rows already there: with 20 rows present, 15 hits fill rows 20
    // to 34.
    const int first = grid->rowCount();
    grid->setRowCount(first + hits.size());
    // Table is told the same total as its grid, because search_button_back asks Table whether
    // anything was found.
    table_->set_row_count(first + hits.size());
    const bool download_family = source_combo_->currentText().contains(DOWNLOAD_LABEL_PART);
    for (int i = 0; i < hits.size(); ++i) {
        const SearchHit& hit = hits.at(i);
        const BookRef book = BookRef::from_hit(hit);
        table_->set_hit(first + i, hit);
        QList<QPushButton*> read_buttons;
        // A source that can be read online gets all three buttons in any family. One listed in
        // NO_READING has no reading button, and gets the whole-book button only in a download
        // family; otherwise just the newest chapters remain.
        if (!NO_READING().contains(hit.source))
            read_buttons.append(read_button_for_row(book));
        QList<QPushButton*> download_buttons;
        // Reading sources save a whole book too, chapter by chapter.
        if (download_family || !NO_READING().contains(hit.source))
            download_buttons.append(download_button_for_row(book));
        download_buttons.append(latest_button_for_row(book));
        table_->set_buttons(first + i, read_buttons, download_buttons);
    }
    // Put back as it was found, not simply turned on: during a search it was off and has to stay
    // off for the next batch.
    grid->setSortingEnabled(sorting);
    grid->viewport()->update();
}

void MainWindow::table_pages_back(const QString& message) {
    const int total = table_->showTotalPage();
    const int cut = message.lastIndexOf(QLatin1Char('_'));
    bool whole = false;
    const int pages = message.mid(cut + 1).toInt(&whole);
    // Both tests are needed: without an underscore cut is -1 and mid(0) takes the whole message,
    // so a bare "5" would pass as a number with no source name.
    if (cut < 0 || !whole) {
        log_line(QStringLiteral("<---页数消息无法识别：%1").arg(message));
        return;
    }
    // Recorded even when the pager does not change, since make_fan_out uses this list to select
    // the sources for a given page.
    if (name_list_)
        set_page_count(*name_list_, message.left(cut), pages);
    // The pager follows the source with the most pages: at a total of 5, an answer of 3 changes
    // nothing and one of 8 raises it.
    if (pages > total)
        table_->setPageController(pages);
}

void MainWindow::extend_param_back(const ExtendParam& extras) {
    // Merged key by key: a new value replaces the old one of the same source, and the other
    // sources keep theirs.
    for (auto it = extras.constBegin(); it != extras.constEnd(); ++it)
        extend_param_.insert(it.key(), it.value());
}

void MainWindow::search_button_back(bool finished) {
    Q_UNUSED(finished)
    set_search_idle();
    if (table_->rowCount() == 0)
        msg_back(QStringLiteral("抱歉，搜索没有结果！"));
    // No further rows are expected from this round, so they may now be moved by sorting.
    table_->set_sorting(true);
    table_->table()->hideColumn(Table::KEY_COLUMN);
}

void MainWindow::page_controller(const QStringList& request) {
    set_search_busy();
    // value() gives an empty text when the request is shorter than two entries, so a short list
    // does not fail here.
    const QString kind = request.value(0);
    const QString text = request.value(1);
    const PageMove move = plan_page_move(kind, text, table_->showTotalPage());
    // name_list_ is null until the first search has set it, and make_fan_out would read through
    // it. Either refusal ends in msg_back, which undoes the busy state set above.
    if (move.refused() || !name_list_) {
        msg_back(move.refused() ? move.refusal : QStringLiteral("跳转页码超出范围"));
        return;
    }
    table_->clearContent();
    table_->set_sorting(false);
    // For a jump the page is shown as the user typed it, for the other moves as the number worked
    // out.
    table_->set_current_page(kind == QLatin1String("confirm") ? text : QString::number(move.target));
    // Searches again with the stored keyword, whatever the search box says by now.
    make_fan_out(move.target)->start();
}

// ---- Row buttons -------------------------------------------------------------------------------------------

QPushButton* MainWindow::read_button_for_row(const BookRef& book) {
    QPushButton* button = row_button(QStringLiteral("在线"), QStringLiteral("read_button"));
    // The book is captured by value, so the button keeps its own book however the rows are sorted
    // later.
    connect(button, &QPushButton::clicked, this, [this, book] { read_button_clicked(book); });
    return button;
}

QPushButton* MainWindow::download_button_for_row(const BookRef& book) {
    QPushButton* button = row_button(QStringLiteral("全文"), QStringLiteral("download_button"));
    connect(button, &QPushButton::clicked, this, [this, book] { download_button_clicked(book); });
    return button;
}

QPushButton* MainWindow::latest_button_for_row(const BookRef& book) {
    QPushButton* button = row_button(QStringLiteral("最新章节"), QStringLiteral("latest_button"));
    // The count as typed when the button is clicked, not when the row was made.
    connect(button, &QPushButton::clicked, this, [this, book] { latest_download_button_clicked(book, chapter_); });
    return button;
}

void MainWindow::read_button_clicked(const BookRef& book) {
    reading_->read_button_clicked(book);
}

void MainWindow::download_button_clicked(const BookRef& book) {
    downloads_->download_button_clicked(book);
}

void MainWindow::latest_download_button_clicked(const BookRef& book, const QString& chapter) {
    downloads_->latest_download_button_clicked(book, chapter);
}

// ---- Windows of the menus ----------------------------------------------------------------------------------
// The history windows, the bookshelf and the update check: each is a window of its own that deletes itself when
// closed.

void MainWindow::open_download_history() {
    (new ReadDownloadHistory)->show();
}

void MainWindow::open_read_history() {
    (new ReadHistory)->show();
}

void MainWindow::open_book_shelf() {
    (new BookShelf)->show();
}

void MainWindow::open_online_update() {
    auto* window = new OnlineCheckWidget();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

// One check window at a time: the entry brings an open one to the front.
void MainWindow::open_source_check() {
    // Found as a child of this window, which is why it is created with this window as its parent;
    // without that each call would open another one.
    SourceCheckWindow* window = findChild<SourceCheckWindow*>();
    if (window == nullptr)
        window = new SourceCheckWindow(this);
    window->show();
    // show() alone does not bring a window that is already visible to the front.
    window->raise();
    window->activateWindow();
}

// ---- Keyboard and closing ----------------------------------------------------------------------------------

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Other keys, the keypad's Key_Enter among them, go to the base class.
    if (event->key() != Qt::Key_Return) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    // While a search runs, Return with another keyword replaces it; the same keyword starts nothing.
    if (search_button_->text() == IDLE_TEXT || search_box_->text() != name_)
        search_thread();
    event->accept();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Saved on closing, while the widgets still hold the size, family and count to be written. A
    // failure is reported but does not keep the window open.
    write_settings();
    QMainWindow::closeEvent(event);
}

void MainWindow::write_settings() {
    // One lock covers all the values and the sync, so no other holder of the lock comes between
    // them; the lambda ends its scope before the result is looked at.
    const Status saved = [this] {
        std::lock_guard lock(settings_lock());
        SettingsStore& store = settings();
        store.set_value(QStringLiteral("main_windows/width"), width());
        store.set_value(QStringLiteral("main_windows/height"), height());
        store.set_value(QStringLiteral("main_windows/download_path"), folder_);
        store.set_value(QStringLiteral("main_windows/latest_chapter"), chapter_);
        store.set_value(QStringLiteral("main_windows/download_file_type"), file_format_);
        // The family is stored by key, not by its label; build_search_row turns the key back into
        // a label at the next start.
        store.set_value(QStringLiteral("main_windows/book_source"), key_of_label(source_combo_->currentText()));
        return store.sync();
    }();
    // Told after the lock is let go: the box waits for the user while download tasks may still record.
    if (!saved)
        show_critical(this, QStringLiteral("设置没有保存：") + saved.error());
}
