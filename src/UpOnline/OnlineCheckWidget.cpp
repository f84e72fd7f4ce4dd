/*
 * Shows the running version and, on a click, has a background task ask for the newest one.
 * up_checked starts the task, whose queued signals bring the outcome to version_back or error_back
 * in the window's own thread. The checking_ flag ties them together: a click sets it, an answer or
 * a stop clears it, and an answer that finds it cleared is dropped.
 */
#include "UpOnline/OnlineCheckWidget.h"

#include "NorvaneGui/MessageBox.h"
#include "Threads/TaskKeeper.h"
#include "UpOnline/UpOnlineWidget.h"
#include "UpOnline/VersionCheckThread.h"
#include "Util/Constants.h"
#include "Util/Log.h"
#include "Util/Util.h"

#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

OnlineCheckWidget::OnlineCheckWidget(const UpdateSetup& setup, QWidget* parent) : QWidget(parent), setup_(setup) {
    setWindowTitle(QStringLiteral("在线更新"));
    setWindowIcon(QIcon(logo_path()));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(300, 150);

    auto* current_label = new QLabel(QStringLiteral("当前版本号：%1").arg(VERSION));
    current_label->setObjectName(QStringLiteral("current_label"));
    future_label_ = new QLabel(QStringLiteral("最新版本号："));
    future_label_->setObjectName(QStringLiteral("future_label"));
    check_button_ = new QPushButton(QStringLiteral("检查更新"));
    check_button_->setObjectName(QStringLiteral("check_button"));
    connect(check_button_, &QPushButton::clicked, this, &OnlineCheckWidget::up_checked);

    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(current_label, 0, Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(future_label_, 0, Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(check_button_, 0, Qt::AlignCenter);
    layout->addStretch();
}

OnlineCheckWidget::~OnlineCheckWidget() {
    stop_check();
}

void OnlineCheckWidget::stop_check() {
    // The QPointer is null before the first check and again once the task object has been deleted.
    if (task_)
        task_->request_stop();
    checking_ = false;
}

void OnlineCheckWidget::closeEvent(QCloseEvent* event) {
    stop_check();
    QWidget::closeEvent(event);
}

void OnlineCheckWidget::error_back(const QString& problem) {
    if (!checking_)
        return; // a check this window stopped
    checking_ = false;
    check_button_->setEnabled(true);
    show_critical(this, problem);
}

void OnlineCheckWidget::up_checked() {
    if (checking_)
        return;
    checking_ = true;
    check_button_->setEnabled(false);
    task_ = new VersionCheckThread(setup_);
    connect(task_, &VersionCheckThread::version_signal, this, &OnlineCheckWidget::version_back, Qt::QueuedConnection);
    connect(task_, &VersionCheckThread::error_signal, this, &OnlineCheckWidget::error_back, Qt::QueuedConnection);
    keep_until_finished(task_);
    task_->start();
}

// The version has been checked for its form by the task, so what the label shows is short and plain.
void OnlineCheckWidget::version_back(const QString& version) {
    if (!checking_)
        return;
    checking_ = false;
    // Enabled before the comparison, so that an unreadable version or a No from the user leaves
    // the button ready for another check.
    check_button_->setEnabled(true);
    future_version_ = version;
    future_label_->setText(QStringLiteral("最新版本号：%1").arg(future_version_));
    const Result<bool> newer = compareToVersion(future_version_);
    if (!newer) {
        log_line(QStringLiteral("<---") + newer.error());
        show_critical(this, newer.error());
        return;
    }
    // The test above asked whether the comparison worked at all; this one reads its answer, where
    // false means nothing newer.
    if (!*newer) {
        check_button_->setEnabled(false);
        check_button_->setText(QStringLiteral("已是最新版本"));
        return;
    }
    if (!ask_yes_no(this, QStringLiteral("确认信息"), QStringLiteral("有新版本，确认是否更新")))
        return;
    // Made without a parent, so it outlives this window. It is shown before close() because Qt by
    // default quits the application when the last visible window closes.
    auto* window = new UpOnlineWidget(setup_);
    window->show();
    close();
    // Sent before download() so that a directly connected listener can attach to the new window
    // before its work begins.
    Q_EMIT download_started(window);
    window->download(FTP_EXE, FTP_PREFIX + FTP_EXE);
}
