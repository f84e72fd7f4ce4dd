/*
 * Builds a fixed-size, application-modal window with one number and one line of text, and updates
 * them as progress arrives. replace() touches only the number, while chapters() also feeds the
 * pace estimate and reveals the line, which is hidden until then. report() later overwrites that
 * same line.
 */
#include "NorvaneGui/Signal.h"

#include "Util/Util.h"

#include <QCloseEvent>
#include <QIcon>
#include <QLCDNumber>
#include <QLabel>
#include <QVBoxLayout>

Signal::Signal(const QString& title, QWidget* parent)
    : QWidget(parent), number_(new QLCDNumber(this)), line_(new QLabel(this)) {
    setObjectName(QStringLiteral("download_signal"));
    // Without this flag a Signal given a parent would be drawn inside it instead of opening as its
    // own window.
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
    line_->setObjectName(QStringLiteral("chapter_line"));
    line_->setWordWrap(true);
    line_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(number_);
    layout->addWidget(line_);
}

void Signal::replace(double megabytes) {
    number_->display(megabytes);
}

void Signal::chapters(int done, int total, int failed) {
    pace_.note(done);
    number_->display(done);
    QString text = QStringLiteral("已完成 %1/%2 章").arg(done).arg(total);
    const QString pace = pace_.words(total);
    if (!pace.isEmpty())
        text += QStringLiteral("，") + pace;
    if (failed > 0)
        text += QStringLiteral("，失败 %1 章").arg(failed);
    line_->setText(text);
    line_->show();
}

void Signal::report(const QStringList& lines) {
    // The size is fixed, so only the first four lines are shown; a shorter report appears whole.
    line_->setText(lines.mid(0, 4).join(QLatin1Char('\n')));
    line_->show();
}

void Signal::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    Q_EMIT closed();
}
