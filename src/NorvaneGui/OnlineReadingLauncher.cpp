#include "NorvaneGui/OnlineReadingLauncher.h"

#include "NorvaneGui/MessageBox.h"
#include "NorvaneGui/WindowPlacement.h"
#include "Threads/ReadThread.h"
#include "Threads/TaskKeeper.h"
#include "Util/Constants.h"
#include "Util/Log.h"
#include "com/AppState.h"

#include <QMessageBox>
#include <QWidget>

OnlineReadingLauncher::OnlineReadingLauncher(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("online_reading_launcher"));
}

OnlineReadingLauncher::~OnlineReadingLauncher() {
    delete loading_.data();
}

void OnlineReadingLauncher::read_button_clicked(const BookRef& values) {
    loading_ = new ConvertLoad(LOADING_TXT);
    loading_->setAttribute(Qt::WA_DeleteOnClose);
    show_over_window(loading_, window_);

    // The task outlives this launcher when the window closes first; its signals then reach no one.
    auto* task = new ReadThread(values, get_value());
    connect(task, &ReadThread::datas_signal, this, &OnlineReadingLauncher::book_back);
    connect(task, &ReadThread::img_signal, this, &OnlineReadingLauncher::cover_back);
    connect(task, &ReadThread::error_signal, this, &OnlineReadingLauncher::read_error_back);
    keep_until_finished(task);
    task->start();
}

void OnlineReadingLauncher::book_back(const BookInfo& info) {
    log_line(
        QStringLiteral("<---《%1》%2，作者：%3，%4章，最新：%5")
            .arg(info.title, info.source, info.author, QString::number(info.chapters.size()), info.latest_chapter));
    read_online_ = new ReadOnline(info);
    read_online_->show();
    if (loading_)
        loading_->close();
    Q_EMIT book_loaded(info);
}

// The cover goes to the window opened last; once that window is closed, nobody wants it.
void OnlineReadingLauncher::cover_back(const QByteArray& cover) {
    if (read_online_)
        read_online_->set_img(cover);
    Q_EMIT cover_loaded(cover);
}

void OnlineReadingLauncher::read_error_back(const QString& message) {
    if (loading_)
        loading_->close();
    // Shown without waiting, so no handler runs again inside a nested event loop; modal all the same.
    QMessageBox* box = make_message_box(window_, MessageKind::Critical, message);
    box->setObjectName(QStringLiteral("reading_message"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    Q_EMIT read_error(message);
}
