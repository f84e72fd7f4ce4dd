/*
 * Runs checks of book sources and turns their verdicts into table rows. start_check() resets the
 * counters, raises generation_ and starts a SourceCheck, whose queued signals lead to
 * add_verdict() for a verdict and to finish_check() at the end. Both paths compare the generation
 * they captured with the current one, so an older run cannot mix into a newer table.
 * show_summary() rebuilds its line from the shared counters and the row count, so these must be up
 * to date before it is called.
 */
#include "NorvaneGui/SourceCheckWindow.h"

#include "Adapter/Http.h"
#include "Threads/TaskKeeper.h"
#include "com/Records.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

const QString kCheckText = QStringLiteral("重新检测");
const QString kRunningText = QStringLiteral("检测中…");

// Any family other than ONLINE_SOURCE gets the download label.
QString family_label(const QString& family) {
    return family == ONLINE_SOURCE ? QStringLiteral("阅读书源") : QStringLiteral("下载书源");
}

// Green for a working source, amber for no hits or an address not set, red for every other kind.
// works() is asked first, so it wins over the kind.
QColor verdict_colour(const SourceVerdict& verdict) {
    if (verdict.works())
        return QColor(0x1b, 0x7f, 0x3b);
    if (verdict.kind == SourceVerdict::Kind::NoHits || verdict.kind == SourceVerdict::Kind::AddressNotSet)
        return QColor(0x9a, 0x6a, 0x00);
    return QColor(0xb0, 0x20, 0x20);
}

QTableWidgetItem* text_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// A cell that shows its text and sorts by its number.
class NumberItem : public QTableWidgetItem {
public:
    // The number is kept under Qt::UserRole, apart from the text, so the text may be blank or
    // formatted while the order stays numeric.
    NumberItem(const QString& text, double number) : QTableWidgetItem(text) {
        setData(Qt::UserRole, number);
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // Compares numbers because text order would put "10" before "9". A cell with nothing under
    // Qt::UserRole counts as 0.
    bool operator<(const QTableWidgetItem& other) const override {
        return data(Qt::UserRole).toDouble() < other.data(Qt::UserRole).toDouble();
    }
};

// The hit count where it means something: for a working source and for one that found nothing.
QString hits_text(const SourceVerdict& verdict) {
    const bool counted = verdict.works() || verdict.kind == SourceVerdict::Kind::NoHits;
    return counted ? QString::number(verdict.hits) : QString();
}

QString proxy_words() {
    const ProxyUse proxy = proxy_in_use();
    return proxy.used() ? QStringLiteral("代理：%1（%2）").arg(proxy.address, proxy.origin)
                        : QStringLiteral("代理：无（直接连接）");
}

} // namespace

