#include "UpOnline/OnlineCheckWidget.h"

#include "NorvaneGui/MessageBox.h"
#include "UpOnline/UpOnlineWidget.h"
#include "Util/Constants.h"
#include "Util/Log.h"
#include "Util/Util.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

OnlineCheckWidget::OnlineCheckWidget(const UpdateSetup& setup, QWidget* parent)
    : QWidget(parent), setup_(setup), ftp_(std::make_unique<MyFtp>(setup.server)) {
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

    if (!setup_.server.host.trimmed().isEmpty())
        opened_ = ftp_->open();
}

OnlineCheckWidget::~OnlineCheckWidget() = default;

// The version file: fetched into the working folder, its first line read, the file removed.
Result<QString> OnlineCheckWidget::fetch_version() {
    if (!ftp_->is_open()) {
        opened_ = ftp_->open(); // the connection made with the window failed, or the server ended it: once more
        if (!opened_)
            return Failure{opened_.error()};
    }
    const QString local = QDir(setup_.work_dir).filePath(FTP_VERSION);
    const Status fetched = ftp_->download(FTP_PREFIX + FTP_VERSION, local);
    if (!fetched)
        return Failure{fetched.error()};
    log_line(QStringLiteral("<---版本文件下载完成"));
    QFile file(local);
    QString line;
    if (file.open(QIODevice::ReadOnly))
        line = QString::fromUtf8(file.readLine(1024)).trimmed();
    file.close();
    file.remove();
    if (line.isEmpty())
        return Failure{QStringLiteral("版本文件是空的或无法读取")};
    return line;
}

void OnlineCheckWidget::report(const QString& problem) {
    log_line(QStringLiteral("<---") + problem);
    show_critical(this, problem);
}

void OnlineCheckWidget::up_checked() {
    const Result<QString> version = fetch_version();
    if (!version) {
        report(version.error());
        return;
    }
    future_version_ = *version;
    future_label_->setText(QStringLiteral("最新版本号：%1").arg(future_version_));
    const Result<bool> newer = compareToVersion(future_version_);
    if (!newer) {
        report(newer.error());
        return;
    }
    if (!*newer) {
        check_button_->setEnabled(false);
        check_button_->setText(QStringLiteral("已是最新版本"));
        return;
    }
    if (!ask_yes_no(this, QStringLiteral("确认信息"), QStringLiteral("有新版本，确认是否更新")))
        return;
    ftp_->quit();
    auto* window = new UpOnlineWidget(setup_);
    window->show();
    close();
    Q_EMIT download_started(window);
    window->download(FTP_EXE, FTP_PREFIX + FTP_EXE);
}
