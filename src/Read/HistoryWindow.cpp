/*
 * Builds a table window that keeps a record's place in the list apart from the row it is shown in.
 * A derived window calls begin_fill, puts its cells in list order and calls end_fill; the place
 * stored in the first column's cell then travels with the row through sorting. The menu and the
 * double-click both turn a row back into that place and take their actions from add_menu_entries.
 * The window's size is read on construction and written on closing.
 */
#include "Read/HistoryWindow.h"

#include "NorvaneGui/MessageBox.h"
#include "Util/Log.h"
#include "Util/Util.h"
#include "com/Settings.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QTableWidget>
#include <QVBoxLayout>

#include <mutex>

namespace {

// The record's place in the list, kept in the first cell of its row.
constexpr int PLACE_ROLE = Qt::UserRole + 1;

// A whole-number setting, or its default when the stored text is no whole number.
int whole_setting(const QString& key, int fallback) {
    // Text such as "abc" or "9.5" leaves this false and gives the fallback; zero and negative
    // numbers pass through.
    bool whole = false;
    const int value = settings().value_or_template(key).toInt(&whole);
    return whole ? value : fallback;
}

} // namespace

HistoryWindow::HistoryWindow(const QString& title, const QString& size_key, const QStringList& headers, QWidget* parent)
    : QWidget(parent, Qt::Window), size_key_(size_key) {
    // Closing deletes the object, so a window must be created with new, and a pointer kept to it
    // must notice the deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setWindowIcon(QIcon(logo_path()));
    restore_size();

    table_ = new QTableWidget(0, headers.size(), this);
    table_->setObjectName(QStringLiteral("history_table"));
    table_->setHorizontalHeaderLabels(headers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setContextMenuPolicy(Qt::NoContextMenu);
    // Sortable by a header click, but shown in the list's own order (newest first) until the user sorts: a table
    // that switches sorting on sorts by its header's indicator, which starts on the first column.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setSortingEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
}

int HistoryWindow::place_of_row(int row) const {
    const QTableWidgetItem* first = row < 0 ? nullptr : table_->item(row, 0);
    return first ? first->data(PLACE_ROLE).toInt() : -1;
}

// Searches row by row because sorting can put a record anywhere: if place 0 has been sorted to row
// 2, this returns 2 for 0.
int HistoryWindow::row_of_place(int place) const {
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (place_of_row(row) == place)
            return row;
    }
    return -1;
}

bool HistoryWindow::holds_list(const QString& key) {
    return settings().value(key).isValid();
}

bool HistoryWindow::user_sorted() const {
    return table_->horizontalHeader()->sortIndicatorSection() >= 0;
}

// With sorting active, setting a cell in the sorted column moves its row at once, and the record's
// next cells would land in another row. Before the user sorts, the header's section is -1, nothing
// moves, and sorting can stay on.
void HistoryWindow::begin_fill(int rows) {
    if (user_sorted())
        table_->setSortingEnabled(false);
    table_->setRowCount(rows);
}

void HistoryWindow::end_fill() {
    if (user_sorted())
        table_->setSortingEnabled(true); // sorts the new rows the way the user chose
}

// The place doubles as the row number, which holds only during a fill. Column 0 must be filled for
// every row, or place_of_row finds no record there. The table owns the returned item.
QTableWidgetItem* HistoryWindow::put_text(int place, int column, const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    if (column == 0)
        item->setData(PLACE_ROLE, place);
    table_->setItem(place, column, item);
    return item;
}

// Call this once per window: a second call would connect the signals again and make one
// double-click open the row twice.
void HistoryWindow::enable_context_menu() {
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, &HistoryWindow::show_context_menu);
    connect(table_, &QTableWidget::cellDoubleClicked, this, &HistoryWindow::open_row);
}

// A double-click does what the row's menu offers first (open the book, the folder).
void HistoryWindow::open_row(int row) {
    const int place = place_of_row(row);
    if (place < 0)
        return;
    // This menu is never shown; it only collects the actions. The first one is triggered directly,
    // while the menu that owns it still exists.
    QMenu entries;
    add_menu_entries(entries, place);
    const QList<QAction*> actions = entries.actions();
    if (!actions.isEmpty())
        actions.first()->trigger();
}

// The record comes from the current row; the position only decides where the menu appears. popup
// returns at once, so the menu lives on the heap and deletes itself when closed.
void HistoryWindow::show_context_menu(const QPoint& position) {
    const int place = place_of_row(table_->currentRow());
    if (place < 0)
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("history_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    add_menu_entries(*menu, place);
    menu->addSeparator();
    menu->popup(table_->viewport()->mapToGlobal(position));
}

void HistoryWindow::tell(const QString& text) {
    show_critical(this, text);
}

void HistoryWindow::tell_later(const QString& text) {
    open_message(this, MessageKind::Critical, text);
}

void HistoryWindow::tell_unsaved(const QString& error) {
    if (!error.isEmpty())
        tell(QStringLiteral("设置没有保存：") + error);
}

void HistoryWindow::restore_size() {
    resize(whole_setting(size_key_ + QStringLiteral("_width"), 950),
           whole_setting(size_key_ + QStringLiteral("_height"), 300));
}

void HistoryWindow::write_size() {
    // The lock covers both values and the sync, so they are written as a pair, and it is released
    // before a failure is logged.
    const Status saved = [this] {
        std::lock_guard lock(settings_lock());
        settings().set_value(size_key_ + QStringLiteral("_width"), width());
        settings().set_value(size_key_ + QStringLiteral("_height"), height());
        return settings().sync();
    }();
    if (!saved)
        log_line(QStringLiteral("<---窗口大小没有保存：") + saved.error());
}

// A derived window that overrides this must call it, or its size is not kept.
void HistoryWindow::closeEvent(QCloseEvent* event) {
    write_size();
    QWidget::closeEvent(event);
}