SourceCheckWindow::SourceCheckWindow(QWidget* parent, int time_out_seconds)
    : QWidget(parent, Qt::Window), time_out_seconds_(time_out_seconds) {
    setObjectName(QStringLiteral("source_check_window"));
    setWindowTitle(QStringLiteral("书源检测"));
    // The window deletes itself when closed, so whoever opened it must not use a bare pointer to
    // it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(960, 560);

    table_ = new QTableWidget(0, COLUMN_COUNT, this);
    table_->setObjectName(QStringLiteral("verdict_table"));
    table_->setHorizontalHeaderLabels({QStringLiteral("书源"), QStringLiteral("类名"), QStringLiteral("类型"),
                                       QStringLiteral("结果"), QStringLiteral("结果数"), QStringLiteral("耗时(秒)"),
                                       QStringLiteral("详情")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 10);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Rows stay in the order their verdicts arrive (fastest first) until a heading is clicked.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setSortingEnabled(true);

    summary_label_ = new QLabel(this);
    summary_label_->setObjectName(QStringLiteral("summary_label"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(build_controls());
    layout->addWidget(summary_label_);
    layout->addWidget(table_);
    // The first check starts by itself. This has to come last, since start_check() uses the
    // controls, the summary label and the table.
    start_check();
}

SourceCheckWindow::~SourceCheckWindow() = default;

QWidget* SourceCheckWindow::build_controls() {
    auto* controls = new QWidget(this);
    probe_edit_ = new QLineEdit(probe_name(), controls);
    probe_edit_->setObjectName(QStringLiteral("probe_edit"));
    family_combo_ = new QComboBox(controls);
    family_combo_->setObjectName(QStringLiteral("family_combo"));
    // The item data, not the label, is what start_check() passes to sources_of_family(), so a
    // label can be reworded without changing which sources are checked.
    family_combo_->addItem(QStringLiteral("全部书源"), QString());
    family_combo_->addItem(QStringLiteral("下载书源"), DOWN_SOURCE);
    family_combo_->addItem(QStringLiteral("阅读书源"), ONLINE_SOURCE);
    check_button_ = new QPushButton(kCheckText, controls);
    check_button_->setObjectName(QStringLiteral("check_button"));
    connect(check_button_, &QPushButton::clicked, this, &SourceCheckWindow::start_check);
    // Disabling the button does not stop the Return key in the field, so running_ is tested here
    // as well.
    connect(probe_edit_, &QLineEdit::returnPressed, this, [this] {
        if (!running_)
            start_check();
    });

    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("检测书名："), controls));
    row->addWidget(probe_edit_, 1);
    row->addWidget(family_combo_);
    row->addWidget(check_button_);
    return controls;
}

void SourceCheckWindow::start_check() {
    // A field that is empty or holds only spaces falls back to probe_name(); the field itself is
    // not rewritten.
    const QString probe = probe_edit_->text().trimmed().isEmpty() ? probe_name() : probe_edit_->text().trimmed();
    const CheckedSources sources = sources_of_family(family_combo_->currentData().toString());
    // This slot is public and may be called while a check is running. If that check has number 1,
    // this makes it 2, and a verdict of check 1 still in the queue fails the comparison below.
    ++generation_;
    table_->setRowCount(0);
    running_ = true;
    expected_ = sources.size();
    working_ = 0;
    // -1 means that no total time is known yet, and show_summary() leaves it out until
    // finish_check() sets it.
    elapsed_ms_ = -1;
    check_button_->setEnabled(false);
    check_button_->setText(kRunningText);
    show_summary();

    // The check outlives this window when it is closed early; its verdicts then go nowhere.
    auto* check = new SourceCheck(sources, probe, time_out_seconds_);
    // A copy for the lambdas: they must keep the number of this run while generation_ moves on.
    const int generation = generation_;
    // With the window as context object, Qt drops the connection when the window is destroyed. The
    // queued type runs the lambda in the window's thread, whichever thread emits, as widgets may
    // only be touched there.
    connect(
        check, &SourceCheck::verdict_signal, this,
        [this, generation](const SourceVerdict& verdict) {
            if (generation == generation_)
                add_verdict(verdict);
        },
        Qt::QueuedConnection);
    connect(
        check, &SourceCheck::check_finished, this,
        [this, generation](qint64 elapsed_ms) {
            if (generation == generation_)
                finish_check(elapsed_ms);
        },
        Qt::QueuedConnection);
    keep_until_finished(check);
    check->start();
}

void SourceCheckWindow::add_verdict(const SourceVerdict& verdict) {
    // Rows go in unsorted, so each lands whole in the row made for it; the table sorts again afterwards.
    table_->setSortingEnabled(false);
    const int row = table_->rowCount();
    table_->insertRow(row);
    table_->setItem(row, NAME_COLUMN, text_item(verdict.display_name));
    table_->setItem(row, CLASS_COLUMN, text_item(verdict.class_name));
    table_->setItem(row, FAMILY_COLUMN, text_item(family_label(verdict.family)));
    QTableWidgetItem* verdict_cell = text_item(verdict.verdict_text());
    verdict_cell->setForeground(QBrush(verdict_colour(verdict)));
    table_->setItem(row, VERDICT_COLUMN, verdict_cell);
    // The count is stored even where hits_text() leaves the cell blank, so those rows still have a
    // place in the order.
    table_->setItem(row, HITS_COLUMN, new NumberItem(hits_text(verdict), verdict.hits));
    // Sorts by the milliseconds, not by the seconds as written in the text.
    table_->setItem(row, SECONDS_COLUMN,
                    new NumberItem(verdict.seconds_text(), static_cast<double>(verdict.elapsed_ms)));
    // The cell holds at most 200 characters; the tip carries the whole text.
    QTableWidgetItem* detail = text_item(verdict.detail.left(200));
    detail->setToolTip(Qt::convertFromPlainText(verdict.detail)); // the site's own words, never markup
    table_->setItem(row, DETAIL_COLUMN, detail);
    table_->setSortingEnabled(true);
    working_ += verdict.works();
    show_summary();
}

// running_ is cleared nowhere else, so until the current check reports its end the button stays
// disabled and Return does nothing.
void SourceCheckWindow::finish_check(qint64 elapsed_ms) {
    running_ = false;
    elapsed_ms_ = elapsed_ms;
    check_button_->setEnabled(true);
    check_button_->setText(kCheckText);
    show_summary();
}

void SourceCheckWindow::show_summary() {
    // The row count doubles as the number of sources checked, because each accepted verdict adds
    // exactly one row.
    QString text = QStringLiteral("%1　已检测 %2/%3，可用 %4")
                       .arg(proxy_words())
                       .arg(table_->rowCount())
                       .arg(expected_)
                       .arg(working_);
    // 12340 ms is written as 12.34 seconds. A time of 0 is shown too; only the -1 of a running
    // check is not.
    if (elapsed_ms_ >= 0)
        text +=
            QStringLiteral("，总耗时 %1 秒").arg(QString::number(static_cast<double>(elapsed_ms_) / 1000.0, 'f', 2));
    summary_label_->setText(text);
}
