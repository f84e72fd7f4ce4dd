/*
 * Shows one page of search hits in a sortable table and reports clicks on the page controls
 * through control_signal, leaving the actual change of page to the receiver. The constructor
 * builds only the table; the first setPageController() adds the row of controls, and later calls
 * change just its total. The control pointers are set in build_page_controls() and cleared
 * together in hide_pages(), so one null test speaks for the whole row. Rows have to exist before
 * set_hit() and set_buttons() fill them, with sorting switched off meanwhile.
 */
#include "NorvaneGui/Table.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// One heading for each Column value in the same order, so a new column needs its text at the
// matching place.
const QStringList& headers() {
    static const QStringList texts = {
        QStringLiteral("主键"), QStringLiteral("书源"), QStringLiteral("文章名称"), QStringLiteral("最新章节"),
        QStringLiteral("作者"), QStringLiteral("大小"), QStringLiteral("更新时间"), QStringLiteral("状态"),
        QStringLiteral("阅读"), QStringLiteral("下载"),
    };
    return texts;
}

// Starting widths of the columns a user may resize; the title takes what is left.
constexpr int SOURCE_COLUMN_WIDTH = 80;
constexpr int LATEST_COLUMN_WIDTH = 150;
constexpr int AUTHOR_COLUMN_WIDTH = 80;
constexpr int SIZE_COLUMN_WIDTH = 75;
constexpr int UPDATE_TIME_COLUMN_WIDTH = 145;
constexpr int STATUS_COLUMN_WIDTH = 50;
constexpr int READ_COLUMN_WIDTH = 66;
constexpr int DOWNLOAD_COLUMN_WIDTH = 146;
// Tall enough for a row button inside its cell margins.
constexpr int ROW_HEIGHT = 34;

QString row_count_text(int rows) {
    return QStringLiteral("本页%1条").arg(rows);
}

QString total_text(int total) {
    return QStringLiteral("共%1页").arg(total);
}

// The layout makes the buttons children of the cell, so they are deleted with it. The cell starts
// without a parent and is taken over by the table in setCellWidget().
QWidget* button_cell(const QList<QPushButton*>& buttons) {
    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(5, 2, 5, 2);
    layout->setAlignment(Qt::AlignCenter); // a wide column leaves room around the buttons, not in them
    for (QPushButton* button : buttons) {
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        layout->addWidget(button);
    }
    return cell;
}

} // namespace

