#include "NorvaneGui/Signal.h"

#include "Util/Util.h"

#include <QCloseEvent>
#include <QIcon>
#include <QLCDNumber>
#include <QVBoxLayout>

Signal::Signal(const QString& title, QWidget* parent) : QWidget(parent), number_(new QLCDNumber(this)) {
    setObjectName(QStringLiteral("download_signal"));
    setWindowFlag(Qt::Window);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(300, 150);
    setWindowTitle(QStringLiteral("正在下载《%1》").arg(title));
    setWindowIcon(QIcon(logo_path()));

    number_->setObjectName(QStringLiteral("megabytes"));
    number_->setSegmentStyle(QLCDNumber::Flat);
    number_->setSmallDecimalPoint(true);
    number_->setStyleSheet(QStringLiteral("height: 25px; width: 80px;"));
    number_->display(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(number_);
}

void Signal::replace(double megabytes) {
    number_->display(megabytes);
}

void Signal::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    Q_EMIT closed();
}
