#include "Read/ReadOnline.h"

#include "Adapter/SafeMarkup.h"
#include "NorvaneGui/MessageBox.h"
#include "NorvaneGui/WindowPlacement.h"
#include "Read/ReadContent.h"
#include "Threads/PictureThread.h"
#include "Threads/ReadContentThread.h"
#include "Threads/TaskKeeper.h"
#include "Util/Constants.h"
#include "Util/Log.h"
#include "Util/Util.h"
#include "com/Histories.h"
#include "com/Settings.h"

#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include <mutex>

namespace {

const QString WIDTH_KEY = QStringLiteral("choose_chapter_windows/width");
const QString HEIGHT_KEY = QStringLiteral("choose_chapter_windows/height");
constexpr int CHAPTERS_PER_ROW = 3;

int whole_setting(const QString& key, int fallback) {
    bool whole = false;
    const int value = settings().value_or_template(key).toInt(&whole);
    return whole && value > 0 ? value : fallback;
}

QLabel* plain_label(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

ReadOnline::ReadOnline(const BookInfo& info, QWidget* parent) : QWidget(parent), info_(info) {
    setObjectName(QStringLiteral("read_online"));
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("《%1》在线阅读").arg(info_.title));
    setWindowIcon(QIcon(logo_path()));
    resize(whole_setting(WIDTH_KEY, 800), whole_setting(HEIGHT_KEY, 500));

    auto* layout = new QGridLayout(this);
    layout->addWidget(build_information(), 0, 0);
    layout->addWidget(build_chapter_list(), 1, 0);
    // The chapter list takes the height the information leaves.
    layout->setRowStretch(1, 1);
}

QWidget* ReadOnline::build_information() {
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("information"));
    group->setStyleSheet(QStringLiteral("QGroupBox{border:none}"));
    // Right to left: the information column first, so the cover stands at the left.
    auto* row = new QBoxLayout(QBoxLayout::RightToLeft, group);

    auto* column = new QVBoxLayout;
    QLabel* title = plain_label(QStringLiteral("title"), info_.title, group);
    QFont title_font = title->font();
    title_font.setPointSize(18);
    title_font.setWeight(75);
    title->setFont(title_font);
    column->addWidget(title);
    column->addWidget(plain_label(QStringLiteral("author"), QStringLiteral("作    者：%1").arg(info_.author), group));
    column->addWidget(plain_label(QStringLiteral("status"), QStringLiteral("状    态：%1").arg(info_.status), group));
    column->addWidget(
        plain_label(QStringLiteral("update_time"), QStringLiteral("最后更新：%1").arg(info_.update_time), group));
    column->addWidget(
        plain_label(QStringLiteral("latest_chapter"), QStringLiteral("最新章节：%1").arg(info_.latest_chapter), group));
    // The description may hold the site's markup (line breaks): it is shown in its safe form, which names no
    // resource and nests too little to slow the layout. Spaces that markup would fold into one are kept as no-break
    // spaces, so "简    介" lines up with the labels above it.
    auto* description = new QLabel(
        QStringLiteral("<span>简&nbsp;&nbsp;&nbsp;&nbsp;介：%1</span>").arg(safe_markup(info_.description).markup),
        group);
    description->setObjectName(QStringLiteral("description"));
    description->setTextFormat(Qt::RichText);
    description->setWordWrap(true);
    column->addWidget(description);
    shelf_label_ = new QLabel(group);
    shelf_label_->setObjectName(QStringLiteral("shelf"));
    connect(shelf_label_, &QLabel::linkActivated, this, &ReadOnline::book_shelf_click);
    show_shelf_state(is_on_shelf(info_.title, info_.source));
    column->addWidget(shelf_label_);
    column->addStretch();
    row->addLayout(column, 1);

    cover_label_ = new QLabel(group);
    cover_label_->setObjectName(QStringLiteral("cover"));
    cover_label_->setFixedSize(150, 180);
    cover_label_->setScaledContents(true);
    cover_label_->setPixmap(QPixmap(img_path()));
    row->addWidget(cover_label_, 0, Qt::AlignTop);
    return group;
}

