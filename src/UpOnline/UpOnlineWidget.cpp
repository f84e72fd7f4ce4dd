/*
 * Shows one update download and hands over to the downloaded program. download() starts an
 * UpOnlineThread whose queued signals drive the slots: sizes and percent go to the labels and the
 * bar, a finished program goes to flag_back, a failure to error_back. A start that fails also ends
 * in error_back, which closes the window. Every close passes through closeEvent, which asks the
 * task to stop.
 */
#include "UpOnline/UpOnlineWidget.h"

#include "NorvaneGui/MessageBox.h"
#include "Threads/TaskKeeper.h"
#include "UpOnline/UpOnlineThread.h"
#include "Util/Log.h"
#include "Util/Util.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>

namespace {

QLabel* make_label(const QString& text, const QString& name) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;color: #222226;"));
    return label;
}

} // namespace

UpOnlineWidget::UpOnlineWidget(const UpdateSetup& setup, QWidget* parent) : QWidget(parent), setup_(setup) {
    setWindowTitle(QStringLiteral("在线下载"));
    setWindowIcon(QIcon(logo_path()));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(450, 110);

    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setStyleSheet(QStringLiteral("height: 30px; width: 350px;"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    number_label_ = make_label(QStringLiteral("0.00MB"), QStringLiteral("number_label"));
    count_label_ = make_label(QStringLiteral("0.00MB"), QStringLiteral("count_label"));

    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(number_label_);
    row->addWidget(make_label(QStringLiteral("/"), QStringLiteral("slash_label")));
    row->addWidget(count_label_);
    row->addStretch();

    // BottomToTop puts the first item lowest, so the bar sits under the row of numbers.
    auto* layout = new QBoxLayout(QBoxLayout::BottomToTop, this);
    layout->addWidget(progress_);
    layout->addLayout(row);
}

void UpOnlineWidget::download(const QString& filename, const QString& remotepath) {
    // The thread gets no parent: as a child it would be destroyed with the window, and its
    // destructor waits for run() to end, which would freeze the interface.
    up_ = new UpOnlineThread(filename, remotepath, setup_);
    connect(up_, &UpOnlineThread::rate_signal, this, &UpOnlineWidget::rate_back, Qt::QueuedConnection);
    connect(up_, &UpOnlineThread::number_signal, this, &UpOnlineWidget::number_back, Qt::QueuedConnection);
    connect(up_, &UpOnlineThread::count_signal, this, &UpOnlineWidget::count_back, Qt::QueuedConnection);
    connect(up_, &UpOnlineThread::flag_signal, this, &UpOnlineWidget::flag_back, Qt::QueuedConnection);
    connect(up_, &UpOnlineThread::error_signal, this, &UpOnlineWidget::error_back, Qt::QueuedConnection);
    // Connecting comes before start(), so that not even an early failure to reach the server goes
    // unseen.
    keep_until_finished(up_);
    up_->start();
}

void UpOnlineWidget::rate_back(double rate) {
    // The cast drops the fraction, so 99.9 shows as 99 and the bar fills only at 100.
    progress_->setValue(static_cast<int>(rate));
}

void UpOnlineWidget::number_back(double number) {
    // The task has already rounded this to two decimals; trailing zeros are dropped, so 1572864
    // bytes read "1.5MB" here but "1.50MB" in count_back.
    number_label_->setText(QString::number(number) + QStringLiteral("MB"));
}

void UpOnlineWidget::count_back(double count) {
    count_label_->setText(QString::asprintf("%.2fMB", count / 1048576));
}

void UpOnlineWidget::flag_back(const QString& path) {
    log_line(QStringLiteral("<---开始启动"));
    if (!start_exe(path)) {
        // The box names the program, never its full local path.
        error_back(QStringLiteral("无法启动新程序 %1").arg(QFileInfo(path).fileName()));
        return;
    }
    log_line(QStringLiteral("<---退出应用"));
    if (setup_.quit_application)
        setup_.quit_application();
}

void UpOnlineWidget::error_back(const QString& message) {
    show_critical(this, message);
    close();
    deleteLater(); // the task has ended: nothing more comes to this window
}

bool UpOnlineWidget::start_exe(const QString& path) {
    // An unset start_program counts as a failed start, so flag_back reports it and does not quit.
    return setup_.start_program && setup_.start_program(path, setup_.work_dir);
}

void UpOnlineWidget::closeEvent(QCloseEvent* event) {
    // up_ is null before download() and again once the thread object is deleted. The request only
    // sets a flag, so closing does not wait for the task.
    if (up_)
        up_->request_stop();
    QWidget::closeEvent(event);
}
