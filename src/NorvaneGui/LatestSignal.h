#pragma once

#include <QWidget>

class QTextBrowser;

// The log window of a newest-chapters download: one line per chapter. Closing it, by the user or by the window
// that shows the final message, sends closed(), which stops the transfer.
class LatestSignal : public QWidget {
    Q_OBJECT
public:
    LatestSignal(const QString& title, int chapter, QWidget* parent = nullptr);

    QTextBrowser* browser() const { return browser_; }

public Q_SLOTS:
    // Appends the text as a new line.
    void replace(const QString& text);

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QTextBrowser* browser_;
};