QWidget* ReadOnline::build_chapter_list() {
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("chapter_list"));
    group->setStyleSheet(QStringLiteral("QGroupBox{border:none;}"));
    auto* column = new QVBoxLayout(group);
    auto* scroll = new QScrollArea(group);
    scroll->setObjectName(QStringLiteral("chapter_scroll"));
    scroll->setWidgetResizable(true);
    auto* chapters = new QWidget(scroll);
    chapter_grid_ = new QGridLayout(chapters);
    chapter_grid_->setObjectName(QStringLiteral("chapter_grid"));
    chapter_grid_->setSpacing(11);
    // A short list stays at the top instead of spreading its rows over the whole height.
    chapter_grid_->setAlignment(Qt::AlignTop);
    for (int i = 0; i < info_.chapters.size(); ++i)
        chapter_grid_->addWidget(chapter_link(info_.chapters.at(i)), i / CHAPTERS_PER_ROW, i % CHAPTERS_PER_ROW);
    scroll->setWidget(chapters);
    column->addWidget(scroll);
    return group;
}

QLabel* ReadOnline::chapter_link(const ChapterEntry& chapter) {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("chapter"));
    label->setMinimumSize(200, 20);
    label->setTextFormat(Qt::RichText);
    label->setText(
        QStringLiteral("<a href=\"%1\"><span style=\"text-decoration: underline; color:#0000ff;\">%2</span></a>")
            .arg(chapter.href.toHtmlEscaped(), chapter.title.toHtmlEscaped()));
    label->setOpenExternalLinks(false);
    // The chapter itself is handed on, not the link text read back from the markup, so a link holding "+", "&" or
    // quotes opens exactly the chapter of the list.
    connect(label, &QLabel::linkActivated, this, [this, chapter] { chapter_click(chapter.href, chapter.title); });
    return label;
}

void ReadOnline::show_shelf_state(bool on_shelf) {
    if (on_shelf) {
        shelf_label_->setTextFormat(Qt::PlainText);
        shelf_label_->setText(QStringLiteral("已加入书架"));
    } else {
        shelf_label_->setTextFormat(Qt::RichText);
        shelf_label_->setText(QStringLiteral("<a href='#'>加入书架</a>"));
    }
}

void ReadOnline::set_img(const QByteArray& cover) {
    // Decoded on a worker thread, at the size shown: a site's picture may declare any size.
    auto* task = new PictureThread(cover, cover_label_->size());
    connect(task, &PictureThread::picture_signal, this, [this](const QImage& picture) {
        cover_label_->setPixmap(QPixmap::fromImage(picture));
        Q_EMIT cover_shown(picture.size());
    });
    keep_until_finished(task);
    task->start();
}

void ReadOnline::book_shelf_click() {
    const Result<ShelfAddition> added = add_to_shelf(ShelfRecord::from_book(info_, today()));
    if (!added) {
        show_critical(this, QStringLiteral("加入书架失败：") + added.error());
        return;
    }
    if (*added == ShelfAddition::shelf_full) {
        show_critical(this, QStringLiteral("书架已达%1本上限！").arg(MAX_BOOK_SHELF));
        return;
    }
    log_line(QStringLiteral("<---《%1》已加入书架").arg(info_.title));
    show_shelf_state(true);
}

void ReadOnline::chapter_click(const QString& href, const QString& title) {
    log_line(QStringLiteral("--->打开章节：%1，%2").arg(title, href));
    loading_ = new ConvertLoad(LOADING_TXT);
    loading_->setAttribute(Qt::WA_DeleteOnClose);
    show_over_window(loading_, this);

    // The book's own family, so a book opened from the bookshelf loads from its source also before any search.
    auto* task = new ReadContentThread(ChapterRef{info_.source, href, title}, info_.family);
    connect(task, &ReadContentThread::datas_signal, this, &ReadOnline::chapter_back);
    connect(task, &ReadContentThread::error_signal, this, &ReadOnline::chapter_error_back);
    keep_until_finished(task);
    task->start();
}

void ReadOnline::chapter_back(const ChapterPage& page) {
    auto* reading = new ReadContent(info_.title, page);
    reading->show();
    if (loading_)
        loading_->close();
    // The new chapter takes the keys.
    reading->activateWindow();
    Q_EMIT chapter_opened(reading);
}

void ReadOnline::chapter_error_back(const QString& message) {
    if (loading_)
        loading_->close();
    if (QMessageBox* box = open_message(this, MessageKind::Critical, message))
        box->setObjectName(QStringLiteral("chapter_message"));
}

void ReadOnline::closeEvent(QCloseEvent* event) {
    // An application-modal busy window whose chapter would reach no one must not stay behind.
    if (loading_)
        loading_->close();
    const Status saved = [this] {
        std::lock_guard lock(settings_lock());
        settings().set_value(WIDTH_KEY, width());
        settings().set_value(HEIGHT_KEY, height());
        return settings().sync();
    }();
    if (!saved)
        show_critical(nullptr, QStringLiteral("设置没有保存：") + saved.error());
    QWidget::closeEvent(event);
}