Table::Table(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("results"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // table_ is null until this has run, so it must come before the table is added to the layout.
    build_table();
    layout->addWidget(table_);
    resize(620, 400);
}

void Table::build_table() {
    table_ = new QTableWidget(0, COLUMN_COUNT, this);
    table_->setObjectName(QStringLiteral("results_table"));
    table_->setHorizontalHeaderLabels(headers());
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = table_->horizontalHeader();
    header->setStretchLastSection(true);
    header->setSectionResizeMode(TITLE_COLUMN, QHeaderView::Stretch);
    // The title is missing here because it stretches, and the key column because it is hidden.
    const QList<QPair<int, int>> widths = {
        {SOURCE_COLUMN, SOURCE_COLUMN_WIDTH},
        {LATEST_COLUMN, LATEST_COLUMN_WIDTH},
        {AUTHOR_COLUMN, AUTHOR_COLUMN_WIDTH},
        {SIZE_COLUMN, SIZE_COLUMN_WIDTH},
        {UPDATE_TIME_COLUMN, UPDATE_TIME_COLUMN_WIDTH},
        {STATUS_COLUMN, STATUS_COLUMN_WIDTH},
        {READ_COLUMN, READ_COLUMN_WIDTH},
        {DOWNLOAD_COLUMN, DOWNLOAD_COLUMN_WIDTH},
    };
    for (const auto& [column, width] : widths)
        table_->setColumnWidth(column, width);
    table_->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    table_->verticalHeader()->hide(); // row numbers would change meaning with every sort
    // No column is sorted until the user picks a header, so switching sorting on keeps the rows in arrival order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setSortingEnabled(true);
    // Hidden but still filled by set_hit(), so a row keeps its book URL when sorting moves it.
    table_->hideColumn(KEY_COLUMN);
}

int Table::rowCount() const {
    return table_->rowCount();
}

// The list follows the Column order from KEY_COLUMN (0) to STATUS_COLUMN (7), because the index in
// it is used as the column; the two must change together. With sorting on, filling the sorted
// column can move the row at once, and the remaining fields would land in a different one.
void Table::set_hit(int row, const SearchHit& hit) {
    const QStringList fields = {hit.book_url, hit.source, hit.title,       hit.latest_chapter,
                                hit.author,   hit.size,   hit.update_time, hit.status};
    for (int column = 0; column < fields.size(); ++column) {
        auto* item = new QTableWidgetItem(fields.at(column));
        item->setTextAlignment(Qt::AlignCenter);
        // Long titles and chapter names are elided in their cells. A site's text is shown as it stands: a tip that
        // looked like markup would be rendered as such.
        item->setToolTip(Qt::convertFromPlainText(fields.at(column)));
        table_->setItem(row, column, item);
    }
}

// A second call for the same row replaces both cells, and the buttons in the old ones go with
// them.
void Table::set_buttons(int row, const QList<QPushButton*>& read_buttons, const QList<QPushButton*>& download_buttons) {
    table_->setCellWidget(row, READ_COLUMN, button_cell(read_buttons));
    table_->setCellWidget(row, DOWNLOAD_COLUMN, button_cell(download_buttons));
}

void Table::clearContent() {
    // Drops the items and the button cells but keeps the headings and the column widths.
    table_->setRowCount(0);
    set_row_count(0);
}

void Table::set_row_count(int rows) {
    // The label belongs to the page controls. A count set before they exist is lost, since new
    // controls start at 0, so setPageController() has to come first.
    if (row_count_label_)
        row_count_label_->setText(row_count_text(rows));
}

void Table::set_sorting(bool on) {
    table_->setSortingEnabled(on);
}

void Table::setPageController(int total) {
    // The current page stays as it is when only the total changes.
    if (controls_)
        total_label_->setText(total_text(total));
    else
        build_page_controls(total);
}

// controls_ must exist already, as it becomes the button's parent. The page is read at the moment
// of the click, not when the button is made: with "3" showing, the next button sends ["next",
// "3"].
QPushButton* Table::control_button(const QString& text, const QString& object_name, const QString& kind) {
    auto* button = new QPushButton(text, controls_);
    button->setObjectName(object_name);
    connect(button, &QPushButton::clicked, this, [this, kind] {
        Q_EMIT control_signal({kind, current_page_label_->text()});
    });
    return button;
}

void Table::build_page_controls(int total) {
    controls_ = new QWidget(this);
    controls_->setObjectName(QStringLiteral("page_controls"));
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(0, 6, 0, 0);

    row_count_label_ = new QLabel(row_count_text(0), controls_);
    row_count_label_->setObjectName(QStringLiteral("row_count_label"));
    current_page_label_ = new QLabel(QStringLiteral("1"), controls_);
    current_page_label_->setObjectName(QStringLiteral("current_page_label"));
    total_label_ = new QLabel(total_text(total), controls_);
    total_label_->setObjectName(QStringLiteral("total_page_label"));
    jump_field_ = new QLineEdit(controls_);
    jump_field_->setObjectName(QStringLiteral("jump_field"));
    jump_field_->setFixedWidth(50);
    auto* confirm = new QPushButton(QStringLiteral("确定"), controls_);
    confirm->setObjectName(QStringLiteral("confirm_button"));
    // The jump text is sent just as typed, so the receiver has to deal with an empty field or one
    // that holds no number.
    connect(confirm, &QPushButton::clicked, this, [this] {
        Q_EMIT control_signal({QStringLiteral("confirm"), jump_field_->text()});
    });

    row->addStretch(1);
    row->addWidget(row_count_label_);
    row->addWidget(control_button(QStringLiteral("首页"), QStringLiteral("home_button"), QStringLiteral("home")));
    row->addWidget(control_button(QStringLiteral("<上一页"), QStringLiteral("pre_button"), QStringLiteral("pre")));
    row->addWidget(current_page_label_);
    row->addWidget(control_button(QStringLiteral("下一页>"), QStringLiteral("next_button"), QStringLiteral("next")));
    row->addWidget(control_button(QStringLiteral("尾页"), QStringLiteral("final_button"), QStringLiteral("final")));
    row->addWidget(total_label_);
    row->addWidget(new QLabel(QStringLiteral("跳到"), controls_));
    row->addWidget(jump_field_);
    row->addWidget(new QLabel(QStringLiteral("页"), controls_));
    row->addWidget(confirm);
    row->addStretch(1);

    // This is the vertical layout from the constructor, so the controls land below the table.
    layout()->addWidget(controls_);
}

void Table::hide_pages() {
    if (!controls_)
        return;
    // A control's own click may be on the stack (a box shown by its handler), so the row goes later; it leaves the
    // table at once.
    controls_->hide();
    controls_->setParent(nullptr);
    controls_->deleteLater();
    // Cleared now although the deletion comes later, so that setPageController() can build a new
    // row straight away and the null tests in the other methods hold.
    controls_ = nullptr;
    row_count_label_ = nullptr;
    current_page_label_ = nullptr;
    total_label_ = nullptr;
    jump_field_ = nullptr;
}

int Table::showTotalPage() const {
    if (!total_label_)
        return 0;
    const QString text = total_label_->text();
    bool whole = false;
    // Cuts one character from each end: "共12页" has four, so mid(1, 2) gives "12". This relies on
    // total_text() putting exactly one character on either side of the number. Text that is no
    // whole number counts as 0.
    const int total = text.mid(1, text.size() - 2).toInt(&whole);
    return whole ? total : 0;
}

QString Table::current_page() const {
    return current_page_label_ ? current_page_label_->text() : QString();
}

void Table::set_current_page(const QString& page) {
    if (current_page_label_)
        current_page_label_->setText(page);
}

// Only the page and the total go back; the row count and the jump text stay as they are.
void Table::reset_pages() {
    if (!controls_)
        return;
    current_page_label_->setText(QStringLiteral("1"));
    total_label_->setText(total_text(0));
}
