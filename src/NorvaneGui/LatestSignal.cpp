/*
 * Shows a running text log in a fixed-size window that blocks the program's other windows. Lines
 * arrive through replace(), and closing the window is passed on as a signal, so its owner can
 * react without watching events.
 */
#include "NorvaneGui/LatestSignal.h"

#include "Util/Util.h"

#include <QCloseEvent>
#include <QIcon>
#include <QTextBrowser>
#include <QVBoxLayout>

LatestSignal::LatestSignal(const QString& title, int chapter, QWidget* parent)
    : QWidget(parent), browser_(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("latest_signal"));
    setWindowFlag(Qt::Window);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(350, 150);
    setWindowTitle(QStringLiteral("正在下载《%1》最新%2章").arg(title, QString::number(chapter)));
    setWindowIcon(QIcon(logo_path()));

    browser_->setObjectName(QStringLiteral("chapter_log"));
    browser_->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
}

void LatestSignal::replace(const QString& text) {
    browser_->append(text.toHtmlEscaped()); // shown as written, never as markup
}

void LatestSignal::closeEvent(QCloseEvent* event) {
    // The base class handles the event first; listeners hear of it afterwards.
    QWidget::closeEvent(event);
    Q_EMIT closed();
}
